#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <absl/container/inlined_vector.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/cell_array.h>
#include <velta/geometry/bounding_box.h>
#include <velta/geometry/coordinate_system.h>
#include <velta/geometry/point.h>
#include <velta/mesh/brevan_mesh_export.h>

namespace velta {

/// Tolerance, in grid units (fractions of a cell length), under which a point is
/// taken to lie on a cell side, edge or vertex, or on the grid border.
inline constexpr double GRID_COORDINATE_TOLERANCE = 1e-9;

/// Axis-aligned regular grid of cells. Vertices and cells are indexed by tuples
/// of per-axis indices, or by flat indices where axis 0 varies fastest. A cell with
/// indices c has the vertices c + o for every offset o in {0,1}^dim; its local vertex
/// number has bit k set when the vertex is at offset 1 along axis k.
template <index_t dimension>
class BREVAN_MESH_EXPORT Grid : public CellArray<dimension> {
public:
  static constexpr index_t dim = dimension;
  static constexpr index_t nb_cell_vertices = 1u << dimension;
  using CellIndices = std::array<index_t, dimension>;
  using VertexIndices = std::array<index_t, dimension>;
  using CellsAroundVertex = absl::InlinedVector<CellIndices, nb_cell_vertices>;
  using CellVertices = std::array<VertexIndices, nb_cell_vertices>;
  using VerticesAroundVertex = absl::InlinedVector<VertexIndices, 2 * dimension>;

  ~Grid() override;
  /// Moves geometry and attributes; the moved-from grid may only be destroyed or assigned.
  Grid(Grid&&) noexcept;
  Grid& operator=(Grid&&) noexcept;

  /// Flat index of a cell (axis 0 fastest); BrevanException when the cell is outside.
  virtual index_t cell_index(const CellIndices& cell) const;
  /// Inverse of cell_index; BrevanException for an index not below nb_cells().
  virtual CellIndices cell_indices(index_t index) const;
  /// Flat index of a vertex (axis 0 fastest); BrevanException when the vertex is outside.
  virtual index_t vertex_index(const VertexIndices& vertex) const;
  /// Inverse of vertex_index; BrevanException for an index not below nb_grid_vertices().
  virtual VertexIndices vertex_indices(index_t index) const;
  /// One value per cell, in flat cell order.
  virtual AttributeManager& cell_attribute_manager() const;
  /// One value per grid vertex, in flat vertex order.
  virtual AttributeManager& grid_vertex_attribute_manager() const;

  /// Product over the axes of nb_vertices_in_direction.
  index_t nb_grid_vertices() const;
  /// Number of cells along the axis plus one.
  index_t nb_vertices_in_direction(index_t axis) const;
  /// Number of grid vertices with an index at 0 or at the end along some axis.
  index_t nb_vertices_on_borders() const;
  /// True when some index of the vertex is 0 or the last one along its axis.
  bool is_grid_vertex_on_border(const VertexIndices& vertex) const;

  /// The cell's vertices, in local vertex order.
  CellVertices cell_vertices(const CellIndices& cell) const;
  /// The cell's vertex of that local number; BrevanException for a cell outside the grid
  /// or a local number not below nb_cell_vertices.
  VertexIndices cell_vertex_indices(const CellIndices& cell, local_index_t local_vertex) const;
  /// Local number of a vertex of the cell; BrevanException when it is not one of its vertices.
  local_index_t cell_local_vertex(const CellIndices& cell, const VertexIndices& vertex) const;

  /// The neighbour along +axis, or nothing at the border.
  std::optional<VertexIndices> next_vertex(const VertexIndices& vertex, index_t axis) const;
  /// The neighbour along -axis, or nothing at the border.
  std::optional<VertexIndices> previous_vertex(const VertexIndices& vertex, index_t axis) const;

  /// The grid vertices one step away along an axis (up to 4 in 2D, 6 in 3D): for axis 0, 1,
  /// ... in turn, the previous then the next one, those outside the grid skipped.
  /// BrevanException for a vertex outside the grid.
  VerticesAroundVertex vertices_around_vertex(const VertexIndices& vertex) const;

  /// Every cell containing the point: one inside a cell, 2 on a shared side, up to
  /// 4 (2D) / 8 (3D) on a shared edge or vertex (within GRID_COORDINATE_TOLERANCE);
  /// empty outside the grid. Cells come in increasing flat index order.
  CellsAroundVertex cells(const Point<dimension>& point) const;
  /// The cells that have the vertex as a corner. Cell i has lower corner
  /// vertex - (1,...,1) + (bits of i), so that it holds vertex - (1,...,1) + 2 x (bits of i),
  /// the corner opposite the vertex, as its local vertex i. Cells that would leave the
  /// grid are skipped; the others keep that order. BrevanException for a vertex outside.
  CellsAroundVertex cells_around(const VertexIndices& vertex) const;

