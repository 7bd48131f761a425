#pragma once

#include <vector>

#include <velta/geometry/point.h>

namespace velta::internal {

/// A k-d tree over a fixed list of 3D points, answering k-nearest-neighbour queries.
/// The points are held by reference and must not change while the tree is used.
class NearestNeighbors3D {
public:
  explicit NearestNeighbors3D(const std::vector<Point<3>>& points);

  /// The ids of the (at most) `k` points nearest to `query`, nearest first (ties by id).
  std::vector<index_t> nearest(const Point<3>& query, index_t k) const;

private:
  struct Node {
    index_t begin;
    index_t end;
    // Split axis and value of inner nodes; leaves have no children.
    int axis{-1};
    double split{0.};
    index_t left{0};
    index_t right{0};
  };

  index_t build(index_t begin, index_t end);

  const std::vector<Point<3>>& points_;
  std::vector<index_t> order_;
  std::vector<Node> nodes_;
};

} // namespace velta::internal
