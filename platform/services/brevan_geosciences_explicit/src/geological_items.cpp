/*
 * Defines the component types of the four geological items and the name setter that
 * GeologicalItemAccess uses. A macro then gives each item class its component_type and
 * instantiates it for 2D and 3D.
 */
#include <velta/geosciences_explicit/geological_items.h>

namespace velta {

const ComponentType& fault_type() {
  // A function-local static is built on the first call and returned by reference, so every call
  // yields the same object.
  static const ComponentType type("Fault");
  return type;
}
const ComponentType& horizon_type() {
  static const ComponentType type("Horizon");
  return type;
}
const ComponentType& fault_block_type() {
  static const ComponentType type("FaultBlock");
  return type;
}
const ComponentType& stratigraphic_unit_type() {
  static const ComponentType type("StratigraphicUnit");
  return type;
}

namespace internal {
// ModelComponent::set_name is protected: reach it through a derived class.
namespace {
// &NameSetter::set_name names the inherited member, and its pointer-to-member type is of
// ModelComponent, so it can be applied to an item that is not a NameSetter.
struct NameSetter : ModelComponent {
  static void apply(ModelComponent& item, std::string_view name) {
    (item.*(&NameSetter::set_name))(name);
  }
};
} // namespace
void GeologicalItemAccess::set_name(ModelComponent& item, std::string_view name) {
  NameSetter::apply(item, name);
}
} // namespace internal

// Each item's component_type is defined here, and the class is explicitly instantiated for
// dimensions 2 and 3, so the header templates need no definitions of their own.
#define VELTA_ITEM(Class, type_function)                                                           \
  template <index_t dimension>                                                                     \
  const ComponentType& Class<dimension>::component_type() const {                                  \
    return ::velta::type_function();                                                               \
  }                                                                                                \
  template class Class<2>;                                                                         \
  template class Class<3>;

VELTA_ITEM(Fault, fault_type)
VELTA_ITEM(Horizon, horizon_type)
VELTA_ITEM(FaultBlock, fault_block_type)
VELTA_ITEM(StratigraphicUnit, stratigraphic_unit_type)
#undef VELTA_ITEM

} // namespace velta
