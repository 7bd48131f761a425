#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <absl/types/span.h>

#include <velta/geometry/basic_objects.h>
#include <velta/geometry/bounding_box.h>
#include <velta/geometry/point.h>
#include <velta/mesh/vertex_set.h>

namespace velta {

/// One side of a polyhedron: facet `facet_id` of polyhedron `polyhedron_id`.
struct BREVAN_MESH_EXPORT PolyhedronFacet {
  PolyhedronFacet() = default;
  PolyhedronFacet(index_t polyhedron, local_index_t facet)
      : polyhedron_id(polyhedron), facet_id(facet) {}

  bool operator==(const PolyhedronFacet& other) const {
    return polyhedron_id == other.polyhedron_id && facet_id == other.facet_id;
  }
  bool operator!=(const PolyhedronFacet& other) const { return !(*this == other); }
  /// "(polyhedron P, facet F)", for messages.
  std::string string() const;

  index_t polyhedron_id{NO_ID};
  local_index_t facet_id{0};
};

/// Vertices with positions and polyhedra joining them. Two kinds of polyhedra exist:
/// - tetrahedra, 4 vertices; facet f is the triangle opposite local vertex f;
/// - hexahedra, 8 vertices numbered as the corners of a grid cell (bit k of the local
///   number set when the corner is at the far end along axis k); facets 2k and 2k+1 are
///   the quads at the near and far ends along axis k.
/// Facet vertices turn counter-clockwise seen from outside when the polyhedron is
/// positively oriented. Polyhedra are numbered 0 .. nb_polyhedra()-1 and carry the
/// attributes of `polyhedron_attribute_manager()`. Deleting a vertex deletes the polyhedra
/// that use it.
template <index_t dimension>
class BREVAN_MESH_EXPORT SolidMesh : public VertexSet {
  static_assert(dimension == 3, "Solids exist in 3D only");

public:
  static constexpr index_t dim = dimension;

  ~SolidMesh() override;
  SolidMesh(SolidMesh&&) noexcept;
  SolidMesh& operator=(SolidMesh&&) noexcept;

  /// Number of polyhedra.
  index_t nb_polyhedra() const;
  /// 4 for a tetrahedron, 8 for a hexahedron; BrevanDataException for a bad polyhedron.
  local_index_t nb_polyhedron_vertices(index_t polyhedron) const;
  /// 4 for a tetrahedron, 6 for a hexahedron; BrevanDataException for a bad polyhedron.
  local_index_t nb_polyhedron_facets(index_t polyhedron) const;
  /// Vertex of the polyhedron at the local index; BrevanDataException for a bad polyhedron
  /// or index.
  index_t polyhedron_vertex(index_t polyhedron, local_index_t local_vertex) const;
  /// The facet's vertices, oriented outwards (see the class comment); BrevanDataException
  /// for a bad polyhedron or facet.
  std::vector<index_t> polyhedron_facet_vertices(const PolyhedronFacet& facet) const;
  /// The polyhedron across the facet, as found by the last
  /// SolidMeshBuilder::compute_polyhedron_adjacencies; nothing on a border, on a facet
  /// shared by more than two polyhedra or before adjacencies are computed.
  std::optional<index_t> polyhedron_adjacent(const PolyhedronFacet& facet) const;
  /// The facet of the adjacent polyhedron made of the same vertices; nothing when
  /// polyhedron_adjacent gives nothing.
  std::optional<PolyhedronFacet> polyhedron_adjacent_facet(const PolyhedronFacet& facet) const;
  /// Polyhedra having the vertex as a corner, in increasing order.
  std::vector<index_t> polyhedra_around_vertex(index_t vertex) const;
  /// The lowest-index polyhedron having the vertex as a corner; nothing for a vertex used by
  /// no polyhedron. BrevanDataException for a vertex that does not exist.
  std::optional<index_t> polyhedron_around_vertex(index_t vertex) const;
  /// Every facet made of exactly these vertices, given in any order: one entry per polyhedron
  /// having it (two across an inner facet, one on a border), by increasing polyhedron index.
  /// Empty when no facet matches, in particular for fewer than 3 or more than 4 vertices or a
  /// vertex given twice. BrevanDataException for a vertex that does not exist. Costs as many
  /// facet comparisons as there are polyhedra around the given vertex used by the fewest.
  std::vector<PolyhedronFacet>
  polyhedra_from_facet_vertices(absl::Span<const index_t> facet_vertices) const;
  /// Unit normal of the facet pointing out of its polyhedron. The side is taken from the
  /// positions of the polyhedron's other vertices, not from the vertex order, so that it
  /// holds for negatively oriented polyhedra too; only for a flat polyhedron does the vertex
  /// order decide (the normal then turns counter-clockwise with the facet's vertices). A
  /// zero vector for a facet without area. BrevanDataException for a bad polyhedron or facet.
  Vector<dimension> polyhedron_facet_normal(const PolyhedronFacet& facet) const;
  /// Position of the vertex; BrevanDataException for a vertex that does not exist.
  const Point<dimension>& point(index_t vertex) const;
  /// Smallest box holding every vertex (isolated ones too); empty when there is none.
  BoundingBox<dimension> bounding_box() const;
  /// Attributes holding one value per polyhedron; they follow polyhedron creation and
  /// deletion.
  AttributeManager& polyhedron_attribute_manager() const;

protected:
  SolidMesh();

  /// Throws BrevanDataException, naming `operation`, unless the polyhedron exists.
  void check_polyhedron(index_t polyhedron, const char* operation) const;

