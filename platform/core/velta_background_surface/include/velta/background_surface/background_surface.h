#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/types/span.h>

#include <velta/background_surface/velta_background_surface_export.h>
#include <velta/basic/uuid.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/mesh_vertex.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {

/// Record telling that a mesh edge lies on edge `edge` of the mesh `mesh_id` (a curve
/// edge, a cell side...).
struct VELTA_BACKGROUND_SURFACE_EXPORT MeshEdge {
  MeshEdge() = default;
  MeshEdge(const uuid& mesh, index_t edge_id) : mesh_id(mesh), edge(edge_id) {}

  bool operator==(const MeshEdge& other) const {
    return mesh_id == other.mesh_id && edge == other.edge;
  }
  bool operator!=(const MeshEdge& other) const { return !(*this == other); }
  template <typename H>
  friend H AbslHashValue(H h, const MeshEdge& record) {
    return H::combine(std::move(h), record.mesh_id, record.edge);
  }

  uuid mesh_id;
  index_t edge{NO_ID};
};

/// Records kept over a triangulated surface (the background mesh): a list of MeshVertex per
/// mesh vertex and a list of MeshEdge per mesh edge, the edge given by its two vertices in
/// either order. It also keeps the exact (rational) position of every vertex it created;
/// the other vertices are exactly at their double position. The mesh must outlive it and
/// must change only through a BackgroundSurfaceModifier while it is in use.
class VELTA_BACKGROUND_SURFACE_EXPORT BackgroundSurface {
public:
  explicit BackgroundSurface(const TriangulatedSurface<2>& mesh);
  ~BackgroundSurface();
  BackgroundSurface(BackgroundSurface&&) noexcept;
  BackgroundSurface& operator=(BackgroundSurface&&) noexcept;
  BackgroundSurface(const BackgroundSurface&) = delete;
  BackgroundSurface& operator=(const BackgroundSurface&) = delete;

  const TriangulatedSurface<2>& mesh() const;
  /// Records of the vertex, in insertion order; empty for a vertex without records.
  const std::vector<MeshVertex>& macro_vertices(index_t vertex) const;
  /// Records of the edge joining v0 and v1 (either order), in insertion order; empty when
  /// there are none or when the two vertices are not joined.
  const std::vector<MeshEdge>& macro_edges(index_t v0, index_t v1) const;
  /// Records of the polygon's edge (its local edge `edge_id` runs from corner edge_id to the
  /// next one); empty as above.
  const std::vector<MeshEdge>& macro_edges(const PolygonEdge& edge) const;
  /// An edge of the mesh's border (a polygon edge without adjacent polygon), the first in
  /// polygon order; empty when the mesh has no polygon or no border. Needs the mesh's
  /// adjacencies.
  std::optional<PolygonEdge> one_border_polygon_edge() const;
  /// Records of every edge having the vertex at one end.
  std::vector<MeshEdge> incident_macro_edges(index_t vertex) const;
  /// Exact coordinates of the vertex as canonical rationals ("p/q", or "p" for integers).
  std::array<std::string, 2> exact_coordinates(index_t vertex) const;

private:
  friend class BackgroundSurfaceBuilder;
  friend class BackgroundSurfaceModifier;
  friend class BackgroundSurfaceInserter;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Adds records to a BackgroundSurface.
class VELTA_BACKGROUND_SURFACE_EXPORT BackgroundSurfaceBuilder {
public:
  /// A builder of `background`, which must outlive it.
  explicit BackgroundSurfaceBuilder(BackgroundSurface& background);
  ~BackgroundSurfaceBuilder() = default;
  BackgroundSurfaceBuilder(BackgroundSurfaceBuilder&&) noexcept = default;
  BackgroundSurfaceBuilder& operator=(BackgroundSurfaceBuilder&&) noexcept = default;
  BackgroundSurfaceBuilder(const BackgroundSurfaceBuilder&) = delete;
  BackgroundSurfaceBuilder& operator=(const BackgroundSurfaceBuilder&) = delete;

  /// Appends the record to the vertex's list unless already there; BrevanDataException for
  /// a vertex that does not exist.
  void add_macro_vertex_info(const MeshVertex& record, index_t vertex);
  /// Appends the record to the list of the edge (v0, v1) unless already there;
  /// BrevanDataException when no triangle has that edge.
  void add_macro_edge_info(const MeshEdge& record, index_t v0, index_t v1);

private:
  friend class BackgroundSurfaceModifier;

  BackgroundSurface* background_;
};

/// Changes the background mesh and its records together. A vertex it creates on an edge or
/// inside a triangle gets, for every interpolable vertex attribute of the mesh storing double,
/// Point<2> or Point<3> values, the linear interpolation of the values at the corners of that
/// edge or triangle.
class VELTA_BACKGROUND_SURFACE_EXPORT BackgroundSurfaceModifier {
public:
  /// All three must outlive the modifier; `mesh_builder` must build the background's mesh.
  BackgroundSurfaceModifier(BackgroundSurface& background,
                            BackgroundSurfaceBuilder& background_builder,
                            TriangulatedSurfaceBuilder<2>& mesh_builder);
  ~BackgroundSurfaceModifier();
  BackgroundSurfaceModifier(BackgroundSurfaceModifier&&) noexcept;
  BackgroundSurfaceModifier& operator=(BackgroundSurfaceModifier&&) noexcept;
  BackgroundSurfaceModifier(const BackgroundSurfaceModifier&) = delete;
  BackgroundSurfaceModifier& operator=(const BackgroundSurfaceModifier&) = delete;

  /// Removes the vertices used by no triangle, renumbers the records and exact positions
  /// accordingly, and recomputes the triangle adjacencies. Returns the old-to-new vertex
  /// mapping (NO_ID for removed vertices).
  std::vector<index_t> clean();

private:
  friend class BackgroundSurfaceInserter;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Inserts curve edges into the background mesh as constrained edges, with exact arithmetic.
class VELTA_BACKGROUND_SURFACE_EXPORT BackgroundSurfaceInserter {
public:
  /// The modifier must outlive the inserter.
  explicit BackgroundSurfaceInserter(BackgroundSurfaceModifier& modifier);
  ~BackgroundSurfaceInserter();
  BackgroundSurfaceInserter(BackgroundSurfaceInserter&&) noexcept;
  BackgroundSurfaceInserter& operator=(BackgroundSurfaceInserter&&) noexcept;
  BackgroundSurfaceInserter(const BackgroundSurfaceInserter&) = delete;
  BackgroundSurfaceInserter& operator=(const BackgroundSurfaceInserter&) = delete;

  /// Inserts each listed edge, clipped to the meshed domain. Afterwards the part of the
  /// edge inside the domain is a union of mesh edges, each carrying MeshEdge{curve.id(),
  /// edge}; the mesh vertex at each curve vertex inside the domain (border included)
  /// carries MeshVertex{curve.id(), vertex}. Split mesh edges pass their records to both
  /// halves; edges created inside triangles carry none. The mesh stays a conforming
  /// triangulation of the same domain, triangles keep their orientation, and adjacencies
  /// are recomputed. BrevanDataException for an edge the curve does not have.
  void insert_curve_edges(const EdgedCurve<2>& curve, absl::Span<const index_t> edges);
  /// Inserts every edge of the curve, as insert_curve_edges does.
  void insert_curve(const EdgedCurve<2>& curve);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
