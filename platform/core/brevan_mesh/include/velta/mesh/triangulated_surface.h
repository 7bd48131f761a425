#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <velta/geometry/basic_objects.h>
#include <velta/geometry/bounding_box.h>
#include <velta/geometry/point.h>
#include <velta/mesh/vertex_set.h>

namespace velta {

/// One side of a polygon: edge `edge_id` runs from local vertex `edge_id` to the next one.
struct BREVAN_MESH_EXPORT PolygonEdge {
  PolygonEdge() = default;
  PolygonEdge(index_t polygon, local_index_t edge) : polygon_id(polygon), edge_id(edge) {}

  bool operator==(const PolygonEdge& other) const {
    return polygon_id == other.polygon_id && edge_id == other.edge_id;
  }
  bool operator!=(const PolygonEdge& other) const { return !(*this == other); }
  /// "(polygon P, edge E)", for messages.
  std::string string() const;

  index_t polygon_id{NO_ID};
  local_index_t edge_id{0};
};

/// Vertices with positions and polygons joining them. Polygon edge e joins the local
/// vertices e and e+1 (modulo the polygon size). Polygons are numbered
/// 0 .. nb_polygons()-1 and carry the attributes of `polygon_attribute_manager()`.
/// Deleting a vertex deletes the polygons that use it.
template <index_t dimension>
class BREVAN_MESH_EXPORT SurfaceMesh : public VertexSet {
public:
  static constexpr index_t dim = dimension;

  ~SurfaceMesh() override;
  SurfaceMesh(SurfaceMesh&&) noexcept;
  SurfaceMesh& operator=(SurfaceMesh&&) noexcept;

  /// Number of polygons.
  index_t nb_polygons() const;
  /// Number of vertices (and of edges) of the polygon.
  local_index_t nb_polygon_vertices(index_t polygon) const;
  /// Vertex of the polygon at the local index; BrevanDataException for a bad polygon or index.
  index_t polygon_vertex(index_t polygon, local_index_t local_vertex) const;
  /// The polygon across the edge, as found by the last
  /// SurfaceMeshBuilder::compute_polygon_adjacencies; nothing on a border, on a
  /// non-manifold edge or before adjacencies are computed.
  std::optional<index_t> polygon_adjacent(index_t polygon, local_index_t edge) const;
  /// Number of edges of the polygon, the same as its number of vertices.
  local_index_t nb_polygon_edges(index_t polygon) const;
  /// Same as polygon_adjacent(edge.polygon_id, edge.edge_id).
  std::optional<index_t> polygon_adjacent(const PolygonEdge& edge) const;
  /// The edge of the adjacent polygon that joins the same two vertices; nothing when
  /// polygon_adjacent gives nothing.
  std::optional<PolygonEdge> polygon_adjacent_edge(const PolygonEdge& edge) const;
  /// Polygons having the vertex as a corner, in increasing order.
  std::vector<index_t> polygons_around_vertex(index_t vertex) const;
  /// Position of the vertex; BrevanDataException for a vertex that does not exist.
  const Point<dimension>& point(index_t vertex) const;
  /// Smallest box holding every vertex (isolated ones too); empty when there is none.
  BoundingBox<dimension> bounding_box() const;
  /// Attributes holding one value per polygon; they follow polygon creation and deletion.
  AttributeManager& polygon_attribute_manager() const;

protected:
  SurfaceMesh();

  /// Throws BrevanDataException, naming `operation`, unless the polygon exists.
  void check_polygon(index_t polygon, const char* operation) const;

  void vertices_created(index_t nb_vertices) override;
  void vertices_deleted(const std::vector<index_t>& old_to_new) override;

private:
  template <index_t>
  friend class SurfaceMeshBuilder;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Builds a SurfaceMesh: points, polygons and their adjacencies.
template <index_t dimension>
class BREVAN_MESH_EXPORT SurfaceMeshBuilder : public VertexSetBuilder {
public:
  ~SurfaceMeshBuilder() override;

  /// Adds a vertex at `point` and returns its index.
  index_t create_point(const Point<dimension>& point);
  /// Moves the vertex; BrevanDataException for a vertex that does not exist.
  void set_point(index_t vertex, const Point<dimension>& point);
  /// Makes adjacent the two polygons of every edge used by exactly two polygons (whatever
  /// their orientations); every other edge gets no adjacent polygon.
  void compute_polygon_adjacencies();
  /// Reverses the order of the polygon's corners (its orientation), keeping every adjacency
  /// with its edge; BrevanDataException for a polygon that does not exist.
  void reverse_polygon(index_t polygon);
  /// Removes the flagged polygons (one flag per polygon, else BrevanDataException); later
  /// polygons and their attribute values move down, and adjacencies to removed polygons are
  /// dropped. Vertices stay. Returns the old-to-new polygon mapping, NO_ID for deleted ones.
  std::vector<index_t> delete_polygons(const std::vector<bool>& to_delete);
  /// Removes the vertices used by no polygon; returns the old-to-new vertex mapping.
  std::vector<index_t> delete_isolated_vertices();

protected:
  explicit SurfaceMeshBuilder(SurfaceMesh<dimension>& mesh);

  /// Adds a polygon with these corners, without adjacencies, and returns its index.
  /// BrevanDataException when there are fewer than 3 or more than 255 corners, when a
  /// vertex does not exist or appears twice. `operation` names the caller in messages.
  index_t create_polygon(const std::vector<index_t>& vertices,
                         const char* operation = "SurfaceMeshBuilder::create_polygon");

private:
  SurfaceMesh<dimension>& mesh_;
};

/// A SurfaceMesh made of triangles only.
template <index_t dimension>
class BREVAN_MESH_EXPORT TriangulatedSurface : public SurfaceMesh<dimension> {
public:
  ~TriangulatedSurface() override;
  TriangulatedSurface(TriangulatedSurface&&) noexcept;
  TriangulatedSurface& operator=(TriangulatedSurface&&) noexcept;

  /// A new empty surface.
  static std::unique_ptr<TriangulatedSurface> create();

  /// The polygon's corners as a triangle, in local vertex order.
  Triangle<dimension> triangle(index_t polygon) const;

protected:
  TriangulatedSurface();
};

/// Builds a TriangulatedSurface.
template <index_t dimension>
class BREVAN_MESH_EXPORT TriangulatedSurfaceBuilder : public SurfaceMeshBuilder<dimension> {
public:
  ~TriangulatedSurfaceBuilder() override;

  /// A builder of `surface`, which must outlive it.
  static std::unique_ptr<TriangulatedSurfaceBuilder>
  create(TriangulatedSurface<dimension>& surface);

  /// Adds the triangle and returns its index; BrevanDataException when a vertex does not
  /// exist or appears twice.
  index_t create_triangle(const std::array<index_t, 3>& vertices);

protected:
  explicit TriangulatedSurfaceBuilder(TriangulatedSurface<dimension>& surface);
};

using SurfaceMesh2D = SurfaceMesh<2>;
using SurfaceMesh3D = SurfaceMesh<3>;
using TriangulatedSurface2D = TriangulatedSurface<2>;
using TriangulatedSurface3D = TriangulatedSurface<3>;
using TriangulatedSurfaceBuilder2D = TriangulatedSurfaceBuilder<2>;
using TriangulatedSurfaceBuilder3D = TriangulatedSurfaceBuilder<3>;

} // namespace velta
