/*
 * Edits a StructuralModel's geology, while the BRepBuilder base edits its meshes and components. A
 * private Impl holds references to the model and its Geology and keeps three rules. A new item's
 * uuid must be unused by both BRep components and geology items. Removing or naming an item first
 * looks it up and fails on an unknown uuid. Linking a component to an item checks the item first
 * and the component second. Item fields such as name, fault type and contact type are written only
 * through GeologicalItemAccess. The builder keeps references, so the model must outlive it.
 */
#include <velta/geosciences/structural_model_builder.h>

#include "structural_model_geology.h"

namespace velta {
namespace {
using internal::GeologicalItemAccess;
} // namespace

// Both fields are references, so Impl never owns the model or its geology.
struct StructuralModelBuilder::Impl {
  StructuralModel& model;
  StructuralModel::Geology& geology;

  // Components and items share a single uuid space: if the BRep already has a surface with uuid X,
  // add_fault(X) throws here and leaves the store unchanged.
  void check_unused(const uuid& id, const char* operation) const {
    if (model.component_type(id) || geology.has_item(id)) {
      throw BrevanDataException("[StructuralModelBuilder::", operation,
                                "] The model already has a component or item with uuid ",
                                id.string(), ".");
    }
  }
  // Returns the stored item so that callers can set its fields right after it is created, as the
  // add_horizon overload that takes a contact type does.
  template <typename T>
  T& add(internal::ComponentStore<T>& store, const uuid& id, const char* operation) {
    check_unused(id, operation);
    return store.add(GeologicalItemAccess::create<T>(id));
  }
  // The lookup comes first, so an unknown uuid fails before anything changes. forget_item then
  // drops the item's links, so no component keeps a membership to a uuid that is about to leave
  // the store.
  template <typename T>
  void remove(internal::ComponentStore<T>& store, const uuid& id, const char* operation,
              const char* kind) {
    StructuralModel::Geology::get(store, id, operation, kind);
    geology.forget_item(id);
    store.remove(id);
  }
  // The item is looked up before the component flag is tested, so when both are unknown the
  // missing item is the one reported. geology.add_member takes the component first and the item
  // second.
  template <typename T>
  void add_member(internal::ComponentStore<T>& store, const uuid& component, bool exists,
                  const char* component_kind, const uuid& item, const char* operation,
                  const char* kind) {
    StructuralModel::Geology::get(store, item, operation, kind);
    if (!exists) {
      throw BrevanDataException("[", operation, "] No ", component_kind, " with uuid ",
                                component.string(), " in the model.");
    }
    geology.add_member(component, item);
  }
};

// Impl binds to the Geology object that geology_ points at, so it sees every change made through
// the model's shared pointer.
StructuralModelBuilder::StructuralModelBuilder(StructuralModel& model)
    : BRepBuilder(model), impl_(std::make_unique<Impl>(Impl{model, *model.geology_})) {}
StructuralModelBuilder::~StructuralModelBuilder() = default;

// Passes the default-constructed uuid through the checked overload, so a generated id gets the
// same uniqueness check as a given one.
uuid StructuralModelBuilder::add_fault() {
  uuid id;
  add_fault(id);
  return id;
}
void StructuralModelBuilder::add_fault(const uuid& id) {
  impl_->add(impl_->geology.faults, id, "add_fault");
}
uuid StructuralModelBuilder::add_horizon() {
  uuid id;
  add_horizon(id);
  return id;
}
void StructuralModelBuilder::add_horizon(const uuid& id) {
  impl_->add(impl_->geology.horizons, id, "add_horizon");
}
// If add throws, the contact type is never applied, because the horizon does not exist.
void StructuralModelBuilder::add_horizon(const uuid& id, Horizon3D::CONTACT_TYPE contact_type) {
  auto& horizon = impl_->add(impl_->geology.horizons, id, "add_horizon");
  GeologicalItemAccess::set_contact_type(horizon, contact_type);
}
uuid StructuralModelBuilder::add_fault_block() {
  uuid id;
  add_fault_block(id);
  return id;
}
void StructuralModelBuilder::add_fault_block(const uuid& id) {
  impl_->add(impl_->geology.fault_blocks, id, "add_fault_block");
}
uuid StructuralModelBuilder::add_stratigraphic_unit() {
  uuid id;
  add_stratigraphic_unit(id);
  return id;
}
void StructuralModelBuilder::add_stratigraphic_unit(const uuid& id) {
  impl_->add(impl_->geology.units, id, "add_stratigraphic_unit");
}

// Generates the four name setters. Each one looks the item up (failing on an unknown uuid), then
// sets the name; #function stringizes the setter's name into the operation text.
#define VELTA_ITEM_NAME(function, store, kind)                                                     \
  void StructuralModelBuilder::function(const uuid& id, std::string_view name) {                   \
    GeologicalItemAccess::set_name(                                                                \
        StructuralModel::Geology::get(impl_->geology.store, id,                                    \
                                      "StructuralModelBuilder::" #function, kind),                 \
        name);                                                                                     \
  }
VELTA_ITEM_NAME(set_fault_name, faults, "fault")
VELTA_ITEM_NAME(set_horizon_name, horizons, "horizon")
VELTA_ITEM_NAME(set_fault_block_name, fault_blocks, "fault block")
VELTA_ITEM_NAME(set_stratigraphic_unit_name, units, "stratigraphic unit")
#undef VELTA_ITEM_NAME

void StructuralModelBuilder::set_fault_type(const uuid& id, Fault3D::FAULT_TYPE type) {
  // The fault must already exist in the fault store. The type is set on the stored item in place.
  GeologicalItemAccess::set_fault_type(
      StructuralModel::Geology::get(impl_->geology.faults, id,
                                    "StructuralModelBuilder::set_fault_type", "fault"),
      type);
}
void StructuralModelBuilder::set_horizon_contact_type(const uuid& id,
                                                      Horizon3D::CONTACT_TYPE type) {
  GeologicalItemAccess::set_contact_type(
      StructuralModel::Geology::get(impl_->geology.horizons, id,
                                    "StructuralModelBuilder::set_horizon_contact_type", "horizon"),
      type);
}

// The surface is the component and the fault is the item. Whether the surface exists is asked of
// the model before the call, and is only checked after the fault lookup.
void StructuralModelBuilder::add_surface_in_fault(const uuid& surface, const uuid& fault) {
  impl_->add_member(impl_->geology.faults, surface, impl_->model.has_surface(surface), "surface",
                    fault, "StructuralModelBuilder::add_surface_in_fault", "fault");
}
void StructuralModelBuilder::add_surface_in_horizon(const uuid& surface, const uuid& horizon) {
  impl_->add_member(impl_->geology.horizons, surface, impl_->model.has_surface(surface), "surface",
                    horizon, "StructuralModelBuilder::add_surface_in_horizon", "horizon");
}
// The same link, made between a BRep block and a fault block.
void StructuralModelBuilder::add_block_in_fault_block(const uuid& block, const uuid& fault_block) {
  impl_->add_member(impl_->geology.fault_blocks, block, impl_->model.has_block(block), "block",
                    fault_block, "StructuralModelBuilder::add_block_in_fault_block", "fault block");
}
void StructuralModelBuilder::add_block_in_stratigraphic_unit(const uuid& block, const uuid& unit) {
  impl_->add_member(impl_->geology.units, block, impl_->model.has_block(block), "block", unit,
                    "StructuralModelBuilder::add_block_in_stratigraphic_unit",
                    "stratigraphic unit");
}

// Only the geology item and its links go. The surfaces it grouped stay in the BRep.
void StructuralModelBuilder::remove_fault(const uuid& id) {
  impl_->remove(impl_->geology.faults, id, "StructuralModelBuilder::remove_fault", "fault");
}
void StructuralModelBuilder::remove_horizon(const uuid& id) {
  impl_->remove(impl_->geology.horizons, id, "StructuralModelBuilder::remove_horizon", "horizon");
}
void StructuralModelBuilder::remove_fault_block(const uuid& id) {
  impl_->remove(impl_->geology.fault_blocks, id, "StructuralModelBuilder::remove_fault_block",
                "fault block");
}
void StructuralModelBuilder::remove_stratigraphic_unit(const uuid& id) {
  impl_->remove(impl_->geology.units, id, "StructuralModelBuilder::remove_stratigraphic_unit",
                "stratigraphic unit");
}

} // namespace velta
