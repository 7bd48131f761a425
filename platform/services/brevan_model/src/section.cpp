/*
 * Clones a Section by copying its whole content into a freshly default-built Section.
 */
#include <velta/model/section.h>

namespace velta {

Section Section::clone() const {
  Section copy;
  copy.copy_from(*this);
  return copy;
}

} // namespace velta
