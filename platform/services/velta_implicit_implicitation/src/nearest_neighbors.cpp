/*
 * Builds a k-d tree over a fixed point list and answers k-nearest-neighbour queries by
 * branch-and-bound search. Construction permutes an index array, not the points, so that each node
 * owns a contiguous range of it. Inner nodes split their range at the median along the axis of
 * widest spread, and ranges of at most LEAF_SIZE points stay leaves. A query keeps a max-heap of
 * the k best squared distances and skips a far child whose splitting plane lies beyond the worst
 * kept candidate.
 */
#include "nearest_neighbors.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <queue>
#include <utility>

namespace velta::internal {
namespace {

constexpr index_t LEAF_SIZE = 8;

double squared_distance(const Point<3>& a, const Point<3>& b) {
  double result = 0.;
  for (index_t axis = 0; axis < 3; ++axis) {
    const double delta = a.value(axis) - b.value(axis);
    result += delta * delta;
  }
  return result;
}

} // namespace

NearestNeighbors3D::NearestNeighbors3D(const std::vector<Point<3>>& points) : points_(points) {
  order_.resize(points.size());
  std::iota(order_.begin(), order_.end(), index_t{0});
  // Only an estimate of the node count; push_back still grows past it.
  nodes_.reserve(2 * points.size() / LEAF_SIZE + 2);
  if (!points.empty()) build(0, static_cast<index_t>(points.size()));
}

index_t NearestNeighbors3D::build(index_t begin, index_t end) {
  const auto id = static_cast<index_t>(nodes_.size());
  nodes_.push_back(Node{begin, end});
  if (end - begin <= LEAF_SIZE) return id;
  std::array<double, 3> low{}, high{};
  low.fill(std::numeric_limits<double>::max());
  high.fill(std::numeric_limits<double>::lowest());
  for (index_t i = begin; i < end; ++i) {
    for (index_t axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], points_[order_[i]].value(axis));
      high[axis] = std::max(high[axis], points_[order_[i]].value(axis));
    }
  }
  int axis = 0;
  for (int candidate = 1; candidate < 3; ++candidate) {
    if (high[candidate] - low[candidate] > high[axis] - low[axis]) axis = candidate;
  }
  // For begin 0 and end 20, middle is 10: each child gets 10 points.
  const index_t middle = begin + (end - begin) / 2;
  std::nth_element(order_.begin() + begin, order_.begin() + middle, order_.begin() + end,
                   [this, axis](index_t a, index_t b) {
                     return points_[a].value(axis) < points_[b].value(axis);
                   });
  const double split = points_[order_[middle]].value(axis);
  const auto left = build(begin, middle);
  const auto right = build(middle, end);
  // Written through the index, not through a reference taken earlier, because the recursive
  // push_backs may reallocate nodes_.
  nodes_[id].axis = axis;
  nodes_[id].split = split;
  nodes_[id].left = left;
  nodes_[id].right = right;
  return id;
}

std::vector<index_t> NearestNeighbors3D::nearest(const Point<3>& query, index_t k) const {
  using Candidate = std::pair<double, index_t>;
  // Max-heap of the best candidates so far: its top is the one to evict.
  std::priority_queue<Candidate> best;
  if (nodes_.empty() || k == 0) return {};
  const auto visit = [&](const auto& self, index_t node_id) -> void {
    const auto& node = nodes_[node_id];
    if (node.axis < 0) {
      for (index_t i = node.begin; i < node.end; ++i) {
        const Candidate candidate{squared_distance(points_[order_[i]], query), order_[i]};
        if (best.size() < k) {
          best.push(candidate);
        } else if (candidate < best.top()) {
          best.pop();
          best.push(candidate);
        }
      }
      return;
    }
    const double offset = query.value(static_cast<index_t>(node.axis)) - node.split;
    const auto near = offset < 0. ? node.left : node.right;
    const auto far = offset < 0. ? node.right : node.left;
    self(self, near);
    // A far point is at least the plane distance away, so the far child is searched only while the
    // heap is short or that distance squared does not exceed the worst kept one.
    if (best.size() < k || offset * offset <= best.top().first) self(self, far);
  };
  visit(visit, 0);
  std::vector<index_t> result(best.size());
  // The heap yields the worst first, so the result is filled from the back.
  for (auto position = result.size(); position > 0; --position) {
    result[position - 1] = best.top().second;
    best.pop();
  }
  return result;
}

} // namespace velta::internal