  void vertices_created(index_t nb_vertices) override;
  void vertices_deleted(const std::vector<index_t>& old_to_new) override;

private:
  template <index_t>
  friend class SolidMeshBuilder;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Builds a SolidMesh: points, polyhedra and their adjacencies.
template <index_t dimension>
class BREVAN_MESH_EXPORT SolidMeshBuilder : public VertexSetBuilder {
public:
  ~SolidMeshBuilder() override;

  /// Adds a vertex at `point` and returns its index.
  index_t create_point(const Point<dimension>& point);
  /// Moves the vertex; BrevanDataException for a vertex that does not exist.
  void set_point(index_t vertex, const Point<dimension>& point);
  /// Makes adjacent the two polyhedra of every facet (same vertex set) used by exactly two
  /// polyhedra; every other facet gets no adjacent polyhedron.
  void compute_polyhedron_adjacencies();
  /// Takes the adjacencies of `model`, which must have the very same polyhedra (corners and
  /// their order), as a copy of it has: cheaper than computing them again.
  /// BrevanDataException, nothing changed, when the polyhedra differ.
  void copy_polyhedron_adjacencies(const SolidMesh<dimension>& model);
  /// Removes the flagged polyhedra (one flag per polyhedron, else BrevanDataException and
  /// nothing changed); later polyhedra and their attribute values move down, and
  /// adjacencies to removed polyhedra are dropped. Vertices stay. Returns the old-to-new
  /// polyhedron mapping, NO_ID for deleted ones.
  std::vector<index_t> delete_polyhedra(const std::vector<bool>& to_delete);
  /// Removes the vertices used by no polyhedron; returns the old-to-new vertex mapping.
  std::vector<index_t> delete_isolated_vertices();

protected:
  explicit SolidMeshBuilder(SolidMesh<dimension>& mesh);

  /// Adds a tetrahedron or a hexahedron (by the number of vertices), without adjacencies,
  /// and returns its index. BrevanDataException, nothing changed, when a vertex does not
  /// exist or appears twice. `operation` names the caller in messages.
  index_t create_polyhedron(const std::vector<index_t>& vertices, const char* operation);

private:
  SolidMesh<dimension>& mesh_;
};

/// A SolidMesh made of tetrahedra only.
template <index_t dimension>
class BREVAN_MESH_EXPORT TetrahedralSolid : public SolidMesh<dimension> {
public:
  ~TetrahedralSolid() override;
  TetrahedralSolid(TetrahedralSolid&&) noexcept;
  TetrahedralSolid& operator=(TetrahedralSolid&&) noexcept;

  /// A new empty solid.
  static std::unique_ptr<TetrahedralSolid> create();

  /// The polyhedron's corners as a tetrahedron, in local vertex order; BrevanDataException
  /// for a polyhedron that does not exist.
  Tetrahedron tetrahedron(index_t polyhedron) const;

protected:
  TetrahedralSolid();
};

/// Builds a TetrahedralSolid.
template <index_t dimension>
class BREVAN_MESH_EXPORT TetrahedralSolidBuilder : public SolidMeshBuilder<dimension> {
public:
  ~TetrahedralSolidBuilder() override;

  /// A builder of `solid`, which must outlive it.
  static std::unique_ptr<TetrahedralSolidBuilder> create(TetrahedralSolid<dimension>& solid);

  /// Adds the tetrahedron and returns its index; BrevanDataException when a vertex does not
  /// exist or appears twice.
  index_t create_tetrahedron(const std::array<index_t, 4>& vertices);

protected:
  explicit TetrahedralSolidBuilder(TetrahedralSolid<dimension>& solid);
};

/// A SolidMesh mixing tetrahedra and hexahedra.
template <index_t dimension>
class BREVAN_MESH_EXPORT HybridSolid : public SolidMesh<dimension> {
public:
  ~HybridSolid() override;
  HybridSolid(HybridSolid&&) noexcept;
  HybridSolid& operator=(HybridSolid&&) noexcept;

  /// A new empty solid.
  static std::unique_ptr<HybridSolid> create();

protected:
  HybridSolid();
};

/// Builds a HybridSolid.
template <index_t dimension>
class BREVAN_MESH_EXPORT HybridSolidBuilder : public SolidMeshBuilder<dimension> {
public:
  ~HybridSolidBuilder() override;

  /// A builder of `solid`, which must outlive it.
  static std::unique_ptr<HybridSolidBuilder> create(HybridSolid<dimension>& solid);

  /// Adds the tetrahedron and returns its index; BrevanDataException when a vertex does not
  /// exist or appears twice.
  index_t create_tetrahedron(const std::array<index_t, 4>& vertices);
  /// Adds the hexahedron, vertices in grid-cell local order, and returns its index;
  /// BrevanDataException when a vertex does not exist or appears twice.
  index_t create_hexahedron(const std::array<index_t, 8>& vertices);

protected:
  explicit HybridSolidBuilder(HybridSolid<dimension>& solid);
};

using SolidMesh3D = SolidMesh<3>;
using SolidMeshBuilder3D = SolidMeshBuilder<3>;
using TetrahedralSolid3D = TetrahedralSolid<3>;
using TetrahedralSolidBuilder3D = TetrahedralSolidBuilder<3>;
using HybridSolid3D = HybridSolid<3>;
using HybridSolidBuilder3D = HybridSolidBuilder<3>;

} // namespace velta
