/*
 * Tests exact point-in-triangle classification and 2D orientation, point distances to segments,
 * triangles and tetrahedra, and the nearest-element and box-overlap queries of an axis-aligned
 * bounding box tree. The brute-force helpers scan every element with the same distance function
 * the tree uses. The tree's answers must therefore match them exactly, including which index wins
 * a tie. Degenerate shapes, empty trees and meshes, and points one unit in the last place off an
 * edge or facet cover the edge cases. Random inputs come from fixed seeds, so a failure repeats on
 * every run.
 */
#include <velta/background_surface/aabb_tree.h>
#include <velta/background_surface/geometric_queries.h>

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

// Shorthand constructors so cases read as coordinate lists; the argument count picks the 2D or 3D
// overload.
Point<2> p(double x, double y) { return Point<2>{{x, y}}; }
Point<3> p(double x, double y, double z) { return Point<3>{{x, y, z}}; }

// One classification case; the name is streamed on failure because every case shares the same
// assertion inside a loop.
struct PositionCase {
  std::string name;
  Point<2> point;
  PointTrianglePosition expected;
};

// Every point is checked against the same right triangle given in both vertex orders, so the
// answer must not depend on orientation.
TEST(PointTrianglePositionTest, ClassifiesPointsExactlyForBothOrientations) {
  // The neighbouring doubles of 0.5: (0.5, above_half) has x + y above 1 by the smallest
  // representable amount, so only exact arithmetic can separate it from (0.5, below_half).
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
  // Swapping vertices 1 and 2 reverses the orientation while keeping the same point set.
  const Triangle<2> clockwise{p(0., 0.), p(0., 1.), p(1., 0.)};
  for (const auto& test : cases) {
    EXPECT_EQ(point_triangle_position(test.point, counter_clockwise), test.expected) << test.name;
    EXPECT_EQ(point_triangle_position(test.point, clockwise), test.expected) << test.name;
  }
}

// The edge from (0.1, 0.1) to (0.3, 0.3) splits the plane at y = x; the third vertex (0, 1) lies
// above it. So nudging y one unit in the last place down must give outside, and nudging it up must
// give inside.
TEST(PointTrianglePositionTest, DecidesNearlyAlignedPointsExactly) {
  // Points on the line y = x (exactly, whatever the rounding of the decimals).
  const Triangle<2> triangle{p(0.1, 0.1), p(0.3, 0.3), p(0., 1.)};
  EXPECT_EQ(point_triangle_position(p(0.2, 0.2), triangle), PointTrianglePosition::edge);
  EXPECT_EQ(point_triangle_position(p(0.2, std::nextafter(0.2, 0.)), triangle),
            PointTrianglePosition::outside);
  EXPECT_EQ(point_triangle_position(p(0.2, std::nextafter(0.2, 1.)), triangle),
            PointTrianglePosition::inside);
  // Large coordinates: the naive double determinant would be 0 here.
  const double big = 1e16;
  // Near 1e16 consecutive doubles are 2 apart, so big + 2, + 4 and + 8 are exact and (big + 2, big
  // + 2) is exactly the midpoint of the first edge.
  const Triangle<2> large{p(big, big), p(big + 4., big + 4.), p(big, big + 8.)};
  EXPECT_EQ(point_triangle_position(p(big + 2., big + 2.), large), PointTrianglePosition::edge);
  // orientation_2d gives 0 for collinear points, 1 when the third point lies just above the line y
  // = x (a left turn) and -1 just below.
  EXPECT_EQ(orientation_2d(p(0.5, 0.5), p(12., 12.), p(24., 24.)), 0);
  EXPECT_EQ(orientation_2d(p(0.5, 0.5), p(12., 12.), p(24., std::nextafter(24., 25.))), 1);
  EXPECT_EQ(orientation_2d(p(0.5, 0.5), p(12., 12.), p(24., std::nextafter(24., 23.))), -1);
}

