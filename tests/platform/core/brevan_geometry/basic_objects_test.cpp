/*
 * Tests Triangle<3>::normal and Plane with point_plane_signed_distance. normal returns an optional
 * unit vector whose sign follows the corner order by the right-hand rule, and it is empty when the
 * corners are repeated or collinear. Plane normalises its normal vector, and it rejects a zero or
 * NaN normal or a NaN origin with BrevanDataException.
 */
#include <velta/geometry/basic_objects.h>
#include <velta/geometry/distance.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

TEST(TriangleNormalTest, FollowsTheCornerOrder) {
  const Point3D a{{0., 0., 0.}};
  const Point3D b{{2., 0., 0.}};
  const Point3D c{{0., 3., 0.}};
  // (b - a) x (c - a) = (2,0,0) x (0,3,0) = (0,0,6), which normalises to (0,0,1). Swapping b and c
  // flips the sign.
  const auto up = Triangle<3>{a, b, c}.normal();
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(*up, Vector3D({0., 0., 1.}));
  const auto down = Triangle<3>{a, c, b}.normal();
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(*down, Vector3D({0., 0., -1.}));

  // Far from the origin, a tilted triangle still gives a unit normal.
  const Point3D o{{550000., 7810000., -9000.}};
  // The edges (1,0,1) and (0,1,0) have cross product (-1,0,1) of length sqrt 2, so the unit normal
  // is (-sqrt 0.5, 0, sqrt 0.5). The large offset checks that subtracting big coordinates keeps
  // the result within 1e-9.
  const auto tilted = Triangle<3>{o, o + Point3D{{1., 0., 1.}}, o + Point3D{{0., 1., 0.}}}.normal();
  ASSERT_TRUE(tilted.has_value());
  EXPECT_NEAR(tilted->length(), 1., 1e-12);
  EXPECT_NEAR(tilted->value(0), -std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(tilted->value(2), std::sqrt(0.5), 1e-9);
}

TEST(TriangleNormalTest, FlatTrianglesHaveNone) {
  const Point3D a{{0.1, 0.2, 0.3}};
  const Point3D b{{0.4, 0.5, 0.6}};
  const struct {
    Point3D third;
  } cases[] = {{a}, {b}, {Point3D{{0.7, 0.8, 0.9}}}, {Point3D{{1.0, 1.1, 1.2}}}};
  for (const auto& test_case : cases) {
    EXPECT_FALSE(Triangle<3>(a, b, test_case.third).normal().has_value())
        << test_case.third.string();
  }
}

TEST(PlaneTest, SignedDistanceUsesTheUnitNormal) {
  const Plane plane{Vector3D{{0., 0., 4.}}, Point3D{{10., 20., -5.}}};
  EXPECT_EQ(plane.normal(), Vector3D({0., 0., 1.}));
  // Signed distance is the dot product of the unit normal with the point, minus plane_constant.
  // For (0,0,-2): -2 - (-5) = 3, and for (-7,1,-8): -8 + 5 = -3.
  EXPECT_EQ(plane.plane_constant(), -5.);
  EXPECT_EQ(point_plane_signed_distance(Point3D{{0., 0., -2.}}, plane), 3.);
  EXPECT_EQ(point_plane_signed_distance(Point3D{{-7., 1., -8.}}, plane), -3.);
  EXPECT_EQ(point_plane_signed_distance(Point3D{{3., 3., -5.}}, plane), 0.);

  const Plane oblique{Vector3D{{1., 1., 0.}}, Point3D{}};
  // The normal (1,1,0) becomes (1,1,0)/sqrt 2 and the constant is 0, so (1,1,7) is 2/sqrt 2 = sqrt
  // 2 away.
  EXPECT_NEAR(point_plane_signed_distance(Point3D{{1., 1., 7.}}, oblique), std::sqrt(2.), 1e-15);
}

TEST(PlaneTest, RefusesADegenerateNormalOrOrigin) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A zero normal cannot be normalised, and a NaN in the normal or origin would make every
  // distance NaN.
  EXPECT_THROW(Plane(Vector3D{}, Point3D{}), BrevanDataException);
  EXPECT_THROW(Plane(Vector3D{{nan, 0., 1.}}, Point3D{}), BrevanDataException);
  EXPECT_THROW(Plane(Vector3D{{0., 0., 1.}}, Point3D{{0., nan, 0.}}), BrevanDataException);
}

} // namespace
} // namespace velta
