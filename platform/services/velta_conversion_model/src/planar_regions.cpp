/*
 * Finds the bounded regions that a network of straight edges cuts from the plane, and triangulates
 * one region. The constructor splits each edge into two twin half-edges and sorts each vertex's
 * outgoing half-edges counterclockwise. It then follows every half-edge to its successor, tracing
 * cycles that keep the face on their left. Positive-area cycles become regions. Every other cycle
 * becomes a hole of the smallest enclosing region of another connected component, or else joins
 * outer_edges_. triangulate_region stitches the holes into the outer cycle with slits, then clips
 * ears.
 */
#include "planar_regions.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <velta/basic/union_find.h>

#include "exact_predicates.h"

namespace velta {
namespace internal {
namespace {

/// Twice the signed area of the cycle, and the sum of the magnitudes of its terms (to judge
/// what is zero up to rounding).
std::pair<double, double> cycle_area(const std::vector<Point<2>>& vertices, const Cycle& cycle) {
  if (cycle.empty()) return {0., 0.};
  // Terms are taken about the first vertex, which leaves the sum unchanged. For the square
  // (0,0),(1,0),(1,1),(0,1) the terms are 0,1,1,0, giving area 2 and scale 2, so a region of area
  // 1.
  const auto& centre = vertices[cycle.front().first];
  double area = 0.;
  double scale = 0.;
  for (const auto& [from, to] : cycle) {
    const auto a = vertices[from] - centre;
    const auto b = vertices[to] - centre;
    const double term = a.value(0) * b.value(1) - a.value(1) * b.value(0);
    area += term;
    scale += std::abs(term);
  }
  return {area, scale};
}

// Only a bounding-box test: every caller uses it after a zero orientation, where p is collinear
// with a and b and the box test means lying on the segment.
bool on_segment(const Point<2>& a, const Point<2>& b, const Point<2>& p) {
  return std::min(a.value(0), b.value(0)) <= p.value(0) &&
         p.value(0) <= std::max(a.value(0), b.value(0)) &&
         std::min(a.value(1), b.value(1)) <= p.value(1) &&
         p.value(1) <= std::max(a.value(1), b.value(1));
}

/// True when the closed segments share a point.
bool segments_meet(const Point<2>& p1, const Point<2>& p2, const Point<2>& q1, const Point<2>& q2) {
  const int o1 = orient_2d(p1, p2, q1);
  const int o2 = orient_2d(p1, p2, q2);
  const int o3 = orient_2d(q1, q2, p1);
  const int o4 = orient_2d(q1, q2, p2);
  // Strictly opposite signs on both segments is a proper crossing; otherwise they meet only where
  // an endpoint is collinear with, and within, the other segment.
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  return (o1 == 0 && on_segment(p1, p2, q1)) || (o2 == 0 && on_segment(p1, p2, q2)) ||
         (o3 == 0 && on_segment(q1, q2, p1)) || (o4 == 0 && on_segment(q1, q2, p2));
}

/// True when p lies in the closed triangle (a, b, c), given counterclockwise.
bool in_triangle(const Point<2>& a, const Point<2>& b, const Point<2>& c, const Point<2>& p) {
  // Zero orientations count as inside, so a vertex on an ear's edge also blocks the ear.
  return orient_2d(a, b, p) >= 0 && orient_2d(b, c, p) >= 0 && orient_2d(c, a, p) >= 0;
}

/// True when no polygon vertex other than the ear's corners lies in the ear (a, b, c).
bool ear_is_empty(const std::vector<Point<2>>& vertices, const std::vector<index_t>& polygon,
                  index_t a, index_t b, index_t c) {
  const auto& pa = vertices[a];
  const auto& pb = vertices[b];
  const auto& pc = vertices[c];
  // The box rejects most vertices before the three orientation tests.
  const double min_x = std::min({pa.value(0), pb.value(0), pc.value(0)});
  const double max_x = std::max({pa.value(0), pb.value(0), pc.value(0)});
  const double min_y = std::min({pa.value(1), pb.value(1), pc.value(1)});
  const double max_y = std::max({pa.value(1), pb.value(1), pc.value(1)});
  for (const auto other : polygon) {
    // Compared by vertex index, so after bridging, a repeated copy of a corner vertex is skipped
    // too.
    if (other == a || other == b || other == c) continue;
    const auto& p = vertices[other];
    if (p.value(0) < min_x || p.value(0) > max_x || p.value(1) < min_y || p.value(1) > max_y) {
      continue;
    }
    if (in_triangle(pa, pb, pc, p)) return false;
  }
  return true;
}

std::vector<index_t> cycle_vertices(const Cycle& cycle) {
  std::vector<index_t> result;
  for (const auto& half_edge : cycle) result.push_back(half_edge.first);
  return result;
}

/// True when the direction from the polygon vertex at `i` towards `target` enters the
/// polygon (counterclockwise, interior on the left).
bool in_corner_cone(const std::vector<Point<2>>& vertices, const std::vector<index_t>& polygon,
                    std::size_t i, const Point<2>& target) {
  const auto n = polygon.size();
  const auto& p = vertices[polygon[i]];
  const auto& previous = vertices[polygon[(i + n - 1) % n]];
  const auto& next = vertices[polygon[(i + 1) % n]];
  // Convex corner: the target must lie strictly inside the wedge between next and previous.
  // Otherwise the corner is reflex or straight, and only the closed exterior wedge is excluded.
  if (orient_2d(previous, p, next) > 0) {
    return orient_2d(p, next, target) > 0 && orient_2d(p, target, previous) > 0;
  }
  return !(orient_2d(p, previous, target) >= 0 && orient_2d(p, target, next) >= 0);
}

bool bridge_is_clear(const std::vector<Point<2>>& vertices,
                     const std::vector<std::vector<index_t>>& polygons, index_t from, index_t to) {
  for (const auto& polygon : polygons) {
    for (std::size_t k = 0; k < polygon.size(); ++k) {
      const auto a = polygon[k];
      const auto b = polygon[(k + 1) % polygon.size()];
      // Edges touching either end of the bridge meet it at that end by construction, so they are
      // not obstacles.
      if (a == from || a == to || b == from || b == to) continue;
      if (segments_meet(vertices[from], vertices[to], vertices[a], vertices[b])) return false;
    }
  }
  return true;
}

} // namespace

PlanarRegions::PlanarRegions(std::vector<Point<2>> vertices,
                             const std::vector<std::pair<index_t, index_t>>& edges)
    : vertices_(std::move(vertices)) {
  // Half-edge 2k runs edges[k].first to second and 2k+1 runs back, so h ^ 1 is the twin of h.
  const auto nb_half_edges = static_cast<index_t>(2 * edges.size());
  const auto origin = [&](index_t h) {
    return h % 2 == 0 ? edges[h / 2].first : edges[h / 2].second;
  };
  const auto target = [&](index_t h) {
    return h % 2 == 0 ? edges[h / 2].second : edges[h / 2].first;
  };

  // Outgoing half-edges of every vertex, counterclockwise from the first one.
  std::vector<std::vector<index_t>> outgoing(vertices_.size());
  for (index_t h = 0; h < nb_half_edges; ++h) outgoing[origin(h)].push_back(h);
  std::vector<index_t> position(nb_half_edges, 0);
  for (index_t v = 0; v < outgoing.size(); ++v) {
    auto& around = outgoing[v];
    // Zero or one outgoing half-edge needs no sort; its position is 0.
    if (around.size() < 2) {
      if (!around.empty()) position[around[0]] = 0;
      continue;
    }
    const auto& centre = vertices_[v];
    const auto& reference = vertices_[target(around[0])];
    // Half 0 holds targets strictly left of the reference direction or along it, half 1 the rest.
    // Within a half the cross-product sign then gives a consistent angular order.
    const auto half = [&](index_t h) {
      const auto& w = vertices_[target(h)];
      const int s = orient_2d(centre, reference, w);
      if (s != 0) return s > 0 ? 0 : 1;
      return dot_sign_2d(centre, reference, w) > 0 ? 0 : 1;
    };
    std::sort(around.begin(), around.end(), [&](index_t i, index_t j) {
      const int hi = half(i);
      const int hj = half(j);
      if (hi != hj) return hi < hj;
      const int s = orient_2d(centre, vertices_[target(i)], vertices_[target(j)]);
      if (s != 0) return s > 0;
      // Targets in the same direction are ordered by index, keeping the comparison a strict weak
      // order.
      return i < j;
    });
    for (index_t k = 0; k < around.size(); ++k) position[around[k]] = k;
  }
  // Arriving at v along h, take the twin (leaving v) and step one place clockwise around v. With
  // outgoing [t0,t1,t2] and the twin at position 0, the successor is t2.
  const auto next = [&](index_t h) {
    const auto v = target(h);
    const auto twin = h ^ 1u;
    const auto& around = outgoing[v];
    return around[(position[twin] + around.size() - 1) % around.size()];
  };

  // Cycles of half-edges with the face on their left.
  std::vector<Cycle> cycles;
  std::vector<bool> visited(nb_half_edges, false);
  for (index_t start = 0; start < nb_half_edges; ++start) {
    if (visited[start]) continue;
    Cycle cycle;
    // next is a permutation of half-edges, so each walk returns to its start and visits each
    // half-edge once overall.
    for (auto h = start; !visited[h]; h = next(h)) {
      visited[h] = true;
      cycle.emplace_back(origin(h), target(h));
    }
    cycles.push_back(std::move(cycle));
  }

  // Components keep a hole from being placed in a region bounded by its own network: a network's
  // own clockwise outer boundary lies inside its regions.
  UnionFind components{static_cast<index_t>(vertices_.size())};
  for (const auto& [a, b] : edges) components.unite(a, b);

  std::vector<index_t> holes;
  for (index_t c = 0; c < cycles.size(); ++c) {
    const auto [area, scale] = cycle_area(vertices_, cycles[c]);
    // The threshold is relative to the terms' magnitudes, so zero-area cycles, such as a lone tree
    // of dangling edges, go to the holes. The area is halved because cycle_area returns twice it.
    if (area > 1e-10 * scale) {
      regions_.push_back({{std::move(cycles[c])}, area / 2.});
    } else {
      holes.push_back(c);
    }
  }
  for (const auto c : holes) {
    auto& hole = cycles[c];
    const auto component = components.find(hole.front().first);
    // Networks meet only at shared vertices, so one vertex of the hole decides whether the whole
    // hole is inside another component's region.
    const auto& probe = vertices_[hole.front().first];
    std::optional<index_t> best;
    for (index_t r = 0; r < regions_.size(); ++r) {
      const auto& outer = regions_[r].cycles.front();
      if (components.find(outer.front().first) == component) continue;
      if (!cycle_contains(outer, probe)) continue;
      // Nested regions can all contain the probe; the smallest area is the innermost one.
      if (!best || regions_[r].area < regions_[*best].area) best = r;
    }
    if (best) {
      regions_[*best].cycles.push_back(std::move(hole));
    } else {
      // No region encloses the hole, so its half-edges face the unbounded outside.
      outer_edges_.insert(outer_edges_.end(), hole.begin(), hole.end());
    }
  }
}

bool PlanarRegions::cycle_contains(const Cycle& cycle, const Point<2>& point) const {
  // Crossings of the ray towards +x; an edge walked both ways crosses it twice.
  bool inside = false;
  for (const auto& [from, to] : cycle) {
    const auto& a = vertices_[from];
    const auto& b = vertices_[to];
    // Edges with both ends on the same side are skipped; counting a vertex on the line as below
    // lets a crossing there count once.
    if ((a.value(1) > point.value(1)) == (b.value(1) > point.value(1))) continue;
    const int side = orient_2d(a, b, point);
    // For an upward edge, the point lying on its left means the edge crosses the ray at larger x.
    // Edge (1,-1)->(1,1) with point (0,0) gives orientation 2 > 0, so it toggles.
    if ((b.value(1) > a.value(1)) ? side > 0 : side < 0) inside = !inside;
  }
  return inside;
}

std::optional<index_t> PlanarRegions::region_containing(const Point<2>& point) const {
  std::optional<index_t> best;
  for (index_t r = 0; r < regions_.size(); ++r) {
    // Only outer cycles are tested; the smallest containing area picks the innermost region.
    if (!cycle_contains(regions_[r].cycles.front(), point)) continue;
    if (!best || regions_[r].area < regions_[*best].area) best = r;
  }
  return best;
}

std::optional<std::vector<std::array<index_t, 3>>>
triangulate_region(const std::vector<Point<2>>& vertices, const std::vector<Cycle>& cycles) {
  // cycles must not be empty; the first cycle is the outer one.
  auto polygon = cycle_vertices(cycles.front());
  std::vector<std::vector<index_t>> holes;
  for (std::size_t c = 1; c < cycles.size(); ++c) holes.push_back(cycle_vertices(cycles[c]));
  // Join the holes from the one reaching furthest along +x, each at its rightmost vertex,
  // to the nearest polygon vertex it sees.
  const auto rightmost = [&](const std::vector<index_t>& hole) {
    // Position in the hole of its greatest vertex under Point's operator<.
    return static_cast<std::size_t>(
        std::max_element(hole.begin(), hole.end(),
                         [&](index_t a, index_t b) { return vertices[a] < vertices[b]; }) -
        hole.begin());
  };
  std::sort(holes.begin(), holes.end(), [&](const auto& a, const auto& b) {
    return vertices[b[rightmost(b)]] < vertices[a[rightmost(a)]];
  });
  for (std::size_t h = 0; h < holes.size(); ++h) {
    const auto& hole = holes[h];
    const auto m = rightmost(hole);
    const auto from = hole[m];
    // Polygon positions are tried nearest first by squared distance; the first visible one becomes
    // the bridge.
    std::vector<std::size_t> candidates(polygon.size());
    std::iota(candidates.begin(), candidates.end(), 0);
    const auto distance = [&](std::size_t i) {
      return Vector<2>{vertices[from], vertices[polygon[i]]}.length2();
    };
    std::sort(candidates.begin(), candidates.end(),
              [&](std::size_t i, std::size_t j) { return distance(i) < distance(j); });
    // Obstacles are the polygon with the holes already joined, plus this and the later holes.
    std::vector<std::vector<index_t>> obstacles{polygon};
    obstacles.insert(obstacles.end(), holes.begin() + static_cast<std::ptrdiff_t>(h), holes.end());
    std::optional<std::size_t> bridge;
    for (const auto i : candidates) {
      if (polygon[i] == from) continue;
      if (!in_corner_cone(vertices, polygon, i, vertices[from])) continue;
      if (!bridge_is_clear(vertices, obstacles, from, polygon[i])) continue;
      bridge = i;
      break;
    }
    if (!bridge) return std::nullopt;
    // polygon[0..bridge], then the hole from m round back to m, then polygon[bridge..]. Polygon
    // [p0,p1,p2], bridge 1 and hole [h0,h1,h2] with m 2 give [p0,p1,h2,h0,h1,h2,p1,p2]: a slit
    // walked both ways.
    std::vector<index_t> joined(polygon.begin(),
                                polygon.begin() + static_cast<std::ptrdiff_t>(*bridge) + 1);
    for (std::size_t k = 0; k <= hole.size(); ++k) joined.push_back(hole[(m + k) % hole.size()]);
    joined.insert(joined.end(), polygon.begin() + static_cast<std::ptrdiff_t>(*bridge),
                  polygon.end());
    polygon = std::move(joined);
  }

  std::vector<std::array<index_t, 3>> triangles;
  // Walk round the polygon from where the last ear was cut: the corner before it is the
  // likeliest next ear. A whole turn without an ear means the region cannot be cut.
  std::size_t i = 0;
  std::size_t misses = 0;
  while (polygon.size() > 3) {
    const auto n = polygon.size();
    // More misses than corners is a whole turn without an ear.
    if (misses > n) return std::nullopt;
    // Erasures can leave i past the end.
    i %= n;
    const auto a = polygon[(i + n - 1) % n];
    const auto b = polygon[i];
    const auto c = polygon[(i + 1) % n];
    if (a == c) {
      // The tip of a slit (a dangling edge walked both ways): nothing to cover.
      const auto second = (i + 1) % n;
      // Removes b and the second copy of a, leaving a once. The larger index goes first so the
      // smaller stays valid when c wraps to position 0.
      polygon.erase(polygon.begin() + static_cast<std::ptrdiff_t>(std::max(i, second)));
      polygon.erase(polygon.begin() + static_cast<std::ptrdiff_t>(std::min(i, second)));
      i = i == 0 ? 0 : i - 1;
      misses = 0;
      continue;
    }
    // Reflex or collinear corners are not ears.
    if (orient_2d(vertices[a], vertices[b], vertices[c]) <= 0 ||
        !ear_is_empty(vertices, polygon, a, b, c)) {
      ++i;
      ++misses;
      continue;
    }
    triangles.push_back({a, b, c});
    polygon.erase(polygon.begin() + static_cast<std::ptrdiff_t>(i));
    // Step back so the previous corner, now on the new edge a–c, is tried next.
    i = i == 0 ? 0 : i - 1;
    misses = 0;
  }
  // A final flat or clockwise triangle is dropped, not emitted.
  if (polygon.size() == 3 &&
      orient_2d(vertices[polygon[0]], vertices[polygon[1]], vertices[polygon[2]]) > 0) {
    triangles.push_back({polygon[0], polygon[1], polygon[2]});
  }
  return triangles;
}

} // namespace internal
} // namespace velta
