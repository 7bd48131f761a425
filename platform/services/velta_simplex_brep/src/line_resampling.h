#pragma once

#include <functional>
#include <vector>

#include <velta/geometry/point.h>
#include <velta/mesh/vertex_set.h>

namespace velta {
namespace internal {

/// One new vertex of a resampled chain: at `length` along it, either a chain vertex kept as it
/// is (`chain_index`) or a new point on a chain edge (`chain_index` NO_ID).
struct ChainSample {
  double length;
  Point3D point;
  index_t chain_index;
};

/// Whether a chain of line vertices runs from its larger end (lexicographic order of the
/// positions); a closed chain (first point repeated last) compares its two neighbours of the
/// anchor. Surfaces and lines orient a chain this way before resampling it, so that the same
/// polyline always gives the same samples.
bool chain_runs_backwards(const std::vector<Point3D>& chain, bool closed);

/// The samples splitting the chain into equal arc lengths, as many as the target lengths ask
/// (at least one segment, three for a closed chain), by increasing length; empty when the
/// chain has no length. `arc_lengths` receives the length at every chain vertex.
/// `target(a, b)` gives the wanted length of an edge from a to b.
std::vector<ChainSample>
resample_chain(const std::vector<Point3D>& chain, bool closed,
               const std::function<double(const Point3D&, const Point3D&)>& target,
               std::vector<double>& arc_lengths);

} // namespace internal
} // namespace velta
