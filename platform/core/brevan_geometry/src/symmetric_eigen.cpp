#include <velta/geometry/symmetric_eigen.h>

#include <algorithm>
#include <cmath>

namespace velta {
namespace {

// Entries up to this power of two in size keep their squares (and sums of a few of them) far
// from overflow and underflow.
constexpr int LARGEST_UNSCALED_EXPONENT = 400;

// Above this, theta * theta would overflow: tan(angle) = 1 / (2 theta) to full precision.
constexpr double LARGE_THETA = 1e150;

// The exponent e such that the largest entry over 2^e lies in [0.5, 1), or 0 when the entries
// need no scaling (or are not finite numbers, which no scaling helps).
template <index_t dimension>
int scaling_exponent(const SquareMatrix<dimension>& matrix) {
  double largest = 0.;
  for (const auto& row : matrix) {
    for (const auto entry : row) largest = std::max(largest, std::abs(entry));
  }
  if (largest == 0. || !std::isfinite(largest)) return 0;
  int exponent = 0;
  std::frexp(largest, &exponent);
  return std::abs(exponent) > LARGEST_UNSCALED_EXPONENT ? exponent : 0;
}

} // namespace

template <index_t dimension>
SymmetricEigenDecomposition<dimension> symmetric_eigen(const SquareMatrix<dimension>& matrix,
                                                       const SymmetricEigenOptions& options) {
  // Scaling by a power of two is exact: the rotations are those of the matrix itself.
  const int exponent = scaling_exponent<dimension>(matrix);
  SquareMatrix<dimension> a = matrix;
  if (exponent != 0) {
    for (auto& row : a) {
      for (auto& entry : row) entry = std::ldexp(entry, -exponent);
    }
  }
  SymmetricEigenDecomposition<dimension> result{};
  auto& v = result.vectors;
  for (index_t i = 0; i < dimension; ++i) v[i][i] = 1.;
  for (index_t sweep = 0; sweep < options.max_sweeps; ++sweep) {
    double off_diagonal = 0.;
    double diagonal = 0.;
    for (index_t p = 0; p < dimension; ++p) {
      diagonal += a[p][p] * a[p][p];
      for (index_t q = p + 1; q < dimension; ++q) off_diagonal += a[p][q] * a[p][q];
    }
    if (off_diagonal <= options.relative_tolerance * diagonal || off_diagonal == 0.) break;
    for (index_t p = 0; p < dimension; ++p) {
      for (index_t q = p + 1; q < dimension; ++q) {
        if (a[p][q] == 0.) continue;
        const double theta = (a[q][q] - a[p][p]) / (2. * a[p][q]);
        const double t =
            std::abs(theta) > LARGE_THETA
                ? 0.5 / theta
                : (theta >= 0. ? 1. : -1.) / (std::abs(theta) + std::sqrt(theta * theta + 1.));
        const double c = 1. / std::sqrt(t * t + 1.);
        const double s = t * c;
        for (index_t k = 0; k < dimension; ++k) {
          const double kp = a[k][p];
          const double kq = a[k][q];
          a[k][p] = c * kp - s * kq;
          a[k][q] = s * kp + c * kq;
        }
        for (index_t k = 0; k < dimension; ++k) {
          const double pk = a[p][k];
          const double qk = a[q][k];
          a[p][k] = c * pk - s * qk;
          a[q][k] = s * pk + c * qk;
        }
        for (index_t k = 0; k < dimension; ++k) {
          const double kp = v[k][p];
          const double kq = v[k][q];
          v[k][p] = c * kp - s * kq;
          v[k][q] = s * kp + c * kq;
        }
      }
    }
  }
  for (index_t i = 0; i < dimension; ++i) result.values[i] = std::ldexp(a[i][i], exponent);
  return result;
}

template <index_t dimension>
void sort_by_decreasing_value(SymmetricEigenDecomposition<dimension>& decomposition) {
  std::array<index_t, dimension> order;
  for (index_t i = 0; i < dimension; ++i) order[i] = i;
  const auto& values = decomposition.values;
  std::sort(order.begin(), order.end(),
            [&values](index_t l, index_t r) { return values[l] > values[r]; });
  const auto unsorted = decomposition;
  for (index_t i = 0; i < dimension; ++i) {
    decomposition.values[i] = unsorted.values[order[i]];
    for (index_t k = 0; k < dimension; ++k) {
      decomposition.vectors[k][i] = unsorted.vectors[k][order[i]];
    }
  }
}

template BREVAN_GEOMETRY_EXPORT SymmetricEigenDecomposition<2>
symmetric_eigen<2>(const SquareMatrix<2>&, const SymmetricEigenOptions&);
template BREVAN_GEOMETRY_EXPORT SymmetricEigenDecomposition<3>
symmetric_eigen<3>(const SquareMatrix<3>&, const SymmetricEigenOptions&);
template BREVAN_GEOMETRY_EXPORT void sort_by_decreasing_value<2>(SymmetricEigenDecomposition<2>&);
template BREVAN_GEOMETRY_EXPORT void sort_by_decreasing_value<3>(SymmetricEigenDecomposition<3>&);

} // namespace velta
