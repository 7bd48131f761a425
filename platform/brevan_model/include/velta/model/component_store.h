#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/uuid.h>
#include <velta/model/component_range.h>

namespace velta {
namespace internal {

// Components (or geological items) of one type in the order of addition, found by uuid.
// Storage for the libraries' own model classes; not part of their contracts.
template <typename T>
class ComponentStore {
public:
  T& add(std::unique_ptr<T> component) {
    T& added = *component;
    by_id_.emplace(added.id(), &added);
    items_.push_back(std::move(component));
    return added;
  }
  const T* find(const uuid& id) const {
    const auto found = by_id_.find(id);
    return found == by_id_.end() ? nullptr : found->second;
  }
  T* find(const uuid& id) {
    const auto found = by_id_.find(id);
    return found == by_id_.end() ? nullptr : found->second;
  }
  void remove(const uuid& id) {
    by_id_.erase(id);
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [&id](const auto& item) { return item->id() == id; }),
                 items_.end());
  }
  index_t size() const { return static_cast<index_t>(items_.size()); }
  ComponentRange<T> range() const {
    std::vector<const T*> pointers;
    pointers.reserve(items_.size());
    for (const auto& item : items_) {
      pointers.push_back(item.get());
    }
    return ComponentRange<T>(std::move(pointers));
  }
  // The components of these uuids, in the given order, skipping uuids of other types.
  ComponentRange<T> range(const std::vector<uuid>& ids) const {
    std::vector<const T*> pointers;
    pointers.reserve(ids.size());
    for (const auto& id : ids) {
      if (const T* item = find(id)) {
        pointers.push_back(item);
      }
    }
    return ComponentRange<T>(std::move(pointers));
  }
  const std::vector<std::unique_ptr<T>>& items() const { return items_; }

private:
  std::vector<std::unique_ptr<T>> items_;
  absl::flat_hash_map<uuid, T*> by_id_;
};

} // namespace internal
} // namespace velta
