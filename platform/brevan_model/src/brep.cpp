/*
 * Gives read access to a three-dimensional boundary representation whose data lives in an Impl
 * reached through impl_. Components sit in separate stores for corners, lines, surfaces, blocks
 * and model boundaries. One topology object records BOUNDARY, INTERNAL and ITEM relations between
 * ids, and the links between component mesh vertices and unique vertices. Each query either reads
 * a store directly or asks the topology for related ids and turns them into a range over the
 * matching store. BRepBuilder binds to the same Impl to change it.
 */
#include <velta/model/brep.h>

#include "brep_impl.h"

namespace velta {
namespace {
using Relation = internal::ModelTopology::Relation;
} // namespace

// A BRep is created with a default-constructed Impl, so impl_ is non-null except in a moved-from
// object.
BRep::BRep() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is a complete type, because std::unique_ptr needs the full type to
// destroy it.
BRep::~BRep() = default;
// A move transfers impl_ and leaves the source holding null, so a moved-from BRep may only be
// assigned to or destroyed.
BRep::BRep(BRep&&) noexcept = default;
// Move assignment destroys the target's old Impl, so a BRepBuilder made on the target earlier is
// left bound to freed data.
BRep& BRep::operator=(BRep&&) noexcept = default;

// The default Impl made for copy is replaced by a new Impl built from what impl_->clone() returns;
// a builder bound to this model does not reach the copy.
BRep BRep::clone() const {
  BRep copy;
  copy.impl_ = std::make_unique<Impl>(impl_->clone());
  return copy;
}

const uuid& BRep::id() const { return impl_->id; }
// Returns an empty optional when no name was set; otherwise returns a view of the stored string,
// which may dangle once a builder assigns a new name.
std::optional<std::string_view> BRep::name() const {
  if (!impl_->name) return std::nullopt;
  return std::string_view(*impl_->name);
}

index_t BRep::nb_corners() const { return impl_->corners.size(); }
index_t BRep::nb_lines() const { return impl_->lines.size(); }
index_t BRep::nb_surfaces() const { return impl_->surfaces.size(); }
index_t BRep::nb_blocks() const { return impl_->blocks.size(); }
index_t BRep::nb_model_boundaries() const { return impl_->model_boundaries.size(); }

// Each check looks only in the store of its own kind, so an id of another kind gives false;
// component_type asks the topology instead and answers for any id it knows.
bool BRep::has_corner(const uuid& id) const { return impl_->corners.find(id) != nullptr; }
bool BRep::has_line(const uuid& id) const { return impl_->lines.find(id) != nullptr; }
bool BRep::has_surface(const uuid& id) const { return impl_->surfaces.find(id) != nullptr; }
bool BRep::has_block(const uuid& id) const { return impl_->blocks.find(id) != nullptr; }
bool BRep::has_model_boundary(const uuid& id) const {
  return impl_->model_boundaries.find(id) != nullptr;
}
std::optional<ComponentType> BRep::component_type(const uuid& id) const {
  return impl_->topology.type(id);
}

// Each accessor hands its store, the id, its own caller name and a kind label to Impl::get, which
// does the lookup for every kind.
const Corner3D& BRep::corner(const uuid& id) const {
  return Impl::get(impl_->corners, id, "BRep::corner", "corner");
}
const Line3D& BRep::line(const uuid& id) const {
  return Impl::get(impl_->lines, id, "BRep::line", "line");
}
const Surface3D& BRep::surface(const uuid& id) const {
  return Impl::get(impl_->surfaces, id, "BRep::surface", "surface");
}
const Block3D& BRep::block(const uuid& id) const {
  return Impl::get(impl_->blocks, id, "BRep::block", "block");
}
const ModelBoundary3D& BRep::model_boundary(const uuid& id) const {
  return Impl::get(impl_->model_boundaries, id, "BRep::model_boundary", "model boundary");
}

ComponentRange<Corner3D> BRep::corners() const { return impl_->corners.range(); }
ComponentRange<Line3D> BRep::lines() const { return impl_->lines.range(); }
ComponentRange<Surface3D> BRep::surfaces() const { return impl_->surfaces.range(); }
ComponentRange<Block3D> BRep::blocks() const { return impl_->blocks.range(); }
ComponentRange<ModelBoundary3D> BRep::model_boundaries() const {
  return impl_->model_boundaries.range();
}

// Boundaries and internals are the lowers of their relation, while incidences and embeddings are
// the uppers, matching the up flag of the range queries below.
index_t BRep::nb_boundaries(const uuid& id) const {
  return impl_->nb_related(id, Relation::BOUNDARY, false);
}
index_t BRep::nb_incidences(const uuid& id) const {
  return impl_->nb_related(id, Relation::BOUNDARY, true);
}
index_t BRep::nb_internals(const uuid& id) const {
  return impl_->nb_related(id, Relation::INTERNAL, false);
}
index_t BRep::nb_embeddings(const uuid& id) const {
  return impl_->nb_related(id, Relation::INTERNAL, true);
}

// Generates one typed query: it takes the topology's uppers (up true) or lowers (up false) of the
// argument in the given relation and lets the store build a range over those ids. For example,
// boundaries(Block3D) reads BOUNDARY lowers and ranges over the surfaces store.
#define VELTA_RELATED(Result, function, Argument, store, relation, up)                             \
  ComponentRange<Result> BRep::function(const Argument& component) const {                         \
    return impl_->store.range(up ? impl_->topology.uppers(relation, component.id())                \
                                 : impl_->topology.lowers(relation, component.id()));              \
  }

// Boundaries go one dimension down and incidences one dimension up; internals and embeddings may
// skip a dimension, as with a corner inside a block.
VELTA_RELATED(Corner3D, boundaries, Line3D, corners, Relation::BOUNDARY, false)
VELTA_RELATED(Line3D, boundaries, Surface3D, lines, Relation::BOUNDARY, false)
VELTA_RELATED(Surface3D, boundaries, Block3D, surfaces, Relation::BOUNDARY, false)
VELTA_RELATED(Line3D, incidences, Corner3D, lines, Relation::BOUNDARY, true)
VELTA_RELATED(Surface3D, incidences, Line3D, surfaces, Relation::BOUNDARY, true)
VELTA_RELATED(Block3D, incidences, Surface3D, blocks, Relation::BOUNDARY, true)
VELTA_RELATED(Corner3D, internal_corners, Surface3D, corners, Relation::INTERNAL, false)
VELTA_RELATED(Line3D, internal_lines, Surface3D, lines, Relation::INTERNAL, false)
VELTA_RELATED(Corner3D, internal_corners, Block3D, corners, Relation::INTERNAL, false)
VELTA_RELATED(Line3D, internal_lines, Block3D, lines, Relation::INTERNAL, false)
VELTA_RELATED(Surface3D, internal_surfaces, Block3D, surfaces, Relation::INTERNAL, false)
VELTA_RELATED(Surface3D, embedding_surfaces, Corner3D, surfaces, Relation::INTERNAL, true)
VELTA_RELATED(Surface3D, embedding_surfaces, Line3D, surfaces, Relation::INTERNAL, true)
VELTA_RELATED(Block3D, embedding_blocks, Corner3D, blocks, Relation::INTERNAL, true)
VELTA_RELATED(Block3D, embedding_blocks, Line3D, blocks, Relation::INTERNAL, true)
VELTA_RELATED(Block3D, embedding_blocks, Surface3D, blocks, Relation::INTERNAL, true)
VELTA_RELATED(Surface3D, model_boundary_items, ModelBoundary3D, surfaces, Relation::ITEM, false)
#undef VELTA_RELATED

bool BRep::is_boundary(const uuid& boundary, const uuid& incidence) const {
  // The argument order is lower then upper: the boundary id comes first and the incident component
  // second.
  return impl_->topology.related(Relation::BOUNDARY, boundary, incidence);
}
bool BRep::is_internal(const uuid& internal, const uuid& embedding) const {
  return impl_->topology.related(Relation::INTERNAL, internal, embedding);
}
bool BRep::is_model_boundary_item(const uuid& surface, const uuid& boundary) const {
  return impl_->topology.related(Relation::ITEM, surface, boundary);
}
// Returns true at the first ITEM upper of the surface that is found in the model-boundary store;
// ITEM uppers not stored as model boundaries are skipped.
bool BRep::is_in_model_boundary(const uuid& surface) const {
  for (const auto& collection : impl_->topology.uppers(Relation::ITEM, surface)) {
    if (impl_->model_boundaries.find(collection) != nullptr) return true;
  }
  return false;
}

index_t BRep::nb_unique_vertices() const { return impl_->topology.nb_unique_vertices(); }
index_t BRep::unique_vertex(const ComponentMeshVertex& vertex) const {
  return impl_->topology.unique_vertex(vertex);
}
// The index passes check_unique_vertex before the topology is read, and the result is a reference
// to the topology's own list, not a copy.
const std::vector<ComponentMeshVertex>& BRep::component_mesh_vertices(index_t unique_vertex) const {
  impl_->check_unique_vertex(unique_vertex, "BRep::component_mesh_vertices");
  return impl_->topology.component_mesh_vertices(unique_vertex);
}
// The per-component and per-type variants leave filtering and checking to Impl and give it the
// caller name.
std::vector<index_t> BRep::component_mesh_vertices(index_t unique_vertex,
                                                   const ComponentID& component) const {
  return impl_->component_mesh_vertices(unique_vertex, component, "BRep::component_mesh_vertices");
}
std::vector<ComponentMeshVertex> BRep::component_mesh_vertices(index_t unique_vertex,
                                                               const ComponentType& type) const {
  return impl_->component_mesh_vertices(unique_vertex, type, "BRep::component_mesh_vertices");
}
Point<3> BRep::unique_vertex_point(index_t unique_vertex) const {
  return impl_->unique_vertex_point(unique_vertex, "BRep::unique_vertex_point");
}

BoundingBox<3> BRep::bounding_box() const { return impl_->bounding_box(); }

// Replaces any listener set earlier; the function is kept in Impl.
void BRep::set_component_removal_listener(std::function<void(const uuid&)> listener) {
  impl_->removal_listener = std::move(listener);
}

} // namespace velta
