/*
 * Defines the destructor of the attribute base class out of line.
 */
#include <velta/basic/attribute.h>

namespace velta {

AttributeBase::~AttributeBase() = default;

} // namespace velta
