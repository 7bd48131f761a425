#pragma once

#include <string_view>
#include <vector>

#include <absl/types/span.h>

#include <velta/model/brep.h>
#include <velta/simplex_solid/convex_block_tetrahedralization.h>
#include <velta/simplex_solid/velta_simplex_solid_export.h>

namespace velta {

class BRepBuilder;

/// Fills the block of the model with tetrahedra whose boundary facets are exactly the triangles
/// of its boundary surfaces (kept as they are) and whose vertices include the given points,
/// replaces the block mesh with them through `builder` (a builder of `model`), and ties every
/// block vertex to a unique vertex: the one of the surface vertex at the same place, a new one
/// for the others. Returns, for every point, the block-mesh vertices made for it (one, shared by
/// points given twice or lying on a boundary vertex).
/// The block's boundary surfaces must close one or more shells (a hole is a shell inside the
/// outer one); their triangle orientations do not matter. A convex block is tetrahedralised
/// with our own Delaunay mesher, any other with Netgen; nothing is printed.
/// BrevanDataException ("[constrained_mesh_block] ...", naming the block) for a block that the
/// model does not hold, has internal surfaces, or whose boundary is not closed, the model left
/// as it was; BrevanException naming the block when the mesher fails.
VELTA_SIMPLEX_SOLID_EXPORT std::vector<std::vector<index_t>>
constrained_mesh_block(const BRep& model, BRepBuilder& builder, const Block3D& block,
                       std::vector<Point3D> points);

namespace detail {

/// The mesh-level engine of `constrained_mesh_block`: fills the closed boundary (one or more
/// shells; consistently oriented triangles not needed) with tetrahedra, positively oriented,
/// whose boundary facets are exactly the boundary triangles and whose vertices include the
/// points. Messages name `block_name`; errors as `constrained_mesh_block`. A point outside the
/// block is refused (BrevanDataException).
VELTA_SIMPLEX_SOLID_EXPORT BlockTetrahedralization
tetrahedralize_block(std::string_view block_name, const TriangulatedSurface<3>& boundary,
                     absl::Span<const Point3D> points);

} // namespace detail
} // namespace velta
