/*
 * Supplies one ComponentType per kind of component as a function-local static that is built on the
 * first call. It also formats a ComponentID as its type name, a space, and its uuid string.
 */
#include <velta/model/component_type.h>

namespace velta {

const ComponentType& corner_type() {
  static const ComponentType type("Corner");
  return type;
}
const ComponentType& line_type() {
  static const ComponentType type("Line");
  return type;
}
const ComponentType& surface_type() {
  static const ComponentType type("Surface");
  return type;
}
const ComponentType& block_type() {
  static const ComponentType type("Block");
  return type;
}
const ComponentType& model_boundary_type() {
  static const ComponentType type("ModelBoundary");
  return type;
}

std::string ComponentID::string() const { return std::string(type_.get()) + " " + id_.string(); }

} // namespace velta
