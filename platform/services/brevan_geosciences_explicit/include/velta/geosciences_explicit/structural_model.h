#pragma once

#include <velta/geosciences_explicit/geological_model.h>

namespace velta {

/// A BRep with its geology (see GeologicalModel): faults and horizons (groups of surfaces),
/// fault blocks and stratigraphic units (groups of blocks).
class BREVAN_GEOSCIENCES_EXPLICIT_EXPORT StructuralModel : public GeologicalModel<3> {
public:
  StructuralModel() = default;
  /// Takes the model over, without geology.
  using GeologicalModel<3>::GeologicalModel;

  /// A deep copy, geology included.
  StructuralModel clone() const;

  /// The items a surface or a block belongs to.
  ComponentRange<Fault3D> surface_faults(const uuid& surface) const;
  ComponentRange<Horizon3D> surface_horizons(const uuid& surface) const;
  ComponentRange<FaultBlock3D> block_fault_blocks(const uuid& block) const;
  ComponentRange<StratigraphicUnit3D> block_stratigraphic_units(const uuid& block) const;
};

} // namespace velta
