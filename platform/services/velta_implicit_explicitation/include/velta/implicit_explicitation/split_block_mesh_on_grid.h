#pragma once

#include <string_view>

#include <absl/types/span.h>

#include <velta/basic/attribute.h>
#include <velta/implicit_explicitation/velta_implicit_explicitation_export.h>
#include <velta/mesh/light_regular_grid.h>
#include <velta/model/brep.h>

namespace velta {
namespace detail {

/// Prepares the block mesh for the insertion of isosurfaces of the grid function (the double
/// grid-vertex attribute `grid_attribute_name`) from its vertex values (`attribute`, a vertex
/// attribute of `solid`, the mesh of `block` in `model`):
/// - every vertex without a value (NaN) takes the grid function's value there;
/// - every interior edge whose end values straddle an isovalue, and along which the grid
///   function crosses it more than a tenth of the smallest cell length away from where the
///   linear interpolation does, is split once at the grid function's crossing (the new vertex
///   holds the isovalue exactly, other double vertex attributes are interpolated linearly),
///   so that an inserted isosurface follows the grid function within a fraction of a cell.
/// Edges on the block's border are never split (its surfaces stay conforming with it); new
/// vertices get unique vertices of their own. Returns the number of split edges.
VELTA_IMPLICIT_EXPLICITATION_EXPORT index_t split_block_mesh_from_isovalues_on_grid(
    BRep& model, const Block3D& block, TetrahedralSolid<3>& solid,
    VariableAttribute<double>& attribute, const Grid<3>& grid, std::string_view grid_attribute_name,
    absl::Span<const double> isovalues);

} // namespace detail
} // namespace velta
