/*
 * Keeps a stack's horizons and stratigraphic units and the links that order them.
 * StratigraphicRelationships records each link in two mirrored maps, one from an item to the item
 * directly above it and one to the item directly under it, so each item has at most one neighbour
 * each way. HorizonsStack stores the items in two component stores and derives its bottom-to-top
 * order by walking the links from its first stored horizon. HorizonsStackBuilder checks uuids
 * before changing stores or links, and repair_horizon_stack_if_possible uses it to make horizons
 * and units alternate.
 */
#include <velta/geosciences_implicit/horizons_stack.h>

#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/brevan_exception.h>
#include <velta/model/component_store.h>

namespace velta {
namespace {
using internal::GeologicalItemAccess;
} // namespace

// A link of A over B is stored as above[B] = A and under[A] = B.
struct StratigraphicRelationships::Impl {
  absl::flat_hash_map<uuid, uuid> above;
  absl::flat_hash_map<uuid, uuid> under;
};

StratigraphicRelationships::StratigraphicRelationships() : impl_(std::make_unique<Impl>()) {}
StratigraphicRelationships::~StratigraphicRelationships() = default;
StratigraphicRelationships::StratigraphicRelationships(StratigraphicRelationships&&) noexcept =
    default;
StratigraphicRelationships&
StratigraphicRelationships::operator=(StratigraphicRelationships&&) noexcept = default;

std::optional<uuid> StratigraphicRelationships::above(const uuid& item) const {
  const auto found = impl_->above.find(item);
  if (found == impl_->above.end()) return std::nullopt;
  return found->second;
}

std::optional<uuid> StratigraphicRelationships::under(const uuid& item) const {
  const auto found = impl_->under.find(item);
  if (found == impl_->under.end()) return std::nullopt;
  return found->second;
}

// Old partners are unlinked first so the maps stay mirrored: with A over B, set_above(C, B) erases
// under[A], leaving A with nothing beneath. Nothing here stops upper from equalling lower; the
// builder checks that.
void StratigraphicRelationships::set_above(const uuid& upper, const uuid& lower) {
  if (const auto previous = above(lower)) impl_->under.erase(*previous);
  if (const auto previous = under(upper)) impl_->above.erase(*previous);
  impl_->above[lower] = upper;
  impl_->under[upper] = lower;
}

// Unlinks both neighbours before erasing the item's own entries; the neighbours are not joined to
// each other, so removing a middle item splits its chain in two.
void StratigraphicRelationships::forget(const uuid& item) {
  if (const auto upper = above(item)) impl_->under.erase(*upper);
  if (const auto lower = under(item)) impl_->above.erase(*lower);
  impl_->above.erase(item);
  impl_->under.erase(item);
}

// Copies both maps wholesale, which only makes sense when the uuids name the same items, as in
// clone.
void StratigraphicRelationships::copy_relationships(const StratigraphicRelationships& from) {
  *impl_ = *from.impl_;
}

// Horizons and units are stored apart, but links are keyed by uuid alone, so one uuid must never
// name both kinds.
template <index_t dimension>
struct HorizonsStack<dimension>::Impl {
  internal::ComponentStore<Horizon<dimension>> horizons;
  internal::ComponentStore<StratigraphicUnit<dimension>> units;
};

template <index_t dimension>
HorizonsStack<dimension>::HorizonsStack() : impl_(std::make_unique<Impl>()) {}
template <index_t dimension>
HorizonsStack<dimension>::~HorizonsStack() = default;
template <index_t dimension>
HorizonsStack<dimension>::HorizonsStack(HorizonsStack&&) noexcept = default;
template <index_t dimension>
HorizonsStack<dimension>& HorizonsStack<dimension>::operator=(HorizonsStack&&) noexcept = default;

// Items are rebuilt under their own uuids, because the stack owns a unique_ptr and cannot be
// copied, and the copied links refer to those uuids.
template <index_t dimension>
HorizonsStack<dimension> HorizonsStack<dimension>::clone() const {
  HorizonsStack copy;
  for (const auto& horizon : impl_->horizons.items()) {
    auto& added =
        copy.impl_->horizons.add(GeologicalItemAccess::create<Horizon<dimension>>(horizon->id()));
    if (const auto name = horizon->name()) GeologicalItemAccess::set_name(added, *name);
    GeologicalItemAccess::set_contact_type(added, horizon->contact_type());
  }
  for (const auto& unit : impl_->units.items()) {
    auto& added = copy.impl_->units.add(
        GeologicalItemAccess::create<StratigraphicUnit<dimension>>(unit->id()));
    if (const auto name = unit->name()) GeologicalItemAccess::set_name(added, *name);
  }
  copy.copy_relationships(*this);
  return copy;
}

template <index_t dimension>
index_t HorizonsStack<dimension>::nb_horizons() const {
  return impl_->horizons.size();
}
template <index_t dimension>
index_t HorizonsStack<dimension>::nb_stratigraphic_units() const {
  return impl_->units.size();
}
template <index_t dimension>
bool HorizonsStack<dimension>::has_horizon(const uuid& id) const {
  return impl_->horizons.find(id) != nullptr;
}
template <index_t dimension>
bool HorizonsStack<dimension>::has_stratigraphic_unit(const uuid& id) const {
  return impl_->units.find(id) != nullptr;
}
template <index_t dimension>
const Horizon<dimension>& HorizonsStack<dimension>::horizon(const uuid& id) const {
  if (const auto* found = impl_->horizons.find(id)) return *found;
  throw BrevanDataException("[HorizonsStack::horizon] No horizon with uuid ", id.string(),
                            " in the stack.");
}
template <index_t dimension>
const StratigraphicUnit<dimension>&
HorizonsStack<dimension>::stratigraphic_unit(const uuid& id) const {
  if (const auto* found = impl_->units.find(id)) return *found;
  throw BrevanDataException("[HorizonsStack::stratigraphic_unit] No stratigraphic unit with uuid ",
                            id.string(), " in the stack.");
}
template <index_t dimension>
ComponentRange<Horizon<dimension>> HorizonsStack<dimension>::horizons() const {
  return impl_->horizons.range();
}
template <index_t dimension>
ComponentRange<StratigraphicUnit<dimension>> HorizonsStack<dimension>::stratigraphic_units() const {
  return impl_->units.range();
}

namespace {

// The chain through `start`, lowest first; stops at a loop.
template <typename Stack>
std::vector<uuid> chain_through(const Stack& stack, const uuid& start) {
  // Both walks are capped at the item count because the links may loop; in a loop the downward
  // walk stops when it comes back to start.
  const auto nb_items = stack.nb_horizons() + stack.nb_stratigraphic_units();
  uuid lowest = start;
  for (index_t step = 0; step < nb_items; ++step) {
    const auto lower = stack.under(lowest);
    if (!lower || *lower == start) break;
    lowest = *lower;
  }
  // Walks up from the bottom: with H1 under U1 under H2, any start gives [H1, U1, H2]. In a loop
  // where X is under S, Y under X and S under Y, starting at S gives [Y, X, S].
  std::vector<uuid> chain{lowest};
  for (index_t step = 0; step < nb_items; ++step) {
    const auto upper = stack.above(chain.back());
    if (!upper || *upper == lowest) break;
    chain.push_back(*upper);
  }
  return chain;
}

// Only items linked to the first stored horizon get ordered; with no horizons the chain is empty,
// even if units exist.
template <typename Stack>
std::vector<uuid> main_chain(const Stack& stack) {
  const auto horizons = stack.horizons();
  if (horizons.empty()) return {};
  return chain_through(stack, horizons[0].id());
}

} // namespace

// The chain may begin with a unit, so the first horizon in it is returned; top_horizon scans from
// the other end.
template <index_t dimension>
std::optional<uuid> HorizonsStack<dimension>::bottom_horizon() const {
  for (const auto& id : main_chain(*this)) {
    if (has_horizon(id)) return id;
  }
  return std::nullopt;
}

template <index_t dimension>
std::optional<uuid> HorizonsStack<dimension>::top_horizon() const {
  const auto chain = main_chain(*this);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (has_horizon(*it)) return *it;
  }
  return std::nullopt;
}

