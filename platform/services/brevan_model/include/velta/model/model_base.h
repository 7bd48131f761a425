#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <velta/geometry/bounding_box.h>
#include <velta/model/component.h>
#include <velta/model/component_range.h>

namespace velta {
namespace internal {
template <index_t dimension>
struct ModelData;
} // namespace internal

template <index_t dimension>
class ModelBuilderBase;

/// What a 3D boundary representation (BRep) and a 2D model (Section) share: corners, lines
/// and surfaces, each with its own mesh, the relationships between them, model boundaries
/// grouping outer components (surfaces in 3D, lines in 2D), and the unique vertices that tie
/// together the mesh vertices of different components lying at the same place. BRep adds the
/// blocks.
///
/// Relationships: a boundary relationship joins a component to one of the next dimension
/// that it bounds (corner to line, line to surface, surface to block); its incidences are
/// the components it bounds. An internal relationship joins a component to one of higher
/// dimension that holds it inside (a fault surface ending inside a block); that one is an
/// embedding of it. Lookups of a uuid that the model does not hold raise
/// BrevanDataException "[BRep::<function>] ..." ("[Section::<function>] ..." in 2D). Ranges
/// come in the order in which components were added.
///
/// Movable, not copyable: the public classes give `clone()` for deep copies. Change a model
/// through its builder.
template <index_t dimension>
class BREVAN_MODEL_EXPORT ModelBase {
  static_assert(dimension == 2 || dimension == 3, "models are 2D or 3D");

public:
  /// The components grouped in model boundaries: surfaces in 3D, lines in 2D.
  using ModelBoundaryItem = std::conditional_t<dimension == 3, Surface<dimension>, Line<dimension>>;

  ~ModelBase();
  ModelBase(ModelBase&&) noexcept;
  ModelBase& operator=(ModelBase&&) noexcept;
  ModelBase(const ModelBase&) = delete;
  ModelBase& operator=(const ModelBase&) = delete;

  const uuid& id() const;
  std::optional<std::string_view> name() const;

  index_t nb_corners() const;
  index_t nb_lines() const;
  index_t nb_surfaces() const;
  index_t nb_model_boundaries() const;

  bool has_corner(const uuid& id) const;
  bool has_line(const uuid& id) const;
  bool has_surface(const uuid& id) const;
  bool has_model_boundary(const uuid& id) const;
  /// The type of the component with that uuid, nothing when the model has none.
  std::optional<ComponentType> component_type(const uuid& id) const;

  const Corner<dimension>& corner(const uuid& id) const;
  const Line<dimension>& line(const uuid& id) const;
  const Surface<dimension>& surface(const uuid& id) const;
  const ModelBoundary<dimension>& model_boundary(const uuid& id) const;

  ComponentRange<Corner<dimension>> corners() const;
  ComponentRange<Line<dimension>> lines() const;
  ComponentRange<Surface<dimension>> surfaces() const;
  ComponentRange<ModelBoundary<dimension>> model_boundaries() const;

  /// Numbers of related components of the component with that uuid (0 for an unknown one).
  index_t nb_boundaries(const uuid& id) const;
  index_t nb_incidences(const uuid& id) const;
  index_t nb_internals(const uuid& id) const;
  index_t nb_embeddings(const uuid& id) const;

  ComponentRange<Corner<dimension>> boundaries(const Line<dimension>& line) const;
  ComponentRange<Line<dimension>> boundaries(const Surface<dimension>& surface) const;
  ComponentRange<Line<dimension>> incidences(const Corner<dimension>& corner) const;
  ComponentRange<Surface<dimension>> incidences(const Line<dimension>& line) const;
  ComponentRange<Corner<dimension>> internal_corners(const Surface<dimension>& surface) const;
  ComponentRange<Line<dimension>> internal_lines(const Surface<dimension>& surface) const;
  ComponentRange<Surface<dimension>> embedding_surfaces(const Corner<dimension>& corner) const;
  ComponentRange<Surface<dimension>> embedding_surfaces(const Line<dimension>& line) const;
  /// The surfaces (lines in 2D) grouped in the model boundary.
  ComponentRange<ModelBoundaryItem>
  model_boundary_items(const ModelBoundary<dimension>& boundary) const;

  /// Whether `boundary` bounds `incidence`.
  bool is_boundary(const uuid& boundary, const uuid& incidence) const;
  /// Whether `internal` lies inside `embedding`.
  bool is_internal(const uuid& internal, const uuid& embedding) const;
  /// Whether the surface (line in 2D) belongs to the model boundary.
  bool is_model_boundary_item(const uuid& item, const uuid& boundary) const;
  /// Whether the surface (line in 2D) belongs to some model boundary.
  bool is_in_model_boundary(const uuid& item) const;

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
  Point<dimension> unique_vertex_point(index_t unique_vertex) const;

  /// Smallest box holding every component mesh vertex.
  BoundingBox<dimension> bounding_box() const;

protected:
  /// An empty model with a new uuid.
  ModelBase();

  /// Makes this model a deep copy of `other`: same uuids and names, copies of every mesh
  /// with its attributes, the same relationships and unique vertices. The removal listener
  /// is not copied.
  void copy_from(const ModelBase& other);

  /// Models built on this one (geological models) hear of every component that a builder
  /// removes, to drop what they hold about it. One listener; a new one replaces it.
  void set_component_removal_listener(std::function<void(const uuid&)> listener);

  /// The stored model, for the dimension-specific parts of the public classes.
  const internal::ModelData<dimension>& stored() const;

private:
  friend class ModelBuilderBase<dimension>;

  std::unique_ptr<internal::ModelData<dimension>> data_;
};

} // namespace velta
