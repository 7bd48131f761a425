/*
 * Shared arithmetic for resampling lines: chain_runs_backwards fixes a direction for a chain of
 * positions, and resample_chain places evenly spaced points along it. Any caller that orients and
 * resamples the same positions therefore gets the same points.
 */
#include "line_resampling.h"

#include <algorithm>
#include <cmath>

namespace velta {
namespace internal {

bool chain_runs_backwards(const std::vector<Point3D>& chain, bool closed) {
  // A closed chain needs at least three entries. For the loop a, b, c, a, the anchor's neighbours
  // c and b are compared.
  return closed ? chain[chain.size() - 2] < chain[1] : chain.back() < chain.front();
}

std::vector<ChainSample>
resample_chain(const std::vector<Point3D>& chain, bool closed,
               const std::function<double(const Point3D&, const Point3D&)>& target,
               std::vector<double>& arc_lengths) {
  arc_lengths.assign(1, 0.);
  double wanted = 0.;
  for (index_t k = 0; k + 1 < chain.size(); ++k) {
    const auto& a = chain[k];
    const auto& b = chain[k + 1];
    const double length = Vector3D{a, b}.length();
    arc_lengths.push_back(arc_lengths.back() + length);
    wanted += length / target(a, b);
  }
  std::vector<ChainSample> samples;
  const double total = arc_lengths.back();
  if (!(total > 0.)) return samples;
  const auto nb_segments =
      std::max<index_t>(closed ? 3 : 1, static_cast<index_t>(std::lround(wanted)));
  const double step = total / nb_segments;
  const double snap = 1e-9 * step;
  index_t segment = 0;
  for (index_t sample = 1; sample < nb_segments; ++sample) {
    const double at = sample * step;
    while (segment + 2 < chain.size() && arc_lengths[segment + 1] <= at + snap) ++segment;
    if (at - arc_lengths[segment] <= snap) {
      samples.push_back({at, chain[segment], segment});
      continue;
    }
    if (arc_lengths[segment + 1] - at <= snap) {
      samples.push_back({at, chain[segment + 1], segment + 1});
      continue;
    }
    const double t =
        (at - arc_lengths[segment]) / (arc_lengths[segment + 1] - arc_lengths[segment]);
    const auto& from = chain[segment];
    const auto& to = chain[segment + 1];
    samples.push_back({at, from + (to - from) * t, NO_ID});
  }
  return samples;
}

} // namespace internal
} // namespace velta
