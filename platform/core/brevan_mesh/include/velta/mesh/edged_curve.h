#pragma once

#include <array>
#include <memory>
#include <vector>

#include <velta/geometry/basic_objects.h>
#include <velta/geometry/bounding_box.h>
#include <velta/geometry/point.h>
#include <velta/mesh/vertex_set.h>

namespace velta {

/// Vertices joined by edges. An edge joins two distinct vertices, its local vertices 0
/// and 1; edges are numbered 0 .. nb_edges()-1 and carry the attributes of
/// `edge_attribute_manager()`. Deleting a vertex deletes the edges that use it.
class BREVAN_MESH_EXPORT Graph : public VertexSet {
public:
  ~Graph() override;
  Graph(Graph&&) noexcept;
  Graph& operator=(Graph&&) noexcept;

  /// Number of edges.
  index_t nb_edges() const;
  /// Vertex `local_vertex` (0 or 1) of the edge; BrevanDataException for a bad edge or local index.
  index_t edge_vertex(index_t edge, local_index_t local_vertex) const;
  /// Edges having the vertex at either end, in increasing order.
  std::vector<index_t> edges_around_vertex(index_t vertex) const;
  /// Attributes holding one value per edge; they follow edge creation and deletion.
  AttributeManager& edge_attribute_manager() const;

protected:
  Graph();

  /// Throws BrevanDataException, naming `operation`, unless the edge exists.
  void check_edge(index_t edge, const char* operation) const;

  void vertices_created(index_t nb_vertices) override;
  void vertices_deleted(const std::vector<index_t>& old_to_new) override;

private:
  friend class GraphBuilder;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Creates, changes and deletes the edges of a Graph.
class BREVAN_MESH_EXPORT GraphBuilder : public VertexSetBuilder {
public:
  ~GraphBuilder() override;

  /// Adds the edge from v0 to v1 and returns its index. BrevanDataException when a vertex
  /// does not exist or both are the same.
  index_t create_edge(index_t v0, index_t v1);
  /// Replaces vertex `local_vertex` (0 or 1) of the edge. BrevanDataException for a bad
  /// edge, local index or vertex, or when the edge would join a vertex to itself.
  void set_edge_vertex(index_t edge, local_index_t local_vertex, index_t vertex);
  /// Removes the flagged edges (one flag per edge, else BrevanDataException); later edges and
  /// their attribute values move down. Vertices stay. Returns the old-to-new edge mapping,
  /// NO_ID for the deleted edges.
  std::vector<index_t> delete_edges(const std::vector<bool>& to_delete);
  /// Removes the vertices used by no edge; returns the old-to-new vertex mapping.
  std::vector<index_t> delete_isolated_vertices();

protected:
  explicit GraphBuilder(Graph& graph);

private:
  Graph& graph_;
};

/// A Graph whose vertices have positions: a polyline or a network of segments.
template <index_t dimension>
class BREVAN_MESH_EXPORT EdgedCurve : public Graph {
public:
  static constexpr index_t dim = dimension;

  ~EdgedCurve() override;
  EdgedCurve(EdgedCurve&&) noexcept;
  EdgedCurve& operator=(EdgedCurve&&) noexcept;

  /// A new empty curve.
  static std::unique_ptr<EdgedCurve> create();

  /// Position of the vertex; BrevanDataException for a vertex that does not exist.
  const Point<dimension>& point(index_t vertex) const;
  /// The edge as a segment from its vertex 0 to its vertex 1.
  Segment<dimension> segment(index_t edge) const;
  /// Smallest box holding every vertex (isolated ones too); empty when there is none.
  BoundingBox<dimension> bounding_box() const;

protected:
  EdgedCurve();

  void vertices_created(index_t nb_vertices) override;
  void vertices_deleted(const std::vector<index_t>& old_to_new) override;

private:
  template <index_t>
  friend class EdgedCurveBuilder;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Builds an EdgedCurve: points and edges.
template <index_t dimension>
class BREVAN_MESH_EXPORT EdgedCurveBuilder : public GraphBuilder {
public:
  ~EdgedCurveBuilder() override;

  /// A builder of `curve`, which must outlive it.
  static std::unique_ptr<EdgedCurveBuilder> create(EdgedCurve<dimension>& curve);

  /// Adds a vertex at `point` and returns its index.
  index_t create_point(const Point<dimension>& point);
  /// Moves the vertex; BrevanDataException for a vertex that does not exist.
  void set_point(index_t vertex, const Point<dimension>& point);

protected:
  explicit EdgedCurveBuilder(EdgedCurve<dimension>& curve);

private:
  EdgedCurve<dimension>& curve_;
};

using EdgedCurve2D = EdgedCurve<2>;
using EdgedCurve3D = EdgedCurve<3>;
using EdgedCurveBuilder2D = EdgedCurveBuilder<2>;
using EdgedCurveBuilder3D = EdgedCurveBuilder<3>;

} // namespace velta
