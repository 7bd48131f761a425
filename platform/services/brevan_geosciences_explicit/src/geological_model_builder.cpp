/*
 * Implements the geology editing of GeologicalModelBuilder for both dimensions. It creates, names,
 * types and removes faults, horizons, fault blocks and stratigraphic units in the model's
 * GeologyData, and records which model components each item groups. Public methods pass their own
 * operation name to the anonymous helpers, which check before they change anything. A new uuid
 * must be free among both model components and geology items, and a membership needs an existing
 * item and an existing component. Errors carry the dimension's builder class name and the method
 * name.
 */
#include <velta/geosciences_explicit/geological_model_builder.h>

#include "geology_data.h"

namespace velta {
namespace {
using internal::ComponentStore;
using internal::GeologicalItemAccess;
using internal::Operation;

// Builds the error context from the dimension's builder name: in<3>("add_fault") names
// StructuralModelBuilder and add_fault, while in<2> names CrossSectionBuilder.
template <index_t dimension>
Operation in(std::string_view function) {
  return {internal::geology_names<dimension>.builder, function};
}

template <index_t dimension>
void check_unused(const GeologicalModel<dimension>& model,
                  const internal::GeologyData<dimension>& geology, const uuid& id,
                  std::string_view function) {
  // A uuid is refused if any model component or any of the four geology item stores already holds
  // it, so ids stay unique across components and across item kinds.
  if (model.component_type(id) || geology.has_item(id)) {
    throw internal::data_error(in<dimension>(function),
                               "The model already has a component or item with uuid ", id.string(),
                               ".");
  }
}

template <index_t dimension, typename T>
T& add_item(const GeologicalModel<dimension>& model, internal::GeologyData<dimension>& geology,
            ComponentStore<T>& store, const uuid& id, std::string_view function) {
  // The check comes before the store add, so a refused uuid leaves the store unchanged. The
  // returned reference lets callers set more fields on the stored item.
  check_unused(model, geology, id, function);
  return store.add(GeologicalItemAccess::create<T>(id));
}

template <index_t dimension, typename T>
void add_member(internal::GeologyData<dimension>& geology, ComponentStore<T>& store,
                const uuid& component, bool exists, std::string_view component_kind,
                const uuid& item, const Operation& operation, const char* kind) {
  // The lookup's result is unused and it runs before the component test, so the item is checked
  // first. Geology is changed only after both checks; adding the same pair twice is ignored by
  // GeologyData::add_member.
  store.get(item, operation, kind);
  if (!exists) {
    throw internal::data_error(operation, "No ", component_kind, " with uuid ", component.string(),
                               " in the model.");
  }
  geology.add_member(component, item);
}

template <index_t dimension, typename T>
void remove_item(internal::GeologyData<dimension>& geology, ComponentStore<T>& store,
                 const uuid& id, std::string_view function, const char* kind) {
  // The lookup comes before any change. forget_item then clears the item from both membership maps
  // before the store drops it, so no component still lists the removed item.
  store.get(id, in<dimension>(function), kind);
  geology.forget_item(id);
  store.remove(id);
}

template <index_t dimension>
bool has_interface(const GeologicalModel<dimension>& model, const uuid& id) {
  // Interfaces are surfaces in 3D and lines otherwise; in has_region below, regions are blocks in
  // 3D and surfaces otherwise.
  if constexpr (dimension == 3) {
    return model.has_surface(id);
  } else {
    return model.has_line(id);
  }
}

template <index_t dimension>
bool has_region(const GeologicalModel<dimension>& model, const uuid& id) {
  if constexpr (dimension == 3) {
    return model.has_block(id);
  } else {
    return model.has_surface(id);
  }
}

} // namespace

template <index_t dimension>
GeologicalModelBuilder<dimension>::GeologicalModelBuilder(GeologicalModel<dimension>& model)
    : ModelBuilder(model), model_(model), geology_(*model.geology_) {}
template <index_t dimension>
GeologicalModelBuilder<dimension>::~GeologicalModelBuilder() = default;

template <index_t dimension>
uuid GeologicalModelBuilder<dimension>::add_fault() {
  // Each id-less overload gets a new uuid from internal::with_new_id, runs the uuid overload with
  // all its checks on it, and returns what with_new_id yields.
  return internal::with_new_id([this](const uuid& id) { add_fault(id); });
}
template <index_t dimension>
void GeologicalModelBuilder<dimension>::add_fault(const uuid& id) {
  add_item(model_, geology_, geology_.faults, id, "add_fault");
}
template <index_t dimension>
uuid GeologicalModelBuilder<dimension>::add_horizon() {
  return internal::with_new_id([this](const uuid& id) { add_horizon(id); });
}
template <index_t dimension>
void GeologicalModelBuilder<dimension>::add_horizon(const uuid& id) {
  add_item(model_, geology_, geology_.horizons, id, "add_horizon");
}
template <index_t dimension>
void GeologicalModelBuilder<dimension>::add_horizon(
    const uuid& id, typename Horizon<dimension>::CONTACT_TYPE contact_type) {
  // The contact type is set through the reference that add_item returns, so it changes the horizon
  // actually stored.
  auto& horizon = add_item(model_, geology_, geology_.horizons, id, "add_horizon");
  GeologicalItemAccess::set_contact_type(horizon, contact_type);
}
template <index_t dimension>
uuid GeologicalModelBuilder<dimension>::add_fault_block() {
  return internal::with_new_id([this](const uuid& id) { add_fault_block(id); });
}
template <index_t dimension>
void GeologicalModelBuilder<dimension>::add_fault_block(const uuid& id) {
  add_item(model_, geology_, geology_.fault_blocks, id, "add_fault_block");
}
template <index_t dimension>
uuid GeologicalModelBuilder<dimension>::add_stratigraphic_unit() {
  return internal::with_new_id([this](const uuid& id) { add_stratigraphic_unit(id); });
}
template <index_t dimension>
void GeologicalModelBuilder<dimension>::add_stratigraphic_unit(const uuid& id) {
  add_item(model_, geology_, geology_.units, id, "add_stratigraphic_unit");
}

// set_<item>_name: names the item of that uuid in `store`, an item list of the geology.
#define VELTA_SET_NAME(item, store, kind)                                                          \
  template <index_t dimension>                                                                     \
  void GeologicalModelBuilder<dimension>::set_##item##_name(const uuid& id,                        \
                                                            std::string_view name) {               \
    GeologicalItemAccess::set_name(                                                                \
        geology_.store.get(id, in<dimension>("set_" #item "_name"), kind), name);                  \
  }
// Each expansion reports under set_<item>_name with the given kind. The fault expansion defines
// set_fault_name, which reads from faults with the kind "fault"; stratigraphic units live in the
// store named units.
VELTA_SET_NAME(fault, faults, "fault")
VELTA_SET_NAME(horizon, horizons, "horizon")
VELTA_SET_NAME(fault_block, fault_blocks, "fault block")
VELTA_SET_NAME(stratigraphic_unit, units, "stratigraphic unit")
#undef VELTA_SET_NAME

template <index_t dimension>
void GeologicalModelBuilder<dimension>::set_fault_type(const uuid& id,
                                                       typename Fault<dimension>::FAULT_TYPE type) {
  // The fault is looked up with this operation and kind, and its type is changed in place in the
  // store.
  GeologicalItemAccess::set_fault_type(
      geology_.faults.get(id, in<dimension>("set_fault_type"), "fault"), type);
}
template <index_t dimension>
void GeologicalModelBuilder<dimension>::set_horizon_contact_type(
    const uuid& id, typename Horizon<dimension>::CONTACT_TYPE type) {
  GeologicalItemAccess::set_contact_type(
      geology_.horizons.get(id, in<dimension>("set_horizon_contact_type"), "horizon"), type);
}

template <index_t dimension>
void GeologicalModelBuilder<dimension>::add_interface_in_fault(const uuid& component,
                                                               const uuid& fault,
                                                               std::string_view function) {
  // The component test depends on the dimension through has_interface, so in 2D only a line of the
  // model counts as an interface here.
  add_member(geology_, geology_.faults, component, has_interface(model_, component),
             internal::interface_kind<dimension>, fault, in<dimension>(function), "fault");
}
template <index_t dimension>
void GeologicalModelBuilder<dimension>::add_interface_in_horizon(const uuid& component,
                                                                 const uuid& horizon,
                                                                 std::string_view function) {
  add_member(geology_, geology_.horizons, component, has_interface(model_, component),
             internal::interface_kind<dimension>, horizon, in<dimension>(function), "horizon");
}
template <index_t dimension>
void GeologicalModelBuilder<dimension>::add_region_in_fault_block(const uuid& component,
                                                                  const uuid& fault_block,
                                                                  std::string_view function) {
  // has_region makes blocks the valid components in 3D and surfaces in 2D.
  add_member(geology_, geology_.fault_blocks, component, has_region(model_, component),
             internal::region_kind<dimension>, fault_block, in<dimension>(function), "fault block");
}
template <index_t dimension>
void GeologicalModelBuilder<dimension>::add_region_in_stratigraphic_unit(
    const uuid& component, const uuid& unit, std::string_view function) {
  add_member(geology_, geology_.units, component, has_region(model_, component),
             internal::region_kind<dimension>, unit, in<dimension>(function), "stratigraphic unit");
}

template <index_t dimension>
void GeologicalModelBuilder<dimension>::remove_fault(const uuid& id) {
  remove_item(geology_, geology_.faults, id, "remove_fault", "fault");
}
template <index_t dimension>
void GeologicalModelBuilder<dimension>::remove_horizon(const uuid& id) {
  remove_item(geology_, geology_.horizons, id, "remove_horizon", "horizon");
}
template <index_t dimension>
void GeologicalModelBuilder<dimension>::remove_fault_block(const uuid& id) {
  remove_item(geology_, geology_.fault_blocks, id, "remove_fault_block", "fault block");
}
template <index_t dimension>
void GeologicalModelBuilder<dimension>::remove_stratigraphic_unit(const uuid& id) {
  remove_item(geology_, geology_.units, id, "remove_stratigraphic_unit", "stratigraphic unit");
}

// Only dimensions 2 and 3 are compiled; the if constexpr helpers treat every dimension other than
// 3 like 2.
template class GeologicalModelBuilder<2>;
template class GeologicalModelBuilder<3>;

} // namespace velta
