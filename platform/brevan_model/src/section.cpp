/*
 * Gives read access to a two-dimensional model laid out like BRep but without blocks. An Impl
 * holds stores of corners, lines, surfaces and model boundaries, and a topology records BOUNDARY,
 * INTERNAL and ITEM relations and unique-vertex links. Each query either reads a store or maps
 * topology uppers or lowers into a range over a store. Model boundaries here collect lines rather
 * than surfaces.
 */
#include <velta/model/section.h>

#include "section_impl.h"

namespace velta {
namespace {
using Relation = internal::ModelTopology::Relation;
} // namespace

// Each Section owns its Impl through impl_; after a move the source's impl_ is null, so only
// assignment or destruction may follow.
Section::Section() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, because std::unique_ptr needs the full type to destroy
// it.
Section::~Section() = default;
Section::Section(Section&&) noexcept = default;
Section& Section::operator=(Section&&) noexcept = default;

// The default Impl created for copy is replaced by one built from what impl_->clone() returns.
Section Section::clone() const {
  Section copy;
  copy.impl_ = std::make_unique<Impl>(impl_->clone());
  return copy;
}

const uuid& Section::id() const { return impl_->id; }
// Returns a view of the stored name, or an empty optional when no name was set.
std::optional<std::string_view> Section::name() const {
  if (!impl_->name) return std::nullopt;
  return std::string_view(*impl_->name);
}

index_t Section::nb_corners() const { return impl_->corners.size(); }
index_t Section::nb_lines() const { return impl_->lines.size(); }
index_t Section::nb_surfaces() const { return impl_->surfaces.size(); }
index_t Section::nb_model_boundaries() const { return impl_->model_boundaries.size(); }

// Each check searches only the store of its own kind; component_type answers for any id the
// topology knows.
bool Section::has_corner(const uuid& id) const { return impl_->corners.find(id) != nullptr; }
bool Section::has_line(const uuid& id) const { return impl_->lines.find(id) != nullptr; }
bool Section::has_surface(const uuid& id) const { return impl_->surfaces.find(id) != nullptr; }
bool Section::has_model_boundary(const uuid& id) const {
  return impl_->model_boundaries.find(id) != nullptr;
}
std::optional<ComponentType> Section::component_type(const uuid& id) const {
  return impl_->topology.type(id);
}

// All lookups share Impl::get, which is handed the caller name and a kind label.
const Corner2D& Section::corner(const uuid& id) const {
  return Impl::get(impl_->corners, id, "Section::corner", "corner");
}
const Line2D& Section::line(const uuid& id) const {
  return Impl::get(impl_->lines, id, "Section::line", "line");
}
const Surface2D& Section::surface(const uuid& id) const {
  return Impl::get(impl_->surfaces, id, "Section::surface", "surface");
}
const ModelBoundary2D& Section::model_boundary(const uuid& id) const {
  return Impl::get(impl_->model_boundaries, id, "Section::model_boundary", "model boundary");
}

ComponentRange<Corner2D> Section::corners() const { return impl_->corners.range(); }
ComponentRange<Line2D> Section::lines() const { return impl_->lines.range(); }
ComponentRange<Surface2D> Section::surfaces() const { return impl_->surfaces.range(); }
ComponentRange<ModelBoundary2D> Section::model_boundaries() const {
  return impl_->model_boundaries.range();
}

// Boundaries and internals are the lowers of their relation, while incidences and embeddings are
// the uppers.
index_t Section::nb_boundaries(const uuid& id) const {
  return impl_->nb_related(id, Relation::BOUNDARY, false);
}
index_t Section::nb_incidences(const uuid& id) const {
  return impl_->nb_related(id, Relation::BOUNDARY, true);
}
index_t Section::nb_internals(const uuid& id) const {
  return impl_->nb_related(id, Relation::INTERNAL, false);
}
index_t Section::nb_embeddings(const uuid& id) const {
  return impl_->nb_related(id, Relation::INTERNAL, true);
}

// Takes the topology's uppers (up true) or lowers (up false) of the argument and builds a range
// over the named store; for example, incidences(Corner2D) reads BOUNDARY uppers from the lines
// store.
#define VELTA_RELATED(Result, function, Argument, store, relation, up)                             \
  ComponentRange<Result> Section::function(const Argument& component) const {                      \
    return impl_->store.range(up ? impl_->topology.uppers(relation, component.id())                \
                                 : impl_->topology.lowers(relation, component.id()));              \
  }

// Surfaces are the top dimension here, so they get no incidence or embedding queries, and internal
// queries exist only for the corners and lines of a surface.
VELTA_RELATED(Corner2D, boundaries, Line2D, corners, Relation::BOUNDARY, false)
VELTA_RELATED(Line2D, boundaries, Surface2D, lines, Relation::BOUNDARY, false)
VELTA_RELATED(Line2D, incidences, Corner2D, lines, Relation::BOUNDARY, true)
VELTA_RELATED(Surface2D, incidences, Line2D, surfaces, Relation::BOUNDARY, true)
VELTA_RELATED(Corner2D, internal_corners, Surface2D, corners, Relation::INTERNAL, false)
VELTA_RELATED(Line2D, internal_lines, Surface2D, lines, Relation::INTERNAL, false)
VELTA_RELATED(Surface2D, embedding_surfaces, Corner2D, surfaces, Relation::INTERNAL, true)
VELTA_RELATED(Surface2D, embedding_surfaces, Line2D, surfaces, Relation::INTERNAL, true)
VELTA_RELATED(Line2D, model_boundary_items, ModelBoundary2D, lines, Relation::ITEM, false)
#undef VELTA_RELATED

bool Section::is_boundary(const uuid& boundary, const uuid& incidence) const {
  return impl_->topology.related(Relation::BOUNDARY, boundary, incidence);
}
bool Section::is_internal(const uuid& internal, const uuid& embedding) const {
  return impl_->topology.related(Relation::INTERNAL, internal, embedding);
}
// The argument order is lower first: the line id, then the model boundary id.
bool Section::is_model_boundary_item(const uuid& line, const uuid& boundary) const {
  return impl_->topology.related(Relation::ITEM, line, boundary);
}
// Returns true at the first ITEM upper of the line that is found in the model-boundary store;
// other uppers are skipped.
bool Section::is_in_model_boundary(const uuid& line) const {
  for (const auto& collection : impl_->topology.uppers(Relation::ITEM, line)) {
    if (impl_->model_boundaries.find(collection) != nullptr) return true;
  }
  return false;
}

index_t Section::nb_unique_vertices() const { return impl_->topology.nb_unique_vertices(); }
index_t Section::unique_vertex(const ComponentMeshVertex& vertex) const {
  return impl_->topology.unique_vertex(vertex);
}
// The index passes check_unique_vertex before the topology is read, and the topology's own list is
// returned by reference.
const std::vector<ComponentMeshVertex>&
Section::component_mesh_vertices(index_t unique_vertex) const {
  impl_->check_unique_vertex(unique_vertex, "Section::component_mesh_vertices");
  return impl_->topology.component_mesh_vertices(unique_vertex);
}
// Filtering by component or by type is done in Impl, which is given the caller name.
std::vector<index_t> Section::component_mesh_vertices(index_t unique_vertex,
                                                      const ComponentID& component) const {
  return impl_->component_mesh_vertices(unique_vertex, component,
                                        "Section::component_mesh_vertices");
}
std::vector<ComponentMeshVertex> Section::component_mesh_vertices(index_t unique_vertex,
                                                                  const ComponentType& type) const {
  return impl_->component_mesh_vertices(unique_vertex, type, "Section::component_mesh_vertices");
}
Point<2> Section::unique_vertex_point(index_t unique_vertex) const {
  return impl_->unique_vertex_point(unique_vertex, "Section::unique_vertex_point");
}

BoundingBox<2> Section::bounding_box() const { return impl_->bounding_box(); }

// Replaces any listener set earlier.
void Section::set_component_removal_listener(std::function<void(const uuid&)> listener) {
  impl_->removal_listener = std::move(listener);
}

} // namespace velta
