/*
 * Gives the 3D builder its surface and block names. Each method forwards to the generic interface
 * or region method of GeologicalModelBuilder<3> and passes its own name, so an error reports, for
 * example, StructuralModelBuilder with add_block_in_fault_block.
 */
#include <velta/geosciences_explicit/structural_model_builder.h>

namespace velta {

StructuralModelBuilder::StructuralModelBuilder(StructuralModel& model)
    : GeologicalModelBuilder<3>(model) {}

void StructuralModelBuilder::add_surface_in_fault(const uuid& surface, const uuid& fault) {
  add_interface_in_fault(surface, fault, "add_surface_in_fault");
}
void StructuralModelBuilder::add_surface_in_horizon(const uuid& surface, const uuid& horizon) {
  add_interface_in_horizon(surface, horizon, "add_surface_in_horizon");
}
void StructuralModelBuilder::add_block_in_fault_block(const uuid& block, const uuid& fault_block) {
  add_region_in_fault_block(block, fault_block, "add_block_in_fault_block");
}
void StructuralModelBuilder::add_block_in_stratigraphic_unit(const uuid& block, const uuid& unit) {
  add_region_in_stratigraphic_unit(block, unit, "add_block_in_stratigraphic_unit");
}

} // namespace velta
