#pragma once

#include <array>

#include <velta/basic/common.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta::internal {

/// Number of directions along which second derivatives are written: the axes and
/// the diagonals of the grid, one per pair of opposite neighbours of a vertex.
template <index_t dimension>
constexpr local_index_t nb_derivative_directions() {
  static_assert(dimension == 2 || dimension == 3, "Grids are 2D or 3D.");
  return dimension == 2 ? 4 : 13;
}

/// Grid-index offset of a derivative direction. The axes come first, then the
/// diagonals; the opposite offset is never listed, so that the directions and their
/// opposites are exactly the neighbours of a vertex. Throws BrevanException for an
/// index of nb_derivative_directions<dimension>() or more.
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT const std::array<int, dimension>&
derivative_direction(local_index_t index);

} // namespace velta::internal
