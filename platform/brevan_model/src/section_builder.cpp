/*
 * Applies edits to a two-dimensional section model through a reference to its implementation. The
 * edits cover adding, naming and removing corners, lines, surfaces and model boundaries, replacing
 * component meshes, recording boundary, internal and item relations, and managing unique vertices.
 * Every call passes its own qualified name to the model so that failures can name the caller. Mesh
 * replacement looks up the component first, so an unknown id is reported before a null mesh. It
 * then drops the component's vertex links from the topology before the new mesh is set, since
 * those links refer to vertices of the old mesh.
 */
#include <velta/model/section_builder.h>

#include "section_impl.h"

namespace velta {
namespace {
using Relation = internal::ModelTopology::Relation;
using internal::ComponentAccess;
} // namespace

// Holds only a reference into the section, so a builder must not outlive the Section it was built
// from.
struct SectionBuilder::Impl {
  Section::Impl& model;
};

// Binds to the section's own implementation object, so every later edit changes that Section
// directly rather than a copy.
SectionBuilder::SectionBuilder(Section& model)
    : impl_(std::make_unique<Impl>(Impl{*model.impl_})) {}
SectionBuilder::~SectionBuilder() = default;

void SectionBuilder::set_name(std::string_view name) { impl_->model.name = std::string(name); }

// Passes a default-constructed uuid to the overload taking an id and returns that same value,
// which is the identifier under which the corner was stored.
uuid SectionBuilder::add_corner() {
  uuid id;
  add_corner(id);
  return id;
}
uuid SectionBuilder::add_line() {
  uuid id;
  add_line(id);
  return id;
}
uuid SectionBuilder::add_surface() {
  uuid id;
  add_surface(id);
  return id;
}
uuid SectionBuilder::add_model_boundary() {
  uuid id;
  add_model_boundary(id);
  return id;
}
// The qualified function name travels with the call so that any failure raised inside the model's
// add names this builder method.
void SectionBuilder::add_corner(const uuid& id) {
  impl_->model.add(impl_->model.corners, id, "SectionBuilder::add_corner");
}
void SectionBuilder::add_line(const uuid& id) {
  impl_->model.add(impl_->model.lines, id, "SectionBuilder::add_line");
}
void SectionBuilder::add_surface(const uuid& id) {
  impl_->model.add(impl_->model.surfaces, id, "SectionBuilder::add_surface");
}
void SectionBuilder::add_model_boundary(const uuid& id) {
  impl_->model.add(impl_->model.model_boundaries, id, "SectionBuilder::add_model_boundary");
}

// Each generated setter looks the component up by id in the given store and renames it through
// ComponentAccess. The kind string and the setter's name are handed to the lookup for its
// messages.
#define VELTA_NAME_SETTER(function, store, kind)                                                   \
  void SectionBuilder::function(const uuid& id, std::string_view name) {                           \
    ComponentAccess::set_name(                                                                     \
        Section::Impl::get(impl_->model.store, id, "SectionBuilder::" #function, kind), name);     \
  }
VELTA_NAME_SETTER(set_corner_name, corners, "corner")
VELTA_NAME_SETTER(set_line_name, lines, "line")
VELTA_NAME_SETTER(set_surface_name, surfaces, "surface")
VELTA_NAME_SETTER(set_model_boundary_name, model_boundaries, "model boundary")
#undef VELTA_NAME_SETTER

#define VELTA_MESH_ACCESS(Mesh, function, update, store, kind)                                     \
  Mesh& SectionBuilder::function(const uuid& id) {                                                 \
    return ComponentAccess::modifiable_mesh(                                                       \
        Section::Impl::get(impl_->model.store, id, "SectionBuilder::" #function, kind));           \
  }                                                                                                \
  void SectionBuilder::update(const uuid& id, std::unique_ptr<Mesh> mesh) {                        \
    auto& component =                                                                              \
        Section::Impl::get(impl_->model.store, id, "SectionBuilder::" #update, kind);              \
    if (!mesh) {                                                                                   \
      throw BrevanDataException("[SectionBuilder::" #update "] The new mesh is null.");            \
    }                                                                                              \
    impl_->model.topology.drop_component_vertices(id);                                             \
    ComponentAccess::set_mesh(component, std::move(mesh));                                         \
  }
VELTA_MESH_ACCESS(PointSet<2>, corner_mesh, update_corner_mesh, corners, "corner")
VELTA_MESH_ACCESS(EdgedCurve<2>, line_mesh, update_line_mesh, lines, "line")
VELTA_MESH_ACCESS(TriangulatedSurface<2>, surface_mesh, update_surface_mesh, surfaces, "surface")
#undef VELTA_MESH_ACCESS

#define VELTA_RELATION(function, relation, lower_type, upper_type)                                 \
  void SectionBuilder::function(const uuid& lower, const uuid& upper) {                            \
    impl_->model.relate(relation, lower, lower_type(), upper, upper_type(),                        \
                        "SectionBuilder::" #function);                                             \
  }
VELTA_RELATION(add_corner_line_boundary_relationship, Relation::BOUNDARY, corner_type, line_type)
VELTA_RELATION(add_line_surface_boundary_relationship, Relation::BOUNDARY, line_type, surface_type)
VELTA_RELATION(add_corner_surface_internal_relationship, Relation::INTERNAL, corner_type,
               surface_type)
VELTA_RELATION(add_line_surface_internal_relationship, Relation::INTERNAL, line_type, surface_type)
VELTA_RELATION(add_line_in_model_boundary, Relation::ITEM, line_type, model_boundary_type)
#undef VELTA_RELATION

void SectionBuilder::remove_relationship(const uuid& first, const uuid& second) {
  // Delegates to the topology. Unlike the add_*_relationship calls, no component type is passed or
  // checked here.
  impl_->model.topology.remove_relations_between(first, second);
}

// The single-vertex case of create_unique_vertices; it returns whatever index the topology reports
// for a request of one.
index_t SectionBuilder::create_unique_vertex() { return create_unique_vertices(1); }
index_t SectionBuilder::create_unique_vertices(index_t nb) {
  return impl_->model.topology.create_unique_vertices(nb);
}
void SectionBuilder::set_unique_vertex(const ComponentMeshVertex& vertex, index_t unique_vertex) {
  impl_->model.set_unique_vertex(vertex, unique_vertex, "SectionBuilder::set_unique_vertex");
}
// Goes straight to the topology, without the model-level call and caller name that
// set_unique_vertex uses.
void SectionBuilder::unset_unique_vertex(const ComponentMeshVertex& vertex) {
  impl_->model.topology.unset_unique_vertex(vertex);
}

// Removal passes both the caller name and the component kind, as the name setters do, so the
// model's messages can name both.
void SectionBuilder::remove_corner(const uuid& id) {
  impl_->model.remove(impl_->model.corners, id, "SectionBuilder::remove_corner", "corner");
}
void SectionBuilder::remove_line(const uuid& id) {
  impl_->model.remove(impl_->model.lines, id, "SectionBuilder::remove_line", "line");
}
void SectionBuilder::remove_surface(const uuid& id) {
  impl_->model.remove(impl_->model.surfaces, id, "SectionBuilder::remove_surface", "surface");
}
void SectionBuilder::remove_model_boundary(const uuid& id) {
  impl_->model.remove(impl_->model.model_boundaries, id, "SectionBuilder::remove_model_boundary",
                      "model boundary");
}

// Delegates entirely to the model, which decides which unique vertices count as isolated.
void SectionBuilder::delete_isolated_vertices() { impl_->model.delete_isolated_vertices(); }

} // namespace velta
