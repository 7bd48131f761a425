/*
 * Wraps a computed cut grid as a scalar field that can be queried. ScalarFieldAccess::compute
 * checks the inputs, runs a ScalarFunctionDriver and hands its last grid and step statistics to an
 * Impl, while from_grid wraps a grid the caller supplies. Impl owns the grid and a
 * CutGridScalarFunction built on it, and every point query goes through first_answer over the
 * active cell pieces that hold the point. Isosurfaces come from extract_isosurface on the same
 * grid. The save methods write them, or the grid itself, as ascii VTK XML or as other mesh
 * formats, and 2D points are placed in 3D with the options' plane placement.
 */
#include <velta/implicit/scalar_function/field/scalar_field.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/implicit/scalar_function/field/grid_vertex_values.h>
#include <velta/implicit/scalar_function/io/mesh_files.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>
#include <velta/mesh/vtk_xml_file.h>

#include "field/isosurface_extraction.h"

namespace velta {
namespace {

// Rejects a point with any NaN or infinite coordinate, so such a point never reaches the grid
// lookup.
template <index_t dimension>
bool is_finite(const Point<dimension>& point) {
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (!std::isfinite(point.value(axis))) return false;
  }
  return true;
}

/// VTK's own numbers for the cells and ghost flags it knows.
constexpr std::uint8_t VTK_QUAD = 9;
constexpr std::uint8_t VTK_HEXAHEDRON = 12;
constexpr std::uint8_t VTK_HIDDEN_POINT = 2;
constexpr std::uint8_t VTK_HIDDEN_CELL = 32;

/// VTK numbers the corners of quadrangles and hexahedra around each face; grids number
/// them by bits.
constexpr std::array<local_index_t, 8> VTK_CORNER_ORDER{0, 1, 3, 2, 4, 5, 7, 6};

// Lifts a 2D point into 3D through the plane placement; a 3D point is returned unchanged and the
// placement is ignored.
template <index_t dimension>
Point3D placed(const Point<dimension>& point, const PlanePlacement& placement) {
  if constexpr (dimension == 2) {
    return placement.place(point);
  } else {
    (void)placement;
    return point;
  }
}

// Keeps the leading dot and lowercases, so "Horizon.TS" gives ".ts"; a path without an extension
// gives an empty string.
std::string lower_extension(const std::string& path) {
  auto extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Writes the mesh as VTK PolyData: a 3D mesh's triangles go in the Polys block and a 2D mesh's
// edges in the Lines block, and the other counts are written as zero.
template <index_t dimension>
void save_placed_vtp(const HypersurfaceMesh<dimension>& mesh, const PlanePlacement& placement,
                     const std::string& path) {
  const bool surface = dimension == 3;
  index_t nb_elements = 0;
  if constexpr (dimension == 3) {
    nb_elements = mesh.nb_polygons();
  } else {
    nb_elements = mesh.nb_edges();
  }
  VtkXmlFile file("PolyData", {}, VtkEncoding::ascii);
  file.open("Piece", "NumberOfPoints=\"" + std::to_string(mesh.nb_vertices()) +
                         "\" NumberOfVerts=\"0\" NumberOfLines=\"" +
                         std::to_string(surface ? 0 : nb_elements) +
                         "\" NumberOfStrips=\"0\" NumberOfPolys=\"" +
                         std::to_string(surface ? nb_elements : 0) + "\"");
  std::vector<double> coordinates;
  for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
    const auto point = placed<dimension>(mesh.point(vertex), placement);
    for (index_t axis = 0; axis < 3; ++axis) coordinates.push_back(point.value(axis));
  }
  file.open("Points");
  file.data_array("Points", 3, coordinates);
  file.close("Points");
  std::vector<std::int64_t> connectivity;
  std::vector<std::int64_t> offsets;
  for (index_t element = 0; element < nb_elements; ++element) {
    // An element has as many vertices as the dimension: 3 for a triangle, 2 for an edge.
    for (local_index_t corner = 0; corner < dimension; ++corner) {
      if constexpr (dimension == 3) {
        connectivity.push_back(mesh.polygon_vertex(element, corner));
      } else {
        connectivity.push_back(mesh.edge_vertex(element, corner));
      }
    }
    // VTK offsets mark where each element ends, so triangles give 3, 6, 9 and so on.
    offsets.push_back(static_cast<std::int64_t>(connectivity.size()));
  }
  const char* element_block = surface ? "Polys" : "Lines";
  file.open(element_block);
  file.data_array("connectivity", 1, connectivity);
  file.data_array("offsets", 1, offsets);
  file.close(element_block);
  file.close("Piece");
  file.save(path);
}

} // namespace

