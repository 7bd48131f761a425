#pragma once

#include <array>
#include <vector>

#include <velta/geometry/basic_objects.h>
#include <velta/mesh/brevan_mesh_export.h>
#include <velta/mesh/light_regular_grid.h>

namespace velta {

// Conservative rasterisation: every grid cell whose closed box meets the element, even at a
// single face, edge or vertex point, so a segment running along a cell side gets the cells on
// both sides and an element ending on a grid vertex gets every cell around it. Degenerate
// elements are handled as what they are (a zero-length segment or a triangle with coincident
// corners is a point, a flat triangle is a segment). Parts outside the grid are ignored.
//
// The element is taken in grid units (Grid::grid_coordinate_system). No touched cell is ever
// missed; a cell is also returned when the element passes within GRID_COORDINATE_TOLERANCE grid
// units of its box (plus a few rounding units of the coordinates involved), as Grid::cells does
// for a point that close to a cell side. Each cell comes once, by increasing flat cell index.
// Elements with a non-finite corner raise BrevanDataException. The work follows the cells
// returned (and the slabs of cells crossed), not the cells of the element's bounding box.

/// Cells of the 2D grid that the segment touches.
BREVAN_MESH_EXPORT std::vector<std::array<index_t, 2>>
conservative_rasterize_segment(const Grid<2>& grid, const Segment<2>& segment);

/// Cells of the 3D grid that the segment touches.
BREVAN_MESH_EXPORT std::vector<std::array<index_t, 3>>
conservative_rasterize_segment(const Grid<3>& grid, const Segment<3>& segment);

/// Cells of the 2D grid that the (filled) triangle touches.
BREVAN_MESH_EXPORT std::vector<std::array<index_t, 2>>
conservative_rasterize_triangle(const Grid<2>& grid, const Triangle<2>& triangle);

/// Cells of the 3D grid that the triangle touches.
BREVAN_MESH_EXPORT std::vector<std::array<index_t, 3>>
conservative_rasterize_triangle(const Grid<3>& grid, const Triangle<3>& triangle);

} // namespace velta
