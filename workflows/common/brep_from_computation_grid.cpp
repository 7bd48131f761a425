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
#include <velta/implicit_modeling/computation_grid_explicitation.h>
#include <velta/implicit_modeling/split_block_mesh_on_grid.h>
#include <velta/mesh/grid_scalar_function.h>
#include <velta/model/brep_builder.h>
#include <velta/simplex_brep/metric.h>
#include <velta/simplex_brep/surface_remesh.h>
#include <velta/simplex_solid/convex_block_tetrahedralization.h>

namespace velta {
namespace internal {
namespace {

constexpr const char* FUNCTION = "brep_from_computation_grid";

// The corners of every face, in the order the box model lists them; corner i takes the box
// maximum along axis j where bit j of i is 0.
constexpr std::array<std::array<index_t, 4>, 6> FACES{
    {{4, 5, 7, 6}, {0, 1, 3, 2}, {0, 1, 5, 4}, {1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}}};

std::array<Point3D, 8> box_corners(const BoundingBox<3>& box) {
  std::array<Point3D, 8> corners;
  for (local_index_t i = 0; i < 8; ++i) {
    corners[i] = box.min();
    for (index_t axis = 0; axis < 3; ++axis) {
      if (local_cell_node_is_on_axis_origin(i, axis)) {
        corners[i].set_value(axis, box.max().value(axis));
      }
    }
  }
  return corners;
}

std::vector<std::unique_ptr<TriangulatedSurface<3>>> box_faces(const BoundingBox<3>& box) {
  const auto corners = box_corners(box);
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> faces;
  for (const auto& face : FACES) {
    auto mesh = TriangulatedSurface<3>::create();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*mesh);
    for (const index_t corner : face) builder->create_point(corners[corner]);
    builder->create_triangle({0, 1, 2});
    builder->create_triangle({2, 3, 0});
    builder->compute_polygon_adjacencies();
    faces.push_back(std::move(mesh));
  }
  return faces;
}

// Flips the inner edges of a flat face until its triangles are Delaunay in its plane, as the
// block tetrahedralisation needs to keep them; the face's border (shared with the other faces)
// does not change.
std::unique_ptr<TriangulatedSurface<3>> delaunay_face(const TriangulatedSurface<3>& face) {
  std::vector<std::array<index_t, 3>> triangles(face.nb_polygons());
  for (index_t p = 0; p < face.nb_polygons(); ++p) {
    for (local_index_t i = 0; i < 3; ++i) triangles[p][i] = face.polygon_vertex(p, i);
  }
  auto angle = [&](index_t apex, index_t a, index_t b) {
    const Vector3D u{face.point(apex), face.point(a)};
    const Vector3D v{face.point(apex), face.point(b)};
    return std::atan2(std::sqrt(cross(u, v).dot(cross(u, v))), u.dot(v));
  };
  constexpr double PI = 3.14159265358979323846;
  for (index_t pass = 0; pass < 1000; ++pass) {
    absl::flat_hash_map<std::pair<index_t, index_t>, std::pair<index_t, local_index_t>> edges;
    for (index_t t = 0; t < triangles.size(); ++t) {
      for (local_index_t i = 0; i < 3; ++i) {
        edges.emplace(std::make_pair(triangles[t][i], triangles[t][(i + 1) % 3]),
                      std::make_pair(t, i));
      }
    }
    std::vector<bool> changed(triangles.size(), false);
    index_t nb_flips = 0;
    for (const auto& [edge, first] : edges) {
      const auto twin = edges.find(std::make_pair(edge.second, edge.first));
      if (twin == edges.end() || edge.first > edge.second) continue;
      const index_t t1 = first.first;
      const index_t t2 = twin->second.first;
      if (changed[t1] || changed[t2]) continue;
      const index_t a = edge.first;
      const index_t b = edge.second;
      const index_t c = triangles[t1][(first.second + 2) % 3];
      const index_t d = triangles[t2][(twin->second.second + 2) % 3];
      if (angle(c, a, b) + angle(d, b, a) <= PI * (1. + 1e-9)) continue;
      triangles[t1] = {a, d, c};
      triangles[t2] = {d, b, c};
      changed[t1] = changed[t2] = true;
      ++nb_flips;
    }
    if (nb_flips == 0) break;
  }
  auto result = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*result);
  for (index_t v = 0; v < face.nb_vertices(); ++v) builder->create_point(face.point(v));
  for (const auto& triangle : triangles) builder->create_triangle(triangle);
  builder->compute_polygon_adjacencies();
  return result;
}

// The face meshes remeshed one by one: their borders are resampled from the lexicographically
// smaller end of each box edge, so two faces get the same vertices along the edge they share.
std::vector<std::unique_ptr<TriangulatedSurface<3>>>
remeshed_faces(const std::vector<std::unique_ptr<TriangulatedSurface<3>>>& faces, double length) {
  const ConstantMetric<3> metric(length);
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> result;
  for (const auto& face : faces) {
    const std::vector<index_t> corners{0, 1, 2, 3};
    result.push_back(
        delaunay_face(*detail::remesh_triangulated_surface(*face, metric, {}, corners).surface));
  }
  return result;
}

// The closed boundary of the box, triangles turning counter-clockwise seen from outside.
std::unique_ptr<TriangulatedSurface<3>>
box_boundary(const BoundingBox<3>& box,
             const std::vector<std::unique_ptr<TriangulatedSurface<3>>>& faces) {
  auto boundary = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*boundary);
  absl::flat_hash_map<Point3D, index_t> vertex_of_point;
  const Point3D centre = box.center();
  for (const auto& face : faces) {
    std::vector<index_t> vertices(face->nb_vertices());
    for (index_t v = 0; v < face->nb_vertices(); ++v) {
      const auto [it, created] = vertex_of_point.emplace(face->point(v), boundary->nb_vertices());
      if (created) builder->create_point(face->point(v));
      vertices[v] = it->second;
    }
    for (index_t p = 0; p < face->nb_polygons(); ++p) {
      std::array<index_t, 3> triangle{vertices[face->polygon_vertex(p, 0)],
                                      vertices[face->polygon_vertex(p, 1)],
                                      vertices[face->polygon_vertex(p, 2)]};
      const Point3D& a = boundary->point(triangle[0]);
      const Vector3D normal = cross(Vector3D{a, boundary->point(triangle[1])},
                                    Vector3D{a, boundary->point(triangle[2])});
      if (normal.dot(Vector3D{centre, a}) < 0.) std::swap(triangle[1], triangle[2]);
      builder->create_triangle(triangle);
    }
  }
  builder->compute_polygon_adjacencies();
  return boundary;
}

} // namespace

BRep brep_from_computation_grid(const BoundingBox<3>& box, const ComputationGrid<3>& grid,
                                absl::Span<const double> isovalues) {
  if (grid.nb_cells() != grid.nb_active_cells()) {
    throw BrevanException("[", FUNCTION,
                          "] This function should not be called on a grid with inactive cells");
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
  const auto faces = remeshed_faces(box_faces(box), length);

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
  auto meshed = detail::tetrahedralize_convex_block(block_id.string(), *box_boundary(box, faces),
                                                    points, length);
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
