/*
 * Clones a structural model as a BRep copy plus its geology, and gives 3D names to the generic
 * queries: a surface's faults and horizons come from the interface queries, and a block's fault
 * blocks and units come from the region queries.
 */
#include <velta/geosciences_explicit/structural_model.h>

namespace velta {

StructuralModel StructuralModel::clone() const {
  StructuralModel copy(BRep::clone());
  copy.copy_geology_from(*this);
  return copy;
}

ComponentRange<Fault3D> StructuralModel::surface_faults(const uuid& surface) const {
  return interface_faults(surface);
}
ComponentRange<Horizon3D> StructuralModel::surface_horizons(const uuid& surface) const {
  return interface_horizons(surface);
}
ComponentRange<FaultBlock3D> StructuralModel::block_fault_blocks(const uuid& block) const {
  return region_fault_blocks(block);
}
ComponentRange<StratigraphicUnit3D>
StructuralModel::block_stratigraphic_units(const uuid& block) const {
  return region_stratigraphic_units(block);
}

} // namespace velta
