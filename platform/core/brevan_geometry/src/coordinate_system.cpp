/*
 * Maps points between global coordinates and a frame given by an origin and one direction per
 * axis, not necessarily orthogonal or of unit length. The constructor puts the directions in the
 * columns of a matrix and inverts it once. coordinates() applies that inverse to the point minus
 * the origin. global_coordinates() adds each direction times its coordinate to the origin, so the
 * two undo each other up to rounding.
 */
#include <velta/geometry/coordinate_system.h>

#include <cmath>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

template <index_t dimension>
using Matrix = std::array<std::array<double, dimension>, dimension>;

// Gauss-Jordan with partial pivoting: tiny matrices, exactness is not at stake.
template <index_t dimension>
Matrix<dimension> invert(Matrix<dimension> matrix) {
  // Starts the inverse from the identity and records the largest absolute entry, so the dependence
  // test below is relative to the size of the matrix.
  Matrix<dimension> inverse{};
  double scale = 0.;
  for (index_t i = 0; i < dimension; ++i) {
    inverse[i][i] = 1.;
    for (index_t j = 0; j < dimension; ++j) scale = std::max(scale, std::abs(matrix[i][j]));
  }
  for (index_t column = 0; column < dimension; ++column) {
    // The pivot is the row with the largest entry in this column, at or below the diagonal. A
    // pivot not above 1e-14 times the largest entry, including a NaN one, throws.
    index_t pivot = column;
    for (index_t row = column + 1; row < dimension; ++row) {
      if (std::abs(matrix[row][column]) > std::abs(matrix[pivot][column])) pivot = row;
    }
    if (!(std::abs(matrix[pivot][column]) > 1e-14 * scale)) {
      throw BrevanDataException(
          "[CoordinateSystem] The axis directions are linearly dependent or not finite.");
    }
    // Both matrices get the same row swaps and row operations, so once matrix has become the
    // identity, inverse holds its inverse.
    std::swap(matrix[pivot], matrix[column]);
    std::swap(inverse[pivot], inverse[column]);
    const double diagonal = matrix[column][column];
    for (index_t j = 0; j < dimension; ++j) {
      matrix[column][j] /= diagonal;
      inverse[column][j] /= diagonal;
    }
    for (index_t row = 0; row < dimension; ++row) {
      if (row == column) continue;
      const double factor = matrix[row][column];
      for (index_t j = 0; j < dimension; ++j) {
        matrix[row][j] -= factor * matrix[column][j];
        inverse[row][j] -= factor * inverse[column][j];
      }
    }
  }
  return inverse;
}

} // namespace

template <index_t dimension>
CoordinateSystem<dimension>::CoordinateSystem() {
  for (index_t axis = 0; axis < dimension; ++axis) {
    directions_[axis].set_value(axis, 1.);
    inverse_[axis].fill(0.);
    inverse_[axis][axis] = 1.;
  }
}

template <index_t dimension>
CoordinateSystem<dimension>::CoordinateSystem(
    const Point<dimension>& origin, const std::array<Vector<dimension>, dimension>& directions)
    : origin_(origin), directions_(directions) {
  Matrix<dimension> matrix;
  for (index_t row = 0; row < dimension; ++row) {
    for (index_t column = 0; column < dimension; ++column) {
      // Column j is direction j, so the matrix maps frame coordinates to offsets from the origin.
      // With directions (2,0) and (0,1) it is diag(2,1), and the point origin + (4,3) gets
      // coordinates (2,3).
      matrix[row][column] = directions[column].value(row);
    }
  }
  inverse_ = invert<dimension>(matrix);
}

template <index_t dimension>
Point<dimension> CoordinateSystem<dimension>::coordinates(const Point<dimension>& point) const {
  Point<dimension> result;
  for (index_t row = 0; row < dimension; ++row) {
    double value = 0.;
    for (index_t column = 0; column < dimension; ++column) {
      value += inverse_[row][column] * (point.value(column) - origin_.value(column));
    }
    result.set_value(row, value);
  }
  return result;
}

template <index_t dimension>
Point<dimension>
CoordinateSystem<dimension>::global_coordinates(const Point<dimension>& coordinates) const {
  Point<dimension> result = origin_;
  for (index_t axis = 0; axis < dimension; ++axis) {
    result += directions_[axis] * coordinates.value(axis);
  }
  return result;
}

template class CoordinateSystem<2>;
template class CoordinateSystem<3>;

} // namespace velta
