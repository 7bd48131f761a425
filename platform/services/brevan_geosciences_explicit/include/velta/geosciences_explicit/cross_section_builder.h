#pragma once

#include <velta/geosciences_explicit/cross_section.h>
#include <velta/geosciences_explicit/geological_model_builder.h>

namespace velta {

/// Changes a CrossSection: everything a SectionBuilder does, plus its geological items (see
/// GeologicalModelBuilder).
class BREVAN_GEOSCIENCES_EXPLICIT_EXPORT CrossSectionBuilder : public GeologicalModelBuilder<2> {
public:
  /// A builder of `model`, which must outlive it.
  explicit CrossSectionBuilder(CrossSection& model);

  /// Puts a component in an item (once).
  void add_line_in_fault(const uuid& line, const uuid& fault);
  void add_line_in_horizon(const uuid& line, const uuid& horizon);
  void add_surface_in_fault_block(const uuid& surface, const uuid& fault_block);
  void add_surface_in_stratigraphic_unit(const uuid& surface, const uuid& unit);
};

} // namespace velta
