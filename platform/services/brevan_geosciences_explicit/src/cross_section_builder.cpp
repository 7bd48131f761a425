/*
 * Names the 2D builder's operations after lines and surfaces. Each one forwards to the
 * GeologicalModelBuilder<2> operation for interface or region components, and passes its own name
 * so that error messages cite the public operation.
 */
#include <velta/geosciences_explicit/cross_section_builder.h>

namespace velta {

CrossSectionBuilder::CrossSectionBuilder(CrossSection& model) : GeologicalModelBuilder<2>(model) {}

void CrossSectionBuilder::add_line_in_fault(const uuid& line, const uuid& fault) {
  // In 2D, lines are the interface components, so a line joins a fault through the interface path.
  add_interface_in_fault(line, fault, "add_line_in_fault");
}
void CrossSectionBuilder::add_line_in_horizon(const uuid& line, const uuid& horizon) {
  add_interface_in_horizon(line, horizon, "add_line_in_horizon");
}
void CrossSectionBuilder::add_surface_in_fault_block(const uuid& surface, const uuid& fault_block) {
  add_region_in_fault_block(surface, fault_block, "add_surface_in_fault_block");
}
void CrossSectionBuilder::add_surface_in_stratigraphic_unit(const uuid& surface, const uuid& unit) {
  add_region_in_stratigraphic_unit(surface, unit, "add_surface_in_stratigraphic_unit");
}

} // namespace velta
