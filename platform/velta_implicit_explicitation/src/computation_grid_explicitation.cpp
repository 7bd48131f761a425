/*
 * Finds where a 3D grid's scalar attribute equals given isovalues, returned as points paired with
 * their isovalue, and evaluates a grid function at any point, inside the grid or just outside it.
 * The search walks the grid vertices once each. A vertex that hits an isovalue exactly is kept as
 * it is, and crossings are interpolated on the edge to the next vertex along each axis. A NaN
 * value drops a vertex and its edges from the search.
 */
#include <velta/implicit_modeling/computation_grid_explicitation.h>

#include <cmath>
#include <limits>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace internal {

std::pair<std::vector<Point3D>, std::vector<double>>
computation_grid_explicitation_points(const Grid<3>& grid, std::string_view attribute_name,
                                      absl::Span<const double> isovalues) {
  // All isovalues are checked before any work, so a NaN or infinite isovalue throws with nothing
  // computed and nothing returned.
  for (const double isovalue : isovalues) {
    if (!std::isfinite(isovalue)) {
      throw BrevanDataException("[computation_grid_explicitation_points] Isovalue ", isovalue,
                                " is not finite.");
    }
  }
  const auto function = GridScalarFunction<3>::find(grid, attribute_name);
  std::pair<std::vector<Point3D>, std::vector<double>> result;
  auto& [points, values] = result;
  const index_t nb_vertices = grid.nb_grid_vertices();
  for (index_t index = 0; index < nb_vertices; ++index) {
    const auto vertex = grid.vertex_indices(index);
    const double value = function.value(vertex);
    if (std::isnan(value)) continue;
    const Point3D point = grid.grid_point(vertex);
    for (const double isovalue : isovalues) {
      // Exact equality only. An isovalue listed twice yields this point twice, once for each
      // entry.
      if (value == isovalue) {
        points.push_back(point);
        values.push_back(isovalue);
      }
    }
    for (index_t axis = 0; axis < 3; ++axis) {
      const auto next = grid.next_vertex(vertex, axis);
      if (!next) continue;
      const double next_value = function.value(*next);
      if (std::isnan(next_value)) continue;
      const Point3D next_point = grid.grid_point(*next);
      for (const double isovalue : isovalues) {
        // Strictly on both sides: an end at the isovalue is already a point of its own.
        if (!((value < isovalue && isovalue < next_value) ||
              (next_value < isovalue && isovalue < value))) {
          continue;
        }
        // The strict test above keeps the denominator non-zero. For value 1, next_value 3 and
        // isovalue 2, t is 0.5 and the point is the midpoint of the edge.
        const double t = (isovalue - value) / (next_value - value);
        points.push_back(point + (next_point - point) * t);
        values.push_back(isovalue);
      }
    }
  }
  return result;
}

// Outside every cell, the value is taken in whichever cell around the closest vertex has its
// barycentre nearest by squared distance. Ties keep the first cell listed.
double grid_function_value(const Grid<3>& grid, const GridScalarFunction<3>& function,
                           const Point3D& point) {
  const auto cells = grid.cells(point);
  if (!cells.empty()) return function.value(point, cells.front());
  const auto around = grid.cells_around(grid.closest_vertex(point));
  const auto* nearest = &around.front();
  double best = std::numeric_limits<double>::infinity();
  for (const auto& cell : around) {
    const Point3D centre = grid.cell_barycenter(cell);
    double distance = 0.;
    for (index_t axis = 0; axis < 3; ++axis) {
      const double d = centre.value(axis) - point.value(axis);
      distance += d * d;
    }
    if (distance < best) {
      best = distance;
      nearest = &cell;
    }
  }
  return function.value(point, *nearest);
}

} // namespace internal
} // namespace velta
