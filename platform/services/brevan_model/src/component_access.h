#pragma once

#include <memory>
#include <string_view>

#include <velta/model/component.h>

namespace velta {
namespace internal {

// The one door to the mutable parts of components, used by the model builders.
class ComponentAccess {
public:
  template <typename T>
  static std::unique_ptr<T> create(const uuid& id) {
    return std::unique_ptr<T>(new T(id));
  }
  static void set_name(ModelComponent& component, std::string_view name) {
    component.set_name(name);
  }
  template <typename T>
  static auto& modifiable_mesh(T& component) {
    return component.modifiable_mesh();
  }
  template <typename T, typename Mesh>
  static void set_mesh(T& component, std::unique_ptr<Mesh> mesh) {
    component.set_mesh(std::move(mesh));
  }
};

} // namespace internal
} // namespace velta
