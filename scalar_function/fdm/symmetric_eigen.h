#pragma once

#include <array>
#include <cmath>
#include <utility>

#include <velta/basic/common.h>

namespace velta::internal {

template <index_t dimension>
using SquareMatrix = std::array<std::array<double, dimension>, dimension>;

// Eigenvalues and eigenvectors (columns of the second member) of a small symmetric matrix,
// by cyclic Jacobi rotations.
template <index_t dimension>
inline std::pair<std::array<double, dimension>, SquareMatrix<dimension>>
symmetric_eigen(SquareMatrix<dimension> a) {
  SquareMatrix<dimension> v{};
  for (index_t i = 0; i < dimension; ++i) v[i][i] = 1.;
  for (int sweep = 0; sweep < 64; ++sweep) {
    double off_diagonal = 0.;
    double diagonal = 0.;
    for (index_t p = 0; p < dimension; ++p) {
      diagonal += a[p][p] * a[p][p];
      for (index_t q = p + 1; q < dimension; ++q) off_diagonal += a[p][q] * a[p][q];
    }
    if (off_diagonal <= 1e-32 * diagonal || off_diagonal == 0.) break;
    for (index_t p = 0; p < dimension; ++p) {
      for (index_t q = p + 1; q < dimension; ++q) {
        if (a[p][q] == 0.) continue;
        const double theta = (a[q][q] - a[p][p]) / (2. * a[p][q]);
        const double t =
            std::abs(theta) > 1e150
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
  std::array<double, dimension> values;
  for (index_t i = 0; i < dimension; ++i) values[i] = a[i][i];
  return {values, v};
}

} // namespace velta::internal
