#pragma once

#include <velta/geosciences_explicit/geological_model_builder.h>
#include <velta/geosciences_explicit/structural_model.h>

namespace velta {

/// Changes a StructuralModel: everything a BRepBuilder does, plus its geological items (see
/// GeologicalModelBuilder).
class BREVAN_GEOSCIENCES_EXPLICIT_EXPORT StructuralModelBuilder : public GeologicalModelBuilder<3> {
public:
  /// A builder of `model`, which must outlive it.
  explicit StructuralModelBuilder(StructuralModel& model);

  /// Puts a component in an item (once).
  void add_surface_in_fault(const uuid& surface, const uuid& fault);
  void add_surface_in_horizon(const uuid& surface, const uuid& horizon);
  void add_block_in_fault_block(const uuid& block, const uuid& fault_block);
  void add_block_in_stratigraphic_unit(const uuid& block, const uuid& unit);
};

} // namespace velta