// All three corners lie on y = x: points between corners count as edge, the middle corner (1, 1)
// as vertex, and points beyond the ends or off the line as outside.
TEST(PointTrianglePositionTest, FlatTrianglesHaveNoInside) {
  const Triangle<2> flat{p(0., 0.), p(1., 1.), p(2., 2.)};
  EXPECT_EQ(point_triangle_position(p(1.5, 1.5), flat), PointTrianglePosition::edge);
  EXPECT_EQ(point_triangle_position(p(0.5, 0.5), flat), PointTrianglePosition::edge);
  EXPECT_EQ(point_triangle_position(p(1., 1.), flat), PointTrianglePosition::vertex);
  EXPECT_EQ(point_triangle_position(p(3., 3.), flat), PointTrianglePosition::outside);
  EXPECT_EQ(point_triangle_position(p(1., 0.), flat), PointTrianglePosition::outside);
}

TEST(DistanceTest, PointSegmentAndPointTriangleDistances) {
  struct Case {
    Point<2> point;
    Segment<2> segment;
    double expected;
  };
  // Points beyond an end measure to that endpoint, e.g. (5, 4) to (2, 0) is the 3-4-5 triangle. A
  // segment with equal ends acts as a point. (1, 0) projects before the start of the slanted
  // segment, so its nearest point is (0, 1), at sqrt(2).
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
  // (1, 1) is sqrt(0.5) from the hypotenuse x + y = 1, (-3, -4) is nearest the corner at the
  // origin, and (0.5, -2) is nearest the bottom edge.
  const Triangle<2> triangle{p(0., 0.), p(1., 0.), p(0., 1.)};
  EXPECT_EQ(point_triangle_distance(p(0.2, 0.2), triangle), 0.);
  EXPECT_EQ(point_triangle_distance(p(0.5, 0.5), triangle), 0.);
  EXPECT_NEAR(point_triangle_distance(p(1., 1.), triangle), std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(point_triangle_distance(p(-3., -4.), triangle), 5., 1e-15);
  EXPECT_NEAR(point_triangle_distance(p(0.5, -2.), triangle), 2., 1e-15);
}

// The strict < keeps the first, that is lowest, index among equal distances; that is the tie rule
// the tree must reproduce. An empty mesh yields NO_ID and infinity.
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

// 300 small triangles, each with corners within 1 of a centre in [-10, 10]; queries span [-15,
// 15], so some fall outside the cloud. Exact equality of distances holds only if the tree
// evaluates the same distance function.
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
  // One bounding box per triangle.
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

// Grid vertices are shared by several triangles, all at distance 0, so these queries test that
// ties go to the lowest triangle index; barycentres and three extra points add distances that are
// not zero.
TEST(AABBTreeTest, BreaksTiesTowardsTheLowestTriangleOnAGridMesh) {
  LightRegularGrid<2> grid{p(-1., 2.), {6, 5}, {0.5, 0.25}};
  const auto mesh = convert_grid_into_triangulated_surface(grid);
  const auto tree = create_aabb_tree(*mesh);
  std::vector<Point<2>> queries;
  for (index_t v = 0; v < mesh->nb_vertices(); ++v) queries.push_back(mesh->point(v));
  for (index_t t = 0; t < mesh->nb_polygons(); ++t) {
    queries.push_back(mesh->triangle(t).barycenter());
  }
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

// The callback returns 0, so an infinite result shows it was never called: a default tree has no
// element to visit.
TEST(AABBTreeTest, EmptyTreeFindsNothing) {
  const AABBTree<2> tree;
  EXPECT_EQ(tree.nb_bboxes(), 0u);
  const auto [element, distance] =
      tree.closest_element(p(0., 0.), [](const Point<2>&, index_t) { return 0.; });
  EXPECT_EQ(element, NO_ID);
  EXPECT_TRUE(std::isinf(distance));
}

struct Distance3DCase {
  std::string name;
  Point<3> point;
  double expected;
};

// Each case is checked on the triangle in the z = 0 plane and on the same triangle with its
// corners reversed. For example, (-1, -2, 2) is nearest the corner at the origin, at sqrt(1 + 4 +
// 4) = 3.
TEST(Distance3DTest, PointTriangleDistances) {
  const double root2 = std::sqrt(2.);
  const Triangle<3> flat_on_z{p(0., 0., 0.), p(2., 0., 0.), p(0., 2., 0.)};
  const std::vector<Distance3DCase> cases{
      {"inside", p(0.5, 0.5, 0.), 0.},
      {"above_inside", p(0.5, 0.5, -3.), 3.},
      {"on_edge", p(1., 0., 0.), 0.},
      {"on_hypotenuse", p(1., 1., 0.), 0.},
      {"on_vertex", p(0., 2., 0.), 0.},
      {"nearest_edge", p(1., -1., 1.), root2},
      {"nearest_hypotenuse", p(2., 2., 0.), root2},
      {"nearest_vertex", p(3., -1., 0.), root2},
      {"nearest_vertex_above", p(-1., -2., 2.), 3.},
  };
  for (const auto& test : cases) {
    for (const auto& triangle :
         {flat_on_z, Triangle<3>{p(0., 2., 0.), p(2., 0., 0.), p(0., 0., 0.)}}) {
      EXPECT_NEAR(point_triangle_distance(test.point, triangle), test.expected, 1e-15) << test.name;
    }
  }
  // A slanted triangle far from the origin: the distance to its plane inside, to a corner
  // outside.
  const Point<3> origin = p(550464., 7817886., -8833.);
  // Relative to origin the triangle lies on the plane x + y + z = 1, which is 1 / sqrt(3) from
  // origin. Offset (3, 0, 0) projects outside every edge and is nearest the corner (1, 0, 0), at
  // 2. The looser 1e-9 tolerance allows for rounding at coordinates of order 1e7.
  const Triangle<3> slanted{origin + p(1., 0., 0.), origin + p(0., 1., 0.), origin + p(0., 0., 1.)};
  EXPECT_NEAR(point_triangle_distance(origin, slanted), 1. / std::sqrt(3.), 1e-9);
  EXPECT_NEAR(point_triangle_distance(origin + p(3., 0., 0.), slanted), 2., 1e-9);
}

TEST(Distance3DTest, FlatTrianglesAreTheirSides) {
  struct Case {
    std::string name;
    Triangle<3> triangle;
    Point<3> point;
    double expected;
  };
  // Each degenerate triangle reduces to a segment or a point: (2, 1, 0) is 1 from the segment [0,
  // 3] on the x axis, and (5, 0, 0) is 2 beyond its end.
  const std::vector<Case> cases{
      {"aligned", Triangle<3>{p(0., 0., 0.), p(1., 0., 0.), p(3., 0., 0.)}, p(2., 1., 0.), 1.},
      {"aligned_beyond", Triangle<3>{p(0., 0., 0.), p(3., 0., 0.), p(1., 0., 0.)}, p(5., 0., 0.),
       2.},
      {"two_corners_together", Triangle<3>{p(0., 0., 0.), p(0., 0., 0.), p(0., 0., 2.)},
       p(0., 3., 1.), 3.},
      {"one_point", Triangle<3>{p(1., 1., 1.), p(1., 1., 1.), p(1., 1., 1.)}, p(1., 1., 3.), 2.},
      // Width 1e-14 over a length of 2: no plane to speak of, the sides decide.
      {"needle", Triangle<3>{p(0., 0., 0.), p(2., 0., 0.), p(1., 1e-14, 0.)}, p(1., 0., 4.), 4.},
  };
  for (const auto& test : cases) {
    EXPECT_NEAR(point_triangle_distance(test.point, test.triangle), test.expected, 1e-12)
        << test.name;
  }
}

// The distance is the minimum over the triangle: below any sampled point's distance, and
// not far below the best of a dense sample.
TEST(Distance3DTest, PointTriangleDistanceMatchesDenseSampling) {
  // Barycentric steps of 1/150 with a + b <= STEPS cover the whole triangle, and every sample lies
  // on it.
  std::mt19937 random{777};
  std::uniform_real_distribution<double> coordinate{-2., 2.};
  const auto random_point = [&] {
    return p(coordinate(random), coordinate(random), coordinate(random));
  };
  constexpr int STEPS = 150;
  for (int i = 0; i < 30; ++i) {
    const Triangle<3> triangle{random_point(), random_point(), random_point()};
    const auto& v = triangle.vertices();
    const auto query = random_point();
    double sampled = std::numeric_limits<double>::infinity();
    for (int a = 0; a <= STEPS; ++a) {
      for (int b = 0; a + b <= STEPS; ++b) {
        const double u = double(a) / STEPS;
        const double w = double(b) / STEPS;
        const auto sample = v[0] * (1. - u - w) + v[1] * u + v[2] * w;
        sampled = std::min(sampled, Vector<3>{sample, query}.length());
      }
    }
    const double distance = point_triangle_distance(query, triangle);
    double longest_side = 0.;
    for (int k = 0; k < 3; ++k) {
      longest_side = std::max(longest_side, Vector<3>{v[k], v[(k + 1) % 3]}.length());
    }
    // The true minimum can be no larger than any sampled distance. Every point of the triangle
    // lies within longest_side / STEPS of some sample, so the minimum can be at most that much
    // below the best sample.
    EXPECT_LE(distance, sampled + 1e-12) << i;
    EXPECT_GE(distance, sampled - longest_side / STEPS) << i;
  }
}

TEST(Distance3DTest, PointTetrahedronDistancesForBothOrientations) {
  const double just_above_half = std::nextafter(0.5, 1.);
  const std::vector<Distance3DCase> cases{
      {"inside", p(0.1, 0.2, 0.3), 0.},
      {"tiny_inside", p(1e-300, 1e-300, 1e-300), 0.},
      {"on_facet", p(0.2, 0.3, 0.), 0.},
      {"on_slanted_facet", p(0.25, 0.25, 0.5), 0.},
      {"on_edge", p(0., 0.5, 0.), 0.},
      {"on_slanted_edge", p(0.5, 0., 0.5), 0.},
      {"on_vertex", p(0., 0., 1.), 0.},
      {"nearest_facet", p(0.2, 0.2, -2.), 2.},
      {"nearest_slanted_facet", p(1., 1., 1.), 2. / std::sqrt(3.)},
      {"nearest_edge", p(-1., -1., 0.5), std::sqrt(2.)},
      {"nearest_slanted_edge", p(1., 1., 0.), std::sqrt(0.5)},
      {"nearest_vertex", p(2., -1., -1.), std::sqrt(3.)},
  };
  // The second tetrahedron swaps two vertices, reversing orientation, and the third swaps the
  // first and last; all three cover the same unit corner tetrahedron.
  const std::vector<Tetrahedron> tetrahedra{
      Tetrahedron{p(0., 0., 0.), p(1., 0., 0.), p(0., 1., 0.), p(0., 0., 1.)},
      Tetrahedron{p(0., 0., 0.), p(0., 1., 0.), p(1., 0., 0.), p(0., 0., 1.)},
      Tetrahedron{p(0., 0., 1.), p(1., 0., 0.), p(0., 1., 0.), p(0., 0., 0.)}};
  for (const auto& tetrahedron : tetrahedra) {
    for (const auto& test : cases) {
      const double distance = point_tetrahedron_distance(test.point, tetrahedron);
      // Points on or inside the solid must give exactly 0, not merely a tiny distance.
      if (test.expected == 0.) {
        EXPECT_EQ(distance, 0.) << test.name;
      } else {
        EXPECT_NEAR(distance, test.expected, 1e-15) << test.name;
      }
    }
    // One unit in the last place outside a slanted facet: the exact predicates see it.
    EXPECT_GT(point_tetrahedron_distance(p(0.25, 0.25, just_above_half), tetrahedron), 0.);
    // A z of -1e-300 lies just below the facet z = 0, and must still count as outside.
    EXPECT_GT(point_tetrahedron_distance(p(0.25, 0.25, -1e-300), tetrahedron), 0.);
  }
}

TEST(Distance3DTest, DecidesPointsNearlyOnAFacetExactly) {
  // Both points are within rounding of the facet (a, b, c), where the double determinant
  // is exactly 0: the first is just outside, the second just inside.
  const auto a = p(0.1, 0.2, 0.7);
  const auto b = p(0.9, 0.15, 0.3);
  const auto c = p(0.3, 0.8, 0.45);
  const auto below = p(0.3, 0.3, 0.);
  const auto outside = p(0.49527779565735375, 0.40790255292281585, 0.44539602090975566);
  const auto inside = p(0.43676766918084353, 0.30958314413629506, 0.49962486986832977);
  // The two tetrahedra list the facet (a, b, c) in opposite orders with below as the fourth
  // vertex, so both orientations are checked.
  for (const auto& tetrahedron : {Tetrahedron{a, b, c, below}, Tetrahedron{below, c, b, a}}) {
    const double outside_distance = point_tetrahedron_distance(outside, tetrahedron);
    EXPECT_GT(outside_distance, 0.);
    // The outside point must come out positive, yet its distance is below 1e-15.
    EXPECT_LT(outside_distance, 1e-15);
    EXPECT_EQ(point_tetrahedron_distance(inside, tetrahedron), 0.);
  }
}

TEST(Distance3DTest, FlatTetrahedraAreTheirFacets) {
  struct Case {
    std::string name;
    Tetrahedron tetrahedron;
    Point<3> point;
    double expected;
  };
  // square has four coplanar corners, aligned has four collinear ones, and one_point repeats a
  // single point; each must behave like its facets, segments or point.
  const Tetrahedron square{p(0., 0., 0.), p(1., 0., 0.), p(0., 1., 0.), p(1., 1., 0.)};
  const Tetrahedron aligned{p(0., 0., 0.), p(1., 0., 0.), p(3., 0., 0.), p(2., 0., 0.)};
  const Tetrahedron one_point{p(1., 2., 3.), p(1., 2., 3.), p(1., 2., 3.), p(1., 2., 3.)};
  const std::vector<Case> cases{
      {"square_inside", square, p(0.9, 0.9, 0.), 0.},
      {"square_above", square, p(0.9, 0.2, 2.), 2.},
      {"square_beside", square, p(2., 2., 0.), std::sqrt(2.)},
      {"aligned_on", aligned, p(2.5, 0., 0.), 0.},
      {"aligned_beside", aligned, p(1.5, 1., 0.), 1.},
      {"aligned_beyond", aligned, p(5., 0., 0.), 2.},
      {"one_point", one_point, p(1., 2., 1.), 2.},
  };
  for (const auto& test : cases) {
    EXPECT_NEAR(point_tetrahedron_distance(test.point, test.tetrahedron), test.expected, 1e-15)
        << test.name;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN coordinate must come out as NaN, not as 0 or infinity.
  EXPECT_TRUE(std::isnan(point_tetrahedron_distance(p(nan, 0., 0.), square)));
}

// Same scan and first-lowest tie rule as the triangle version, over tetrahedra.
std::tuple<index_t, double> brute_force(const TetrahedralSolid<3>& mesh, const Point<3>& q) {
  index_t best = NO_ID;
  double best_distance = std::numeric_limits<double>::infinity();
  for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
    const double distance = point_tetrahedron_distance(q, mesh.tetrahedron(t));
    if (distance < best_distance) {
      best = t;
      best_distance = distance;
    }
  }
  return {best, best_distance};
}

TEST(AABBTreeTest, ClosestTetrahedronAgreesWithBruteForceOnAGridSolid) {
  const LightRegularGrid<3> grid{p(-1., 2., 0.5), {3, 2, 2}, {0.5, 0.25, 1.}};
  const auto mesh = convert_grid_into_tetrahedral_solid(grid);
  const auto tree = create_aabb_tree(*mesh);
  // One bounding box per tetrahedron.
  EXPECT_EQ(tree.nb_bboxes(), mesh->nb_polyhedra());
  // Grid vertices and tetrahedron centres (ties among the tetrahedra sharing a vertex go to
  // the lowest), and random points inside and around the box.
  std::vector<Point<3>> queries;
  for (index_t v = 0; v < mesh->nb_vertices(); ++v) queries.push_back(mesh->point(v));
  for (index_t t = 0; t < mesh->nb_polyhedra(); ++t) {
    queries.push_back(mesh->tetrahedron(t).barycenter());
  }
  std::mt19937 random{99};
  // These ranges reach past the grid's vertices, so some queries land outside the solid.
  std::uniform_real_distribution<double> x{-2.5, 2.}, y{1., 4.}, z{-1., 4.};
  for (int i = 0; i < 300; ++i) queries.push_back(p(x(random), y(random), z(random)));
  for (const auto& q : queries) {
    const auto [expected_tetrahedron, expected_distance] = brute_force(*mesh, q);
    const auto [tetrahedron, distance] = closest_tetrahedron(tree, *mesh, q);
    EXPECT_EQ(distance, expected_distance) << q.string();
    EXPECT_EQ(tetrahedron, expected_tetrahedron) << q.string();
  }
  // Vertex 0 touches at least tetrahedron 0, and ties go to the lowest index, so the answer must
  // be 0. The barycentre of tetrahedron 17 lies inside it, at distance 0.
  EXPECT_EQ(std::get<0>(closest_tetrahedron(tree, *mesh, mesh->point(0))), 0u);
  EXPECT_EQ(std::get<1>(closest_tetrahedron(tree, *mesh, mesh->tetrahedron(17).barycenter())), 0.);
}

TEST(AABBTreeTest, SolidWithoutTetrahedraHasNoClosest) {
  const auto mesh = TetrahedralSolid<3>::create();
  // A tree built from a solid with no tetrahedra must answer NO_ID at infinite distance, like the
  // brute-force scan.
  const auto tree = create_aabb_tree(*mesh);
  const auto [tetrahedron, distance] = closest_tetrahedron(tree, *mesh, p(0., 0., 0.));
  EXPECT_EQ(tetrahedron, NO_ID);
  EXPECT_TRUE(std::isinf(distance));
}

TEST(AABBTreeTest, IntersectingElementsMatchBruteForce) {
  // Boxes along a diagonal plus a few large ones, against queries touching, crossing and
  // missing them; touching boxes count (closed boxes).
  std::vector<BoundingBox<3>> boxes;
  for (int i = 0; i < 50; ++i) {
    const double a = i;
    boxes.emplace_back(p(a, a, a), p(a + 1., a + 1., a + 1.));
  }
  // Indices 0 to 49 are the diagonal unit boxes, 50 is a wide slab that overlaps the start of the
  // diagonal, and 51 is a small box far off it.
  boxes.emplace_back(p(-5., -5., -5.), p(60., 0.5, 60.));
  boxes.emplace_back(p(10., 40., 10.), p(12., 41., 12.));
  const AABBTree<3> tree{boxes};
  // The degenerate query at (3, 3, 3) touches boxes 2 and 3 only at their shared corner. The last
  // query is a segment that meets only box 51.
  const std::vector<BoundingBox<3>> queries{
      {p(2.5, 2.5, 2.5), p(2.6, 2.6, 2.6)}, {p(3., 3., 3.), p(3., 3., 3.)},
      {p(0., 10., 0.), p(60., 45., 60.)},   {p(100., 100., 100.), p(101., 101., 101.)},
      {p(-1., -1., -1.), p(70., 70., 70.)}, {p(11., 40.5, 0.), p(11., 40.5, 11.)}};
  for (const auto& query : queries) {
    std::vector<index_t> expected;
    // Collected in index order, so the tree must also return its matches in ascending order.
    for (index_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].intersects(query)) expected.push_back(i);
    }
    EXPECT_EQ(tree.intersecting_elements(query), expected) << query.string();
  }
  // A default tree has no boxes, so any query returns an empty list.
  EXPECT_TRUE(AABBTree<3>{}.intersecting_elements(queries[0]).empty());
}

} // namespace
} // namespace velta
