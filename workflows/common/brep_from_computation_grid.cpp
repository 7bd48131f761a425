#include <velta/implicit/workflows/common/brep_from_computation_grid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/conversion/convert_meshes.h>
#include <velta/implicit_explicitation/computation_grid_explicitation.h>
#include <velta/implicit_explicitation/split_block_mesh_on_grid.h>
#include <velta/mesh/grid_scalar_function.h>
#include <velta/model/brep_builder.h>
#include <velta/simplex_solid/convex_block_tetrahedralization.h>

#include "common/input_checks.h"

namespace velta {
namespace internal {
namespace {

constexpr const char* FUNCTION = "brep_from_computation_grid";

// The corners of every face, in the order the box model lists them; corner i takes the box
// maximum along axis j where bit j of i is 0.
constexpr std::array<std::array<index_t, 4>, 6> FACES{
    {{4, 5, 7, 6}, {0, 1, 3, 2}, {0, 1, 5, 4}, {1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}}};

// The nodes of the block's lattice along one axis: the grid's nodes inside the box, each grid
// cell cut into equal steps no longer than `length`, and the box's two sides. A node closer than
// half a step to a side is left out, so that the cells at the sides stay well shaped. Nodes
// are placed exactly where the grid has its own, so that explicitation points at grid nodes
// fall on lattice nodes.
std::vector<double> lattice_coordinates(const ComputationGrid<3>& grid, const BoundingBox<3>& box,
                                        index_t axis, double length) {
  const double low = box.min().value(axis);
  const double high = box.max().value(axis);
  const double origin = grid.origin().value(axis);
  const double cell = grid.cell_length_in_direction(axis);
  const auto steps = static_cast<index_t>(std::max(1., std::ceil(cell / length - 1e-9)));
  const double step = cell / steps;
  std::vector<double> coordinates{low};
  const auto first = static_cast<long>(std::floor((low - origin) / cell));
  const auto last = static_cast<long>(std::ceil((high - origin) / cell));
  for (long i = first; i <= last; ++i) {
    const double node = origin + static_cast<double>(i) * cell;
    for (index_t s = 0; s < steps; ++s) {
      const double value = s == 0 ? node : node + s * step;
      if (value > low + 0.5 * step && value < high - 0.5 * step) coordinates.push_back(value);
    }
  }
  coordinates.push_back(high);
  return coordinates;
}

// The face of the box lying on the side of `axis` given by `corner_bit` (set: the minimum),
// meshed on the block's lattice: each lattice square cut along its diagonal from its lowest to
// its highest corner, as the block's tetrahedra cut it.
std::unique_ptr<TriangulatedSurface<3>>
lattice_face(const std::array<std::vector<double>, 3>& coordinates, index_t axis, bool minimum) {
  const index_t u = axis == 0 ? 1 : 0;
  const index_t v = axis == 2 ? 1 : 2;
  const index_t nu = static_cast<index_t>(coordinates[u].size());
  const index_t nv = static_cast<index_t>(coordinates[v].size());
  auto mesh = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*mesh);
  const double side = minimum ? coordinates[axis].front() : coordinates[axis].back();
  for (index_t j = 0; j < nv; ++j) {
    for (index_t i = 0; i < nu; ++i) {
      Point3D point;
      point.set_value(axis, side);
      point.set_value(u, coordinates[u][i]);
      point.set_value(v, coordinates[v][j]);
      builder->create_point(point);
    }
  }
  const auto at = [nu](index_t i, index_t j) { return i + nu * j; };
  for (index_t j = 0; j + 1 < nv; ++j) {
    for (index_t i = 0; i + 1 < nu; ++i) {
      builder->create_triangle({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      builder->create_triangle({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  builder->compute_polygon_adjacencies();
  return mesh;
}

// The six faces in the box model's order, each on the side where its four corners agree.
std::vector<std::unique_ptr<TriangulatedSurface<3>>>
box_faces(const std::array<std::vector<double>, 3>& coordinates) {
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> faces;
  for (const auto& face : FACES) {
    for (index_t axis = 0; axis < 3; ++axis) {
      const index_t bit = 1u << axis;
      const bool all_set = std::all_of(face.begin(), face.end(),
                                       [bit](index_t corner) { return (corner & bit) != 0; });
      const bool none_set = std::none_of(face.begin(), face.end(),
                                         [bit](index_t corner) { return (corner & bit) != 0; });
      if (!all_set && !none_set) continue;
      // Corner bit set: the box minimum along that axis.
      faces.push_back(lattice_face(coordinates, axis, all_set));
      break;
    }
  }
  return faces;
}

} // namespace

BRep brep_from_computation_grid(const BoundingBox<3>& box, const ComputationGrid<3>& grid,
                                absl::Span<const double> isovalues) {
  if (grid.nb_cells() != grid.nb_active_cells()) {
    throw BrevanException("[", FUNCTION,
                          "] This function should not be called on a grid with inactive cells");
  }
  // A flat box would give flat tetrahedra.
  check_box_extent(box, FUNCTION, "The given bounding box");
  for (const double isovalue : isovalues) {
    if (!std::isfinite(isovalue)) {
      throw BrevanDataException("[", FUNCTION, "] The isovalue ", isovalue, " is not finite.");
    }
  }
  const auto grid_box = grid.grid_bounding_box();
  if (!grid_box.contains(box.min()) || !grid_box.contains(box.max())) {
    throw BrevanException("[", FUNCTION, "] The given bounding box (between [", box.min().string(),
                          "] and [", box.max().string(),
                          "]) should be inside the given computation grid (between [",
                          grid_box.min().string(), "] and [", grid_box.max().string(), "])");
  }
  double length = grid.cell_length_in_direction(0);
  for (index_t axis = 1; axis < 3; ++axis) {
    length = std::min(length, grid.cell_length_in_direction(axis));
  }
  std::array<std::vector<double>, 3> coordinates;
  for (index_t axis = 0; axis < 3; ++axis) {
    coordinates[axis] = lattice_coordinates(grid, box, axis, length);
  }
  const auto faces = box_faces(coordinates);

  const std::string attribute_name(grid.node_values_attribute_name());
  auto [points, values] = computation_grid_explicitation_points(grid, attribute_name, isovalues);
  {
    Point3D low = box.min();
    Point3D high = box.max();
    for (index_t axis = 0; axis < 3; ++axis) {
      low.set_value(axis, low.value(axis) + 0.125 * grid.cell_length_in_direction(axis));
      high.set_value(axis, high.value(axis) - 0.125 * grid.cell_length_in_direction(axis));
    }
    const BoundingBox<3> shrunk(low, high);
    index_t kept = 0;
    for (index_t i = 0; i < points.size(); ++i) {
      if (!shrunk.contains(points[i])) continue;
      points[kept] = points[i];
      values[kept] = values[i];
      ++kept;
    }
    points.resize(kept);
    values.resize(kept);
  }

  std::vector<const SurfaceMesh<3>*> face_pointers;
  for (const auto& face : faces) face_pointers.push_back(face.get());
  auto [model, unused] = convert_meshes_into_brep({}, {}, face_pointers);
  const uuid block_id = model.blocks().begin()->id();
  auto meshed = detail::tetrahedralize_box_lattice(block_id.string(), coordinates, points);
  BRepBuilder builder(model);
  {
    absl::flat_hash_map<Point3D, index_t> unique_of_point;
    for (index_t u = 0; u < model.nb_unique_vertices(); ++u) {
      unique_of_point.emplace(model.unique_vertex_point(u), u);
    }
    builder.update_block_mesh(block_id, std::move(meshed.solid));
    const auto& mesh = model.block(block_id).get_mesh();
    const ComponentID component(ComponentType("Block"), block_id);
    const index_t first = builder.create_unique_vertices(mesh.nb_vertices());
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      const auto it = unique_of_point.find(mesh.point(v));
      builder.set_unique_vertex({component, v},
                                it == unique_of_point.end() ? first + v : it->second);
    }
  }
  auto& mesh = builder.block_mesh(block_id);
  auto attribute =
      mesh.vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
          attribute_name, std::numeric_limits<double>::quiet_NaN(),
          AttributeProperties{false, true, true});
  std::vector<bool> done(mesh.nb_vertices(), false);
  for (index_t i = 0; i < meshed.point_vertices.size(); ++i) {
    attribute->set_value(meshed.point_vertices[i], values[i]);
    done[meshed.point_vertices[i]] = true;
  }
  const auto function = GridScalarFunction<3>::find(grid, attribute_name);
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    if (!done[v]) attribute->set_value(v, grid_function_value(grid, function, mesh.point(v)));
  }
  detail::split_block_mesh_from_isovalues_on_grid(model, model.block(block_id), mesh, *attribute,
                                                  grid, attribute_name, isovalues);
  builder.delete_isolated_vertices();
  return std::move(model);
}

} // namespace internal
} // namespace velta
