/*
 * Checks exact point-in-triangle classification and the orientation predicate, point-to-segment
 * and point-to-triangle distances, and nearest-triangle search through an AABB tree. The tree
 * tests compare closest_triangle with brute_force, a linear scan over every triangle. One mesh is
 * made of random triangles and the other is a triangulated regular grid, where many triangles tie
 * for the nearest. Both the distance and the triangle index must match exactly. On a tie, the
 * expected index is therefore the lowest one, the index the scan keeps.
 */
#include <velta/background/aabb_tree.h>
#include <velta/background/geometric_queries.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/mesh/grid_conversion.h>
#include <velta/mesh/light_regular_grid.h>

namespace velta {
namespace {

// Short builder for 2D points so the case tables stay compact.
Point<2> p(double x, double y) { return Point<2>{{x, y}}; }

struct PositionCase {
  std::string name;
  Point<2> point;
  PointTrianglePosition expected;
};

// Each case runs against both vertex orders of the same triangle, so the classification must not
// depend on orientation.
TEST(PointTrianglePositionTest, ClassifiesPointsExactlyForBothOrientations) {
  // These are the doubles adjacent to 0.5, so (0.5, above_half) and (0.5, below_half) lie one step
  // off the hypotenuse x + y = 1 on either side.
  const double above_half = std::nextafter(0.5, 1.);
  const double below_half = std::nextafter(0.5, 0.);
  const std::vector<PositionCase> cases{
      {"inside", p(0.25, 0.25), PointTrianglePosition::inside},
      {"tiny_inside", p(1e-300, 1e-300), PointTrianglePosition::inside},
      {"on_bottom_edge", p(0.5, 0.), PointTrianglePosition::edge},
      {"on_left_edge", p(0., 0.5), PointTrianglePosition::edge},
      {"on_hypotenuse", p(0.5, 0.5), PointTrianglePosition::edge},
      {"on_hypotenuse_off_grid", p(0.1, 0.9), PointTrianglePosition::outside},
      {"just_beyond_hypotenuse", p(0.5, above_half), PointTrianglePosition::outside},
      {"just_inside_hypotenuse", p(0.5, below_half), PointTrianglePosition::inside},
      {"vertex_0", p(0., 0.), PointTrianglePosition::vertex},
      {"vertex_1", p(1., 0.), PointTrianglePosition::vertex},
      {"vertex_2", p(0., 1.), PointTrianglePosition::vertex},
      {"outside_left", p(-0.1, 0.2), PointTrianglePosition::outside},
      {"on_hypotenuse_line_outside", p(2., -1.), PointTrianglePosition::outside},
      {"just_below_bottom_edge", p(0.5, -1e-300), PointTrianglePosition::outside},
  };
  // 0.1 + 0.9 is not exactly 1 in doubles: (0.1, 0.9) lies just beyond the hypotenuse.
  const Triangle<2> counter_clockwise{p(0., 0.), p(1., 0.), p(0., 1.)};
  // Same triangle with vertices 1 and 2 swapped, which reverses its orientation.
  const Triangle<2> clockwise{p(0., 0.), p(0., 1.), p(1., 0.)};
  for (const auto& test : cases) {
    EXPECT_EQ(point_triangle_position(test.point, counter_clockwise), test.expected) << test.name;
    EXPECT_EQ(point_triangle_position(test.point, clockwise), test.expected) << test.name;
  }
}

TEST(PointTrianglePositionTest, DecidesNearlyAlignedPointsExactly) {
  // Points on the line y = x (exactly, whatever the rounding of the decimals).
  const Triangle<2> triangle{p(0.1, 0.1), p(0.3, 0.3), p(0., 1.)};
  EXPECT_EQ(point_triangle_position(p(0.2, 0.2), triangle), PointTrianglePosition::edge);
  // The third vertex (0, 1) lies above y = x, so one step below the line falls outside and one
  // step above falls inside.
  EXPECT_EQ(point_triangle_position(p(0.2, std::nextafter(0.2, 0.)), triangle),
            PointTrianglePosition::outside);
  EXPECT_EQ(point_triangle_position(p(0.2, std::nextafter(0.2, 1.)), triangle),
            PointTrianglePosition::inside);
  // Large coordinates: the naive double determinant would be 0 here.
  const double big = 1e16;
  const Triangle<2> large{p(big, big), p(big + 4., big + 4.), p(big, big + 8.)};
  EXPECT_EQ(point_triangle_position(p(big + 2., big + 2.), large), PointTrianglePosition::edge);
  // A result of 0 means collinear. A point one step above the directed line y = x (a
  // counterclockwise turn) gives 1, and one step below gives -1.
  EXPECT_EQ(orientation_2d(p(0.5, 0.5), p(12., 12.), p(24., 24.)), 0);
  EXPECT_EQ(orientation_2d(p(0.5, 0.5), p(12., 12.), p(24., std::nextafter(24., 25.))), 1);
  EXPECT_EQ(orientation_2d(p(0.5, 0.5), p(12., 12.), p(24., std::nextafter(24., 23.))), -1);
}

// The three vertices are collinear, so the triangle collapses to the segment from (0, 0) to (2,
// 2). Points strictly between are edge, the middle vertex (1, 1) is vertex, and (3, 3) lies on the
// line but beyond the segment.
TEST(PointTrianglePositionTest, FlatTrianglesHaveNoInside) {
  const Triangle<2> flat{p(0., 0.), p(1., 1.), p(2., 2.)};
  EXPECT_EQ(point_triangle_position(p(1.5, 1.5), flat), PointTrianglePosition::edge);
  EXPECT_EQ(point_triangle_position(p(0.5, 0.5), flat), PointTrianglePosition::edge);
  EXPECT_EQ(point_triangle_position(p(1., 1.), flat), PointTrianglePosition::vertex);
  EXPECT_EQ(point_triangle_position(p(3., 3.), flat), PointTrianglePosition::outside);
  EXPECT_EQ(point_triangle_position(p(1., 0.), flat), PointTrianglePosition::outside);
}

// Points beyond an endpoint measure to that endpoint, for example (-3, 4) to (0, 0) gives 5. A
// zero-length segment reduces to point distance: (4, 5) to (1, 1) gives 5.
TEST(DistanceTest, PointSegmentAndPointTriangleDistances) {
  struct Case {
    Point<2> point;
    Segment<2> segment;
    double expected;
  };
  const Segment<2> horizontal{p(0., 0.), p(2., 0.)};
  const std::vector<Case> cases{
      {p(1., 1.), horizontal, 1.},
      {p(-3., 4.), horizontal, 5.},
      {p(5., 4.), horizontal, 5.},
      {p(1., 0.), horizontal, 0.},
      {p(2., 0.), horizontal, 0.},
      {p(4., 5.), Segment<2>{p(1., 1.), p(1., 1.)}, 5.},
      {p(0., 2.), Segment<2>{p(-1., 1.), p(1., 3.)}, 0.},
      {p(1., 0.), Segment<2>{p(0., 1.), p(1., 2.)}, std::sqrt(2.)},
  };
  for (const auto& test : cases) {
    EXPECT_NEAR(point_segment_distance(test.point, test.segment), test.expected, 1e-15)
        << test.point.string();
  }
  const Triangle<2> triangle{p(0., 0.), p(1., 0.), p(0., 1.)};
  // Inside and edge points must give exactly 0, not just a near value. (1, 1) is nearest to (0.5,
  // 0.5) on the hypotenuse, giving sqrt(0.5). (-3, -4) is nearest to vertex (0, 0), giving 5.
  EXPECT_EQ(point_triangle_distance(p(0.2, 0.2), triangle), 0.);
  EXPECT_EQ(point_triangle_distance(p(0.5, 0.5), triangle), 0.);
  EXPECT_NEAR(point_triangle_distance(p(1., 1.), triangle), std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(point_triangle_distance(p(-3., -4.), triangle), 5., 1e-15);
  EXPECT_NEAR(point_triangle_distance(p(0.5, -2.), triangle), 2., 1e-15);
}

// Linear reference search. The strict < keeps the first triangle on ties, and an empty mesh yields
// NO_ID with infinite distance.
std::tuple<index_t, double> brute_force(const TriangulatedSurface<2>& mesh, const Point<2>& q) {
  index_t best = NO_ID;
  double best_distance = std::numeric_limits<double>::infinity();
  for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
    const double distance = point_triangle_distance(q, mesh.triangle(t));
    if (distance < best_distance) {
      best = t;
      best_distance = distance;
    }
  }
  return {best, best_distance};
}

// The fixed seed makes the mesh and the queries reproducible. Each triangle's vertices lie within
// 1 of a centre in [-10, 10], and queries range over [-15, 15], so some fall outside every box.
TEST(AABBTreeTest, FindsTheSameNearestTriangleAsBruteForceOnRandomTriangles) {
  std::mt19937 random{12345};
  std::uniform_real_distribution<double> coordinate{-10., 10.};
  std::uniform_real_distribution<double> offset{-1., 1.};
  auto mesh = TriangulatedSurface<2>::create();
  auto builder = TriangulatedSurfaceBuilder<2>::create(*mesh);
  for (index_t t = 0; t < 300; ++t) {
    const auto center = p(coordinate(random), coordinate(random));
    std::array<index_t, 3> vertices;
    for (auto& vertex : vertices) {
      vertex = builder->create_point(center + p(offset(random), offset(random)));
    }
    builder->create_triangle(vertices);
  }
  const auto tree = create_aabb_tree(*mesh);
  // The tree holds one box per triangle.
  EXPECT_EQ(tree.nb_bboxes(), 300u);
  std::uniform_real_distribution<double> query{-15., 15.};
  for (index_t i = 0; i < 1000; ++i) {
    const auto q = p(query(random), query(random));
    const auto [expected_triangle, expected_distance] = brute_force(*mesh, q);
    const auto [triangle, distance] = closest_triangle(tree, *mesh, q);
    EXPECT_EQ(distance, expected_distance) << q.string();
    EXPECT_EQ(triangle, expected_triangle) << q.string();
  }
}

// Queries at mesh vertices and barycenters lie at distance 0 from several triangles. The tree must
// then return the same lowest index as brute_force, not just an equally close triangle.
TEST(AABBTreeTest, BreaksTiesTowardsTheLowestTriangleOnAGridMesh) {
  LightRegularGrid<2> grid{p(-1., 2.), {6, 5}, {0.5, 0.25}};
  const auto mesh = convert_grid_into_triangulated_surface(grid);
  const auto tree = create_aabb_tree(*mesh);
  std::vector<Point<2>> queries;
  for (index_t v = 0; v < mesh->nb_vertices(); ++v) queries.push_back(mesh->point(v));
  for (index_t t = 0; t < mesh->nb_polygons(); ++t) {
    queries.push_back(mesh->triangle(t).barycenter());
  }
  // These three queries lie off the grid, so the nearest triangle is found at a positive distance.
  queries.push_back(p(-5., -5.));
  queries.push_back(p(0.5, 10.));
  queries.push_back(p(0.25, 1.));
  for (const auto& q : queries) {
    const auto [expected_triangle, expected_distance] = brute_force(*mesh, q);
    const auto [triangle, distance] = closest_triangle(tree, *mesh, q);
    EXPECT_EQ(distance, expected_distance) << q.string();
    EXPECT_EQ(triangle, expected_triangle) << q.string();
  }
}

// A default-constructed tree holds no boxes.
TEST(AABBTreeTest, EmptyTreeFindsNothing) {
  const AABBTree<2> tree;
  EXPECT_EQ(tree.nb_bboxes(), 0u);
  const auto [element, distance] =
      tree.closest_element(p(0., 0.), [](const Point<2>&, index_t) { return 0.; });
  // With nothing to search, the result is NO_ID and an infinite distance, matching brute_force on
  // an empty mesh.
  EXPECT_EQ(element, NO_ID);
  EXPECT_TRUE(std::isinf(distance));
}

} // namespace
} // namespace velta
