#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <velta/geometry/point.h>

namespace velta {
namespace internal {

/// A half-edge: from its first vertex to its second, with its region on the left.
using HalfEdge = std::pair<index_t, index_t>;
using Cycle = std::vector<HalfEdge>;

/// The bounded regions into which a network of straight edges cuts the plane. Edges must
/// meet only at shared vertices. Every region is bounded by one counterclockwise cycle,
/// then by the clockwise cycles of the networks lying inside it; an edge with the same
/// region on both sides (a dangling edge) is walked once each way in that region.
class PlanarRegions {
public:
  struct Region {
    /// The outer cycle first, then the holes.
    std::vector<Cycle> cycles;
    double area{0.};
  };

  PlanarRegions(std::vector<Point<2>> vertices,
                const std::vector<std::pair<index_t, index_t>>& edges);

  const std::vector<Region>& regions() const { return regions_; }
  /// Half-edges that face the unbounded outside.
  const std::vector<HalfEdge>& outer_edges() const { return outer_edges_; }
  /// The smallest region around the point (not on its border), if any.
  std::optional<index_t> region_containing(const Point<2>& point) const;

private:
  bool cycle_contains(const Cycle& cycle, const Point<2>& point) const;

  std::vector<Point<2>> vertices_;
  std::vector<Region> regions_;
  std::vector<HalfEdge> outer_edges_;
};

/// Triangles (counterclockwise) covering a region given by its cycles, by ear clipping after
/// joining each hole to the outer cycle; nothing when no ear can be found.
std::optional<std::vector<std::array<index_t, 3>>>
triangulate_region(const std::vector<Point<2>>& vertices, const std::vector<Cycle>& cycles);

} // namespace internal
} // namespace velta