// Passes the whole main chain, units included, bottom first, to the horizon store's range.
template <index_t dimension>
ComponentRange<Horizon<dimension>> HorizonsStack<dimension>::bottom_to_top_horizons() const {
  return impl_->horizons.range(main_chain(*this));
}

template <index_t dimension>
ComponentRange<StratigraphicUnit<dimension>>
HorizonsStack<dimension>::bottom_to_top_stratigraphic_units() const {
  return impl_->units.range(main_chain(*this));
}

// items is the stack's own Impl, so adds and removals reach its stores; both members are
// references, so the stack must outlive the builder.
template <index_t dimension>
struct HorizonsStackBuilder<dimension>::Impl {
  HorizonsStack<dimension>& stack;
  typename HorizonsStack<dimension>::Impl& items;

  // A uuid must be free among both kinds, since links do not record an item's kind.
  void check_unused(const uuid& id, const char* operation) const {
    if (stack.has_horizon(id) || stack.has_stratigraphic_unit(id)) {
      throw BrevanDataException("[HorizonsStackBuilder::", operation,
                                "] The stack already has an item with uuid ", id.string(), ".");
    }
  }
  void check_item(const uuid& id, const char* operation) const {
    if (!stack.has_horizon(id) && !stack.has_stratigraphic_unit(id)) {
      throw BrevanDataException("[HorizonsStackBuilder::", operation, "] No item with uuid ",
                                id.string(), " in the stack.");
    }
  }
  // Searches one store only, so passing a unit's uuid where a horizon is expected throws.
  template <typename Item>
  static Item& get(internal::ComponentStore<Item>& store, const uuid& id, const char* operation) {
    if (auto* found = store.find(id)) return *found;
    throw BrevanDataException("[HorizonsStackBuilder::", operation, "] No such item ", id.string(),
                              " in the stack.");
  }
};

