/*
 * Implements the mutating side shared by the BRep and Section builders: adding, naming, meshing,
 * relating and removing corners, lines, surfaces and model boundaries, and keeping up the
 * unique-vertex map. The builder holds a reference to the model's ModelData taken at construction.
 * It is therefore usable only while the model lives and until copy_from replaces that data. Most
 * methods call checked ModelData operations, which throw a data error naming the builder class and
 * function before anything changes. remove_relationship, unset_unique_vertex and
 * create_unique_vertices go to the topology directly, without those checks.
 */
#include <velta/model/model_builder_base.h>

#include "model_data.h"

namespace velta {
namespace {
using Relation = internal::ModelRelations::Relation;
using internal::ComponentAccess;

template <index_t dimension>
internal::Operation in(std::string_view function) {
  return {internal::model_names<dimension>.builder, function};
}

} // namespace

template <index_t dimension>
ModelBuilderBase<dimension>::ModelBuilderBase(ModelBase<dimension>& model) : model_(*model.data_) {}
template <index_t dimension>
ModelBuilderBase<dimension>::~ModelBuilderBase() = default;

template <index_t dimension>
internal::ModelData<dimension>& ModelBuilderBase<dimension>::stored() {
  return model_;
}

template <index_t dimension>
void ModelBuilderBase<dimension>::set_name(std::string_view name) {
  model_.name = std::string(name);
}

template <index_t dimension>
uuid ModelBuilderBase<dimension>::add_corner() {
  // Generated ids go through add_corner(id), and so through the same unused-uuid check.
  return internal::with_new_id([this](const uuid& id) { add_corner(id); });
}
template <index_t dimension>
uuid ModelBuilderBase<dimension>::add_line() {
  return internal::with_new_id([this](const uuid& id) { add_line(id); });
}
template <index_t dimension>
uuid ModelBuilderBase<dimension>::add_surface() {
  return internal::with_new_id([this](const uuid& id) { add_surface(id); });
}
template <index_t dimension>
uuid ModelBuilderBase<dimension>::add_model_boundary() {
  return internal::with_new_id([this](const uuid& id) { add_model_boundary(id); });
}
template <index_t dimension>
void ModelBuilderBase<dimension>::add_corner(const uuid& id) {
  // Throws if a component of any kind already uses the uuid, because the check reads the shared
  // topology registry.
  model_.add(model_.corners, id, in<dimension>("add_corner"));
}
template <index_t dimension>
void ModelBuilderBase<dimension>::add_line(const uuid& id) {
  model_.add(model_.lines, id, in<dimension>("add_line"));
}
template <index_t dimension>
void ModelBuilderBase<dimension>::add_surface(const uuid& id) {
  model_.add(model_.surfaces, id, in<dimension>("add_surface"));
}
template <index_t dimension>
void ModelBuilderBase<dimension>::add_model_boundary(const uuid& id) {
  model_.add(model_.model_boundaries, id, in<dimension>("add_model_boundary"));
}

// set_<item>_name: names the component of that uuid in `store`, a component list of the model.
#define VELTA_SET_NAME(item, store, kind)                                                          \
  template <index_t dimension>                                                                     \
  void ModelBuilderBase<dimension>::set_##item##_name(const uuid& id, std::string_view name) {     \
    const auto operation = in<dimension>("set_" #item "_name");                                    \
    ComponentAccess::set_name(model_.store.get(id, operation, kind), name);                        \
  }
VELTA_SET_NAME(corner, corners, "corner")
VELTA_SET_NAME(line, lines, "line")
VELTA_SET_NAME(surface, surfaces, "surface")
VELTA_SET_NAME(model_boundary, model_boundaries, "model boundary")
#undef VELTA_SET_NAME

template <index_t dimension>
PointSet<dimension>& ModelBuilderBase<dimension>::corner_mesh(const uuid& id) {
  // Edits go straight to the live mesh; unlike update_corner_mesh, nothing here drops the corner's
  // unique-vertex entries.
  return ComponentAccess::modifiable_mesh(
      model_.corners.get(id, in<dimension>("corner_mesh"), "corner"));
}
template <index_t dimension>
EdgedCurve<dimension>& ModelBuilderBase<dimension>::line_mesh(const uuid& id) {
  return ComponentAccess::modifiable_mesh(model_.lines.get(id, in<dimension>("line_mesh"), "line"));
}
template <index_t dimension>
TriangulatedSurface<dimension>& ModelBuilderBase<dimension>::surface_mesh(const uuid& id) {
  return ComponentAccess::modifiable_mesh(
      model_.surfaces.get(id, in<dimension>("surface_mesh"), "surface"));
}

template <index_t dimension>
void ModelBuilderBase<dimension>::update_corner_mesh(const uuid& id,
                                                     std::unique_ptr<PointSet<dimension>> mesh) {
  // Throws on an unknown corner or a null mesh. Otherwise the corner's old unique-vertex entries
  // are dropped, and the new mesh's vertices must be linked again with set_unique_vertex.
  model_.update_mesh(model_.corners, id, std::move(mesh), in<dimension>("update_corner_mesh"),
                     "corner");
}
template <index_t dimension>
void ModelBuilderBase<dimension>::update_line_mesh(const uuid& id,
                                                   std::unique_ptr<EdgedCurve<dimension>> mesh) {
  model_.update_mesh(model_.lines, id, std::move(mesh), in<dimension>("update_line_mesh"), "line");
}
template <index_t dimension>
void ModelBuilderBase<dimension>::update_surface_mesh(
    const uuid& id, std::unique_ptr<TriangulatedSurface<dimension>> mesh) {
  model_.update_mesh(model_.surfaces, id, std::move(mesh), in<dimension>("update_surface_mesh"),
                     "surface");
}

template <index_t dimension>
void ModelBuilderBase<dimension>::add_corner_line_boundary_relationship(const uuid& corner,
                                                                        const uuid& line) {
  // The corner is the lower side and the line the upper side. Both must exist with exactly these
  // types, or nothing is recorded.
  model_.relate(Relation::BOUNDARY, corner, corner_type(), line, line_type(),
                in<dimension>("add_corner_line_boundary_relationship"));
}
template <index_t dimension>
void ModelBuilderBase<dimension>::add_line_surface_boundary_relationship(const uuid& line,
                                                                         const uuid& surface) {
  model_.relate(Relation::BOUNDARY, line, line_type(), surface, surface_type(),
                in<dimension>("add_line_surface_boundary_relationship"));
}
template <index_t dimension>
void ModelBuilderBase<dimension>::add_corner_surface_internal_relationship(const uuid& corner,
                                                                           const uuid& surface) {
  model_.relate(Relation::INTERNAL, corner, corner_type(), surface, surface_type(),
                in<dimension>("add_corner_surface_internal_relationship"));
}
template <index_t dimension>
void ModelBuilderBase<dimension>::add_line_surface_internal_relationship(const uuid& line,
                                                                         const uuid& surface) {
  model_.relate(Relation::INTERNAL, line, line_type(), surface, surface_type(),
                in<dimension>("add_line_surface_internal_relationship"));
}
template <index_t dimension>
void ModelBuilderBase<dimension>::add_in_model_boundary(const uuid& item, const uuid& boundary,
                                                        std::string_view function) {
  // The item type is fixed by dimension, a surface in 3D and a line in 2D. `function` is the
  // public name used in messages, such as add_surface_in_model_boundary.
  model_.relate(Relation::ITEM, item, dimension == 3 ? surface_type() : line_type(), boundary,
                model_boundary_type(), in<dimension>(function));
}
template <index_t dimension>
void ModelBuilderBase<dimension>::remove_relationship(const uuid& first, const uuid& second) {
  // Goes straight to the topology, with no existence or type check on either uuid.
  model_.topology.remove_relations_between(first, second);
}

template <index_t dimension>
index_t ModelBuilderBase<dimension>::create_unique_vertex() {
  return create_unique_vertices(1);
}
template <index_t dimension>
index_t ModelBuilderBase<dimension>::create_unique_vertices(index_t nb) {
  return model_.topology.create_unique_vertices(nb);
}
template <index_t dimension>
void ModelBuilderBase<dimension>::set_unique_vertex(const ComponentMeshVertex& vertex,
                                                    index_t unique_vertex) {
  // Checks the unique-vertex index, the component and the vertex index before linking them.
  model_.set_unique_vertex(vertex, unique_vertex, in<dimension>("set_unique_vertex"));
}
template <index_t dimension>
void ModelBuilderBase<dimension>::unset_unique_vertex(const ComponentMeshVertex& vertex) {
  // Passes straight to the topology without any check.
  model_.topology.unset_unique_vertex(vertex);
}

template <index_t dimension>
void ModelBuilderBase<dimension>::remove_corner(const uuid& id) {
  // Removes the corner from the topology and from the store, then calls the removal listener if
  // one is set.
  model_.remove(model_.corners, id, in<dimension>("remove_corner"), "corner");
}
template <index_t dimension>
void ModelBuilderBase<dimension>::remove_line(const uuid& id) {
  model_.remove(model_.lines, id, in<dimension>("remove_line"), "line");
}
template <index_t dimension>
void ModelBuilderBase<dimension>::remove_surface(const uuid& id) {
  model_.remove(model_.surfaces, id, in<dimension>("remove_surface"), "surface");
}
template <index_t dimension>
void ModelBuilderBase<dimension>::remove_model_boundary(const uuid& id) {
  model_.remove(model_.model_boundaries, id, in<dimension>("remove_model_boundary"),
                "model boundary");
}

template <index_t dimension>
void ModelBuilderBase<dimension>::delete_isolated_vertices() {
  // Renumbers mesh vertices, so component mesh vertex indices held by callers may change; corner
  // meshes are left as they are.
  model_.delete_isolated_vertices();
}

template class ModelBuilderBase<2>;
template class ModelBuilderBase<3>;

} // namespace velta
