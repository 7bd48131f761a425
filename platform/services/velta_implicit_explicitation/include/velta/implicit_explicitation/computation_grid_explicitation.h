#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include <absl/types/span.h>

#include <velta/implicit_explicitation/velta_implicit_explicitation_export.h>
#include <velta/mesh/grid_scalar_function.h>
#include <velta/mesh/light_regular_grid.h>

namespace velta {
namespace internal {

/// Points where the grid function (the double grid-vertex attribute `attribute_name`) crosses
/// each isovalue along the grid edges, on the linear interpolation between the edge's two
/// vertex values, each with its value (the isovalue). A grid vertex holding an isovalue exactly
/// is one point; an edge whose ends are both at the isovalue, or either end NaN, gives none.
/// Of the points of one isovalue lying within 0.3 edge length of the same grid vertex (the
/// vertex itself when it holds the isovalue, and crossings of its edges), only the nearest to
/// the vertex is kept (the first one on a tie), so that no two points are a few hundredths of a
/// cell apart. Points come edge by edge (grid vertex order, then axis), isovalue by isovalue.
/// BrevanDataException for a non-finite isovalue; the attribute lookup's BrevanException when
/// the grid has no such attribute.
VELTA_IMPLICIT_EXPLICITATION_EXPORT std::pair<std::vector<Point3D>, std::vector<double>>
computation_grid_explicitation_points(const Grid<3>& grid, std::string_view attribute_name,
                                      absl::Span<const double> isovalues);

/// The grid function at the point, in the first grid cell containing it, or, for a point
/// outside the grid (a boundary vertex pushed out by rounding), extrapolated from the nearest
/// cell.
VELTA_IMPLICIT_EXPLICITATION_EXPORT double
grid_function_value(const Grid<3>& grid, const GridScalarFunction<3>& function,
                    const Point3D& point);

} // namespace internal
} // namespace velta
