/*
 * Tests BoundingBox, an axis-aligned box kept as a min corner and a max corner. A default box is
 * empty: it contains nothing, extends leaves it empty, and adding an empty box changes nothing,
 * while the first added point makes a zero-size box. Building from two points orders the corners
 * per axis and keeps a NaN instead of dropping it. The fixture box [0,4] x [0,2] x [0,1] is built
 * from mixed corners and used for contains, smallest_length, signed_distance, extends and
 * intersects.
 */
#include <velta/geometry/bounding_box.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace velta {
namespace {

// The box [0, 4] x [0, 2] x [0, 1].
class BoundingBoxTest : public ::testing::Test {
protected:
  // The corners are given as (4,0,1) and (0,2,0); taking min and max per axis gives (0,0,0) and
  // (4,2,1).
  BoundingBox<3> box_{Point3D{{4., 0., 1.}}, Point3D{{0., 2., 0.}}};
};

TEST(EmptyBoundingBoxTest, ContainsNothingAndStaysEmpty) {
  BoundingBox<3> box;
  EXPECT_TRUE(box.empty());
  EXPECT_FALSE(box.contains(Point3D{}));
  // Growing an empty box by 1 must not create a box around nothing.
  box.extends(1.);
  EXPECT_TRUE(box.empty());
  box.add_box(BoundingBox<3>{});
  EXPECT_TRUE(box.empty());
}

TEST(EmptyBoundingBoxTest, FirstPointMakesAPointBox) {
  BoundingBox<2> box;
  box.add_point(Point2D{{1., -2.}});
  EXPECT_FALSE(box.empty());
  EXPECT_EQ(box.min(), Point2D({1., -2.}));
  EXPECT_EQ(box.max(), Point2D({1., -2.}));
  EXPECT_TRUE(box.contains(Point2D{{1., -2.}}));
  // The box is exactly the point, so a coordinate off by 1e-6 is outside; contains applies no
  // tolerance.
  EXPECT_FALSE(box.contains(Point2D{{1., -2.000001}}));
}

TEST(NaNBoundingBoxTest, NaNCoordinateIsKeptNotDropped) {
  // A NaN lost in the comparisons would make a flat box out of a broken corner.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both argument orders are tried because any comparison with NaN is false, so a careless result
  // could depend on which point comes first.
  for (const auto& [first, second] : {std::pair{Point3D{{0., nan, 0.}}, Point3D{{1., 1., 1.}}},
                                      std::pair{Point3D{{1., 1., 1.}}, Point3D{{0., nan, 0.}}}}) {
    const BoundingBox<3> box{first, second};
    EXPECT_TRUE(std::isnan(box.min().value(1)));
    EXPECT_TRUE(std::isnan(box.max().value(1)));
    EXPECT_EQ(box.min().value(0), 0.);
    EXPECT_EQ(box.max().value(2), 1.);
  }
}

TEST_F(BoundingBoxTest, CornersAreOrderedWhateverTheConstructionOrder) {
  EXPECT_EQ(box_.min(), Point3D({0., 0., 0.}));
  EXPECT_EQ(box_.max(), Point3D({4., 2., 1.}));
  EXPECT_EQ(box_.diagonal(), Vector3D({4., 2., 1.}));
  EXPECT_EQ(box_.center(), Point3D({2., 1., 0.5}));
}

TEST_F(BoundingBoxTest, AddingBoxes) {
  box_.add_box(BoundingBox<3>{});
  EXPECT_EQ(box_.min(), Point3D({0., 0., 0.}));
  EXPECT_EQ(box_.max(), Point3D({4., 2., 1.}));

  // The added box [-1,1] x [1,3] x [0.5,0.5] widens x down to -1 and y up to 3. Its z range lies
  // within [0,1], so z is unchanged.
  box_.add_box(BoundingBox<3>{Point3D{{-1., 1., 0.5}}, Point3D{{1., 3., 0.5}}});
  EXPECT_EQ(box_.min(), Point3D({-1., 0., 0.}));
  EXPECT_EQ(box_.max(), Point3D({4., 3., 1.}));

  BoundingBox<3> empty;
  // An empty box adopts the corners of the added box as they are.
  empty.add_box(box_);
  EXPECT_EQ(empty.min(), box_.min());
  EXPECT_EQ(empty.max(), box_.max());
}

TEST_F(BoundingBoxTest, ContainsIncludesTheBorder) {
  // Points exactly on a face, edge or corner count as inside, but 1e-9 beyond a face does not.
  const struct {
    Point3D point;
    bool inside;
  } cases[] = {
      {Point3D{{2., 1., 0.5}}, true},     {Point3D{{0., 0., 0.}}, true},
      {Point3D{{4., 2., 1.}}, true},      {Point3D{{4., 1., 0.5}}, true},
      {Point3D{{4.001, 1., 0.5}}, false}, {Point3D{{2., -1e-9, 0.5}}, false},
      {Point3D{{2., 1., 1.5}}, false},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(box_.contains(test_case.point), test_case.inside) << test_case.point.string();
  }
}

TEST_F(BoundingBoxTest, SmallestLength) {
  // Returns the axis and length of the shortest side: for sides 4, 2 and 1 that is axis 2 with
  // length 1. A tie is expected to pick the lower axis, and a flat box gives 0 on its flat axis.
  EXPECT_EQ(box_.smallest_length(), (std::pair<local_index_t, double>{2, 1.}));
  const BoundingBox<2> tie{Point2D{{0., 0.}}, Point2D{{3., 3.}}};
  EXPECT_EQ(tie.smallest_length(), (std::pair<local_index_t, double>{0, 3.}));
  const BoundingBox<2> flat{Point2D{{0., 5.}}, Point2D{{3., 5.}}};
  EXPECT_EQ(flat.smallest_length(), (std::pair<local_index_t, double>{1, 0.}));
}

TEST_F(BoundingBoxTest, SignedDistanceIsNegativeInsideAndPositiveOutside) {
  // Inside the box the value is minus the distance to the nearest face; outside it is the
  // Euclidean distance to the box. For example, (7,6) is 3 past x = 4 and 4 past y = 2, which
  // gives 5.
  const struct {
    Point3D point;
    double distance;
  } cases[] = {
      {Point3D{{2., 1., 0.5}}, -0.5},    // centre: nearest side is z
      {Point3D{{0.25, 1., 0.5}}, -0.25}, // near the x = 0 side
      {Point3D{{4., 1., 0.5}}, 0.},      // on a side
      {Point3D{{0., 0., 0.}}, 0.},       // on a corner
      {Point3D{{6., 1., 0.5}}, 2.},      // beside a side
      {Point3D{{7., 6., 0.5}}, 5.},      // beside an edge: 3-4-5
      {Point3D{{-1., -2., 3.}}, 3.},     // beside a corner: sqrt(1 + 4 + 4)
  };
  for (const auto& test_case : cases) {
    EXPECT_DOUBLE_EQ(box_.signed_distance(test_case.point), test_case.distance)
        << test_case.point.string();
  }
}

TEST_F(BoundingBoxTest, ExtendsMovesEverySide) {
  // Every min coordinate moves down and every max coordinate up by the amount. A negative amount
  // shrinks the box, so -0.5 undoes +0.5.
  box_.extends(0.5);
  EXPECT_EQ(box_.min(), Point3D({-0.5, -0.5, -0.5}));
  EXPECT_EQ(box_.max(), Point3D({4.5, 2.5, 1.5}));
  box_.extends(-0.5);
  EXPECT_EQ(box_.min(), Point3D({0., 0., 0.}));
  EXPECT_EQ(box_.max(), Point3D({4., 2., 1.}));
}

TEST_F(BoundingBoxTest, Intersects) {
  // Boxes touching only at the corner (4,2,1) count as intersecting. A 0.1 gap on x does not, and
  // an empty box meets nothing.
  EXPECT_TRUE(box_.intersects(BoundingBox<3>{Point3D{{4., 2., 1.}}, Point3D{{5., 5., 5.}}}));
  EXPECT_FALSE(box_.intersects(BoundingBox<3>{Point3D{{4.1, 0., 0.}}, Point3D{{5., 1., 1.}}}));
  EXPECT_FALSE(box_.intersects(BoundingBox<3>{}));
}

} // namespace
} // namespace velta
