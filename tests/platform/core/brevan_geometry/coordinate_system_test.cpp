/*
 * Tests CoordinateSystem, a frame made of an origin and one axis vector per dimension. coordinates
 * expresses a global point as components along those axes from the origin, and global_coordinates
 * maps back as the origin plus the weighted sum of the axes. The axes need not be unit or
 * orthogonal, but dependent axes throw BrevanDataException.
 */
#include <velta/geometry/coordinate_system.h>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

TEST(CoordinateSystemTest, WorldFrameLeavesPointsAlone) {
  // A default frame has the world origin and axes, so both mappings return the point unchanged.
  const CoordinateSystem<3> world;
  const Point3D point{{1.5, -2., 7.}};
  EXPECT_EQ(world.coordinates(point), point);
  EXPECT_EQ(world.global_coordinates(point), point);
}

TEST(CoordinateSystemTest, CoordinatesAreComponentsAlongTheAxes) {
  const CoordinateSystem<2> frame{Point2D{{1., 1.}}, {Vector2D{{2., 0.}}, Vector2D{{0., 0.5}}}};
  // (5,2) minus the origin (1,1) is (4,1); dividing by the axis lengths 2 and 0.5 gives (2,2).
  EXPECT_TRUE(frame.coordinates(Point2D{{5., 2.}}).inexact_equal(Point2D{{2., 2.}}, 1e-14));
  EXPECT_EQ(frame.global_coordinates(Point2D{{2., 2.}}), Point2D({5., 2.}));
}

TEST(CoordinateSystemTest, RoundTripThroughASkewFrame) {
  const CoordinateSystem<3> frame{
      Point3D{{10., -4., 2.}},
      {Vector3D{{1., 1., 0.}}, Vector3D{{0., 2., 1.}}, Vector3D{{-1., 0.5, 3.}}}};
  for (const auto& point :
       {Point3D{{0., 0., 0.}}, Point3D{{3.5, -7., 11.}}, Point3D{{10., -4., 2.}}}) {
    // Round trips in both directions through a skewed, non-unit frame must come back within 1e-12.
    EXPECT_TRUE(frame.global_coordinates(frame.coordinates(point)).inexact_equal(point, 1e-12))
        << point.string();
    EXPECT_TRUE(frame.coordinates(frame.global_coordinates(point)).inexact_equal(point, 1e-12))
        << point.string();
  }
  // Origin plus the second axis.
  EXPECT_TRUE(
      frame.coordinates(Point3D{{10., -2., 3.}}).inexact_equal(Point3D{{0., 1., 0.}}, 1e-12));
}

TEST(CoordinateSystemTest, DependentAxesAreRejected) {
  const Point2D origin;
  // (-2,-4) is -2 times (1,2), and a zero axis depends on any other, so neither frame can be
  // inverted.
  EXPECT_THROW((CoordinateSystem<2>{origin, {Vector2D{{1., 2.}}, Vector2D{{-2., -4.}}}}),
               BrevanDataException);
  EXPECT_THROW((CoordinateSystem<2>{origin, {Vector2D{{1., 0.}}, Vector2D{}}}),
               BrevanDataException);
}

} // namespace
} // namespace velta
