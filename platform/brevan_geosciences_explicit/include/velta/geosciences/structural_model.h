#pragma once

#include <memory>

#include <velta/geosciences/geological_items.h>
#include <velta/model/brep.h>

namespace velta {

/// A BRep with its geology: faults and horizons (groups of surfaces), fault blocks and
/// stratigraphic units (groups of blocks). A component may belong to several items. Items
/// are found by uuid (BrevanDataException for an unknown one) and ranged in the order of
/// addition. A component removed by any builder leaves the items it belonged to.
class BREVAN_GEOSCIENCES_EXPLICIT_EXPORT StructuralModel : public BRep {
public:
  StructuralModel();
  /// Takes the model over, without geology.
  explicit StructuralModel(BRep&& brep);
  ~StructuralModel();
  StructuralModel(StructuralModel&&) noexcept;
  StructuralModel& operator=(StructuralModel&&) noexcept;

  /// A deep copy, geology included.
  StructuralModel clone() const;

  index_t nb_faults() const;
  index_t nb_horizons() const;
  index_t nb_fault_blocks() const;
  index_t nb_stratigraphic_units() const;

  bool has_fault(const uuid& id) const;
  bool has_horizon(const uuid& id) const;
  bool has_fault_block(const uuid& id) const;
  bool has_stratigraphic_unit(const uuid& id) const;

  const Fault3D& fault(const uuid& id) const;
  const Horizon3D& horizon(const uuid& id) const;
  const FaultBlock3D& fault_block(const uuid& id) const;
  const StratigraphicUnit3D& stratigraphic_unit(const uuid& id) const;

  ComponentRange<Fault3D> faults() const;
  ComponentRange<Horizon3D> horizons() const;
  ComponentRange<FaultBlock3D> fault_blocks() const;
  ComponentRange<StratigraphicUnit3D> stratigraphic_units() const;

  /// The surfaces or blocks of an item, in the order they were added.
  ComponentRange<Surface3D> fault_items(const Fault3D& fault) const;
  ComponentRange<Surface3D> horizon_items(const Horizon3D& horizon) const;
  ComponentRange<Block3D> fault_block_items(const FaultBlock3D& fault_block) const;
  ComponentRange<Block3D> stratigraphic_unit_items(const StratigraphicUnit3D& unit) const;

  /// The items a surface or a block belongs to.
  ComponentRange<Fault3D> surface_faults(const uuid& surface) const;
  ComponentRange<Horizon3D> surface_horizons(const uuid& surface) const;
  ComponentRange<FaultBlock3D> block_fault_blocks(const uuid& block) const;
  ComponentRange<StratigraphicUnit3D> block_stratigraphic_units(const uuid& block) const;

private:
  friend class StructuralModelBuilder;

  struct Geology;
  // Shared with the removal listener installed on the BRep part, which holds it weakly.
  std::shared_ptr<Geology> geology_;
};

} // namespace velta
