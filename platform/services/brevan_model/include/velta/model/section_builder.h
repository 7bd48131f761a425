#pragma once

#include <velta/model/model_builder_base.h>
#include <velta/model/section.h>

namespace velta {

/// Changes a Section: everything ModelBuilderBase<2> does (see there for the checks and the
/// unique vertices), plus the lines of model boundaries. Messages begin with
/// "[SectionBuilder::<operation>]".
class BREVAN_MODEL_EXPORT SectionBuilder : public ModelBuilderBase<2> {
public:
  /// A builder of `model`, which must outlive it.
  explicit SectionBuilder(Section& model);

  /// Adds the line to the model boundary.
  void add_line_in_model_boundary(const uuid& line, const uuid& boundary);
};

} // namespace velta
