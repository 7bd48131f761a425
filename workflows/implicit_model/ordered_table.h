#pragma once

#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/uuid.h>

namespace velta {
namespace internal {

// A hash map from uuid that also remembers the order of first insertion, so that walking it
// gives the same order in every process (a hash map's own order depends on its seed).
template <typename T>
class OrderedTable {
public:
  // Inserts only when the key is absent; returns whether it did.
  bool insert(const uuid& key, T value) {
    const bool inserted = values_.try_emplace(key, std::move(value)).second;
    if (inserted) keys_.push_back(key);
    return inserted;
  }

  T& find_or_insert(const uuid& key) {
    const auto [it, inserted] = values_.try_emplace(key);
    if (inserted) keys_.push_back(key);
    return it->second;
  }

  const T* find(const uuid& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
  }

  // std::out_of_range from the hash map for a missing key.
  const T& at(const uuid& key) const { return values_.at(key); }

  const std::vector<uuid>& keys() const { return keys_; }
  bool empty() const { return keys_.empty(); }

private:
  absl::flat_hash_map<uuid, T> values_;
  std::vector<uuid> keys_;
};

} // namespace internal
} // namespace velta
