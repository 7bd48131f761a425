#pragma once

#include <array>

#include <velta/basic/common.h>
#include <velta/geometry/brevan_geometry_export.h>

namespace velta {

/// A small dense matrix, row by row: matrix[row][column].
template <index_t dimension>
using SquareMatrix = std::array<std::array<double, dimension>, dimension>;

/// Eigenvalues of a symmetric matrix and their unit eigenvectors, the eigenvector of
/// values[k] being column k of `vectors` (vectors[row][k]).
template <index_t dimension>
struct SymmetricEigenDecomposition {
  std::array<double, dimension> values;
  SquareMatrix<dimension> vectors;
};

/// When the cyclic Jacobi rotations stop.
struct SymmetricEigenOptions {
  /// Largest number of sweeps over all the off-diagonal pairs.
  index_t max_sweeps{64};
  /// The rotations stop once the sum of the squared off-diagonal entries (upper half) is at
  /// most this fraction of the sum of the squared diagonal entries.
  double relative_tolerance{1e-32};
};

/// Eigen-decomposition of a symmetric 2x2 or 3x3 matrix by cyclic Jacobi rotations (the
/// matrix must be symmetric: that is not checked). The eigenvalues come in the order the
/// rotations leave them on the diagonal (see sort_by_decreasing_value); the eigenvectors are
/// orthonormal.
///
/// Entries of any finite size are handled: a matrix whose largest entry is so large or so
/// small that the squares in the convergence test would overflow or underflow is scaled by a
/// power of two first (exactly, the eigenvalues are scaled back), and a rotation whose angle
/// is so small that its tangent cannot be computed the usual way uses the first term of its
/// expansion. A matrix whose largest entry lies between 2^-400 and 2^400 is worked on as it is.
template <index_t dimension>
BREVAN_GEOMETRY_EXPORT SymmetricEigenDecomposition<dimension>
symmetric_eigen(const SquareMatrix<dimension>& matrix, const SymmetricEigenOptions& options = {});

/// Reorders the eigenvalues, and the eigenvector columns with them, from the largest to the
/// smallest value (equal values in no promised order).
template <index_t dimension>
BREVAN_GEOMETRY_EXPORT void
sort_by_decreasing_value(SymmetricEigenDecomposition<dimension>& decomposition);

} // namespace velta
