#pragma once

// Curves and surfaces are inserted into a cut grid slightly moved off the grid lines.
//
// A curve or surface that runs along a grid line or plane, through a grid vertex, or along
// the grid border (a box outline given as a boundary always does) meets the cells in
// degenerate ways: pieces of zero width, corners on the cut that no piece owns, cells
// outside the domain that share all their corners with cells inside. Rather than teach every
// step of the cut-cell machinery about each of these cases, every point is moved by a fixed
// fraction of a cell (different along each axis, in ratios no simple slope shares) before the
// insertion. Points on or just inside the upper border are drawn inside instead, so that an
// outline on the grid border still cuts the border cells. The map is the same translation
// nearly everywhere, so a fault that ends on another curve still ends on it, and it moves
// nothing by more than a few thousandths of a cell.

#include <algorithm>
#include <array>
#include <memory>

#include <velta/mesh/edged_curve.h>
#include <velta/mesh/light_regular_grid.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta::internal {

// Shift along each axis, in cells.
inline constexpr std::array<double, 3> OFF_GRID_SHIFT{1.4142135623e-3, 1.7320508075e-3,
                                                      1.2360679774e-3};

template <index_t dimension>
Point<dimension> off_grid_point(const Grid<dimension>& grid, const Point<dimension>& point) {
  Point<dimension> moved;
  for (index_t axis = 0; axis < dimension; ++axis) {
    const double length = grid.cell_length_in_direction(axis);
    const double origin = grid.origin().value(axis);
    const double nb_cells = grid.nb_cells_in_direction(axis);
    const double shift = OFF_GRID_SHIFT[axis];
    // Rounding in the caller's world coordinates only: a point meant on the border is
    // within a few ulps of it.
    const double tolerance = 1e-9 * (nb_cells + 1.);
    const double u = (point.value(axis) - origin) / length;
    double moved_u = u + shift;
    if (u >= nb_cells - 3. * shift && u <= nb_cells + tolerance) {
      // [n - 3s, n] onto [n - 2s, n - s]: the upper border moves inside like the lower one.
      moved_u = nb_cells - 2. * shift + (std::min(u, nb_cells) - (nb_cells - 3. * shift)) / 3.;
    }
    moved.set_value(axis, origin + moved_u * length);
  }
  return moved;
}

// Where to look for `point` among the pieces of a cut cell: moved like the inserted curves
// and surfaces, so that a point on the caller's fault is on the inserted one, and kept in
// the cell.
template <index_t dimension>
Point<dimension> off_grid_point_in_cell(const Grid<dimension>& grid,
                                        const std::array<index_t, dimension>& cell,
                                        const Point<dimension>& point) {
  auto moved = off_grid_point<dimension>(grid, point);
  for (index_t axis = 0; axis < dimension; ++axis) {
    const double length = grid.cell_length_in_direction(axis);
    const double low = grid.origin().value(axis) + cell[axis] * length;
    moved.set_value(axis, std::clamp(moved.value(axis), low, low + length));
  }
  return moved;
}

inline std::unique_ptr<EdgedCurve<2>> off_grid_copy(const Grid<2>& grid,
                                                    const EdgedCurve<2>& curve) {
  auto copy = EdgedCurve<2>::create();
  auto builder = EdgedCurveBuilder<2>::create(*copy);
  for (index_t vertex = 0; vertex < curve.nb_vertices(); ++vertex) {
    builder->create_point(off_grid_point<2>(grid, curve.point(vertex)));
  }
  for (index_t edge = 0; edge < curve.nb_edges(); ++edge) {
    builder->create_edge(curve.edge_vertex(edge, 0), curve.edge_vertex(edge, 1));
  }
  return copy;
}

inline std::unique_ptr<TriangulatedSurface<3>>
off_grid_copy(const Grid<3>& grid, const TriangulatedSurface<3>& surface) {
  auto copy = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*copy);
  for (index_t vertex = 0; vertex < surface.nb_vertices(); ++vertex) {
    builder->create_point(off_grid_point<3>(grid, surface.point(vertex)));
  }
  for (index_t triangle = 0; triangle < surface.nb_polygons(); ++triangle) {
    builder->create_triangle({surface.polygon_vertex(triangle, 0),
                              surface.polygon_vertex(triangle, 1),
                              surface.polygon_vertex(triangle, 2)});
  }
  return copy;
}

} // namespace velta::internal
