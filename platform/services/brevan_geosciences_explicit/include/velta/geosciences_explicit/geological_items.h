#pragma once

#include <memory>
#include <string_view>

#include <velta/geosciences_explicit/brevan_geosciences_explicit_export.h>
#include <velta/model/component.h>

namespace velta {
namespace internal {
class GeologicalItemAccess;
} // namespace internal

/// Component types of the geological items.
BREVAN_GEOSCIENCES_EXPLICIT_EXPORT const ComponentType& fault_type();
BREVAN_GEOSCIENCES_EXPLICIT_EXPORT const ComponentType& horizon_type();
BREVAN_GEOSCIENCES_EXPLICIT_EXPORT const ComponentType& fault_block_type();
BREVAN_GEOSCIENCES_EXPLICIT_EXPORT const ComponentType& stratigraphic_unit_type();

/// A fault: a group of surfaces (lines in 2D) across which the geology is displaced.
template <index_t dimension>
class BREVAN_GEOSCIENCES_EXPLICIT_EXPORT Fault : public ModelComponent {
public:
  enum class FAULT_TYPE { no_type, normal, reverse, strike_slip, listric, vertical };

  ~Fault() override = default;
  Fault(Fault&&) noexcept = default;
  Fault& operator=(Fault&&) noexcept = default;

  const ComponentType& component_type() const override;
  FAULT_TYPE fault_type() const { return type_; }

private:
  friend class internal::GeologicalItemAccess;
  explicit Fault(const uuid& id) : ModelComponent(id) {}

  FAULT_TYPE type_{FAULT_TYPE::no_type};
};

/// A horizon: a group of surfaces (lines in 2D) that once was one depositional surface.
template <index_t dimension>
class BREVAN_GEOSCIENCES_EXPLICIT_EXPORT Horizon : public ModelComponent {
public:
  /// How the horizon meets the layers around it.
  enum class CONTACT_TYPE { conformal, non_conformal, topography, partial_unconformity };

  ~Horizon() override = default;
  Horizon(Horizon&&) noexcept = default;
  Horizon& operator=(Horizon&&) noexcept = default;

  const ComponentType& component_type() const override;
  CONTACT_TYPE contact_type() const { return contact_; }

private:
  friend class internal::GeologicalItemAccess;
  explicit Horizon(const uuid& id) : ModelComponent(id) {}

  CONTACT_TYPE contact_{CONTACT_TYPE::conformal};
};

/// A fault block: a group of blocks (surfaces in 2D) bounded by faults.
template <index_t dimension>
class BREVAN_GEOSCIENCES_EXPLICIT_EXPORT FaultBlock : public ModelComponent {
public:
  ~FaultBlock() override = default;
  FaultBlock(FaultBlock&&) noexcept = default;
  FaultBlock& operator=(FaultBlock&&) noexcept = default;

  const ComponentType& component_type() const override;

private:
  friend class internal::GeologicalItemAccess;
  explicit FaultBlock(const uuid& id) : ModelComponent(id) {}
};

/// A stratigraphic unit: a group of blocks (surfaces in 2D) of one layer.
template <index_t dimension>
class BREVAN_GEOSCIENCES_EXPLICIT_EXPORT StratigraphicUnit : public ModelComponent {
public:
  ~StratigraphicUnit() override = default;
  StratigraphicUnit(StratigraphicUnit&&) noexcept = default;
  StratigraphicUnit& operator=(StratigraphicUnit&&) noexcept = default;

  const ComponentType& component_type() const override;

private:
  friend class internal::GeologicalItemAccess;
  explicit StratigraphicUnit(const uuid& id) : ModelComponent(id) {}
};

namespace internal {

/// The builders of geological models and stacks create and change items through this class.
class BREVAN_GEOSCIENCES_EXPLICIT_EXPORT GeologicalItemAccess {
public:
  template <typename Item>
  static std::unique_ptr<Item> create(const uuid& id) {
    return std::unique_ptr<Item>(new Item(id));
  }
  static void set_name(ModelComponent& item, std::string_view name);
  template <index_t dimension>
  static void set_contact_type(Horizon<dimension>& horizon,
                               typename Horizon<dimension>::CONTACT_TYPE type) {
    horizon.contact_ = type;
  }
  template <index_t dimension>
  static void set_fault_type(Fault<dimension>& fault, typename Fault<dimension>::FAULT_TYPE type) {
    fault.type_ = type;
  }
};

} // namespace internal

using Fault2D = Fault<2>;
using Fault3D = Fault<3>;
using Horizon2D = Horizon<2>;
using Horizon3D = Horizon<3>;
using FaultBlock2D = FaultBlock<2>;
using FaultBlock3D = FaultBlock<3>;
using StratigraphicUnit2D = StratigraphicUnit<2>;
using StratigraphicUnit3D = StratigraphicUnit<3>;

} // namespace velta