  /// Nearest grid vertex; points outside the grid are clamped onto it first.
  /// BrevanDataException for a NaN coordinate.
  VertexIndices closest_vertex(const Point<dimension>& point) const;
  /// World position of a vertex.
  Point<dimension> grid_point(const VertexIndices& vertex) const;
  /// World position of the cell centre.
  Point<dimension> cell_barycenter(const CellIndices& cell) const;
  /// World position of vertex (0, ..., 0).
  const Point<dimension>& origin() const;
  /// Length of every cell along the axis.
  double cell_length_in_direction(index_t axis) const;
  /// Measure of one cell: area in 2D, volume in 3D.
  double cell_size() const;
  /// Frame in grid units: the origin is the grid origin, one unit per cell along each axis.
  const CoordinateSystem<dimension>& grid_coordinate_system() const;
  /// From the origin to the last vertex.
  BoundingBox<dimension> grid_bounding_box() const;

protected:
  Grid(const Point<dimension>& origin, const std::array<index_t, dimension>& cells_number,
       const std::array<double, dimension>& cells_length);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The grid type callers build: a Grid with nothing more than its geometry and attributes.
template <index_t dimension>
class BREVAN_MESH_EXPORT LightRegularGrid : public Grid<dimension> {
public:
  /// Throws BrevanDataException when a cell count is 0, or a cell length is not
  /// positive and finite, or the origin is not finite, or there are more vertices
  /// than index_t can number.
  LightRegularGrid(const Point<dimension>& origin,
                   const std::array<index_t, dimension>& cells_number,
                   const std::array<double, dimension>& cells_length);
  /// Moves geometry and attributes.
  LightRegularGrid(LightRegularGrid&&) noexcept;
  LightRegularGrid& operator=(LightRegularGrid&&) noexcept;
  ~LightRegularGrid() override;

  /// "qz_lrgd2d" or "qz_lrgd3d".
  static std::string_view native_extension_static();
  /// Same as native_extension_static.
  std::string_view native_extension() const { return native_extension_static(); }
};

using LightRegularGrid2D = LightRegularGrid<2>;
using LightRegularGrid3D = LightRegularGrid<3>;

/// The grid covering the box: origin at the box minimum, the same cell length L on every
/// axis, and n_k = max(1, ceil(side_k / L - GRID_COORDINATE_TOLERANCE)) cells along axis k,
/// so that the last cells reach or pass the box maximum (a side holding a whole number of
/// cells up to rounding gets no extra sliver cell). L is `target_cell_length` when the
/// product of the n_k is at most `max_nb_cells`; otherwise L is the smallest length
/// side_k / m (m a positive integer, k any axis) above the target whose cell count fits,
/// so that axis k is then covered exactly by m cells. Throws BrevanDataException for an
/// empty, degenerate (a side of zero length) or non-finite box, a target that is not
/// positive and finite, or `max_nb_cells` = 0.
template <index_t dimension>
BREVAN_MESH_EXPORT LightRegularGrid<dimension>
build_grid_from_bbox_target_length_and_maximum_cell_number(const BoundingBox<dimension>& box,
                                                           double target_cell_length,
                                                           index_t max_nb_cells);

namespace internal {

/// True when the local vertex is at offset 0 along the axis.
inline bool local_cell_node_is_on_axis_origin(local_index_t local_vertex, index_t axis) {
  return ((local_vertex >> axis) & 1u) == 0;
}

/// Multilinear interpolation weight of a cell vertex at a point given in grid units.
template <index_t dimension>
BREVAN_MESH_EXPORT double shape_function_value(const std::array<index_t, dimension>& cell,
                                               local_index_t local_vertex,
                                               const Point<dimension>& point_in_grid_units);

/// Derivative of that weight along the axis, per grid unit (divide by the cell length
/// along the axis to get a world-space derivative). BrevanException for an axis >= dimension.
template <index_t dimension>
BREVAN_MESH_EXPORT double gradient_shape_function_value(const std::array<index_t, dimension>& cell,
                                                        local_index_t local_vertex,
                                                        const Point<dimension>& point_in_grid_units,
                                                        index_t axis);

} // namespace internal
} // namespace velta
