#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <absl/types/span.h>

#include <velta/background_solid/velta_background_solid_export.h>
#include <velta/background_surface/background_surface.h>
#include <velta/basic/uuid.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {

/// Record telling that a mesh facet lies on polygon `polygon` of the mesh `mesh_id` (a
/// fault triangle, a horizon triangle...).
struct VELTA_BACKGROUND_SOLID_EXPORT MeshPolygon {
  MeshPolygon() = default;
  MeshPolygon(const uuid& mesh, index_t polygon_id) : mesh_id(mesh), polygon(polygon_id) {}

  bool operator==(const MeshPolygon& other) const {
    return mesh_id == other.mesh_id && polygon == other.polygon;
  }
  bool operator!=(const MeshPolygon& other) const { return !(*this == other); }
  template <typename H>
  friend H AbslHashValue(H h, const MeshPolygon& record) {
    return H::combine(std::move(h), record.mesh_id, record.polygon);
  }

  uuid mesh_id;
  index_t polygon{NO_ID};
};

/// Target edge length of a remeshing, as the background solid's inserter takes it (a plain
/// value, which may be 0, unlike the remeshers' ConstantMetric<3>). The exact inserter never
/// moves nor adds vertices to reach it: it accepts the metric for interface compatibility and
/// ignores it.
struct VELTA_BACKGROUND_SOLID_EXPORT BackgroundConstantMetric3D {
  double length{0.};
};

/// The metric whose length is the longest edge of the mesh (0 for a mesh without polyhedra).
VELTA_BACKGROUND_SOLID_EXPORT BackgroundConstantMetric3D
compute_constant_metric_from_maximal_edge_length(const SolidMesh<3>& mesh);

/// Issue codes of an insertion. Elements reported with a code of 5 or more were not inserted.
namespace insertion_issue {
/// Informative: an element does not meet the meshed domain (closed), so nothing was done for it.
inline constexpr std::uint32_t OUTSIDE_DOMAIN = 1;
/// Not inserted: a triangle with collinear or repeated vertices.
inline constexpr std::uint32_t DEGENERATE_ELEMENT = 5;
/// Not inserted: an element with a NaN or infinite coordinate.
inline constexpr std::uint32_t NON_FINITE_COORDINATES = 6;
} // namespace insertion_issue

/// What went wrong or was worth noting during an insertion: the set of issue codes met (see
/// insertion_issue), each once whatever the number of elements concerned.
struct VELTA_BACKGROUND_SOLID_EXPORT ElementInsertionInfo {
  absl::flat_hash_set<std::uint32_t> issues;
};

/// Records kept over a tetrahedral solid (the background mesh of a grid cell, or a whole solid
/// cut into a model): a list of
/// MeshVertex per vertex, of MeshEdge per edge and of MeshPolygon per triangular facet, the
/// edge and the facet given by their vertices in any order. It also keeps the exact (rational)
/// position of every vertex it created and the exact geometry behind every edge and facet
/// record, so that records follow later refinements exactly; vertices created elsewhere are
/// exactly at their double position. The mesh must outlive it and must change only through a
/// BackgroundSolidModifier while it is in use. Every operation below that takes in vertices
/// created elsewhere throws BrevanDataException, nothing changed, when one of them has a
/// non-finite coordinate.
class VELTA_BACKGROUND_SOLID_EXPORT BackgroundSolid {
public:
  explicit BackgroundSolid(const TetrahedralSolid<3>& mesh);
  ~BackgroundSolid();
  BackgroundSolid(BackgroundSolid&&) noexcept;
  BackgroundSolid& operator=(BackgroundSolid&&) noexcept;
  BackgroundSolid(const BackgroundSolid&) = delete;
  BackgroundSolid& operator=(const BackgroundSolid&) = delete;

  const TetrahedralSolid<3>& mesh() const;
  /// Records of the vertex, in insertion order; empty for a vertex without records.
  const std::vector<MeshVertex>& macro_vertices(index_t vertex) const;
  /// Records of the edge joining v0 and v1 (either order); empty when there are none or when
  /// no tetrahedron has that edge.
  const std::vector<MeshEdge>& macro_edges(index_t v0, index_t v1) const;
  /// Records of every edge having the vertex at one end, each once.
  std::vector<MeshEdge> incident_macro_edges(index_t vertex) const;
  /// Records of the triangular facet with these vertices (any order); empty when there are
  /// none or when no tetrahedron has that facet.
  const std::vector<MeshPolygon>& macro_facets(const std::array<index_t, 3>& facet_vertices) const;
  /// Exact coordinates of the vertex as canonical rationals ("p/q", or "p" for integers);
  /// BrevanDataException for a vertex that does not exist.
  std::array<std::string, 3> exact_coordinates(index_t vertex) const;

  /// A copy of the mesh (same vertices and positions, same tetrahedra in the same order,
  /// adjacencies computed; mesh attributes are not copied) and a background over it with the
  /// same records and exact state. Both are independent of this background and its mesh.
  struct Clone {
    std::unique_ptr<TetrahedralSolid<3>> mesh;
    std::unique_ptr<BackgroundSolid> background;
  };
  Clone clone() const;

private:
  friend class BackgroundSolidBuilder;
  friend class BackgroundSolidModifier;
  friend class BackgroundSolidInserter;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Adds records to a BackgroundSolid.
class VELTA_BACKGROUND_SOLID_EXPORT BackgroundSolidBuilder {
public:
  /// A builder of `background`, which must outlive it.
  explicit BackgroundSolidBuilder(BackgroundSolid& background);
  ~BackgroundSolidBuilder() = default;
  BackgroundSolidBuilder(BackgroundSolidBuilder&&) noexcept = default;
  BackgroundSolidBuilder& operator=(BackgroundSolidBuilder&&) noexcept = default;
  BackgroundSolidBuilder(const BackgroundSolidBuilder&) = delete;
  BackgroundSolidBuilder& operator=(const BackgroundSolidBuilder&) = delete;

