/*
 * Tests Point and Vector: the text form, component-wise arithmetic, inexact comparison, vector
 * length, normalisation, cross and dot products, and project_point, which drops one axis.
 */
#include <velta/geometry/point.h>

#include <string>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

TEST(PointTest, StringHasSixSignificantDigits) {
  // string() separates coordinates with single spaces and uses six significant digits, switching
  // to exponent form when needed. 1234567 becomes 1.23457e+06, and 999999.5 rounds to 1e+06.
  const struct {
    Point3D point;
    std::string text;
  } cases[] = {
      {Point3D{{1., 0.1234567, -2.5}}, "1 0.123457 -2.5"},
      {Point3D{{1234567., 1e-7, 0.}}, "1.23457e+06 1e-07 0"},
      {Point3D{{100000., 999999.5, 12.3456789}}, "100000 1e+06 12.3457"},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(test_case.point.string(), test_case.text);
  }
  EXPECT_EQ(Point2D({-0.5, 3.}).string(), "-0.5 3");
}

TEST(PointTest, Arithmetic) {
  const Point3D a{{1., 2., 3.}};
  const Point3D b{{0.5, -1., 2.}};
  EXPECT_EQ(a + b, Point3D({1.5, 1., 5.}));
  EXPECT_EQ(a - b, Point3D({0.5, 3., 1.}));
  EXPECT_EQ(a * 2., Point3D({2., 4., 6.}));
  EXPECT_EQ(a / 2., Point3D({0.5, 1., 1.5}));
  // A difference of 1e-10 per coordinate passes at a tolerance of 1e-9, while 0.1 fails.
  EXPECT_TRUE(a.inexact_equal(Point3D{{1. + 1e-10, 2., 3. - 1e-10}}, 1e-9));
  EXPECT_FALSE(a.inexact_equal(Point3D{{1., 2.1, 3.}}, 1e-9));
}

TEST(VectorTest, LengthNormalizeAndCross) {
  // Built from two points, the vector is their difference end minus start: (4,5,1) - (1,1,1) =
  // (3,4,0).
  const Vector3D v{Point3D{{1., 1., 1.}}, Point3D{{4., 5., 1.}}};
  EXPECT_EQ(v, Vector3D({3., 4., 0.}));
  EXPECT_DOUBLE_EQ(v.length(), 5.);
  EXPECT_TRUE(v.normalize().inexact_equal(Vector3D{{0.6, 0.8, 0.}}, 1e-15));
  // Normalising the zero vector is expected to give the zero vector rather than NaN.
  EXPECT_EQ(Vector3D{}.normalize(), Vector3D{});
  EXPECT_EQ(cross(Vector3D{{1., 0., 0.}}, Vector3D{{0., 1., 0.}}), Vector3D({0., 0., 1.}));
  // 1*4 - 2*5 + 3*6 = 12.
  EXPECT_DOUBLE_EQ(Vector3D({1., 2., 3.}).dot(Vector3D{{4., -5., 6.}}), 12.);
}

TEST(PointTest, ProjectPointDropsTheAxisAndKeepsTheOrder) {
  const Point3D point{{1., 2., 3.}};
  // The remaining coordinates keep their order: dropping axis 1 of (1,2,3) gives (1,3).
  EXPECT_EQ(point.project_point(0), Point2D({2., 3.}));
  EXPECT_EQ(point.project_point(1), Point2D({1., 3.}));
  EXPECT_EQ(point.project_point(2), Point2D({1., 2.}));
  // Axis 3 does not exist on a 3D point.
  EXPECT_THROW(point.project_point(3), BrevanDataException);
}

} // namespace
} // namespace velta
