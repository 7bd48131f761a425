#pragma once

#include <numeric>
#include <utility>
#include <vector>

#include <velta/basic/common.h>

namespace velta {
namespace internal {

/// Disjoint sets of 0 .. n-1, found with path halving. By default a union hangs the smaller set
/// under the larger one; with Roots::lowest the root of every set is its lowest element, for
/// callers that number the sets by it.
class UnionFind {
public:
  enum class Roots { by_size, lowest };

  explicit UnionFind(index_t size, Roots roots = Roots::by_size)
      : parent_(size), size_(roots == Roots::by_size ? size : 0, 1), roots_(roots) {
    std::iota(parent_.begin(), parent_.end(), index_t{0});
  }

  /// The root of the element's set.
  index_t find(index_t element) {
    while (parent_[element] != element) {
      parent_[element] = parent_[parent_[element]];
      element = parent_[element];
    }
    return element;
  }

  /// Merges the sets of a and b.
  void unite(index_t a, index_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (roots_ == Roots::lowest) {
      if (a > b) std::swap(a, b);
    } else {
      if (size_[a] < size_[b]) std::swap(a, b);
      size_[a] += size_[b];
    }
    parent_[b] = a;
  }

private:
  std::vector<index_t> parent_;
  std::vector<index_t> size_;
  Roots roots_;
};

} // namespace internal
} // namespace velta