  /// Appends the record to the vertex's list unless already there; the record stays on that
  /// vertex through insertions. BrevanDataException for a vertex that does not exist.
  void add_macro_vertex_info(const MeshVertex& record, index_t vertex);
  /// Appends the record to the list of the edge (v0, v1) unless already there. Later
  /// insertions give it to every mesh edge lying on the segment [v0, v1] as it is now.
  /// BrevanDataException, nothing changed, when no tetrahedron has that edge.
  void add_macro_edge_info(const MeshEdge& record, index_t v0, index_t v1);

private:
  friend class BackgroundSolidModifier;

  BackgroundSolid* background_;
};

/// Changes the background mesh and its records together.
class VELTA_BACKGROUND_SOLID_EXPORT BackgroundSolidModifier {
public:
  /// All three must outlive the modifier; `mesh_builder` must build the background's mesh.
  BackgroundSolidModifier(BackgroundSolid& background, BackgroundSolidBuilder& background_builder,
                          TetrahedralSolidBuilder<3>& mesh_builder);
  ~BackgroundSolidModifier();
  BackgroundSolidModifier(BackgroundSolidModifier&&) noexcept;
  BackgroundSolidModifier& operator=(BackgroundSolidModifier&&) noexcept;
  BackgroundSolidModifier(const BackgroundSolidModifier&) = delete;
  BackgroundSolidModifier& operator=(const BackgroundSolidModifier&) = delete;

  /// Removes the vertices used by no tetrahedron, renumbers the records and exact positions
  /// accordingly, and recomputes the tetrahedron adjacencies. Returns the old-to-new vertex
  /// mapping (NO_ID for removed vertices).
  std::vector<index_t> clean();

private:
  friend class BackgroundSolidInserter;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Triangles of one surface, for an insertion of several surfaces at once.
struct VELTA_BACKGROUND_SOLID_EXPORT SurfaceTriangles {
  const TriangulatedSurface<3>* surface{nullptr};
  absl::Span<const index_t> triangles;
};

/// Inserts surface triangles into the background mesh as constrained facets, with exact
/// rational arithmetic for every predicate and construction.
class VELTA_BACKGROUND_SOLID_EXPORT BackgroundSolidInserter {
public:
  /// The modifier must outlive the inserter; the metric is ignored (see
  /// BackgroundConstantMetric3D).
  BackgroundSolidInserter(BackgroundSolidModifier& modifier,
                          const BackgroundConstantMetric3D& metric);
  ~BackgroundSolidInserter();
  BackgroundSolidInserter(BackgroundSolidInserter&&) noexcept;
  BackgroundSolidInserter& operator=(BackgroundSolidInserter&&) noexcept;
  BackgroundSolidInserter(const BackgroundSolidInserter&) = delete;
  BackgroundSolidInserter& operator=(const BackgroundSolidInserter&) = delete;

  /// Inserts each listed triangle, clipped to the meshed domain (closed). Afterwards:
  /// - the mesh is a conforming tetrahedral mesh of the same domain: no flat tetrahedron, new
  ///   tetrahedra positively oriented, adjacencies recomputed. Existing vertices keep their
  ///   index and position and new vertices come after them; the tetrahedra the cuts do not
  ///   reach (met by no triangle, sharing no cut edge or facet with one that is) are kept, in
  ///   their order, and the others are replaced by new ones appended at the end (new
  ///   tetrahedra take the default polyhedron attribute values);
  /// - the intersection of each triangle with the domain is exactly a union of mesh facets, each
  ///   carrying MeshPolygon{surface.id(), triangle}, and no other facet carries that record;
  /// - every mesh edge lying in the closed triangle carries MeshEdge{surface.id(), triangle};
  /// - the mesh vertex at each triangle vertex lying in the closed domain carries
  ///   MeshVertex{surface.id(), surface vertex};
  /// - earlier records follow the refinement: MeshVertex records stay on their vertex and a
  ///   record of an edge or facet goes to every edge or facet lying on it.
  /// Triangles with collinear or repeated vertices, or with non-finite coordinates, are
  /// skipped and reported (insertion_issue); a call inserting nothing leaves the mesh and the
  /// records unchanged. BrevanDataException, nothing changed, for a triangle index the surface
  /// does not have, or for a mesh met by a triangle that has a flat tetrahedron or a facet
  /// shared by more than two tetrahedra.
  ElementInsertionInfo insert_surface_triangles(const TriangulatedSurface<3>& surface,
                                                absl::Span<const index_t> triangles);

  /// Inserts the triangles of several surfaces in one pass, with the same result as inserting
  /// them surface by surface (the mesh may differ in the way the pieces are split into
  /// tetrahedra, but it is conforming and carries the same records): a whole solid is walked
  /// once per pass, so one pass for all surfaces costs much less. Same failures, and also
  /// BrevanDataException, nothing changed, for a null surface.
  ElementInsertionInfo insert_surfaces_triangles(absl::Span<const SurfaceTriangles> batches);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