template <index_t dimension>
HorizonsStackBuilder<dimension>::HorizonsStackBuilder(HorizonsStack<dimension>& stack)
    : impl_(std::make_unique<Impl>(Impl{stack, *stack.impl_})) {}
template <index_t dimension>
HorizonsStackBuilder<dimension>::~HorizonsStackBuilder() = default;

// Returns the default-constructed uuid so the caller can name or link the new horizon.
template <index_t dimension>
uuid HorizonsStackBuilder<dimension>::add_horizon() {
  uuid id;
  add_horizon(id);
  return id;
}
template <index_t dimension>
void HorizonsStackBuilder<dimension>::add_horizon(const uuid& id) {
  impl_->check_unused(id, "add_horizon");
  impl_->items.horizons.add(GeologicalItemAccess::create<Horizon<dimension>>(id));
}
template <index_t dimension>
uuid HorizonsStackBuilder<dimension>::add_stratigraphic_unit() {
  uuid id;
  add_stratigraphic_unit(id);
  return id;
}
template <index_t dimension>
void HorizonsStackBuilder<dimension>::add_stratigraphic_unit(const uuid& id) {
  impl_->check_unused(id, "add_stratigraphic_unit");
  impl_->items.units.add(GeologicalItemAccess::create<StratigraphicUnit<dimension>>(id));
}
template <index_t dimension>
void HorizonsStackBuilder<dimension>::set_horizon_name(const uuid& id, std::string_view name) {
  GeologicalItemAccess::set_name(Impl::get(impl_->items.horizons, id, "set_horizon_name"), name);
}
template <index_t dimension>
void HorizonsStackBuilder<dimension>::set_stratigraphic_unit_name(const uuid& id,
                                                                  std::string_view name) {
  GeologicalItemAccess::set_name(Impl::get(impl_->items.units, id, "set_stratigraphic_unit_name"),
                                 name);
}
template <index_t dimension>
void HorizonsStackBuilder<dimension>::set_horizon_contact_type(
    const uuid& id, typename Horizon<dimension>::CONTACT_TYPE contact_type) {
  GeologicalItemAccess::set_contact_type(
      Impl::get(impl_->items.horizons, id, "set_horizon_contact_type"), contact_type);
}
// Checks each item against the store of its expected kind before linking; items of different kinds
// have different uuids, so no self-link check is needed.
template <index_t dimension>
void HorizonsStackBuilder<dimension>::set_horizon_above(const uuid& horizon, const uuid& unit) {
  Impl::get(impl_->items.horizons, horizon, "set_horizon_above");
  Impl::get(impl_->items.units, unit, "set_horizon_above");
  impl_->stack.set_above(horizon, unit);
}
template <index_t dimension>
void HorizonsStackBuilder<dimension>::set_horizon_under(const uuid& horizon, const uuid& unit) {
  Impl::get(impl_->items.horizons, horizon, "set_horizon_under");
  Impl::get(impl_->items.units, unit, "set_horizon_under");
  impl_->stack.set_above(unit, horizon);
}
// Accepts any two distinct items, even two horizons in a row; repair_horizon_stack_if_possible can
// separate such neighbours.
template <index_t dimension>
void HorizonsStackBuilder<dimension>::set_above(const uuid& upper, const uuid& lower) {
  impl_->check_item(upper, "set_above");
  impl_->check_item(lower, "set_above");
  if (upper == lower) {
    throw BrevanDataException("[HorizonsStackBuilder::set_above] An item cannot lie above itself.");
  }
  impl_->stack.set_above(upper, lower);
}
// Unlinks before removing, so the links never keep the uuid of a removed item; its former
// neighbours stay unlinked.
template <index_t dimension>
void HorizonsStackBuilder<dimension>::remove_horizon(const uuid& id) {
  Impl::get(impl_->items.horizons, id, "remove_horizon");
  impl_->stack.forget(id);
  impl_->items.horizons.remove(id);
}
template <index_t dimension>
void HorizonsStackBuilder<dimension>::remove_stratigraphic_unit(const uuid& id) {
  Impl::get(impl_->items.units, id, "remove_stratigraphic_unit");
  impl_->stack.forget(id);
  impl_->items.units.remove(id);
}

