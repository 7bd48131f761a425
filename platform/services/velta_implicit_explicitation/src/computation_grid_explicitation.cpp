#include <velta/implicit_explicitation/computation_grid_explicitation.h>

#include <cmath>
#include <limits>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/cancellation.h>
#include <velta/mesh/vertex_set.h>

namespace velta {
namespace internal {

std::pair<std::vector<Point3D>, std::vector<double>>
computation_grid_explicitation_points(const Grid<3>& grid, std::string_view attribute_name,
                                      absl::Span<const double> isovalues) {
  for (const double isovalue : isovalues) {
    if (!std::isfinite(isovalue)) {
      throw BrevanDataException("[computation_grid_explicitation_points] Isovalue ", isovalue,
                                " is not finite.");
    }
  }
  const auto function = GridScalarFunction<3>::find(grid, attribute_name);
  // Where the isosurface passes close to a grid vertex, it crosses several of the vertex's edges
  // near it: the crossings would be points a few hundredths of a cell apart, and any mesh having
  // them all as vertices is made of flat tetrahedra there. Only the crossing nearest to the
  // vertex is kept (the vertex itself when it holds the isovalue); a mesh may move its vertex
  // there, and the isosurface then goes through it instead of crossing the other edges.
  constexpr double NEAR = 0.3; // in fractions of an edge
  struct Crossing {
    Point3D point;
    index_t slot;
    index_t vertex; // the grid vertex it is near, NO_ID for none
    double distance;
  };
  std::vector<Crossing> crossings;
  // Per (grid vertex, isovalue slot), the nearest crossing.
  absl::flat_hash_map<std::pair<index_t, index_t>, index_t> nearest;
  const auto add = [&](const Point3D& point, index_t slot, index_t vertex, double distance) {
    const auto index = static_cast<index_t>(crossings.size());
    crossings.push_back({point, slot, vertex, distance});
    if (vertex == NO_ID) return;
    const auto [found, created] = nearest.try_emplace(std::make_pair(vertex, slot), index);
    if (!created && distance < crossings[found->second].distance) found->second = index;
  };
  const index_t nb_vertices = grid.nb_grid_vertices();
  for (index_t index = 0; index < nb_vertices; ++index) {
    if (index % 4096 == 0) check_cancellation("computation_grid_explicitation_points");
    const auto vertex = grid.vertex_indices(index);
    const double value = function.value(vertex);
    if (std::isnan(value)) continue;
    const Point3D point = grid.grid_point(vertex);
    for (index_t slot = 0; slot < isovalues.size(); ++slot) {
      if (value == isovalues[slot]) add(point, slot, index, 0.);
    }
    for (index_t axis = 0; axis < 3; ++axis) {
      const auto next = grid.next_vertex(vertex, axis);
      if (!next) continue;
      const double next_value = function.value(*next);
      if (std::isnan(next_value)) continue;
      const Point3D next_point = grid.grid_point(*next);
      for (index_t slot = 0; slot < isovalues.size(); ++slot) {
        const double isovalue = isovalues[slot];
        // Strictly on both sides: an end at the isovalue is already a point of its own.
        if (!((value < isovalue && isovalue < next_value) ||
              (next_value < isovalue && isovalue < value))) {
          continue;
        }
        const double t = (isovalue - value) / (next_value - value);
        const Point3D crossing = point + (next_point - point) * t;
        if (t < NEAR) {
          add(crossing, slot, index, t);
        } else if (t > 1. - NEAR) {
          add(crossing, slot, grid.vertex_index(*next), 1. - t);
        } else {
          add(crossing, slot, NO_ID, 0.);
        }
      }
    }
  }
  std::pair<std::vector<Point3D>, std::vector<double>> result;
  auto& [points, values] = result;
  for (index_t index = 0; index < crossings.size(); ++index) {
    const auto& crossing = crossings[index];
    if (crossing.vertex != NO_ID &&
        nearest.at(std::make_pair(crossing.vertex, crossing.slot)) != index) {
      continue;
    }
    points.push_back(crossing.point);
    values.push_back(isovalues[crossing.slot]);
  }
  return result;
}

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
