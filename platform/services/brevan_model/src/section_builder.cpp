/*
 * Builds a Section through ModelBuilderBase<2>; adding a line to a model boundary goes through the
 * shared add_in_model_boundary, tagged with this method's name.
 */
#include <velta/model/section_builder.h>

namespace velta {

SectionBuilder::SectionBuilder(Section& model) : ModelBuilderBase<2>(model) {}

void SectionBuilder::add_line_in_model_boundary(const uuid& line, const uuid& boundary) {
  add_in_model_boundary(line, boundary, "add_line_in_model_boundary");
}

} // namespace velta
