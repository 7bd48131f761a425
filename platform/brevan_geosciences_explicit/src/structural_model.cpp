/*
 * Pairs a BRep with a shared Geology that holds four item stores (faults, horizons, fault blocks,
 * stratigraphic units) and two link tables: `members` gives the component uuids an item groups,
 * and `memberships` gives the item uuids a component belongs to. Every query here only reads
 * geology_ or the BRep; changes go through StructuralModelBuilder. Each constructor registers a
 * removal listener holding the geology weakly, so that components removed from the BRep are passed
 * to the geology's component_removed. Item-to-component queries turn stored uuids back into BRep
 * surfaces or blocks.
 */
#include <velta/geosciences/structural_model.h>

#include "geology_data.h"
#include "structural_model_geology.h"

namespace velta {

// The listener must be set before any builder removes components, otherwise the geology keeps
// links to components that no longer exist.
StructuralModel::StructuralModel() : geology_(std::make_shared<Geology>()) {
  set_component_removal_listener(removal_listener(geology_));
}
// Takes the BRep over with an empty geology, so none of its surfaces or blocks belongs to any
// fault, horizon, fault block or unit yet.
StructuralModel::StructuralModel(BRep&& brep)
    : BRep(std::move(brep)), geology_(std::make_shared<Geology>()) {
  set_component_removal_listener(removal_listener(geology_));
}
StructuralModel::~StructuralModel() = default;
StructuralModel::StructuralModel(StructuralModel&&) noexcept = default;
StructuralModel& StructuralModel::operator=(StructuralModel&&) noexcept = default;

// The constructor has already made a fresh geology and bound the listener to it. Assigning into
// *copy.geology_, rather than replacing the pointer, keeps that listener pointing at the copy's
// own geology.
StructuralModel StructuralModel::clone() const {
  StructuralModel copy(BRep::clone());
  *copy.geology_ = Geology(geology_->clone());
  return copy;
}

// Counts are the sizes of the item stores, independent of how many BRep components they group.
index_t StructuralModel::nb_faults() const { return geology_->faults.size(); }
index_t StructuralModel::nb_horizons() const { return geology_->horizons.size(); }
index_t StructuralModel::nb_fault_blocks() const { return geology_->fault_blocks.size(); }
index_t StructuralModel::nb_stratigraphic_units() const { return geology_->units.size(); }

// An item uuid only; a surface or block uuid gives false here even though it lives in the same
// uuid space.
bool StructuralModel::has_fault(const uuid& id) const { return geology_->faults.find(id); }
bool StructuralModel::has_horizon(const uuid& id) const { return geology_->horizons.find(id); }
bool StructuralModel::has_fault_block(const uuid& id) const {
  return geology_->fault_blocks.find(id);
}
bool StructuralModel::has_stratigraphic_unit(const uuid& id) const {
  return geology_->units.find(id);
}

// Geology::get is given the operation and kind strings to describe a uuid that is not in the
// store.
const Fault3D& StructuralModel::fault(const uuid& id) const {
  return Geology::get(geology_->faults, id, "StructuralModel::fault", "fault");
}
const Horizon3D& StructuralModel::horizon(const uuid& id) const {
  return Geology::get(geology_->horizons, id, "StructuralModel::horizon", "horizon");
}
const FaultBlock3D& StructuralModel::fault_block(const uuid& id) const {
  return Geology::get(geology_->fault_blocks, id, "StructuralModel::fault_block", "fault block");
}
const StratigraphicUnit3D& StructuralModel::stratigraphic_unit(const uuid& id) const {
  return Geology::get(geology_->units, id, "StructuralModel::stratigraphic_unit",
                      "stratigraphic unit");
}

// Ranges over every item of one kind held in the geology store.
ComponentRange<Fault3D> StructuralModel::faults() const { return geology_->faults.range(); }
ComponentRange<Horizon3D> StructuralModel::horizons() const { return geology_->horizons.range(); }
ComponentRange<FaultBlock3D> StructuralModel::fault_blocks() const {
  return geology_->fault_blocks.range();
}
ComponentRange<StratigraphicUnit3D> StructuralModel::stratigraphic_units() const {
  return geology_->units.range();
}

// Looks up the fault's component uuids in `members` and keeps only those the BRep has as surfaces.
// For example, ids {A, B} where only A is a BRep surface give a range holding just A.
ComponentRange<Surface3D> StructuralModel::fault_items(const Fault3D& fault) const {
  return members_of(static_cast<const BRep&>(*this), geology_->of(geology_->members, fault.id()),
                    &BRep::surface, &BRep::has_surface);
}
ComponentRange<Surface3D> StructuralModel::horizon_items(const Horizon3D& horizon) const {
  return members_of(static_cast<const BRep&>(*this), geology_->of(geology_->members, horizon.id()),
                    &BRep::surface, &BRep::has_surface);
}
// Same lookup as for faults, but resolved against BRep blocks through has_block and block.
ComponentRange<Block3D> StructuralModel::fault_block_items(const FaultBlock3D& block) const {
  return members_of(static_cast<const BRep&>(*this), geology_->of(geology_->members, block.id()),
                    &BRep::block, &BRep::has_block);
}
ComponentRange<Block3D>
StructuralModel::stratigraphic_unit_items(const StratigraphicUnit3D& unit) const {
  return members_of(static_cast<const BRep&>(*this), geology_->of(geology_->members, unit.id()),
                    &BRep::block, &BRep::has_block);
}

// Reverse direction: the item uuids linked to this surface in `memberships`, filtered to the fault
// store, so a surface in both a fault and a horizon lists only the fault here.
ComponentRange<Fault3D> StructuralModel::surface_faults(const uuid& surface) const {
  return geology_->faults.range(geology_->of(geology_->memberships, surface));
}
ComponentRange<Horizon3D> StructuralModel::surface_horizons(const uuid& surface) const {
  return geology_->horizons.range(geology_->of(geology_->memberships, surface));
}
ComponentRange<FaultBlock3D> StructuralModel::block_fault_blocks(const uuid& block) const {
  return geology_->fault_blocks.range(geology_->of(geology_->memberships, block));
}
ComponentRange<StratigraphicUnit3D>
StructuralModel::block_stratigraphic_units(const uuid& block) const {
  return geology_->units.range(geology_->of(geology_->memberships, block));
}

} // namespace velta
