/*
 * Implements the cross-section builder's geology operations on top of the SectionBuilder it
 * extends. Impl holds the model and a reference to its shared Geology, and every operation
 * validates first. When adding, the uuid must be unused by any component or item. When linking,
 * the item and then the component must exist. Only after these checks does an operation touch the
 * stores, so a refused call leaves the model as it was.
 */
#include <velta/geosciences/cross_section_builder.h>

#include "cross_section_geology.h"

namespace velta {
namespace {
using internal::GeologicalItemAccess;
} // namespace

struct CrossSectionBuilder::Impl {
  CrossSection& model;
  CrossSection::Geology& geology;

  // Uuids are unique across components and all four item kinds: a uuid already used by a line or
  // by a horizon is refused for a new fault alike.
  void check_unused(const uuid& id, const char* operation) const {
    if (model.component_type(id) || geology.has_item(id)) {
      throw BrevanDataException("[CrossSectionBuilder::", operation,
                                "] The model already has a component or item with uuid ",
                                id.string(), ".");
    }
  }
  // The check runs before the store changes, so a refused add creates nothing. The returned
  // reference lets callers, such as add_horizon with a contact type, set fields on the new item.
  template <typename T>
  T& add(internal::ComponentStore<T>& store, const uuid& id, const char* operation) {
    check_unused(id, operation);
    return store.add(GeologicalItemAccess::create<T>(id));
  }
  // get is called only to throw for an unknown item. The item's member links are then dropped
  // through forget_item before the item leaves its store, while its components stay in the model.
  template <typename T>
  void remove(internal::ComponentStore<T>& store, const uuid& id, const char* operation,
              const char* kind) {
    CrossSection::Geology::get(store, id, operation, kind);
    geology.forget_item(id);
    store.remove(id);
  }
  // The caller computes `exists` with has_line or has_surface, which fixes the kind of component.
  // An unknown item is reported before an unknown component.
  template <typename T>
  void add_member(internal::ComponentStore<T>& store, const uuid& component, bool exists,
                  const char* component_kind, const uuid& item, const char* operation,
                  const char* kind) {
    CrossSection::Geology::get(store, item, operation, kind);
    if (!exists) {
      throw BrevanDataException("[", operation, "] No ", component_kind, " with uuid ",
                                component.string(), " in the model.");
    }
    geology.add_member(component, item);
  }
};

// Impl is built as an aggregate from the model and its geology, which is reachable here through
// friendship.
CrossSectionBuilder::CrossSectionBuilder(CrossSection& model)
    : SectionBuilder(model), impl_(std::make_unique<Impl>(Impl{model, *model.geology_})) {}
CrossSectionBuilder::~CrossSectionBuilder() = default;

// A default-constructed uuid serves as the new id, and the overload that takes it makes the same
// checks.
uuid CrossSectionBuilder::add_fault() {
  uuid id;
  add_fault(id);
  return id;
}
void CrossSectionBuilder::add_fault(const uuid& id) {
  impl_->add(impl_->geology.faults, id, "add_fault");
}
uuid CrossSectionBuilder::add_horizon() {
  uuid id;
  add_horizon(id);
  return id;
}
void CrossSectionBuilder::add_horizon(const uuid& id) {
  impl_->add(impl_->geology.horizons, id, "add_horizon");
}
// The contact type is set only after add has succeeded, so a refused uuid leaves no half-made
// horizon.
void CrossSectionBuilder::add_horizon(const uuid& id, Horizon2D::CONTACT_TYPE contact_type) {
  auto& horizon = impl_->add(impl_->geology.horizons, id, "add_horizon");
  GeologicalItemAccess::set_contact_type(horizon, contact_type);
}
uuid CrossSectionBuilder::add_fault_block() {
  uuid id;
  add_fault_block(id);
  return id;
}
void CrossSectionBuilder::add_fault_block(const uuid& id) {
  impl_->add(impl_->geology.fault_blocks, id, "add_fault_block");
}
uuid CrossSectionBuilder::add_stratigraphic_unit() {
  uuid id;
  add_stratigraphic_unit(id);
  return id;
}
void CrossSectionBuilder::add_stratigraphic_unit(const uuid& id) {
  impl_->add(impl_->geology.units, id, "add_stratigraphic_unit");
}

// Defines one name setter per item kind. #function turns the setter's name into the operation
// shown in its error message, and get throws for an unknown uuid before any name is set.
#define VELTA_ITEM_NAME(function, store, kind)                                                     \
  void CrossSectionBuilder::function(const uuid& id, std::string_view name) {                      \
    GeologicalItemAccess::set_name(CrossSection::Geology::get(impl_->geology.store, id,            \
                                                              "CrossSectionBuilder::" #function,   \
                                                              kind),                               \
                                   name);                                                          \
  }
VELTA_ITEM_NAME(set_fault_name, faults, "fault")
VELTA_ITEM_NAME(set_horizon_name, horizons, "horizon")
VELTA_ITEM_NAME(set_fault_block_name, fault_blocks, "fault block")
VELTA_ITEM_NAME(set_stratigraphic_unit_name, units, "stratigraphic unit")
#undef VELTA_ITEM_NAME

void CrossSectionBuilder::set_fault_type(const uuid& id, Fault2D::FAULT_TYPE type) {
  // The fault is looked up before its type is set, so an unknown uuid changes nothing.
  GeologicalItemAccess::set_fault_type(
      CrossSection::Geology::get(impl_->geology.faults, id, "CrossSectionBuilder::set_fault_type",
                                 "fault"),
      type);
}
void CrossSectionBuilder::set_horizon_contact_type(const uuid& id, Horizon2D::CONTACT_TYPE type) {
  GeologicalItemAccess::set_contact_type(
      CrossSection::Geology::get(impl_->geology.horizons, id,
                                 "CrossSectionBuilder::set_horizon_contact_type", "horizon"),
      type);
}

// A line joins a fault: the item comes from the faults store and the component from the model's
// lines.
void CrossSectionBuilder::add_line_in_fault(const uuid& line, const uuid& fault) {
  impl_->add_member(impl_->geology.faults, line, impl_->model.has_line(line), "line", fault,
                    "CrossSectionBuilder::add_line_in_fault", "fault");
}
void CrossSectionBuilder::add_line_in_horizon(const uuid& line, const uuid& horizon) {
  impl_->add_member(impl_->geology.horizons, line, impl_->model.has_line(line), "line", horizon,
                    "CrossSectionBuilder::add_line_in_horizon", "horizon");
}
// Fault blocks and stratigraphic units group surfaces, so existence is checked with has_surface.
void CrossSectionBuilder::add_surface_in_fault_block(const uuid& surface, const uuid& fault_block) {
  impl_->add_member(impl_->geology.fault_blocks, surface, impl_->model.has_surface(surface),
                    "surface", fault_block, "CrossSectionBuilder::add_surface_in_fault_block",
                    "fault block");
}
void CrossSectionBuilder::add_surface_in_stratigraphic_unit(const uuid& surface, const uuid& unit) {
  impl_->add_member(impl_->geology.units, surface, impl_->model.has_surface(surface), "surface",
                    unit, "CrossSectionBuilder::add_surface_in_stratigraphic_unit",
                    "stratigraphic unit");
}

// The fault's lines stay in the model; only the fault and its links are removed.
void CrossSectionBuilder::remove_fault(const uuid& id) {
  impl_->remove(impl_->geology.faults, id, "CrossSectionBuilder::remove_fault", "fault");
}
void CrossSectionBuilder::remove_horizon(const uuid& id) {
  impl_->remove(impl_->geology.horizons, id, "CrossSectionBuilder::remove_horizon", "horizon");
}
void CrossSectionBuilder::remove_fault_block(const uuid& id) {
  impl_->remove(impl_->geology.fault_blocks, id, "CrossSectionBuilder::remove_fault_block",
                "fault block");
}
void CrossSectionBuilder::remove_stratigraphic_unit(const uuid& id) {
  impl_->remove(impl_->geology.units, id, "CrossSectionBuilder::remove_stratigraphic_unit",
                "stratigraphic unit");
}

} // namespace velta
