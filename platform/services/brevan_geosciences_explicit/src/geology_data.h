/*
 * Holds one model's geological items in four ComponentStores, together with a two-way index
 * between items and the model components they group. members and memberships always receive each
 * pair together. add_member, forget_item and component_removed keep the two maps in step, and a
 * key whose list becomes empty is dropped. clone builds an independent copy of the items and both
 * maps.
 */
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/brevan_exception.h>
#include <velta/geosciences_explicit/geological_items.h>
#include <velta/model/component_store.h>

namespace velta {
namespace internal {

// The public classes of each dimension, as messages name them.
template <index_t dimension>
constexpr ModelNames geology_names =
    dimension == 3 ? ModelNames{"StructuralModel", "StructuralModelBuilder"}
                   : ModelNames{"CrossSection", "CrossSectionBuilder"};

// The geological items of a model (3D) or a section (2D) and which components each groups.
template <index_t dimension>
struct GeologyData {
  ComponentStore<Fault<dimension>> faults;
  ComponentStore<Horizon<dimension>> horizons;
  ComponentStore<FaultBlock<dimension>> fault_blocks;
  ComponentStore<StratigraphicUnit<dimension>> units;
  absl::flat_hash_map<uuid, std::vector<uuid>> members;     // item -> components
  absl::flat_hash_map<uuid, std::vector<uuid>> memberships; // component -> items

  // Searches all four stores, which lets check_unused keep a uuid from being reused across item
  // kinds.
  bool has_item(const uuid& id) const {
    return faults.find(id) || horizons.find(id) || fault_blocks.find(id) || units.find(id);
  }

  // An absent key yields a shared static empty list, so a reference can be returned with no
  // allocation. A found list's reference is valid only until the map changes.
  const std::vector<uuid>& of(const absl::flat_hash_map<uuid, std::vector<uuid>>& map,
                              const uuid& id) const {
    static const std::vector<uuid> none;
    const auto found = map.find(id);
    return found == map.end() ? none : found->second;
  }

  // Only the members side is tested for a duplicate. Both maps are always filled together, so
  // memberships cannot gain one either: calling add_member(c, h) twice leaves members[h] = {c} and
  // memberships[c] = {h}.
  void add_member(const uuid& component, const uuid& item) {
    auto& list = members[item];
    if (std::find(list.begin(), list.end(), component) != list.end()) return;
    list.push_back(component);
    memberships[component].push_back(item);
  }

  // Removes every occurrence of value, then drops the key once its list is empty, so no empty list
  // stays in a map.
  static void erase(absl::flat_hash_map<uuid, std::vector<uuid>>& map, const uuid& key,
                    const uuid& value) {
    const auto found = map.find(key);
    if (found == map.end()) return;
    auto& list = found->second;
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
    if (list.empty()) map.erase(found);
  }

  // For each component of the item, removes the item from that component's list, then drops the
  // item's own entry; an item with no members changes nothing.
  void forget_item(const uuid& item) {
    const auto found = members.find(item);
    if (found != members.end()) {
      for (const auto& component : found->second) erase(memberships, component, item);
      members.erase(found);
    }
  }

  // Mirror of forget_item, walking from the component to its items.
  void component_removed(const uuid& component) {
    const auto found = memberships.find(component);
    if (found == memberships.end()) return;
    for (const auto& item : found->second) erase(members, item, component);
    memberships.erase(found);
  }

  // Items are recreated by id rather than shared. A name is copied only when one is set, and
  // contact and fault types are copied only for horizons and faults. decltype does not evaluate
  // front(), so an empty store is fine.
  GeologyData clone() const {
    GeologyData copy;
    const auto copy_store = [](const auto& from, auto& to) {
      using T = typename std::decay_t<decltype(*from.items().front())>;
      for (const auto& item : from.items()) {
        auto& added = to.add(GeologicalItemAccess::create<T>(item->id()));
        if (const auto name = item->name()) GeologicalItemAccess::set_name(added, *name);
        if constexpr (std::is_same_v<T, Horizon<dimension>>) {
          GeologicalItemAccess::set_contact_type(added, item->contact_type());
        }
        if constexpr (std::is_same_v<T, Fault<dimension>>) {
          GeologicalItemAccess::set_fault_type(added, item->fault_type());
        }
      }
    };
    copy_store(faults, copy.faults);
    copy_store(horizons, copy.horizons);
    copy_store(fault_blocks, copy.fault_blocks);
    copy_store(units, copy.units);
    copy.members = members;
    copy.memberships = memberships;
    return copy;
  }
};

} // namespace internal
} // namespace velta
