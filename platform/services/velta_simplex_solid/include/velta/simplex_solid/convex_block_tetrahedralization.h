#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include <absl/types/span.h>

#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>
#include <velta/simplex_solid/velta_simplex_solid_export.h>

namespace velta {

/// A tetrahedral mesh of a block and where its given vertices went.
struct VELTA_SIMPLEX_SOLID_EXPORT BlockTetrahedralization {
  std::unique_ptr<TetrahedralSolid<3>> solid;
  /// Solid vertex of every boundary vertex (same position).
  std::vector<index_t> boundary_vertices;
  /// Solid vertex of every given interior point (same position); points given twice, or on a
  /// boundary vertex, share it.
  std::vector<index_t> point_vertices;
};

namespace detail {

/// Fills a convex block with positively oriented tetrahedra: the Delaunay tetrahedralisation
/// (exact predicates) of its boundary vertices, the given interior points and, when
/// `fill_spacing` is positive, the points of a body-centred cubic lattice of that spacing kept at
/// least 0.4 spacing away from the boundary and from the given points. Every boundary triangle is a
/// facet of exactly one tetrahedron and the boundary facets are exactly the boundary triangles;
/// this holds when the triangles of each flat side are Delaunay in their plane (as a remeshing with
/// Delaunay flips makes them). Nothing is printed.
/// BrevanDataException for a boundary that is not closed, not convex or not positively
/// oriented (counter-clockwise seen from outside), or a point outside it; BrevanException when
/// the tetrahedralisation does not keep the boundary triangles. Messages name `block_name`.
VELTA_SIMPLEX_SOLID_EXPORT BlockTetrahedralization
tetrahedralize_convex_block(std::string_view block_name, const TriangulatedSurface<3>& boundary,
                            absl::Span<const Point3D> points, double fill_spacing = 0.);

/// Fills an axis-aligned box with the Kuhn subdivision of a lattice, then adds the given points.
/// `coordinates[axis]` lists the lattice nodes along each axis, strictly increasing, the first
/// and last being the box's sides. Every lattice cell is cut into the six tetrahedra around its
/// diagonal from its lowest to its highest corner (for cubic cells every dihedral angle is 45,
/// 60 or 90 degrees). On each box face the boundary triangles are the face's lattice squares cut
/// along the diagonal from their lowest to their highest corner, and no point changes them. A
/// point closer than 0.3 of the smallest lattice step to an interior node takes that node's
/// place (the node moves onto it; the nearest point wins, and the move is made only when the
/// tetrahedra around the node keep a smallest dihedral angle of 8 degrees or what they had);
/// every other point cuts the tetrahedra holding it (the two halves of the tetrahedra around an
/// edge for a point on a lattice edge). Solid vertices: the lattice nodes first (first axis
/// fastest, then the second, then the third; moved nodes included), then the added points
/// (points given twice share a vertex); `boundary_vertices` stays empty. Nothing is printed.
/// BrevanDataException for coordinates that are not finite or strictly increasing (at least two
/// per axis), or a point not strictly inside the box. Messages name `block_name`.
VELTA_SIMPLEX_SOLID_EXPORT BlockTetrahedralization tetrahedralize_box_lattice(
    std::string_view block_name, const std::array<std::vector<double>, 3>& coordinates,
    absl::Span<const Point3D> points);

} // namespace detail
} // namespace velta
