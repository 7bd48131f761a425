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

/// A 2D model: corners, lines and surfaces (the regions of the plane), each with its own
/// mesh, the relationships between them, model boundaries grouping outer lines, and the
/// unique vertices shared by component meshes. Same conventions as BRep (boundary,
/// incidence, internal and embedding relationships; BrevanDataException for unknown uuids;
/// ranges in the order of addition). Change a section through SectionBuilder.
class BREVAN_MODEL_EXPORT Section {
public:
  Section();
  ~Section();
  Section(Section&&) noexcept;
  Section& operator=(Section&&) noexcept;
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  /// A deep copy: same uuids and names, copies of every mesh with its attributes.
  Section clone() const;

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
  std::optional<ComponentType> component_type(const uuid& id) const;

  const Corner2D& corner(const uuid& id) const;
  const Line2D& line(const uuid& id) const;
  const Surface2D& surface(const uuid& id) const;
  const ModelBoundary2D& model_boundary(const uuid& id) const;

  ComponentRange<Corner2D> corners() const;
  ComponentRange<Line2D> lines() const;
  ComponentRange<Surface2D> surfaces() const;
  ComponentRange<ModelBoundary2D> model_boundaries() const;

  index_t nb_boundaries(const uuid& id) const;
  index_t nb_incidences(const uuid& id) const;
  index_t nb_internals(const uuid& id) const;
  index_t nb_embeddings(const uuid& id) const;

  ComponentRange<Corner2D> boundaries(const Line2D& line) const;
  ComponentRange<Line2D> boundaries(const Surface2D& surface) const;
  ComponentRange<Line2D> incidences(const Corner2D& corner) const;
  ComponentRange<Surface2D> incidences(const Line2D& line) const;
  ComponentRange<Corner2D> internal_corners(const Surface2D& surface) const;
  ComponentRange<Line2D> internal_lines(const Surface2D& surface) const;
  ComponentRange<Surface2D> embedding_surfaces(const Corner2D& corner) const;
  ComponentRange<Surface2D> embedding_surfaces(const Line2D& line) const;
  /// The lines grouped in the model boundary.
  ComponentRange<Line2D> model_boundary_items(const ModelBoundary2D& boundary) const;

  bool is_boundary(const uuid& boundary, const uuid& incidence) const;
  bool is_internal(const uuid& internal, const uuid& embedding) const;
  bool is_model_boundary_item(const uuid& line, const uuid& boundary) const;
  bool is_in_model_boundary(const uuid& line) const;

  index_t nb_unique_vertices() const;
  index_t unique_vertex(const ComponentMeshVertex& vertex) const;
  const std::vector<ComponentMeshVertex>& component_mesh_vertices(index_t unique_vertex) const;
  std::vector<index_t> component_mesh_vertices(index_t unique_vertex,
                                               const ComponentID& component) const;
  std::vector<ComponentMeshVertex> component_mesh_vertices(index_t unique_vertex,
                                                           const ComponentType& type) const;
  Point<2> unique_vertex_point(index_t unique_vertex) const;

  BoundingBox<2> bounding_box() const;

protected:
  /// Models built on this one (geological models) hear of every component that a builder
  /// removes, to drop what they hold about it. One listener; a new one replaces it.
  void set_component_removal_listener(std::function<void(const uuid&)> listener);

private:
  friend class SectionBuilder;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
