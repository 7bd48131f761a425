#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <absl/types/span.h>

#include <velta/explicit_brep/velta_explicit_brep_export.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {

/// The isovalues of one double vertex attribute along which solids are split.
struct VELTA_EXPLICIT_BREP_EXPORT AttributeIsovalues {
  std::string attribute_name;
  std::vector<double> isovalues;
};

/// Side of a tetrahedron with respect to one (attribute, isovalue) pair.
enum struct IsovalueSide : signed char { below = -1, above = 1 };

struct VELTA_EXPLICIT_BREP_EXPORT IsovalueSplitOptions {
  /// A vertex whose value is within `relative_tolerance` times the attribute's value range
  /// (over every solid of the call) of an isovalue counts as lying on the isosurface: the
  /// surface goes through it instead of through a new vertex crowding it. Stored values are
  /// never changed. Every new vertex is thus at least this fraction of its edge away from
  /// both ends.
  double relative_tolerance{1e-6};
};

/// What splitting one solid along one (attribute, isovalue) pair produced.
struct VELTA_EXPLICIT_BREP_EXPORT IsovalueCut {
  std::string attribute_name;
  double isovalue{0.};
  /// Values within this distance of the isovalue counted as on the isosurface.
  double tolerance{0.};
  /// Side of every tetrahedron of the split solid. A tetrahedron with a vertex strictly
  /// above (below) the isovalue is above (below); one whose four vertices are all on the
  /// isosurface takes the side of its mean value (above when equal).
  std::vector<IsovalueSide> tetrahedron_sides;
  /// The isosurface: every facet between a tetrahedron below and one above, its corners
  /// turning counter-clockwise seen from above. Its vertices have values within `tolerance`
  /// of the isovalue; new vertices hold the isovalue exactly.
  std::vector<std::array<index_t, 3>> isosurface_triangles;
};

/// Where a vertex created by the split lies: on the segment between two vertices of the split
/// solid, at `parameter` (0 at the first, 1 at the second). The two ends are ordered by
/// position (lexicographically), which is how the vertex was computed.
struct VELTA_EXPLICIT_BREP_EXPORT SplitVertexOrigin {
  std::array<index_t, 2> edge_vertices;
  double parameter{0.};
};

/// What splitting one solid produced, for every (attribute, isovalue) pair.
struct VELTA_EXPLICIT_BREP_EXPORT TetrahedralIsovalueSplit {
  /// One entry per (attribute, isovalue) pair, in the order given (attributes first).
  std::vector<IsovalueCut> cuts;
  /// Vertices 0 .. nb_initial_vertices-1 are the solid's vertices before the split,
  /// unchanged; later ones were created, vertex nb_initial_vertices + i as new_vertices[i].
  index_t nb_initial_vertices{0};
  std::vector<SplitVertexOrigin> new_vertices;
  /// For every tetrahedron of the split solid, the tetrahedron of the initial solid it lies in.
  /// Tetrahedra left whole come first, in their initial order (their polyhedron attributes
  /// kept), then the pieces of split ones (polyhedron attributes at their defaults).
  std::vector<index_t> initial_tetrahedra;
};

/// What splitting one surface along one (attribute, isovalue) pair produced.
struct VELTA_EXPLICIT_BREP_EXPORT SurfaceIsovalueCut {
  std::string attribute_name;
  double isovalue{0.};
  double tolerance{0.};
  /// Side of every triangle of the split surface, decided as for tetrahedra.
  std::vector<IsovalueSide> triangle_sides;
  /// Where the isosurface meets the surface: every edge between a triangle below and one
  /// above, in the order of the triangle below.
  std::vector<std::array<index_t, 2>> isoline_edges;
};

/// What splitting one surface produced, for every (attribute, isovalue) pair.
struct VELTA_EXPLICIT_BREP_EXPORT SurfaceIsovalueSplit {
  std::vector<SurfaceIsovalueCut> cuts;
  index_t nb_initial_vertices{0};
  std::vector<SplitVertexOrigin> new_vertices;
  /// For every triangle of the split surface, the triangle of the initial surface it lies in;
  /// whole triangles first, in their initial order, then the pieces.
  std::vector<index_t> initial_triangles;
};

/// Results of a call splitting solids and surfaces, in the order they were given.
struct VELTA_EXPLICIT_BREP_EXPORT IsovalueSplits {
  std::vector<TetrahedralIsovalueSplit> solids;
  std::vector<SurfaceIsovalueSplit> surfaces;
};

namespace detail {

/// Splits solids and surfaces together: the same as split_tetrahedral_solids_along_isovalues,
/// the tolerances taken over every mesh of the call, and every surface triangle cut into the
/// triangles a tetrahedron having it as a facet is cut into (its part on each side, fanned from
/// its lexicographically smallest vertex). A surface made of facets of the solids stays made of
/// facets of the split solids, with the same new vertices (same positions and values).
/// BrevanDataException, nothing changed, as for solids.
VELTA_EXPLICIT_BREP_EXPORT IsovalueSplits split_meshes_along_isovalues(
    absl::Span<TetrahedralSolid<3>* const> solids,
    absl::Span<TriangulatedSurface<3>* const> surfaces,
    absl::Span<const AttributeIsovalues> isovalues, const IsovalueSplitOptions& options = {});

/// Splits every solid along the isosurfaces of the listed attributes, all pairs in one call.
/// The split is conforming inside each solid (a cut edge is split once, at one vertex) and
/// across solids that share faces: the pieces of a face depend only on its three vertices'
/// positions and values, never on the solid or on vertex numbering, so two solids meeting
/// along a face (same corner positions and values) are split identically there. Each
/// tetrahedron is cut into the convex pieces on either side of the isosurface, each piece
/// cut into tetrahedra by coning from its lexicographically smallest vertex over its other
/// faces, themselves fanned from their smallest vertex. The pieces keep their initial
/// tetrahedron's orientation. Every double vertex attribute is interpolated linearly on new
/// vertices; the split attribute takes the isovalue exactly. Adjacencies are recomputed.
/// BrevanDataException, every solid unchanged, for a null or repeated solid, a missing or
/// non-double attribute, a non-finite isovalue, a non-finite value on a vertex used by a
/// tetrahedron, or a negative or non-finite tolerance.
VELTA_EXPLICIT_BREP_EXPORT std::vector<TetrahedralIsovalueSplit>
split_tetrahedral_solids_along_isovalues(absl::Span<TetrahedralSolid<3>* const> solids,
                                         absl::Span<const AttributeIsovalues> isovalues,
                                         const IsovalueSplitOptions& options = {});

/// The same for one solid.
VELTA_EXPLICIT_BREP_EXPORT TetrahedralIsovalueSplit split_tetrahedral_solid_along_isovalues(
    TetrahedralSolid<3>& solid, absl::Span<const AttributeIsovalues> isovalues,
    const IsovalueSplitOptions& options = {});

/// The isosurface triangles of a cut as a standalone surface: its vertices are the solid
/// vertices the triangles use, in increasing solid index, with the solid's double vertex
/// attributes copied over; adjacencies computed. `surface_to_solid`, when given, receives the
/// solid vertex of every surface vertex.
VELTA_EXPLICIT_BREP_EXPORT std::unique_ptr<TriangulatedSurface<3>>
isosurface_from_cut(const TetrahedralSolid<3>& solid, const IsovalueCut& cut,
                    std::vector<index_t>* surface_to_solid = nullptr);

} // namespace detail
} // namespace velta
