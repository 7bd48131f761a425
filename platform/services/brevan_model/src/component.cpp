/*
 * Implements the base model component, which is a uuid and an optional name kept behind an Impl
 * pointer. A macro then generates the meshed component templates Corner, Line, Surface and Block.
 * Each one owns a mesh made by its mesh type's create function at construction, and that mesh can
 * be replaced later. Each kind reports its ComponentType through a shared type function, and
 * component_id pairs that type with the uuid. Explicit instantiations cover dimensions 2 and 3 for
 * corners, lines, surfaces and model boundaries, and dimension 3 only for blocks.
 */
#include <velta/model/component.h>

#include <string>

namespace velta {

struct ModelComponent::Impl {
  uuid id;
  std::optional<std::string> name;
};

// A moved-from component must not be queried, because the defaulted move leaves impl_ null in the
// source.
ModelComponent::ModelComponent(const uuid& id) : impl_(std::make_unique<Impl>()) { impl_->id = id; }
ModelComponent::~ModelComponent() = default;
ModelComponent::ModelComponent(ModelComponent&&) noexcept = default;
ModelComponent& ModelComponent::operator=(ModelComponent&&) noexcept = default;

const uuid& ModelComponent::id() const { return impl_->id; }

// The view points into impl_'s string, so it is valid only until the next set_name or until the
// component is destroyed.
std::optional<std::string_view> ModelComponent::name() const {
  if (!impl_->name) {
    return std::nullopt;
  }
  return std::string_view(*impl_->name);
}

ComponentID ModelComponent::component_id() const { return {component_type(), impl_->id}; }

// Copies the view into owned storage. An empty name is still stored as a name, so name() then
// returns an empty view rather than nullopt.
void ModelComponent::set_name(std::string_view name) { impl_->name = std::string(name); }

// For one meshed class template, defines the constructor that creates its mesh, component_type
// forwarding to the given type function, const and mutable mesh access, and set_mesh. set_mesh
// takes ownership of the replacement and destroys the previous mesh. set_mesh does not check for
// null; ModelData::update_mesh refuses a null mesh before it calls this.
#define VELTA_MESHED_COMPONENT(Class, Mesh, type_function)                                         \
  template <index_t dimension>                                                                     \
  Class<dimension>::Class(const uuid& id)                                                          \
      : ModelComponent(id), mesh_(Mesh<dimension>::create()) {}                                    \
  template <index_t dimension>                                                                     \
  const ComponentType& Class<dimension>::component_type() const {                                  \
    return type_function();                                                                        \
  }                                                                                                \
  template <index_t dimension>                                                                     \
  const Mesh<dimension>& Class<dimension>::get_mesh() const {                                      \
    return *mesh_;                                                                                 \
  }                                                                                                \
  template <index_t dimension>                                                                     \
  Mesh<dimension>& Class<dimension>::modifiable_mesh() {                                           \
    return *mesh_;                                                                                 \
  }                                                                                                \
  template <index_t dimension>                                                                     \
  void Class<dimension>::set_mesh(std::unique_ptr<Mesh<dimension>> mesh) {                         \
    mesh_ = std::move(mesh);                                                                       \
  }

VELTA_MESHED_COMPONENT(Corner, PointSet, corner_type)
VELTA_MESHED_COMPONENT(Line, EdgedCurve, line_type)
VELTA_MESHED_COMPONENT(Surface, TriangulatedSurface, surface_type)
VELTA_MESHED_COMPONENT(Block, TetrahedralSolid, block_type)
#undef VELTA_MESHED_COMPONENT

template <index_t dimension>
ModelBoundary<dimension>::ModelBoundary(const uuid& id) : ModelComponent(id) {}
// Model boundaries carry no mesh, only the identity and name from ModelComponent; for this reason
// ModelData::clone skips mesh copying for them.
template <index_t dimension>
const ComponentType& ModelBoundary<dimension>::component_type() const {
  return model_boundary_type();
}

// Blocks exist only in three dimensions, so Block is instantiated for 3 alone.
template class Corner<2>;
template class Corner<3>;
template class Line<2>;
template class Line<3>;
template class Surface<2>;
template class Surface<3>;
template class Block<3>;
template class ModelBoundary<2>;
template class ModelBoundary<3>;

} // namespace velta
