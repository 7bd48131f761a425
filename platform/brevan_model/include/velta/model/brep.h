#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <velta/geometry/bounding_box.h>
#include <velta/model/component.h>
#include <velta/model/component_range.h>

namespace velta {

/// A 3D boundary representation: corners, lines, surfaces and blocks, each with its own
/// mesh, the relationships between them, model boundaries grouping outer surfaces, and the
/// unique vertices that tie together the mesh vertices of different components lying at the
/// same place.
///
/// Relationships: a boundary relationship joins a component to one of the next dimension
/// that it bounds (corner to line, line to surface, surface to block); its incidences are
/// the components it bounds. An internal relationship joins a component to one of higher
/// dimension that holds it inside (a fault surface ending inside a block); that one is an
/// embedding of it. Lookups of a uuid that the model does not hold raise
/// BrevanDataException. Ranges come in the order in which components were added.
///
/// Movable, not copyable: `clone()` makes a deep copy. Change a model through BRepBuilder.
class BREVAN_MODEL_EXPORT BRep {
public:
  BRep();
  ~BRep();
  BRep(BRep&&) noexcept;
  BRep& operator=(BRep&&) noexcept;
  BRep(const BRep&) = delete;
  BRep& operator=(const BRep&) = delete;

  /// A deep copy: same uuids and names, copies of every mesh with its attributes, the same
  /// relationships and unique vertices. Component meshes of the copy are new meshes.
  BRep clone() const;

  const uuid& id() const;
  std::optional<std::string_view> name() const;

  index_t nb_corners() const;
  index_t nb_lines() const;
  index_t nb_surfaces() const;
  index_t nb_blocks() const;
  index_t nb_model_boundaries() const;

  bool has_corner(const uuid& id) const;
  bool has_line(const uuid& id) const;
  bool has_surface(const uuid& id) const;
  bool has_block(const uuid& id) const;
  bool has_model_boundary(const uuid& id) const;
  /// The type of the component with that uuid, nothing when the model has none.
  std::optional<ComponentType> component_type(const uuid& id) const;

  const Corner3D& corner(const uuid& id) const;
  const Line3D& line(const uuid& id) const;
  const Surface3D& surface(const uuid& id) const;
  const Block3D& block(const uuid& id) const;
  const ModelBoundary3D& model_boundary(const uuid& id) const;

  ComponentRange<Corner3D> corners() const;
  ComponentRange<Line3D> lines() const;
  ComponentRange<Surface3D> surfaces() const;
  ComponentRange<Block3D> blocks() const;
  ComponentRange<ModelBoundary3D> model_boundaries() const;

  /// Numbers of related components of the component with that uuid (0 for an unknown one).
  index_t nb_boundaries(const uuid& id) const;
  index_t nb_incidences(const uuid& id) const;
  index_t nb_internals(const uuid& id) const;
  index_t nb_embeddings(const uuid& id) const;

  ComponentRange<Corner3D> boundaries(const Line3D& line) const;
  ComponentRange<Line3D> boundaries(const Surface3D& surface) const;
  ComponentRange<Surface3D> boundaries(const Block3D& block) const;
  ComponentRange<Line3D> incidences(const Corner3D& corner) const;
  ComponentRange<Surface3D> incidences(const Line3D& line) const;
  ComponentRange<Block3D> incidences(const Surface3D& surface) const;
  ComponentRange<Corner3D> internal_corners(const Surface3D& surface) const;
  ComponentRange<Line3D> internal_lines(const Surface3D& surface) const;
  ComponentRange<Corner3D> internal_corners(const Block3D& block) const;
  ComponentRange<Line3D> internal_lines(const Block3D& block) const;
  ComponentRange<Surface3D> internal_surfaces(const Block3D& block) const;
  ComponentRange<Surface3D> embedding_surfaces(const Corner3D& corner) const;
  ComponentRange<Surface3D> embedding_surfaces(const Line3D& line) const;
  ComponentRange<Block3D> embedding_blocks(const Corner3D& corner) const;
  ComponentRange<Block3D> embedding_blocks(const Line3D& line) const;
  ComponentRange<Block3D> embedding_blocks(const Surface3D& surface) const;
  /// The surfaces grouped in the model boundary.
  ComponentRange<Surface3D> model_boundary_items(const ModelBoundary3D& boundary) const;

  /// Whether `boundary` bounds `incidence`.
  bool is_boundary(const uuid& boundary, const uuid& incidence) const;
  /// Whether `internal` lies inside `embedding`.
  bool is_internal(const uuid& internal, const uuid& embedding) const;
  /// Whether the surface belongs to the model boundary.
  bool is_model_boundary_item(const uuid& surface, const uuid& boundary) const;
  /// Whether the surface belongs to some model boundary.
  bool is_in_model_boundary(const uuid& surface) const;

  /// Number of unique vertices (numbered 0 .. nb_unique_vertices()-1).
  index_t nb_unique_vertices() const;
  /// The unique vertex of a component mesh vertex, NO_ID when it has none.
  index_t unique_vertex(const ComponentMeshVertex& vertex) const;
  /// The component mesh vertices of a unique vertex, in the order they were set;
  /// BrevanDataException for a unique vertex that does not exist.
  const std::vector<ComponentMeshVertex>& component_mesh_vertices(index_t unique_vertex) const;
  /// The vertices of one component's mesh that belong to the unique vertex.
  std::vector<index_t> component_mesh_vertices(index_t unique_vertex,
                                               const ComponentID& component) const;
  /// The component mesh vertices of the unique vertex on components of one type.
  std::vector<ComponentMeshVertex> component_mesh_vertices(index_t unique_vertex,
                                                           const ComponentType& type) const;
  /// Position of the unique vertex (that of its first component mesh vertex);
  /// BrevanDataException when it has none.
  Point<3> unique_vertex_point(index_t unique_vertex) const;

  /// Smallest box holding every component mesh vertex.
  BoundingBox<3> bounding_box() const;

protected:
  /// Models built on this one (geological models) hear of every component that a builder
  /// removes, to drop what they hold about it. One listener; a new one replaces it.
  void set_component_removal_listener(std::function<void(const uuid&)> listener);

private:
  friend class BRepBuilder;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
