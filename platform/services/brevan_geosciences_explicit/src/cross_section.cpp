/*
 * Gives the 2D geological model its public names: clone copies the Section and then its geology,
 * and each lookup forwards to the interface or region query of GeologicalModel<2>.
 */
#include <velta/geosciences_explicit/cross_section.h>

namespace velta {

CrossSection CrossSection::clone() const {
  // The cloned Section is taken over with a new, empty geology, so the copy made next belongs to
  // the new model alone and is not shared with this one.
  CrossSection copy(Section::clone());
  copy.copy_geology_from(*this);
  return copy;
}

ComponentRange<Fault2D> CrossSection::line_faults(const uuid& line) const {
  return interface_faults(line);
}
ComponentRange<Horizon2D> CrossSection::line_horizons(const uuid& line) const {
  return interface_horizons(line);
}
ComponentRange<FaultBlock2D> CrossSection::surface_fault_blocks(const uuid& surface) const {
  return region_fault_blocks(surface);
}
ComponentRange<StratigraphicUnit2D>
CrossSection::surface_stratigraphic_units(const uuid& surface) const {
  return region_stratigraphic_units(surface);
}

} // namespace velta
