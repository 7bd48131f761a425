/*
 * Answers a cross section's geology queries from a Geology object shared with the removal listener
 * on the Section part. Items live in one store per kind. Membership is kept twice: as the members
 * of each item and as the items of each component. Each query reads one of these and resolves the
 * uuids through the model or the item store. Every constructor creates a fresh Geology and
 * installs the listener on it, and clone copies into that object rather than replacing it.
 */
#include <velta/geosciences/cross_section.h>

#include "cross_section_geology.h"
#include "geology_data.h"

namespace velta {

CrossSection::CrossSection() : geology_(std::make_shared<Geology>()) {
  set_component_removal_listener(removal_listener(geology_));
}
// The moved-in Section keeps its components but starts with no items, and the listener is
// installed anew on the fresh Geology.
CrossSection::CrossSection(Section&& brep)
    : Section(std::move(brep)), geology_(std::make_shared<Geology>()) {
  set_component_removal_listener(removal_listener(geology_));
}
CrossSection::~CrossSection() = default;
CrossSection::CrossSection(CrossSection&&) noexcept = default;
CrossSection& CrossSection::operator=(CrossSection&&) noexcept = default;

CrossSection CrossSection::clone() const {
  // The copy's constructor has already tied its listener to its own Geology, so the cloned data is
  // assigned into that object. Swapping the pointer instead would leave the listener watching a
  // Geology the copy no longer uses.
  CrossSection copy(Section::clone());
  *copy.geology_ = Geology(geology_->clone());
  return copy;
}

index_t CrossSection::nb_faults() const { return geology_->faults.size(); }
index_t CrossSection::nb_horizons() const { return geology_->horizons.size(); }
index_t CrossSection::nb_fault_blocks() const { return geology_->fault_blocks.size(); }
index_t CrossSection::nb_stratigraphic_units() const { return geology_->units.size(); }

// Each check looks only in the store of its own kind, so a horizon's uuid gives false for
// has_fault.
bool CrossSection::has_fault(const uuid& id) const { return geology_->faults.find(id); }
bool CrossSection::has_horizon(const uuid& id) const { return geology_->horizons.find(id); }
bool CrossSection::has_fault_block(const uuid& id) const { return geology_->fault_blocks.find(id); }
bool CrossSection::has_stratigraphic_unit(const uuid& id) const { return geology_->units.find(id); }

// Throws BrevanDataException naming this operation and the item kind when the uuid is not in the
// faults store.
const Fault2D& CrossSection::fault(const uuid& id) const {
  return Geology::get(geology_->faults, id, "CrossSection::fault", "fault");
}
const Horizon2D& CrossSection::horizon(const uuid& id) const {
  return Geology::get(geology_->horizons, id, "CrossSection::horizon", "horizon");
}
const FaultBlock2D& CrossSection::fault_block(const uuid& id) const {
  return Geology::get(geology_->fault_blocks, id, "CrossSection::fault_block", "fault block");
}
const StratigraphicUnit2D& CrossSection::stratigraphic_unit(const uuid& id) const {
  return Geology::get(geology_->units, id, "CrossSection::stratigraphic_unit",
                      "stratigraphic unit");
}

ComponentRange<Fault2D> CrossSection::faults() const { return geology_->faults.range(); }
ComponentRange<Horizon2D> CrossSection::horizons() const { return geology_->horizons.range(); }
ComponentRange<FaultBlock2D> CrossSection::fault_blocks() const {
  return geology_->fault_blocks.range();
}
ComponentRange<StratigraphicUnit2D> CrossSection::stratigraphic_units() const {
  return geology_->units.range();
}

// Reads the uuids recorded as members of the item and resolves them through the Section part, with
// has_line passed for the existence checks on each member.
ComponentRange<Line2D> CrossSection::fault_items(const Fault2D& fault) const {
  return members_of(static_cast<const Section&>(*this), geology_->of(geology_->members, fault.id()),
                    &Section::line, &Section::has_line);
}
ComponentRange<Line2D> CrossSection::horizon_items(const Horizon2D& horizon) const {
  return members_of(static_cast<const Section&>(*this),
                    geology_->of(geology_->members, horizon.id()), &Section::line,
                    &Section::has_line);
}
ComponentRange<Surface2D> CrossSection::fault_block_items(const FaultBlock2D& block) const {
  return members_of(static_cast<const Section&>(*this), geology_->of(geology_->members, block.id()),
                    &Section::surface, &Section::has_surface);
}
ComponentRange<Surface2D>
CrossSection::stratigraphic_unit_items(const StratigraphicUnit2D& unit) const {
  return members_of(static_cast<const Section&>(*this), geology_->of(geology_->members, unit.id()),
                    &Section::surface, &Section::has_surface);
}

// Uses the component-to-items side of the membership, resolved through the faults store.
ComponentRange<Fault2D> CrossSection::line_faults(const uuid& line) const {
  return geology_->faults.range(geology_->of(geology_->memberships, line));
}
ComponentRange<Horizon2D> CrossSection::line_horizons(const uuid& line) const {
  return geology_->horizons.range(geology_->of(geology_->memberships, line));
}
ComponentRange<FaultBlock2D> CrossSection::surface_fault_blocks(const uuid& surface) const {
  return geology_->fault_blocks.range(geology_->of(geology_->memberships, surface));
}
ComponentRange<StratigraphicUnit2D>
CrossSection::surface_stratigraphic_units(const uuid& surface) const {
  return geology_->units.range(geology_->of(geology_->memberships, surface));
}

} // namespace velta