// Holds everything a field owns; the public methods only forward to it.
template <index_t dimension>
struct ScalarField<dimension>::Impl {
  Impl(std::unique_ptr<CutGrid<dimension>> field_grid, const BoundingBox<dimension>& field_box,
       const ScalarFieldOptions& field_options,
       std::vector<MultiGridStepStatistics> field_statistics = {})
      : own_grid(std::move(field_grid)), box(field_box), options(field_options),
        statistics(std::move(field_statistics)),
        function(std::make_unique<CutGridScalarFunction<dimension>>(*own_grid)) {
    // The callbacks belong to the computation, and may refer to the caller's objects.
    options.progress = nullptr;
    options.solver_options.progress = nullptr;
  }

  /// The last grid of the computation, or a grid handed over by the caller.
  std::unique_ptr<CutGrid<dimension>> own_grid;
  BoundingBox<dimension> box;
  ScalarFieldOptions options;
  std::vector<MultiGridStepStatistics> statistics;
  // Must stay declared after own_grid: members are built in declaration order, and this function
  // is built on *own_grid once the grid has been moved in.
  std::unique_ptr<CutGridScalarFunction<dimension>> function;

  const CutGrid<dimension>& grid() const { return *own_grid; }

  /// Calls `evaluate(cell, duplicate)` on the pieces holding the point until one answers.
  template <typename Result, typename Evaluate>
  std::optional<Result> first_answer(const Point<dimension>& point,
                                     const Evaluate& evaluate) const {
    // A non-finite point has no answer and never touches the grid.
    if (!is_finite(point)) return std::nullopt;
    const auto& cut_grid = grid();
    // Tries every piece of every active cell near the point that contains it, and returns the
    // first non-empty answer. On a shared cell side, which cell answers depends on the order
    // active_cells_around gives.
    for (const auto& cell : cut_grid.active_cells_around(point)) {
      for (const index_t duplicate : cut_grid.cell_duplicate_index(cell, point)) {
        if (auto answer = evaluate(cell, duplicate)) return answer;
      }
    }
    return std::nullopt;
  }
};

namespace internal {

template <index_t dimension>
struct ScalarFieldAccess {
  using Mesh = HypersurfaceMesh<dimension>;
  using Impl = typename ScalarField<dimension>::Impl;

  // Checks the inputs in order: null meshes, an empty attribute name, a bad value scale, then an
  // empty data set. It computes on a driver that lasts only for this call, and returns a field
  // that owns the driver's last grid.
  static ScalarField<dimension> compute(const BoundingBox<dimension>& box,
                                        const DataConstraintsManager<dimension>& constraints,
                                        const std::vector<const Mesh*>& faults,
                                        const std::vector<const Mesh*>& boundaries,
                                        const ScalarFieldOptions& options) {
    // The index in the message counts within its own list, so "Fault 2" is the third fault.
    for (const auto* list : {&faults, &boundaries}) {
      for (std::size_t i = 0; i < list->size(); ++i) {
        if ((*list)[i] == nullptr) {
          throw BrevanDataException("[compute_scalar_field] ",
                                    list == &faults ? "Fault " : "Boundary ", i,
                                    " is a null pointer.");
        }
      }
    }
    if (options.attribute_name.empty()) {
      throw BrevanDataException("[compute_scalar_field] The attribute name is empty.");
    }
    // Zero is allowed and means that the scale is derived from the data below; a negative or
    // non-finite scale throws.
    if (!std::isfinite(options.value_scale) || options.value_scale < 0.) {
      throw BrevanDataException("[compute_scalar_field] The value scale must be finite and not "
                                "negative, not ",
                                options.value_scale, ".");
    }
    if (constraints.nb_data_points() == 0) {
      throw BrevanDataException("[compute_scalar_field] No value point: the field needs at "
                                "least one value to take.");
    }
    double value_scale = options.value_scale;
    // The scale is the range of the data values: values 2 and 7 give 5. If all values are equal,
    // or the range overflows (as with -1e308 and 1e308), the scale falls back to 1.
    if (value_scale == 0.) {
      double low = std::numeric_limits<double>::infinity();
      double high = -low;
      for (index_t point = 0; point < constraints.nb_data_points(); ++point) {
        low = std::min(low, constraints.data_point_value(point));
        high = std::max(high, constraints.data_point_value(point));
      }
      value_scale = high > low && std::isfinite(high - low) ? high - low : 1.;
    }
    // The driver holds the inputs by reference: it lives for this call only, and the field
    // takes over its last grid and statistics.
    internal::ScalarFunctionDriver<dimension> driver{box, constraints, options};
    // All boundaries and discontinuities have to be registered before compute_scalar_function
    // runs.
    for (const auto* boundary : boundaries) driver.add_computation_boundary(*boundary);
    for (const auto* fault : faults) driver.add_internal_discontinuity(*fault);
    driver.compute_scalar_function(options.attribute_name, value_scale, options.parameters);

    // The stored options record the scale that was actually used, so after compute the field's
    // value_scale is never 0.
    auto field_options = options;
    field_options.value_scale = value_scale;
    return ScalarField<dimension>(std::make_unique<Impl>(driver.release_grid_with_results(), box,
                                                         field_options, driver.step_statistics()));
  }
};

} // namespace internal

