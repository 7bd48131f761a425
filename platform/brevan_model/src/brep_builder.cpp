/*
 * Turns BRepBuilder calls into changes of a BRep's Impl: components are added, named, meshed and
 * removed through the Impl's store helpers, and relations and unique-vertex links are written into
 * its topology. The builder holds only a reference to that Impl, so every builder on a model edits
 * the same data and none may outlive the model. Mesh getters hand out the stored mesh for editing
 * in place. The update_*_mesh calls first look the component up, refuse a null mesh with a
 * BrevanDataException, and drop the component's topology entries before installing the new mesh,
 * because unique-vertex links name vertex indices of the old mesh. Each relation call passes both
 * ids to Impl::relate together with the component types expected at its lower and upper end.
 */
#include <velta/model/brep_builder.h>

#include "brep_impl.h"

namespace velta {
namespace {
using Relation = internal::ModelTopology::Relation;
using internal::ComponentAccess;
} // namespace

// Holds the model's Impl by reference and has no state of its own.
struct BRepBuilder::Impl {
  BRep::Impl& model;
};

// Binds to the Impl the model owns at construction; if the model's Impl is replaced later, as by
// move assignment, this reference is left behind.
BRepBuilder::BRepBuilder(BRep& model) : impl_(std::make_unique<Impl>(Impl{*model.impl_})) {}
BRepBuilder::~BRepBuilder() = default;

void BRepBuilder::set_name(std::string_view name) { impl_->model.name = std::string(name); }

// The id-less overloads pass a default-constructed uuid to the id-taking overload and return it;
// if that add throws, no id is returned.
uuid BRepBuilder::add_corner() {
  uuid id;
  add_corner(id);
  return id;
}
uuid BRepBuilder::add_line() {
  uuid id;
  add_line(id);
  return id;
}
uuid BRepBuilder::add_surface() {
  uuid id;
  add_surface(id);
  return id;
}
uuid BRepBuilder::add_block() {
  uuid id;
  add_block(id);
  return id;
}
uuid BRepBuilder::add_model_boundary() {
  uuid id;
  add_model_boundary(id);
  return id;
}
// Adding goes through Impl::add with the target store, so the store passed here fixes the
// component's kind.
void BRepBuilder::add_corner(const uuid& id) {
  impl_->model.add(impl_->model.corners, id, "BRepBuilder::add_corner");
}
void BRepBuilder::add_line(const uuid& id) {
  impl_->model.add(impl_->model.lines, id, "BRepBuilder::add_line");
}
void BRepBuilder::add_surface(const uuid& id) {
  impl_->model.add(impl_->model.surfaces, id, "BRepBuilder::add_surface");
}
void BRepBuilder::add_block(const uuid& id) {
  impl_->model.add(impl_->model.blocks, id, "BRepBuilder::add_block");
}
void BRepBuilder::add_model_boundary(const uuid& id) {
  impl_->model.add(impl_->model.model_boundaries, id, "BRepBuilder::add_model_boundary");
}

// Each generated setter looks the component up through Impl::get, labelled with the stringized
// function name such as "BRepBuilder::set_line_name", and then applies the name through
// ComponentAccess.
#define VELTA_NAME_SETTER(function, store, kind)                                                   \
  void BRepBuilder::function(const uuid& id, std::string_view name) {                              \
    ComponentAccess::set_name(                                                                     \
        BRep::Impl::get(impl_->model.store, id, "BRepBuilder::" #function, kind), name);           \
  }
VELTA_NAME_SETTER(set_corner_name, corners, "corner")
VELTA_NAME_SETTER(set_line_name, lines, "line")
VELTA_NAME_SETTER(set_surface_name, surfaces, "surface")
VELTA_NAME_SETTER(set_block_name, blocks, "block")
VELTA_NAME_SETTER(set_model_boundary_name, model_boundaries, "model boundary")
#undef VELTA_NAME_SETTER

#define VELTA_MESH_ACCESS(Mesh, function, update, store, kind)                                     \
  Mesh& BRepBuilder::function(const uuid& id) {                                                    \
    return ComponentAccess::modifiable_mesh(                                                       \
        BRep::Impl::get(impl_->model.store, id, "BRepBuilder::" #function, kind));                 \
  }                                                                                                \
  void BRepBuilder::update(const uuid& id, std::unique_ptr<Mesh> mesh) {                           \
    auto& component = BRep::Impl::get(impl_->model.store, id, "BRepBuilder::" #update, kind);      \
    if (!mesh) {                                                                                   \
      throw BrevanDataException("[BRepBuilder::" #update "] The new mesh is null.");               \
    }                                                                                              \
    impl_->model.topology.drop_component_vertices(id);                                             \
    ComponentAccess::set_mesh(component, std::move(mesh));                                         \
  }
VELTA_MESH_ACCESS(PointSet<3>, corner_mesh, update_corner_mesh, corners, "corner")
VELTA_MESH_ACCESS(EdgedCurve<3>, line_mesh, update_line_mesh, lines, "line")
VELTA_MESH_ACCESS(TriangulatedSurface<3>, surface_mesh, update_surface_mesh, surfaces, "surface")
VELTA_MESH_ACCESS(TetrahedralSolid<3>, block_mesh, update_block_mesh, blocks, "block")
#undef VELTA_MESH_ACCESS

#define VELTA_RELATION(function, relation, lower_type, upper_type)                                 \
  void BRepBuilder::function(const uuid& lower, const uuid& upper) {                               \
    impl_->model.relate(relation, lower, lower_type(), upper, upper_type(),                        \
                        "BRepBuilder::" #function);                                                \
  }
VELTA_RELATION(add_corner_line_boundary_relationship, Relation::BOUNDARY, corner_type, line_type)
VELTA_RELATION(add_line_surface_boundary_relationship, Relation::BOUNDARY, line_type, surface_type)
VELTA_RELATION(add_surface_block_boundary_relationship, Relation::BOUNDARY, surface_type,
               block_type)
VELTA_RELATION(add_corner_surface_internal_relationship, Relation::INTERNAL, corner_type,
               surface_type)
VELTA_RELATION(add_line_surface_internal_relationship, Relation::INTERNAL, line_type, surface_type)
VELTA_RELATION(add_corner_block_internal_relationship, Relation::INTERNAL, corner_type, block_type)
VELTA_RELATION(add_line_block_internal_relationship, Relation::INTERNAL, line_type, block_type)
VELTA_RELATION(add_surface_block_internal_relationship, Relation::INTERNAL, surface_type,
               block_type)
VELTA_RELATION(add_surface_in_model_boundary, Relation::ITEM, surface_type, model_boundary_type)
#undef VELTA_RELATION

void BRepBuilder::remove_relationship(const uuid& first, const uuid& second) {
  // This call goes straight to the topology, with no caller label and no type check, unlike the
  // add_*_relationship calls.
  impl_->model.topology.remove_relations_between(first, second);
}

// A single vertex is a batch of one, so this returns whatever create_unique_vertices returns for
// nb = 1.
index_t BRepBuilder::create_unique_vertex() { return create_unique_vertices(1); }
index_t BRepBuilder::create_unique_vertices(index_t nb) {
  return impl_->model.topology.create_unique_vertices(nb);
}
// Setting a link goes through Impl with a caller label, while unsetting goes to the topology
// directly.
void BRepBuilder::set_unique_vertex(const ComponentMeshVertex& vertex, index_t unique_vertex) {
  impl_->model.set_unique_vertex(vertex, unique_vertex, "BRepBuilder::set_unique_vertex");
}
void BRepBuilder::unset_unique_vertex(const ComponentMeshVertex& vertex) {
  impl_->model.topology.unset_unique_vertex(vertex);
}

// Each remove names the store of its kind together with the caller and kind labels and leaves the
// work to Impl::remove.
void BRepBuilder::remove_corner(const uuid& id) {
  impl_->model.remove(impl_->model.corners, id, "BRepBuilder::remove_corner", "corner");
}
void BRepBuilder::remove_line(const uuid& id) {
  impl_->model.remove(impl_->model.lines, id, "BRepBuilder::remove_line", "line");
}
void BRepBuilder::remove_surface(const uuid& id) {
  impl_->model.remove(impl_->model.surfaces, id, "BRepBuilder::remove_surface", "surface");
}
void BRepBuilder::remove_block(const uuid& id) {
  impl_->model.remove(impl_->model.blocks, id, "BRepBuilder::remove_block", "block");
}
void BRepBuilder::remove_model_boundary(const uuid& id) {
  impl_->model.remove(impl_->model.model_boundaries, id, "BRepBuilder::remove_model_boundary",
                      "model boundary");
}

// Delegates to Impl, which decides which vertices count as isolated.
void BRepBuilder::delete_isolated_vertices() { impl_->model.delete_isolated_vertices(); }

} // namespace velta
