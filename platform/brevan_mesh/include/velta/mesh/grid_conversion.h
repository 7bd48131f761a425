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

} // namespace velta
