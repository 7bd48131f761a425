#pragma once

#include <memory>

#include <velta/mesh/light_regular_grid.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {

/// The grid as a triangulated surface: the vertices are the grid vertices in flat order,
/// at their grid points; the cell of flat index i gives triangles 2i (local vertices 0, 1, 3)
/// and 2i+1 (local vertices 0, 3, 2), both turning like the axes. Adjacencies are computed.
/// Grid attributes are not carried over.
BREVAN_MESH_EXPORT std::unique_ptr<TriangulatedSurface<2>>
convert_grid_into_triangulated_surface(const Grid<2>& grid);

/// The grid as a hybrid solid: the vertices are the grid vertices in flat order, at their
/// grid points; the cell of flat index i gives hexahedron i, its vertices in cell local
/// order. Adjacencies are computed. Grid attributes are not carried over.
BREVAN_MESH_EXPORT std::unique_ptr<HybridSolid<3>>
convert_grid_into_hybrid_solid(const Grid<3>& grid);

/// The grid as a tetrahedral solid: the vertices are the grid vertices in flat order, at
/// their grid points; the cell of flat index i gives the tetrahedra 6i .. 6i+5, all positively
/// oriented, that share the cell diagonal from local vertex 0 to local vertex 7. Tetrahedron
/// 6i+k follows the k-th permutation (a, b, c) of the axes in lexicographic order, (0, 1, 2)
/// first: it joins local vertex 0, the vertex one step along a, the vertex one more step
/// along b and local vertex 7 (the middle two swapped when the permutation is odd, to keep
/// the orientation positive). Every side of a cell is thus cut by its diagonal through the
/// side's lowest and highest grid vertices (lowest and highest flat index), which is the
/// same seen from both cells sharing the side: the tetrahedra of neighbouring cells meet
/// facet to facet. Adjacencies are computed. Grid attributes are not carried over.
BREVAN_MESH_EXPORT std::unique_ptr<TetrahedralSolid<3>>
convert_grid_into_tetrahedral_solid(const Grid<3>& grid);

} // namespace velta
