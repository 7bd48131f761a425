/*
 * Implements the read-only side of a model for dimension 3 (BRep) and dimension 2 (Section):
 * counts, lookups, ranges, relation queries, and the unique-vertex map that links mesh vertices of
 * different components. All state lives in one ModelData owned through data_. Builders mutate that
 * same object, and every query here reads it. The has_* checks and component_type report absence
 * without throwing, while the getters by uuid throw with an Operation naming the model class and
 * function. Relation queries read the topology in two directions: lowers for boundaries, internals
 * and boundary items, and uppers for incidences and embeddings.
 */
#include <velta/model/model_base.h>

#include "model_data.h"

namespace velta {
namespace {
using Relation = internal::ModelRelations::Relation;

// Labels errors with the model class of this dimension, BRep for 3 and Section for 2, together
// with the function name.
template <index_t dimension>
internal::Operation in(std::string_view function) {
  return {internal::model_names<dimension>.model, function};
}
} // namespace

template <index_t dimension>
ModelBase<dimension>::ModelBase() : data_(std::make_unique<internal::ModelData<dimension>>()) {}
template <index_t dimension>
ModelBase<dimension>::~ModelBase() = default;
template <index_t dimension>
ModelBase<dimension>::ModelBase(ModelBase&&) noexcept = default;
template <index_t dimension>
ModelBase<dimension>& ModelBase<dimension>::operator=(ModelBase&&) noexcept = default;

template <index_t dimension>
void ModelBase<dimension>::copy_from(const ModelBase& other) {
  // Replaces the whole data with a deep clone. clone leaves the removal listener empty, so any
  // listener set on this model beforehand is gone afterwards.
  data_ = std::make_unique<internal::ModelData<dimension>>(other.data_->clone());
}

template <index_t dimension>
const internal::ModelData<dimension>& ModelBase<dimension>::stored() const {
  return *data_;
}

template <index_t dimension>
const uuid& ModelBase<dimension>::id() const {
  return data_->id;
}
template <index_t dimension>
std::optional<std::string_view> ModelBase<dimension>::name() const {
  if (!data_->name) return std::nullopt;
  return std::string_view(*data_->name);
}

template <index_t dimension>
index_t ModelBase<dimension>::nb_corners() const {
  return data_->corners.size();
}
template <index_t dimension>
index_t ModelBase<dimension>::nb_lines() const {
  return data_->lines.size();
}
template <index_t dimension>
index_t ModelBase<dimension>::nb_surfaces() const {
  return data_->surfaces.size();
}
template <index_t dimension>
index_t ModelBase<dimension>::nb_model_boundaries() const {
  return data_->model_boundaries.size();
}

template <index_t dimension>
bool ModelBase<dimension>::has_corner(const uuid& id) const {
  // find yields null for an unknown uuid, so these checks never throw, unlike corner() and its
  // siblings.
  return data_->corners.find(id) != nullptr;
}
template <index_t dimension>
bool ModelBase<dimension>::has_line(const uuid& id) const {
  return data_->lines.find(id) != nullptr;
}
template <index_t dimension>
bool ModelBase<dimension>::has_surface(const uuid& id) const {
  return data_->surfaces.find(id) != nullptr;
}
template <index_t dimension>
bool ModelBase<dimension>::has_model_boundary(const uuid& id) const {
  return data_->model_boundaries.find(id) != nullptr;
}
template <index_t dimension>
std::optional<ComponentType> ModelBase<dimension>::component_type(const uuid& id) const {
  // Reads the type from the topology registry, where add records every component kind, blocks and
  // model boundaries included. The result is empty for an unknown uuid.
  return data_->topology.type(id);
}

template <index_t dimension>
const Corner<dimension>& ModelBase<dimension>::corner(const uuid& id) const {
  // Throws through get when no corner has this uuid; the kind string names the missing component
  // in the message.
  return data_->corners.get(id, in<dimension>("corner"), "corner");
}
template <index_t dimension>
const Line<dimension>& ModelBase<dimension>::line(const uuid& id) const {
  return data_->lines.get(id, in<dimension>("line"), "line");
}
template <index_t dimension>
const Surface<dimension>& ModelBase<dimension>::surface(const uuid& id) const {
  return data_->surfaces.get(id, in<dimension>("surface"), "surface");
}
template <index_t dimension>
const ModelBoundary<dimension>& ModelBase<dimension>::model_boundary(const uuid& id) const {
  return data_->model_boundaries.get(id, in<dimension>("model_boundary"), "model boundary");
}

template <index_t dimension>
ComponentRange<Corner<dimension>> ModelBase<dimension>::corners() const {
  return data_->corners.range();
}
template <index_t dimension>
ComponentRange<Line<dimension>> ModelBase<dimension>::lines() const {
  return data_->lines.range();
}
template <index_t dimension>
ComponentRange<Surface<dimension>> ModelBase<dimension>::surfaces() const {
  return data_->surfaces.range();
}
template <index_t dimension>
ComponentRange<ModelBoundary<dimension>> ModelBase<dimension>::model_boundaries() const {
  return data_->model_boundaries.range();
}

template <index_t dimension>
index_t ModelBase<dimension>::nb_boundaries(const uuid& id) const {
  // Counts the lower BOUNDARY relations of the component; for example, a line bounded by two
  // corners gives 2.
  return data_->nb_related(id, Relation::BOUNDARY, false);
}
template <index_t dimension>
index_t ModelBase<dimension>::nb_incidences(const uuid& id) const {
  // Reads the same relation upward; for example, a corner that ends three lines gives 3.
  return data_->nb_related(id, Relation::BOUNDARY, true);
}
template <index_t dimension>
index_t ModelBase<dimension>::nb_internals(const uuid& id) const {
  return data_->nb_related(id, Relation::INTERNAL, false);
}
template <index_t dimension>
index_t ModelBase<dimension>::nb_embeddings(const uuid& id) const {
  return data_->nb_related(id, Relation::INTERNAL, true);
}

template <index_t dimension>
ComponentRange<Corner<dimension>>
ModelBase<dimension>::boundaries(const Line<dimension>& line) const {
  // Takes the lowers of the line under BOUNDARY and looks them up among the corners.
  return data_->related(data_->corners, Relation::BOUNDARY, line.id(), false);
}
template <index_t dimension>
ComponentRange<Line<dimension>>
ModelBase<dimension>::boundaries(const Surface<dimension>& surface) const {
  return data_->related(data_->lines, Relation::BOUNDARY, surface.id(), false);
}
template <index_t dimension>
ComponentRange<Line<dimension>>
ModelBase<dimension>::incidences(const Corner<dimension>& corner) const {
  return data_->related(data_->lines, Relation::BOUNDARY, corner.id(), true);
}
template <index_t dimension>
ComponentRange<Surface<dimension>>
ModelBase<dimension>::incidences(const Line<dimension>& line) const {
  return data_->related(data_->surfaces, Relation::BOUNDARY, line.id(), true);
}
template <index_t dimension>
ComponentRange<Corner<dimension>>
ModelBase<dimension>::internal_corners(const Surface<dimension>& surface) const {
  return data_->related(data_->corners, Relation::INTERNAL, surface.id(), false);
}
template <index_t dimension>
ComponentRange<Line<dimension>>
ModelBase<dimension>::internal_lines(const Surface<dimension>& surface) const {
  return data_->related(data_->lines, Relation::INTERNAL, surface.id(), false);
}
template <index_t dimension>
ComponentRange<Surface<dimension>>
ModelBase<dimension>::embedding_surfaces(const Corner<dimension>& corner) const {
  return data_->related(data_->surfaces, Relation::INTERNAL, corner.id(), true);
}
template <index_t dimension>
ComponentRange<Surface<dimension>>
ModelBase<dimension>::embedding_surfaces(const Line<dimension>& line) const {
  return data_->related(data_->surfaces, Relation::INTERNAL, line.id(), true);
}
template <index_t dimension>
ComponentRange<typename ModelBase<dimension>::ModelBoundaryItem>
ModelBase<dimension>::model_boundary_items(const ModelBoundary<dimension>& boundary) const {
  // Boundary items are surfaces in 3D and lines in 2D, which matches the item type that
  // add_in_model_boundary records.
  if constexpr (dimension == 3) {
    return data_->related(data_->surfaces, Relation::ITEM, boundary.id(), false);
  } else {
    return data_->related(data_->lines, Relation::ITEM, boundary.id(), false);
  }
}

template <index_t dimension>
bool ModelBase<dimension>::is_boundary(const uuid& boundary, const uuid& incidence) const {
  // The first uuid is the lower side of the relation, so is_boundary(corner, line) and
  // is_boundary(line, corner) give different answers.
  return data_->topology.related(Relation::BOUNDARY, boundary, incidence);
}
template <index_t dimension>
bool ModelBase<dimension>::is_internal(const uuid& internal, const uuid& embedding) const {
  return data_->topology.related(Relation::INTERNAL, internal, embedding);
}
template <index_t dimension>
bool ModelBase<dimension>::is_model_boundary_item(const uuid& item, const uuid& boundary) const {
  return data_->topology.related(Relation::ITEM, item, boundary);
}
template <index_t dimension>
bool ModelBase<dimension>::is_in_model_boundary(const uuid& item) const {
  // An item may sit in several ITEM collections. It counts as being in a model boundary as soon as
  // one of its uppers is stored as a model boundary.
  for (const auto& collection : data_->topology.uppers(Relation::ITEM, item)) {
    if (data_->model_boundaries.find(collection) != nullptr) return true;
  }
  return false;
}

template <index_t dimension>
index_t ModelBase<dimension>::nb_unique_vertices() const {
  return data_->topology.nb_unique_vertices();
}
template <index_t dimension>
index_t ModelBase<dimension>::unique_vertex(const ComponentMeshVertex& vertex) const {
  return data_->topology.unique_vertex(vertex);
}
template <index_t dimension>
const std::vector<ComponentMeshVertex>&
ModelBase<dimension>::component_mesh_vertices(index_t unique_vertex) const {
  // Checks the index first, so an index at or past nb_unique_vertices() throws with this
  // function's name.
  data_->check_unique_vertex(unique_vertex, in<dimension>("component_mesh_vertices"));
  return data_->topology.component_mesh_vertices(unique_vertex);
}
template <index_t dimension>
std::vector<index_t>
ModelBase<dimension>::component_mesh_vertices(index_t unique_vertex,
                                              const ComponentID& component) const {
  // Keeps only the entries of one component. Several vertices of one mesh can map to the same
  // unique vertex, which is why the result is a list.
  return data_->component_mesh_vertices(unique_vertex, component,
                                        in<dimension>("component_mesh_vertices"));
}
template <index_t dimension>
std::vector<ComponentMeshVertex>
ModelBase<dimension>::component_mesh_vertices(index_t unique_vertex,
                                              const ComponentType& type) const {
  return data_->component_mesh_vertices(unique_vertex, type,
                                        in<dimension>("component_mesh_vertices"));
}
template <index_t dimension>
Point<dimension> ModelBase<dimension>::unique_vertex_point(index_t unique_vertex) const {
  // Takes the point of the first component vertex linked to the unique vertex, and throws when
  // none is linked.
  return data_->unique_vertex_point(unique_vertex, in<dimension>("unique_vertex_point"));
}

template <index_t dimension>
BoundingBox<dimension> ModelBase<dimension>::bounding_box() const {
  // Covers the mesh vertices of every meshed component; model boundaries add nothing.
  return data_->bounding_box();
}

template <index_t dimension>
void ModelBase<dimension>::set_component_removal_listener(
    std::function<void(const uuid&)> listener) {
  // Called with the removed uuid after each successful removal through a builder.
  data_->removal_listener = std::move(listener);
}

template class ModelBase<2>;
template class ModelBase<3>;

} // namespace velta
