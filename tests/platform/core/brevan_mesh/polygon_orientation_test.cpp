/*
 * Checks that repair_polygon_orientations returns how many triangles it flipped. In 2D every
 * triangle must end counter-clockwise with its adjacencies kept, and a second call flips nothing.
 * In 3D each connected part must agree with the orientation of its first triangle.
 */
#include <velta/mesh/polygon_orientation.h>

#include <gtest/gtest.h>

namespace velta {
namespace {

// Gives the cross product of b - a and c - a, twice the signed area. It is positive when a, b, c
// run counter-clockwise: for t0, (-1,-1) x (1,-1) = 2.
double signed_area(const TriangulatedSurface<2>& surface, index_t polygon) {
  const auto& a = surface.point(surface.polygon_vertex(polygon, 0));
  const auto& b = surface.point(surface.polygon_vertex(polygon, 1));
  const auto& c = surface.point(surface.polygon_vertex(polygon, 2));
  return (b.value(0) - a.value(0)) * (c.value(1) - a.value(1)) -
         (b.value(1) - a.value(1)) * (c.value(0) - a.value(0));
}

// A fan of four triangles around (1, 1), every other one clockwise, and a separate clockwise
// triangle: every triangle ends counter-clockwise, adjacencies intact.
TEST(RepairPolygonOrientations, every_part_ends_counter_clockwise_and_adjacent) {
  auto surface = TriangulatedSurface<2>::create();
  auto builder = TriangulatedSurfaceBuilder<2>::create(*surface);
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{
           {1, 1}, {0, 0}, {2, 0}, {2, 2}, {0, 2}, {5, 5}, {6, 5}, {5, 6}}) {
    builder->create_point(Point<2>{{x, y}});
  }
  builder->create_triangle({0, 1, 2});
  builder->create_triangle({0, 3, 2});
  builder->create_triangle({0, 3, 4});
  builder->create_triangle({0, 1, 4});
  builder->create_triangle({5, 7, 6});
  builder->compute_polygon_adjacencies();
  // With the formula above, t1, t3 and t4 give -2, -2 and -1, so exactly three triangles are
  // clockwise and flipped.
  EXPECT_EQ(repair_polygon_orientations(*surface), 3u);
  for (index_t polygon = 0; polygon < surface->nb_polygons(); ++polygon) {
    EXPECT_GT(signed_area(*surface, polygon), 0.) << polygon;
  }
  // Each fan triangle shares two edges with its neighbours around vertex 0, so a flip must not
  // lose either adjacency.
  for (index_t polygon = 0; polygon < 4; ++polygon) {
    index_t nb_adjacent = 0;
    for (local_index_t edge = 0; edge < 3; ++edge) {
      nb_adjacent += surface->polygon_adjacent(polygon, edge).has_value();
    }
    EXPECT_EQ(nb_adjacent, 2u) << polygon;
  }
  // All triangles are now consistent, so a repeat call flips none.
  EXPECT_EQ(repair_polygon_orientations(*surface), 0u);
}

// In 3D the first triangle of a part gives the orientation.
TEST(RepairPolygonOrientations, three_d_parts_follow_their_first_triangle) {
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->create_point(Point<3>{{0, 0, 0}});
  builder->create_point(Point<3>{{1, 0, 0}});
  builder->create_point(Point<3>{{0, 1, 0}});
  builder->create_point(Point<3>{{0, 0, 1}});
  builder->create_triangle({0, 2, 1});
  builder->create_triangle({0, 1, 3});
  builder->create_triangle({0, 2, 3});
  // t0 and t1 run their shared edge 0-1 in opposite directions, while t2 runs 0 -> 2 in the same
  // direction as t0, so only t2 flips.
  EXPECT_EQ(repair_polygon_orientations(*surface), 1u);
  // Triangle 0 is kept as given, with vertex 2 still in corner 1.
  EXPECT_EQ(surface->polygon_vertex(0, 1), 2u);
  // Triangle 2 now runs 3 -> 2 -> 0 or an equivalent rotation: edge 2 -> 0 runs the other way
  // than in triangle 0 (0 -> 2).
  bool runs_two_to_zero = false;
  for (local_index_t corner = 0; corner < 3; ++corner) {
    // Corner (corner + 1) % 3 wraps from corner 2 back to 0, so every rotation of the triangle is
    // checked.
    runs_two_to_zero = runs_two_to_zero || (surface->polygon_vertex(2, corner) == 2 &&
                                            surface->polygon_vertex(2, (corner + 1) % 3) == 0);
  }
  EXPECT_TRUE(runs_two_to_zero);
}

} // namespace
} // namespace velta
