#pragma once

#include <numeric>
#include <vector>

#include <velta/basic/common.h>

namespace velta {
namespace internal {

/// Disjoint sets of 0 .. n-1 with path halving and union by size.
class UnionFind {
public:
  explicit UnionFind(index_t size) : parent_(size), size_(size, 1) {
    std::iota(parent_.begin(), parent_.end(), 0);
  }

  index_t find(index_t element) {
    while (parent_[element] != element) {
      parent_[element] = parent_[parent_[element]];
      element = parent_[element];
    }
    return element;
  }

  void unite(index_t a, index_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (size_[a] < size_[b]) std::swap(a, b);
    parent_[b] = a;
    size_[a] += size_[b];
  }

private:
  std::vector<index_t> parent_;
  std::vector<index_t> size_;
};

} // namespace internal
} // namespace velta
