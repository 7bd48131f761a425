/*
 * Builds a strip of three triangles, computes adjacencies and checks, for every edge of the strip,
 * which edge of which triangle lies across it, or that none does. It also checks the edge count,
 * the text form of an edge, and that a polygon or edge index out of range throws.
 */
#include <velta/mesh/triangulated_surface.h>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

// A strip t0 = (0 1 2), t1 = (1 3 2), t2 = (3 4 2): t0 and t1 share 1-2, t1 and t2 share 3-2.
TEST(PolygonEdgeTest, AdjacentEdgeJoinsTheSameVertices) {
  auto surface = TriangulatedSurface2D::create();
  auto builder = TriangulatedSurfaceBuilder2D::create(*surface);
  for (const auto& p : std::vector<Point2D>{Point2D{{0., 0.}}, Point2D{{1., 0.}}, Point2D{{0., 1.}},
                                            Point2D{{1., 1.}}, Point2D{{0., 2.}}}) {
    builder->create_point(p);
  }
  builder->create_triangle({0, 1, 2});
  builder->create_triangle({1, 3, 2});
  builder->create_triangle({3, 4, 2});
  builder->compute_polygon_adjacencies();
  struct Case {
    PolygonEdge edge;
    std::optional<PolygonEdge> adjacent;
  };
  // These pairs fit edge e joining corner e to corner e + 1. Edge 1 of t0 runs 1-2 and is edge 2
  // of t1 (2-1). Edge 1 of t1 runs 3-2 and is edge 2 of t2 (2-3). Every edge 0 is on the border.
  const std::vector<Case> cases{{{0, 1}, PolygonEdge{1, 2}}, {{1, 2}, PolygonEdge{0, 1}},
                                {{1, 1}, PolygonEdge{2, 2}}, {{2, 2}, PolygonEdge{1, 1}},
                                {{0, 0}, std::nullopt},      {{1, 0}, std::nullopt},
                                {{2, 0}, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(surface->polygon_adjacent_edge(c.edge), c.adjacent) << c.edge.string();
    // polygon_adjacent must give just the polygon of the adjacent edge, or nothing on the border.
    const auto expected =
        c.adjacent ? std::optional<index_t>{c.adjacent->polygon_id} : std::nullopt;
    EXPECT_EQ(surface->polygon_adjacent(c.edge), expected) << c.edge.string();
  }
  EXPECT_EQ(surface->nb_polygon_edges(1), 3);
  EXPECT_EQ(PolygonEdge(4, 1).string(), "(polygon 4, edge 1)");
  // Edge 3 is beyond a triangle's three edges, and polygon 3 does not exist.
  EXPECT_THROW(surface->polygon_adjacent_edge({0, 3}), BrevanDataException);
  EXPECT_THROW(surface->polygon_adjacent_edge({3, 0}), BrevanDataException);
}

} // namespace
} // namespace velta
