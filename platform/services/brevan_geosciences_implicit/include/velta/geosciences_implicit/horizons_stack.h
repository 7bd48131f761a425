#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <velta/geosciences_explicit/geological_items.h>
#include <velta/geosciences_implicit/brevan_geosciences_implicit_export.h>
#include <velta/model/component_range.h>

namespace velta {

/// Which stack item lies just above or just under which: the unit above or under a horizon,
/// the horizon above or under a unit. Each item has at most one item just above and one
/// just under it.
class BREVAN_GEOSCIENCES_IMPLICIT_EXPORT StratigraphicRelationships {
public:
  StratigraphicRelationships();
  virtual ~StratigraphicRelationships();
  StratigraphicRelationships(StratigraphicRelationships&&) noexcept;
  StratigraphicRelationships& operator=(StratigraphicRelationships&&) noexcept;

  /// The item just above, nothing when there is none.
  std::optional<uuid> above(const uuid& item) const;
  /// The item just under, nothing when there is none.
  std::optional<uuid> under(const uuid& item) const;

protected:
  /// Puts `upper` just above `lower`, undoing what either was related to on that side.
  void set_above(const uuid& upper, const uuid& lower);
  /// Drops every relation of the item.
  void forget(const uuid& item);
  void copy_relationships(const StratigraphicRelationships& from);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Horizons and stratigraphic units ordered from bottom to top by their relationships. It
/// owns its items; they are found by uuid (BrevanDataException for an unknown one).
template <index_t dimension>
class BREVAN_GEOSCIENCES_IMPLICIT_EXPORT HorizonsStack : public StratigraphicRelationships {
public:
  HorizonsStack();
  ~HorizonsStack() override;
  HorizonsStack(HorizonsStack&&) noexcept;
  HorizonsStack& operator=(HorizonsStack&&) noexcept;

  HorizonsStack clone() const;

  index_t nb_horizons() const;
  index_t nb_stratigraphic_units() const;
  bool has_horizon(const uuid& id) const;
  bool has_stratigraphic_unit(const uuid& id) const;
  const Horizon<dimension>& horizon(const uuid& id) const;
  const StratigraphicUnit<dimension>& stratigraphic_unit(const uuid& id) const;
  /// Items in the order of addition.
  ComponentRange<Horizon<dimension>> horizons() const;
  ComponentRange<StratigraphicUnit<dimension>> stratigraphic_units() const;

  /// The lowest horizon of the first horizon's chain (going down through under()); nothing
  /// without horizons.
  std::optional<uuid> bottom_horizon() const;
  /// The highest horizon of the first horizon's chain.
  std::optional<uuid> top_horizon() const;
  /// The horizons met going up from the bottom horizon, lowest first.
  ComponentRange<Horizon<dimension>> bottom_to_top_horizons() const;
  /// The units met going up from the lowest item of the bottom horizon's chain.
  ComponentRange<StratigraphicUnit<dimension>> bottom_to_top_stratigraphic_units() const;

private:
  template <index_t>
  friend class HorizonsStackBuilder;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Changes a HorizonsStack; bad arguments raise BrevanDataException
/// ("[HorizonsStackBuilder::<operation>] ...") and change nothing.
template <index_t dimension>
class BREVAN_GEOSCIENCES_IMPLICIT_EXPORT HorizonsStackBuilder {
public:
  /// A builder of `stack`, which must outlive it.
  explicit HorizonsStackBuilder(HorizonsStack<dimension>& stack);
  ~HorizonsStackBuilder();

  uuid add_horizon();
  void add_horizon(const uuid& id);
  uuid add_stratigraphic_unit();
  void add_stratigraphic_unit(const uuid& id);
  void set_horizon_name(const uuid& id, std::string_view name);
  void set_stratigraphic_unit_name(const uuid& id, std::string_view name);
  void set_horizon_contact_type(const uuid& id,
                                typename Horizon<dimension>::CONTACT_TYPE contact_type);

  /// The horizon lies on top of the unit.
  void set_horizon_above(const uuid& horizon, const uuid& unit);
  /// The horizon lies at the bottom of the unit.
  void set_horizon_under(const uuid& horizon, const uuid& unit);
  /// Any two items of the stack: `upper` lies just above `lower`.
  void set_above(const uuid& upper, const uuid& lower);

  /// Removes the item and its relations (its neighbours are not joined).
  void remove_horizon(const uuid& id);
  void remove_stratigraphic_unit(const uuid& id);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

using HorizonsStack2D = HorizonsStack<2>;
using HorizonsStack3D = HorizonsStack<3>;
using HorizonsStackBuilder2D = HorizonsStackBuilder<2>;
using HorizonsStackBuilder3D = HorizonsStackBuilder<3>;

namespace detail {

/// Makes the stack alternate strictly between horizons and units from bottom to top: a new
/// unit goes between two horizons that touch, a new (conformal) horizon between two units
/// that touch. Done only when every item of the stack lies on one chain without loop;
/// otherwise the stack is left as it was. The ends of the chain are kept as they are.
/// Returns whether the stack alternates strictly afterwards.
template <index_t dimension>
BREVAN_GEOSCIENCES_IMPLICIT_EXPORT bool
repair_horizon_stack_if_possible(const HorizonsStack<dimension>& stack,
                                 HorizonsStackBuilder<dimension>& builder);

} // namespace detail
} // namespace velta
