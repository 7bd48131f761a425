#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <string_view>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/common.h>
#include <velta/basic/uuid.h>
#include <velta/model/component_range.h>

namespace velta {
namespace internal {

// The public function that reports a failure: its messages begin with "[owner::function]".
struct Operation {
  std::string_view owner;
  std::string_view function;
};

// A BrevanDataException whose message is "[owner::function] " followed by the pieces.
template <typename... Pieces>
BrevanDataException data_error(const Operation& operation, const Pieces&... pieces) {
  return BrevanDataException("[", operation.owner, "::", operation.function, "] ", pieces...);
}

// How messages name a model class of one dimension and its builder.
struct ModelNames {
  std::string_view model;
  std::string_view builder;
};

// The words messages use for the components of each dimension: the interfaces between
// regions, the regions, and the model itself.
template <index_t dimension>
constexpr std::string_view interface_kind = dimension == 3 ? "surface" : "line";
template <index_t dimension>
constexpr std::string_view region_kind = dimension == 3 ? "block" : "surface";
template <index_t dimension>
constexpr std::string_view model_noun = dimension == 3 ? "model" : "section";

// Runs `add` with a new uuid and returns that uuid: the builders' add_*() without uuid.
template <typename Add>
uuid with_new_id(Add add) {
  uuid id;
  add(id);
  return id;
}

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
  // The component of that uuid; BrevanDataException "[owner::function] No <kind> with uuid
  // ... in the model." when there is none.
  const T& get(const uuid& id, const Operation& operation, std::string_view kind) const {
    if (const T* found = find(id)) return *found;
    throw data_error(operation, "No ", kind, " with uuid ", id.string(), " in the model.");
  }
  T& get(const uuid& id, const Operation& operation, std::string_view kind) {
    return const_cast<T&>(static_cast<const ComponentStore&>(*this).get(id, operation, kind));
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
