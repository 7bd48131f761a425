#pragma once

#include <memory>

#include <velta/implicit/scalar_function/grid/computation_grid.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {
namespace detail {

/// The active cells of the grid as a triangulated surface, two triangles per cell, with the
/// grid vertices that some active cell uses (in flat order). Node values are not carried.
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::unique_ptr<TriangulatedSurface<2>>
convert_computation_grid_to_surface_mesh(const ComputationGrid<2>& grid);

/// The active cells of the grid as a hybrid solid, one hexahedron per cell, with the grid
/// vertices that some active cell uses (in flat order). Node values are not carried.
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::unique_ptr<HybridSolid<3>>
convert_computation_grid_to_solid_mesh(const ComputationGrid<3>& grid);

} // namespace detail
} // namespace velta
