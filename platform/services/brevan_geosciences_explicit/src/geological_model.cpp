/*
 * Implements the read side of GeologicalModel over a shared GeologyData. Counts, lookups and
 * ranges go to the four item stores, and component lists go through the members and memberships
 * tables. Each constructor creates the geology and registers a removal listener on the model part,
 * so components that any builder removes drop out of the geology. Item components are kept as
 * uuids and turned back into model components when read. Both dimensions are instantiated here.
 */
#include <velta/geosciences_explicit/geological_model.h>

#include <functional>

#include "geology_data.h"

namespace velta {
namespace {

// Pairs the model name kept for this dimension in geology_names with the public function name; the
// item stores use the pair to label their errors.
template <index_t dimension>
internal::Operation in(std::string_view function) {
  return {internal::geology_names<dimension>.model, function};
}

// A listener that makes the geology forget every component a builder removes from the
// model. It holds the geology weakly: a model moved elsewhere keeps a working listener, and
// one that outlives its geology does nothing.
template <index_t dimension>
std::function<void(const uuid&)>
removal_listener(const std::shared_ptr<internal::GeologyData<dimension>>& geology) {
  std::weak_ptr<internal::GeologyData<dimension>> weak = geology;
  return [weak](const uuid& id) {
    // lock gives a strong reference for the length of the call, so the geology cannot be destroyed
    // while component_removed runs.
    if (auto held = weak.lock()) held->component_removed(id);
  };
}

// The model components of these uuids that are of the requested kind, in order.
template <typename Component, index_t dimension>
ComponentRange<Component> members_of(const GeologicalModel<dimension>& model,
                                     const std::vector<uuid>& ids) {
  // These are pointers into the model, not copies, so the range is only valid while those
  // components remain in the model.
  std::vector<const Component*> result;
  for (const auto& id : ids) {
    // The kind is chosen at compile time. Block<3> is the 3D region. Surface<dimension> is the 2D
    // region or the 3D interface. The last branch serves Line<2>, the 2D interface. Uuids the
    // model lacks for that kind are skipped: three ids with one unknown yield two components.
    if constexpr (std::is_same_v<Component, Block<3>>) {
      if (model.has_block(id)) result.push_back(&model.block(id));
    } else if constexpr (std::is_same_v<Component, Surface<dimension>>) {
      if (model.has_surface(id)) result.push_back(&model.surface(id));
    } else {
      if (model.has_line(id)) result.push_back(&model.line(id));
    }
  }
  return ComponentRange<Component>(std::move(result));
}

} // namespace

template <index_t dimension>
GeologicalModel<dimension>::GeologicalModel()
    : geology_(std::make_shared<internal::GeologyData<dimension>>()) {
  // The listener is registered in the body, after the member initializer has built geology_,
  // because the listener captures geology_.
  this->set_component_removal_listener(removal_listener(geology_));
}
template <index_t dimension>
GeologicalModel<dimension>::GeologicalModel(Model&& model)
    : Model(std::move(model)), geology_(std::make_shared<internal::GeologyData<dimension>>()) {
  // The moved-in model gets an empty geology, so items are not carried over; clone restores them
  // through copy_geology_from.
  this->set_component_removal_listener(removal_listener(geology_));
}
template <index_t dimension>
GeologicalModel<dimension>::~GeologicalModel() = default;
// Moving transfers the geology pointer and leaves the moved-from object's geology_ null, so its
// queries must not be called afterwards.
template <index_t dimension>
GeologicalModel<dimension>::GeologicalModel(GeologicalModel&&) noexcept = default;
template <index_t dimension>
GeologicalModel<dimension>&
GeologicalModel<dimension>::operator=(GeologicalModel&&) noexcept = default;

// A clone is assigned into the existing GeologyData instead of replacing the pointer, so the
// listener that the constructor registered keeps watching the copied geology.
template <index_t dimension>
void GeologicalModel<dimension>::copy_geology_from(const GeologicalModel& other) {
  *geology_ = other.geology_->clone();
}

template <index_t dimension>
index_t GeologicalModel<dimension>::nb_faults() const {
  return geology_->faults.size();
}
template <index_t dimension>
index_t GeologicalModel<dimension>::nb_horizons() const {
  return geology_->horizons.size();
}
template <index_t dimension>
index_t GeologicalModel<dimension>::nb_fault_blocks() const {
  return geology_->fault_blocks.size();
}
template <index_t dimension>
index_t GeologicalModel<dimension>::nb_stratigraphic_units() const {
  return geology_->units.size();
}

template <index_t dimension>
bool GeologicalModel<dimension>::has_fault(const uuid& id) const {
  return geology_->faults.find(id);
}
template <index_t dimension>
bool GeologicalModel<dimension>::has_horizon(const uuid& id) const {
  return geology_->horizons.find(id);
}
template <index_t dimension>
bool GeologicalModel<dimension>::has_fault_block(const uuid& id) const {
  return geology_->fault_blocks.find(id);
}
template <index_t dimension>
bool GeologicalModel<dimension>::has_stratigraphic_unit(const uuid& id) const {
  return geology_->units.find(id);
}

template <index_t dimension>
const Fault<dimension>& GeologicalModel<dimension>::fault(const uuid& id) const {
  // For an unknown uuid, get throws the exception the header describes, labelled with the
  // operation from in and the readable item name.
  return geology_->faults.get(id, in<dimension>("fault"), "fault");
}
template <index_t dimension>
const Horizon<dimension>& GeologicalModel<dimension>::horizon(const uuid& id) const {
  return geology_->horizons.get(id, in<dimension>("horizon"), "horizon");
}
template <index_t dimension>
const FaultBlock<dimension>& GeologicalModel<dimension>::fault_block(const uuid& id) const {
  return geology_->fault_blocks.get(id, in<dimension>("fault_block"), "fault block");
}
template <index_t dimension>
const StratigraphicUnit<dimension>&
GeologicalModel<dimension>::stratigraphic_unit(const uuid& id) const {
  return geology_->units.get(id, in<dimension>("stratigraphic_unit"), "stratigraphic unit");
}

template <index_t dimension>
ComponentRange<Fault<dimension>> GeologicalModel<dimension>::faults() const {
  return geology_->faults.range();
}
template <index_t dimension>
ComponentRange<Horizon<dimension>> GeologicalModel<dimension>::horizons() const {
  return geology_->horizons.range();
}
template <index_t dimension>
ComponentRange<FaultBlock<dimension>> GeologicalModel<dimension>::fault_blocks() const {
  return geology_->fault_blocks.range();
}
template <index_t dimension>
ComponentRange<StratigraphicUnit<dimension>>
GeologicalModel<dimension>::stratigraphic_units() const {
  return geology_->units.range();
}

template <index_t dimension>
ComponentRange<typename GeologicalModel<dimension>::InterfaceComponent>
GeologicalModel<dimension>::fault_items(const Fault<dimension>& fault) const {
  // of looks the item up in members, which holds its component uuids in order of addition.
  // members_of then resolves them in this model, so only components of the item's kind that still
  // exist are listed.
  return members_of<InterfaceComponent>(*this, geology_->of(geology_->members, fault.id()));
}
template <index_t dimension>
ComponentRange<typename GeologicalModel<dimension>::InterfaceComponent>
GeologicalModel<dimension>::horizon_items(const Horizon<dimension>& horizon) const {
  return members_of<InterfaceComponent>(*this, geology_->of(geology_->members, horizon.id()));
}
template <index_t dimension>
ComponentRange<typename GeologicalModel<dimension>::RegionComponent>
GeologicalModel<dimension>::fault_block_items(const FaultBlock<dimension>& fault_block) const {
  return members_of<RegionComponent>(*this, geology_->of(geology_->members, fault_block.id()));
}
template <index_t dimension>
ComponentRange<typename GeologicalModel<dimension>::RegionComponent>
GeologicalModel<dimension>::stratigraphic_unit_items(
    const StratigraphicUnit<dimension>& unit) const {
  return members_of<RegionComponent>(*this, geology_->of(geology_->members, unit.id()));
}

template <index_t dimension>
ComponentRange<Fault<dimension>>
GeologicalModel<dimension>::interface_faults(const uuid& component) const {
  // memberships is the reverse of members: it maps a component uuid to the uuids of the items that
  // component belongs to. One table serves all four item kinds, and the store of the requested
  // kind builds the range from those uuids.
  return geology_->faults.range(geology_->of(geology_->memberships, component));
}
template <index_t dimension>
ComponentRange<Horizon<dimension>>
GeologicalModel<dimension>::interface_horizons(const uuid& component) const {
  return geology_->horizons.range(geology_->of(geology_->memberships, component));
}
template <index_t dimension>
ComponentRange<FaultBlock<dimension>>
GeologicalModel<dimension>::region_fault_blocks(const uuid& component) const {
  return geology_->fault_blocks.range(geology_->of(geology_->memberships, component));
}
template <index_t dimension>
ComponentRange<StratigraphicUnit<dimension>>
GeologicalModel<dimension>::region_stratigraphic_units(const uuid& component) const {
  return geology_->units.range(geology_->of(geology_->memberships, component));
}

// These explicit instantiations cover the two dimensions the public classes use: 2D for
// CrossSection and 3D for StructuralModel. Any other dimension would not link.
template class GeologicalModel<2>;
template class GeologicalModel<3>;

} // namespace velta