namespace detail {

// Returns false without changes when an item lies outside the main chain or the chain is a loop,
// whose front still has an item under it. Returns true for a stack with no horizons, and otherwise
// after inserting items so that horizons and units alternate.
template <index_t dimension>
bool repair_horizon_stack_if_possible(const HorizonsStack<dimension>& stack,
                                      HorizonsStackBuilder<dimension>& builder) {
  const auto chain = main_chain(stack);
  if (chain.empty()) return true;
  if (chain.size() != stack.nb_horizons() + stack.nb_stratigraphic_units() ||
      stack.under(chain.front()) || stack.above(chain.back())) {
    return false; // several chains or a loop
  }
  // Uses the chain computed before any insertion, so chain[i - 1] and chain[i] stay the original
  // neighbours. For [H1, H2] a unit U is added, set_above(U, H1) unlinks H2 from H1, and
  // set_above(H2, U) gives H1, U, H2.
  for (std::size_t i = 1; i < chain.size(); ++i) {
    const bool lower_is_horizon = stack.has_horizon(chain[i - 1]);
    if (lower_is_horizon != stack.has_horizon(chain[i])) continue;
    const uuid inserted =
        lower_is_horizon ? builder.add_stratigraphic_unit() : builder.add_horizon();
    builder.set_above(inserted, chain[i - 1]);
    builder.set_above(chain[i], inserted);
  }
  return true;
}

template BREVAN_GEOSCIENCES_IMPLICIT_EXPORT bool
repair_horizon_stack_if_possible(const HorizonsStack<2>&, HorizonsStackBuilder<2>&);
template BREVAN_GEOSCIENCES_IMPLICIT_EXPORT bool
repair_horizon_stack_if_possible(const HorizonsStack<3>&, HorizonsStackBuilder<3>&);

} // namespace detail

// Instantiated for the two dimensions used: 2 for cross-sections and 3 for structural models.
template class HorizonsStack<2>;
template class HorizonsStack<3>;
template class HorizonsStackBuilder<2>;
template class HorizonsStackBuilder<3>;

} // namespace velta
