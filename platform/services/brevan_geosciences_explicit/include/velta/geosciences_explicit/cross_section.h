#pragma once

#include <velta/geosciences_explicit/geological_model.h>

namespace velta {

/// A Section with its geology (see GeologicalModel): faults and horizons (groups of lines),
/// fault blocks and stratigraphic units (groups of surfaces).
class BREVAN_GEOSCIENCES_EXPLICIT_EXPORT CrossSection : public GeologicalModel<2> {
public:
  CrossSection() = default;
  /// Takes the model over, without geology.
  using GeologicalModel<2>::GeologicalModel;

  /// A deep copy, geology included.
  CrossSection clone() const;

  /// The items a line or a surface belongs to.
  ComponentRange<Fault2D> line_faults(const uuid& line) const;
  ComponentRange<Horizon2D> line_horizons(const uuid& line) const;
  ComponentRange<FaultBlock2D> surface_fault_blocks(const uuid& surface) const;
  ComponentRange<StratigraphicUnit2D> surface_stratigraphic_units(const uuid& surface) const;
};

} // namespace velta
