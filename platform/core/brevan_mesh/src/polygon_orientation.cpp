/*
 * Makes the triangle orientations of a triangulated surface agree within each edge-connected part,
 * and returns how many triangles were reversed. A first breadth-first search collects each part,
 * and a seed triangle is chosen from it. In 2D the seed is the largest-area triangle, reversed if
 * needed to give positive area. A second breadth-first search from the seed reverses every
 * neighbour whose shared edge runs in the same direction as the current triangle's. Adjacencies
 * are computed before both searches, because both follow them, and again afterwards.
 */
#include <velta/mesh/polygon_orientation.h>

#include <cmath>
#include <deque>
#include <vector>

namespace velta {
namespace {

// Half the 2D cross product of b−a and c−a, positive for counter-clockwise corners; a=(0,0),
// b=(1,0), c=(0,1) gives (1·1 − 0·0)/2 = 0.5.
double signed_area(const TriangulatedSurface<2>& surface, index_t polygon) {
  const auto& a = surface.point(surface.polygon_vertex(polygon, 0));
  const auto& b = surface.point(surface.polygon_vertex(polygon, 1));
  const auto& c = surface.point(surface.polygon_vertex(polygon, 2));
  return ((b.value(0) - a.value(0)) * (c.value(1) - a.value(1)) -
          (b.value(1) - a.value(1)) * (c.value(0) - a.value(0))) /
         2.;
}

template <index_t dimension>
bool has_directed_edge(const TriangulatedSurface<dimension>& surface, index_t polygon, index_t from,
                       index_t to) {
  // Tries each of the three corner-to-next-corner edges, wrapping corner 2 back to 0.
  for (local_index_t corner = 0; corner < 3; ++corner) {
    if (surface.polygon_vertex(polygon, corner) == from &&
        surface.polygon_vertex(polygon, (corner + 1) % 3) == to) {
      return true;
    }
  }
  return false;
}

template <index_t dimension>
std::vector<index_t> edge_connected_part(const TriangulatedSurface<dimension>& surface,
                                         index_t seed, std::vector<bool>& reached) {
  // part is also the search queue: next walks forward while neighbours are appended, and the loop
  // stops when it catches up. reached is shared across calls, so each triangle lands in exactly
  // one part.
  std::vector<index_t> part{seed};
  reached[seed] = true;
  for (std::size_t next = 0; next < part.size(); ++next) {
    for (local_index_t edge = 0; edge < 3; ++edge) {
      const auto adjacent = surface.polygon_adjacent(part[next], edge);
      if (adjacent && !reached[*adjacent]) {
        reached[*adjacent] = true;
        part.push_back(*adjacent);
      }
    }
  }
  return part;
}

template <index_t dimension>
index_t part_seed(const TriangulatedSurface<dimension>& surface, const std::vector<index_t>& part) {
  if constexpr (dimension == 2) {
    // A strict comparison keeps the earliest triangle on ties. The sign that orients the whole
    // part then comes from the triangle whose area is least sensitive to rounding.
    index_t seed = part.front();
    for (const auto polygon : part) {
      if (std::abs(signed_area(surface, polygon)) > std::abs(signed_area(surface, seed))) {
        seed = polygon;
      }
    }
    return seed;
  } else {
    // Without a signed area, the part's first triangle (its start index) keeps its orientation,
    // and the rest follow it.
    return part.front();
  }
}

} // namespace

template <index_t dimension>
index_t repair_polygon_orientations(TriangulatedSurface<dimension>& surface) {
  auto builder = TriangulatedSurfaceBuilder<dimension>::create(surface);
  builder->compute_polygon_adjacencies();
  const index_t nb_polygons = surface.nb_polygons();
  // reached tracks assignment to a part; oriented tracks triangles whose orientation is settled in
  // the second search.
  std::vector<bool> reached(nb_polygons, false);
  std::vector<bool> oriented(nb_polygons, false);
  index_t nb_reversed = 0;
  for (index_t start = 0; start < nb_polygons; ++start) {
    if (reached[start]) continue;
    const auto seed = part_seed(surface, edge_connected_part(surface, start, reached));
    if constexpr (dimension == 2) {
      if (signed_area(surface, seed) < 0.) {
        builder->reverse_polygon(seed);
        ++nb_reversed;
      }
    }
    std::deque<index_t> queue{seed};
    oriented[seed] = true;
    while (!queue.empty()) {
      const auto polygon = queue.front();
      queue.pop_front();
      for (local_index_t edge = 0; edge < 3; ++edge) {
        const auto adjacent = surface.polygon_adjacent(polygon, edge);
        // Boundary edges have no neighbour. Settled triangles are skipped, so none is reversed
        // twice or counted twice.
        if (!adjacent || oriented[*adjacent]) continue;
        const auto from = surface.polygon_vertex(polygon, edge);
        const auto to = surface.polygon_vertex(polygon, (edge + 1) % 3);
        // Agreeing neighbours run along the shared edge the other way.
        if (has_directed_edge(surface, *adjacent, from, to)) {
          builder->reverse_polygon(*adjacent);
          ++nb_reversed;
        }
        oriented[*adjacent] = true;
        queue.push_back(*adjacent);
      }
    }
  }
  // Reversals reorder corners, so adjacencies stored per edge are rebuilt to match the new order.
  builder->compute_polygon_adjacencies();
  return nb_reversed;
}

template BREVAN_MESH_EXPORT index_t repair_polygon_orientations(TriangulatedSurface<2>&);
template BREVAN_MESH_EXPORT index_t repair_polygon_orientations(TriangulatedSurface<3>&);

} // namespace velta
