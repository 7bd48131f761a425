#pragma once

#include <memory>
#include <string_view>

#include <velta/model/model_base.h>

namespace velta {

/// What the builders of BRep and Section share: changes to corners, lines, surfaces and
/// their meshes, relationships, model boundaries and unique vertices. Every operation checks
/// its arguments first and raises BrevanDataException ("[BRepBuilder::<operation>] ...",
/// "[SectionBuilder::<operation>] ..." in 2D) leaving the model as it was. Removing a
/// component removes its relationships, its membership of model boundaries and its
/// unique-vertex entries, so that no uuid of it remains in the model.
///
/// Changing a component mesh through `*_mesh()` does not renumber unique vertices: set them
/// again for vertices that moved, or use `delete_isolated_vertices()`, which keeps them.
template <index_t dimension>
class BREVAN_MODEL_EXPORT ModelBuilderBase {
public:
  ~ModelBuilderBase();
  ModelBuilderBase(const ModelBuilderBase&) = delete;
  ModelBuilderBase& operator=(const ModelBuilderBase&) = delete;

  void set_name(std::string_view name);

  /// Adds a component with a new uuid and an empty mesh; returns the uuid.
  uuid add_corner();
  uuid add_line();
  uuid add_surface();
  uuid add_model_boundary();
  /// Adds a component under the given uuid; BrevanDataException when the model already has
  /// a component or model boundary of that uuid.
  void add_corner(const uuid& id);
  void add_line(const uuid& id);
  void add_surface(const uuid& id);
  void add_model_boundary(const uuid& id);

  void set_corner_name(const uuid& id, std::string_view name);
  void set_line_name(const uuid& id, std::string_view name);
  void set_surface_name(const uuid& id, std::string_view name);
  void set_model_boundary_name(const uuid& id, std::string_view name);

  /// The component's mesh, to be filled or changed (with the mesh's own builder).
  PointSet<dimension>& corner_mesh(const uuid& id);
  EdgedCurve<dimension>& line_mesh(const uuid& id);
  TriangulatedSurface<dimension>& surface_mesh(const uuid& id);

  /// Replaces the component's mesh (null is refused); the unique-vertex entries of the
  /// component's old mesh are dropped.
  void update_corner_mesh(const uuid& id, std::unique_ptr<PointSet<dimension>> mesh);
  void update_line_mesh(const uuid& id, std::unique_ptr<EdgedCurve<dimension>> mesh);
  void update_surface_mesh(const uuid& id, std::unique_ptr<TriangulatedSurface<dimension>> mesh);

  /// Boundary relationships: the first component bounds the second. Adding one twice
  /// keeps one.
  void add_corner_line_boundary_relationship(const uuid& corner, const uuid& line);
  void add_line_surface_boundary_relationship(const uuid& line, const uuid& surface);
  /// Internal relationships: the first component lies inside the second.
  void add_corner_surface_internal_relationship(const uuid& corner, const uuid& surface);
  void add_line_surface_internal_relationship(const uuid& line, const uuid& surface);
  /// Removes every relationship (boundary, internal or model-boundary membership) between
  /// the two components, in either direction; nothing when there is none.
  void remove_relationship(const uuid& first, const uuid& second);

  /// Adds unique vertices without component vertices; returns the index of the first one.
  index_t create_unique_vertex();
  index_t create_unique_vertices(index_t nb);
  /// Ties the component mesh vertex to the unique vertex (untying it from any other).
  /// BrevanDataException for an unknown component, mesh vertex or unique vertex.
  void set_unique_vertex(const ComponentMeshVertex& vertex, index_t unique_vertex);
  /// Unties the component mesh vertex from its unique vertex, if it has one.
  void unset_unique_vertex(const ComponentMeshVertex& vertex);

  /// Removes the component with its relationships and unique-vertex entries.
  void remove_corner(const uuid& id);
  void remove_line(const uuid& id);
  void remove_surface(const uuid& id);
  void remove_model_boundary(const uuid& id);
  void remove_corner(const Corner<dimension>& corner) { remove_corner(corner.id()); }
  void remove_line(const Line<dimension>& line) { remove_line(line.id()); }
  void remove_surface(const Surface<dimension>& surface) { remove_surface(surface.id()); }
  void remove_model_boundary(const ModelBoundary<dimension>& boundary) {
    remove_model_boundary(boundary.id());
  }

  /// Deletes, in every component mesh, the vertices used by no element (a corner's vertices
  /// are always used), renumbering the unique-vertex entries, then removes the unique
  /// vertices left without any component vertex and renumbers the others in order.
  void delete_isolated_vertices();

protected:
  /// A builder of `model`, which must outlive it.
  explicit ModelBuilderBase(ModelBase<dimension>& model);

  /// Puts a surface (a line in 2D) in a model boundary; `function` names the public
  /// operation in messages.
  void add_in_model_boundary(const uuid& item, const uuid& boundary, std::string_view function);

  /// The stored model, for the dimension-specific operations of the public builders.
  internal::ModelData<dimension>& stored();

private:
  internal::ModelData<dimension>& model_;
};

} // namespace velta
