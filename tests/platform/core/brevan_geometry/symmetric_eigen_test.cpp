/*
 * Tests symmetric_eigen, which returns eigenvalues in values and eigenvectors as the columns of
 * vectors for a symmetric SquareMatrix. expect_decomposition checks a result without relying on
 * the order or sign of the vectors. Each pair must satisfy A v = lambda v, the columns must be
 * orthonormal, and the sorted values must match the expected ones. The cases include diagonal,
 * repeated-eigenvalue and rank-deficient matrices, plus rotated diagonals scaled near the limits
 * of double range, built by rotated from the fixed orthonormal FRAME.
 */
#include <velta/geometry/symmetric_eigen.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velta {
namespace {

template <index_t dimension>
double largest_entry(const SquareMatrix<dimension>& matrix) {
  // Starts at 0, so the zero matrix yields 0, which the caller replaces with 1 to avoid dividing
  // by zero.
  double largest = 0.;
  for (const auto& row : matrix) {
    for (const auto entry : row) largest = std::max(largest, std::abs(entry));
  }
  return largest;
}

// Q diag(values) Q^T for an orthonormal Q, scaled by `scale`.
template <index_t dimension>
SquareMatrix<dimension> rotated(const SquareMatrix<dimension>& q,
                                const std::array<double, dimension>& values, double scale) {
  SquareMatrix<dimension> result{};
  for (index_t i = 0; i < dimension; ++i) {
    for (index_t j = 0; j < dimension; ++j) {
      // Entry (i,j) is the sum over k of q[i][k] values[k] q[j][k], so the columns of q are the
      // eigenvectors and values are the eigenvalues.
      for (index_t k = 0; k < dimension; ++k) result[i][j] += q[i][k] * values[k] * q[j][k];
      // Scaling after the sum lets one frame give entries near 1e200 or 1e-200 without changing
      // the eigenvectors.
      result[i][j] *= scale;
    }
  }
  return result;
}

// Every pair satisfies A v = lambda v and the vectors are orthonormal, both relative to the
// largest entry; the values, sorted, are the expected ones.
template <index_t dimension>
void expect_decomposition(const std::string& name, const SquareMatrix<dimension>& matrix,
                          std::array<double, dimension> expected, double tolerance) {
  SCOPED_TRACE(name);
  const auto eigen = symmetric_eigen<dimension>(matrix);
  const double largest = largest_entry<dimension>(matrix);
  // Both sides are divided by the largest entry, so one absolute tolerance serves entries of
  // 1e-250 and 1e300 alike.
  const double scale = largest > 0. ? largest : 1.;
  for (index_t k = 0; k < dimension; ++k) {
    ASSERT_TRUE(std::isfinite(eigen.values[k])) << "value " << k;
    for (index_t i = 0; i < dimension; ++i) {
      double product = 0.;
      for (index_t j = 0; j < dimension; ++j) {
        // Dividing each term before summing keeps the products of huge entries from overflowing.
        product += matrix[i][j] / scale * eigen.vectors[j][k];
      }
      // Compares row i of A v_k with lambda_k times v_k, both scaled the same way.
      EXPECT_NEAR(product, eigen.values[k] / scale * eigen.vectors[i][k], tolerance)
          << "pair " << k << ", row " << i;
    }
    for (index_t l = 0; l < dimension; ++l) {
      double dot = 0.;
      // Column k dotted with column l should give 1 when k equals l and 0 otherwise.
      for (index_t i = 0; i < dimension; ++i) dot += eigen.vectors[i][k] * eigen.vectors[i][l];
      EXPECT_NEAR(dot, k == l ? 1. : 0., tolerance) << "vectors " << k << " and " << l;
    }
  }
  auto values = eigen.values;
  // Sorting both lists in decreasing order makes the check independent of the order the routine
  // returns.
  std::sort(values.begin(), values.end(), std::greater<>());
  std::sort(expected.begin(), expected.end(), std::greater<>());
  for (index_t k = 0; k < dimension; ++k) {
    EXPECT_NEAR(values[k] / scale, expected[k] / scale, tolerance) << "value " << k;
  }
}

// An orthonormal frame with no axis along a coordinate axis.
const SquareMatrix<3> FRAME = [] {
  const double a = std::sqrt(1. / 3.);
  const double b = std::sqrt(1. / 2.);
  const double c = std::sqrt(1. / 6.);
  // The columns are (1,1,1)/sqrt 3, (1,-1,0)/sqrt 2 and (1,1,-2)/sqrt 6, three mutually orthogonal
  // unit vectors.
  return SquareMatrix<3>{{{a, b, c}, {a, -b, c}, {a, 0., -2. * c}}};
}();

TEST(SymmetricEigenTest, ThreeByThreeMatrices) {
  struct Case {
    std::string name;
    SquareMatrix<3> matrix;
    std::array<double, 3> values;
  };
  // Worked values: the all-ones matrix has eigenvalue 3 along (1,1,1) and 0 twice. Adding the
  // identity to it gives the "double eigenvalue" matrix, with 4, 1 and 1. In "huge repeated", the
  // block [[1,1],[1,1]] times 1e300 gives 2e300 and 0, and the third axis gives 1e300. In "tiny
  // coupling", the lower block [[0,1],[1,2]] gives 1 plus or minus sqrt 2.
  const std::vector<Case> cases{
      {"diagonal", {{{3., 0., 0.}, {0., -1., 0.}, {0., 0., 2.}}}, {3., -1., 2.}},
      {"zero", {}, {0., 0., 0.}},
      {"multiple of the identity", {{{5., 0., 0.}, {0., 5., 0.}, {0., 0., 5.}}}, {5., 5., 5.}},
      {"double eigenvalue", {{{2., 1., 1.}, {1., 2., 1.}, {1., 1., 2.}}}, {4., 1., 1.}},
      {"rank one", {{{1., 1., 1.}, {1., 1., 1.}, {1., 1., 1.}}}, {3., 0., 0.}},
      {"rotated diagonal", rotated<3>(FRAME, {3., 1., -2.}, 1.), {3., 1., -2.}},
      // The squares of these entries overflow or underflow a double.
      {"huge entries", rotated<3>(FRAME, {3., 1., -2.}, 1e200), {3e200, 1e200, -2e200}},
      {"tiny entries", rotated<3>(FRAME, {3., 1., -2.}, 1e-200), {3e-200, 1e-200, -2e-200}},
      {"huge repeated",
       {{{1e300, 1e300, 0.}, {1e300, 1e300, 0.}, {0., 0., 1e300}}},
       {2e300, 1e300, 0.}},
      // A pair whose rotation angle is far below the precision of its diagonal gap.
      {"tiny coupling",
       {{{1., 1e-160, 0.}, {1e-160, 0., 1.}, {0., 1., 2.}}},
       {1., 1. + std::sqrt(2.), 1. - std::sqrt(2.)}},
  };
  for (const auto& test : cases) {
    // Every case uses the same tolerance of 1e-13 relative to the largest entry, including the
    // extreme scales.
    expect_decomposition<3>(test.name, test.matrix, test.values, 1e-13);
  }
}

TEST(SymmetricEigenTest, TwoByTwoMatrices) {
  const double half = std::sqrt(0.5);
  // The columns are (1,1)/sqrt 2 and (1,-1)/sqrt 2, so the rotated matrices have non-zero
  // off-diagonal entries.
  const SquareMatrix<2> frame{{{half, half}, {half, -half}}};
  struct Case {
    std::string name;
    SquareMatrix<2> matrix;
    std::array<double, 2> values;
  };
  const std::vector<Case> cases{
      {"diagonal", {{{-4., 0.}, {0., 7.}}}, {-4., 7.}},
      {"equal eigenvalues", {{{2., 0.}, {0., 2.}}}, {2., 2.}},
      {"rotated diagonal", rotated<2>(frame, {6., -1.}, 1.), {6., -1.}},
      {"huge entries", rotated<2>(frame, {6., -1.}, 1e250), {6e250, -1e250}},
      {"tiny entries", rotated<2>(frame, {6., -1.}, 1e-250), {6e-250, -1e-250}},
  };
  for (const auto& test : cases) {
    expect_decomposition<2>(test.name, test.matrix, test.values, 1e-13);
  }
}

TEST(SymmetricEigenTest, DiagonalMatrixKeepsItsOrderAndAxes) {
  const auto eigen = symmetric_eigen<3>({{{3., 0., 0.}, {0., -1., 0.}, {0., 0., 2.}}});
  // Exact equality: a diagonal input is expected back unchanged, with values in input order and
  // the identity as vectors, so no sorting or sign change happens.
  EXPECT_EQ(eigen.values, (std::array<double, 3>{3., -1., 2.}));
  EXPECT_EQ(eigen.vectors, (SquareMatrix<3>{{{1., 0., 0.}, {0., 1., 0.}, {0., 0., 1.}}}));
}

TEST(SymmetricEigenTest, NoSweepLeavesTheDiagonal) {
  // Given {0, 1e-32} as the second argument, the result is expected to be the diagonal 1 and 3
  // with identity vectors, leaving the off-diagonal 2 untouched.
  const auto eigen = symmetric_eigen<2>({{{1., 2.}, {2., 3.}}}, {0, 1e-32});
  EXPECT_EQ(eigen.values, (std::array<double, 2>{1., 3.}));
  EXPECT_EQ(eigen.vectors, (SquareMatrix<2>{{{1., 0.}, {0., 1.}}}));
}

TEST(SymmetricEigenTest, SortingMovesTheVectorsWithTheirValues) {
  SymmetricEigenDecomposition<3> eigen{{-1., 3., 2.}, {{{1., 2., 3.}, {4., 5., 6.}, {7., 8., 9.}}}};
  // The values -1, 3, 2 sort to 3, 2, -1, so the columns are taken in the order 1, 2, 0, and row
  // (1,2,3) becomes (2,3,1).
  sort_by_decreasing_value(eigen);
  EXPECT_EQ(eigen.values, (std::array<double, 3>{3., 2., -1.}));
  EXPECT_EQ(eigen.vectors, (SquareMatrix<3>{{{2., 3., 1.}, {5., 6., 4.}, {8., 9., 7.}}}));
}

} // namespace
} // namespace velta
