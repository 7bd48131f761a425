#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

namespace velta {

/// A snapshot of components (or items) of a model, iterated as const references in the
/// model's order. It stays valid while the model keeps these components: adding or
/// removing components does not update a range taken before.
template <typename T>
class ComponentRange {
public:
  class Iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    explicit Iterator(typename std::vector<const T*>::const_iterator it) : it_(it) {}
    reference operator*() const { return **it_; }
    pointer operator->() const { return *it_; }
    Iterator& operator++() {
      ++it_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator previous = *this;
      ++it_;
      return previous;
    }
    bool operator==(const Iterator& other) const { return it_ == other.it_; }
    bool operator!=(const Iterator& other) const { return it_ != other.it_; }

  private:
    typename std::vector<const T*>::const_iterator it_;
  };

  ComponentRange() = default;
  explicit ComponentRange(std::vector<const T*> items) : items_(std::move(items)) {}

  Iterator begin() const { return Iterator(items_.begin()); }
  Iterator end() const { return Iterator(items_.end()); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const T& operator[](std::size_t i) const { return *items_[i]; }

private:
  std::vector<const T*> items_;
};

} // namespace velta
