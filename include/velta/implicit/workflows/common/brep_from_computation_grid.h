#pragma once

#include <absl/types/span.h>

#include <velta/geometry/bounding_box.h>
#include <velta/implicit/scalar_function/grid/computation_grid.h>
#include <velta/implicit/workflows/velta_implicit_workflows_export.h>
#include <velta/model/brep.h>

namespace velta {
namespace internal {

/// A one-block model of the axis-aligned `box` (8 corners, 12 lines, 6 surfaces, 1 block)
/// whose block is a tetrahedral mesh about as fine as the grid (edges of the smallest cell
/// length), carrying the grid function as the double vertex attribute named like the grid's
/// node values, and refined along the isovalues so that isosurfaces inserted from the vertex
/// values (BRepVolumicInserter) follow the grid function. The points where the grid function
/// crosses an isovalue along a grid edge, except those within an eighth of a cell of a face of
/// the box, are block vertices holding the isovalue exactly.
/// BrevanException when the grid has inactive cells, or when its box does not contain `box`;
/// BrevanDataException, before, for a box without a positive finite extent along an axis and
/// for a non-finite isovalue.
VELTA_IMPLICIT_WORKFLOWS_EXPORT BRep brep_from_computation_grid(const BoundingBox<3>& box,
                                                                const ComputationGrid<3>& grid,
                                                                absl::Span<const double> isovalues);

} // namespace internal
} // namespace velta