template <index_t dimension>
ScalarField<dimension>::ScalarField(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Takes ownership of a grid that already holds results. The box is the grid's own bounding box,
// the statistics stay empty, and the options are stored without checking the value scale.
template <index_t dimension>
ScalarField<dimension> ScalarField<dimension>::from_grid(std::unique_ptr<CutGrid<dimension>> grid,
                                                         const ScalarFieldOptions& options) {
  if (!grid) throw BrevanDataException("[ScalarField::from_grid] The grid is a null pointer.");
  if (options.attribute_name.empty()) {
    throw BrevanDataException("[ScalarField::from_grid] The attribute name is empty.");
  }
  const auto box = grid->grid_bounding_box();
  return ScalarField(std::make_unique<Impl>(std::move(grid), box, options));
}

// A moved-from field holds no Impl and must not be queried.
template <index_t dimension>
ScalarField<dimension>::ScalarField(ScalarField&& other) noexcept = default;
template <index_t dimension>
ScalarField<dimension>& ScalarField<dimension>::operator=(ScalarField&& other) noexcept = default;
template <index_t dimension>
ScalarField<dimension>::~ScalarField() = default;

// A piece whose value is missing or non-finite counts as no answer, so the next piece that holds
// the point is tried.
template <index_t dimension>
std::optional<double> ScalarField<dimension>::value(const Point<dimension>& point) const {
  return impl_->template first_answer<double>(
      point, [&](const auto& cell, index_t duplicate) -> std::optional<double> {
        const auto value = impl_->function->value(point, cell, duplicate);
        return value && std::isfinite(*value) ? value : std::nullopt;
      });
}

// A piece is used only if it also gives a value, and a gradient with a non-finite length counts as
// no answer.
template <index_t dimension>
std::optional<Vector<dimension>>
ScalarField<dimension>::gradient(const Point<dimension>& point) const {
  return impl_->template first_answer<Vector<dimension>>(
      point, [&](const auto& cell, index_t duplicate) -> std::optional<Vector<dimension>> {
        // Only a piece with a value has a meaningful gradient: the two answer together.
        if (!impl_->function->value(point, cell, duplicate)) return std::nullopt;
        const auto gradient = impl_->function->gradient_value(point, cell, duplicate);
        return gradient && std::isfinite(gradient->length2()) ? gradient : std::nullopt;
      });
}

// Returns one entry per point in the same order, with NaN where value has no answer.
template <index_t dimension>
std::vector<double>
ScalarField<dimension>::values(const std::vector<Point<dimension>>& points) const {
  std::vector<double> result;
  result.reserve(points.size());
  for (const auto& point : points) {
    const auto answer = value(point);
    result.push_back(answer ? *answer : std::numeric_limits<double>::quiet_NaN());
  }
  return result;
}

// A point with no gradient gets a vector whose every component is NaN.
template <index_t dimension>
std::vector<Vector<dimension>>
ScalarField<dimension>::gradients(const std::vector<Point<dimension>>& points) const {
  std::vector<Vector<dimension>> result;
  result.reserve(points.size());
  Vector<dimension> nowhere;
  for (index_t axis = 0; axis < dimension; ++axis) {
    nowhere.set_value(axis, std::numeric_limits<double>::quiet_NaN());
  }
  for (const auto& point : points) {
    const auto answer = gradient(point);
    result.push_back(answer ? *answer : nowhere);
  }
  return result;
}

// Throws on a NaN or infinite isovalue before any marching is done.
template <index_t dimension>
std::unique_ptr<HypersurfaceMesh<dimension>>
ScalarField<dimension>::isosurface(double isovalue) const {
  if (!std::isfinite(isovalue)) {
    throw BrevanDataException("[ScalarField::isosurface] The isovalue must be finite, not ",
                              isovalue, ".");
  }
  return internal::extract_isosurface(impl_->grid(), isovalue);
}

// Writes only the active cells, as VTK quads or hexahedra. A first pass marks each vertex used by
// an active cell; a second pass numbers those vertices densely in flat order and writes their
// placed positions and field values.
template <index_t dimension>
void ScalarField<dimension>::save_active_cells_vtu(const std::string& path) const {
  const auto& grid = impl_->grid();
  constexpr index_t nb_corners = 1u << dimension;
  // -1 means the vertex is unused, 0 means an active cell uses it, and it is overwritten with its
  // point number below.
  std::vector<long long> point_of_vertex(grid.nb_grid_vertices(), -1);
  for (index_t flat = 0; flat < grid.nb_cells(); ++flat) {
    const auto cell = grid.cell_indices(flat);
    if (!grid.is_cell_active(cell)) continue;
    for (local_index_t corner = 0; corner < nb_corners; ++corner) {
      point_of_vertex[grid.vertex_index(grid.cell_vertex_indices(cell, corner))] = 0;
    }
  }
  std::vector<double> coordinates;
  std::vector<double> field;
  long long nb_points = 0;
  for (index_t vertex = 0; vertex < grid.nb_grid_vertices(); ++vertex) {
    if (point_of_vertex[vertex] < 0) continue;
    // For example, if only flat vertices 4 and 9 are used, they become points 0 and 1.
    point_of_vertex[vertex] = nb_points++;
    const auto indices = grid.vertex_indices(vertex);
    const auto point = placed<dimension>(grid.grid_point(indices), impl_->options.placement);
    for (index_t axis = 0; axis < 3; ++axis) coordinates.push_back(point.value(axis));
    const auto node = grid.value_node_from_grid_vertex_indices(indices);
    // A vertex with no value node gets NaN.
    field.push_back(node ? grid.get_node_value(*node) : std::numeric_limits<double>::quiet_NaN());
  }
  std::vector<std::int64_t> connectivity;
  std::vector<std::int64_t> offsets;
  std::vector<std::uint8_t> types;
  std::vector<std::uint8_t> cut;
  for (index_t flat = 0; flat < grid.nb_cells(); ++flat) {
    const auto cell = grid.cell_indices(flat);
    if (!grid.is_cell_active(cell)) continue;
    // The corners are taken in VTK order rather than in the grid's bit order: for a quad, grid
    // corners 0, 1, 3, 2 go around the face.
    for (index_t i = 0; i < nb_corners; ++i) {
      connectivity.push_back(
          point_of_vertex[grid.vertex_index(grid.cell_vertex_indices(cell, VTK_CORNER_ORDER[i]))]);
    }
    offsets.push_back(static_cast<std::int64_t>(connectivity.size()));
    types.push_back(dimension == 3 ? VTK_HEXAHEDRON : VTK_QUAD);
    // A cell is flagged 1 when it is duplicated, meaning it is split into pieces.
    cut.push_back(grid.cell_is_duplicated(cell) ? 1 : 0);
  }
  VtkXmlFile file("UnstructuredGrid", {}, VtkEncoding::ascii);
  file.open("Piece", "NumberOfPoints=\"" + std::to_string(nb_points) + "\" NumberOfCells=\"" +
                         std::to_string(types.size()) + "\"");
  file.open("PointData", "Scalars=\"" + impl_->options.attribute_name + "\"");
  file.data_array(impl_->options.attribute_name, 1, field);
  file.close("PointData");
  file.open("CellData");
  file.data_array("cut", 1, cut);
  file.close("CellData");
  file.open("Points");
  file.data_array("Points", 3, coordinates);
  file.close("Points");
  file.open("Cells");
  file.data_array("connectivity", 1, connectivity);
  file.data_array("offsets", 1, offsets);
  file.data_array("types", 1, types);
  file.close("Cells");
  file.close("Piece");
  file.save(path);
}

// Writes the whole grid as VTK ImageData with the gap-filled vertex values and their valid flags.
// vtkGhostType hides the points that have no computed value and the inactive cells.
template <index_t dimension>
void ScalarField<dimension>::save_grid_vti(const std::string& path) const {
  const auto& grid = impl_->grid();
  const auto filled = grid_vertex_values(grid, impl_->options.attribute_name);
  std::vector<std::uint8_t> hidden_points;
  for (const double valid : filled.valid) {
    // The valid flag is 1 only for vertices with a computed value; filled and unreached vertices
    // are hidden.
    hidden_points.push_back(valid > 0. ? std::uint8_t{0} : VTK_HIDDEN_POINT);
  }
  std::vector<std::uint8_t> hidden_cells;
  std::vector<double> active;
  for (index_t flat = 0; flat < grid.nb_cells(); ++flat) {
    const bool is_active = grid.is_cell_active(grid.cell_indices(flat));
    hidden_cells.push_back(is_active ? std::uint8_t{0} : VTK_HIDDEN_CELL);
    active.push_back(is_active ? 1. : 0.);
  }
  VtkXmlFile file("ImageData", vtk_image_data_attributes(grid), VtkEncoding::ascii);
  file.open("Piece", "Extent=\"" + vtk_piece_extent(grid) + "\"");
  file.open("PointData", "Scalars=\"" + impl_->options.attribute_name + "\"");
  file.data_array(impl_->options.attribute_name, 1, filled.values);
  file.data_array("valid", 1, filled.valid);
  file.data_array("vtkGhostType", 1, hidden_points);
  file.close("PointData");
  file.open("CellData");
  file.data_array("active", 1, active);
  file.data_array("vtkGhostType", 1, hidden_cells);
  file.close("CellData");
  file.close("Piece");
  file.save(path);
}

// The extension is checked, without regard to case, before the isosurface is built, so a wrong
// path throws without any marching. The GoCAD extension depends on the dimension: .ts for 3D and
// .pl for 2D. Any other extension is rejected, including .pl in 3D.
template <index_t dimension>
void ScalarField<dimension>::save_isosurface(double isovalue, const std::string& path,
                                             std::string_view name) const {
  const auto extension = lower_extension(path);
  const char* gocad = dimension == 3 ? ".ts" : ".pl";
  if (extension != gocad && extension != ".obj" && extension != ".vtp") {
    throw BrevanDataException("[ScalarField::save_isosurface] Cannot tell the format of '", path,
                              "': the extension must be ", gocad, ", .obj or .vtp.");
  }
  const auto mesh = isosurface(isovalue);
  const auto& placement = impl_->options.placement;
  if (extension == ".vtp") {
    save_placed_vtp<dimension>(*mesh, placement, path);
  } else if constexpr (dimension == 3) {
    if (extension == ".ts") {
      save_tsurf(*mesh, path, name);
    } else {
      save_obj(*mesh, path);
    }
  } else {
    if (extension == ".pl") {
      save_pline(*mesh, path, name, placement);
    } else {
      save_obj(*mesh, path, placement);
    }
  }
}

// The returned references stay valid only as long as this field owns its Impl.
template <index_t dimension>
const CutGrid<dimension>& ScalarField<dimension>::grid() const {
  return impl_->grid();
}

template <index_t dimension>
const BoundingBox<dimension>& ScalarField<dimension>::box() const {
  return impl_->box;
}

template <index_t dimension>
const ScalarFieldOptions& ScalarField<dimension>::options() const {
  return impl_->options;
}

template <index_t dimension>
const std::vector<MultiGridStepStatistics>& ScalarField<dimension>::step_statistics() const {
  return impl_->statistics;
}

// Forwards to ScalarFieldAccess::compute, which does all the checks and the computation.
template <index_t dimension>
ScalarField<dimension>
compute_scalar_field(const BoundingBox<dimension>& box,
                     const DataConstraintsManager<dimension>& constraints,
                     const std::vector<const HypersurfaceMesh<dimension>*>& faults,
                     const std::vector<const HypersurfaceMesh<dimension>*>& boundaries,
                     const ScalarFieldOptions& options) {
  return internal::ScalarFieldAccess<dimension>::compute(box, constraints, faults, boundaries,
                                                         options);
}

// Only dimensions 2 and 3 are instantiated.
template class ScalarField<2>;
template class ScalarField<3>;
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ScalarField<2>
compute_scalar_field<2>(const BoundingBox<2>&, const DataConstraintsManager<2>&,
                        const std::vector<const HypersurfaceMesh<2>*>&,
                        const std::vector<const HypersurfaceMesh<2>*>&, const ScalarFieldOptions&);
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ScalarField<3>
compute_scalar_field<3>(const BoundingBox<3>&, const DataConstraintsManager<3>&,
                        const std::vector<const HypersurfaceMesh<3>*>&,
                        const std::vector<const HypersurfaceMesh<3>*>&, const ScalarFieldOptions&);

} // namespace velta
