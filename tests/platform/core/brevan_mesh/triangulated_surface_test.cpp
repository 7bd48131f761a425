/*
 * Tests triangulated surfaces and their builder: stored corners, polygons around a vertex,
 * adjacencies that exist only after compute_polygon_adjacencies, edges shared by three triangles,
 * and deletion that compacts polygon and vertex attributes and adjacencies. It also covers the
 * bounding box and the exact error messages. The fixture builds a strip of three tagged triangles.
 * Helpers read back all corners, the three edge neighbours of a triangle and all tags as vectors,
 * so one comparison checks a whole state.
 */
#include <velta/mesh/triangulated_surface.h>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

using Triangles = std::vector<std::array<index_t, 3>>;
using Indices = std::vector<index_t>;
using Adjacents = std::vector<std::optional<index_t>>;

// A strip of three triangles over five points, t0 = (0 1 2), t1 = (1 3 2), t2 = (2 3 4):
// t0 and t1 share the edge 1-2, t1 and t2 the edge 2-3. Triangle t is tagged t.
class TriangulatedSurfaceTest : public ::testing::Test {
protected:
  // Each tag is the index that create_triangle returned, so after deletions a tag shows the
  // triangle's old index.
  TriangulatedSurfaceTest()
      : surface_(TriangulatedSurface3D::create()),
        builder_(TriangulatedSurfaceBuilder3D::create(*surface_)) {
    builder_->create_point(Point3D{{0., 0., 0.}});
    builder_->create_point(Point3D{{1., 0., 0.}});
    builder_->create_point(Point3D{{1., 1., 0.}});
    builder_->create_point(Point3D{{2., 1., 0.}});
    builder_->create_point(Point3D{{2., 2., 1.}});
    tags_ = surface_->polygon_attribute_manager().find_or_create_attribute<VariableAttribute, int>(
        "tag", -1);
    for (const auto& corners : Triangles{{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}) {
      const index_t t = builder_->create_triangle(corners);
      tags_->set_value(t, static_cast<int>(t));
    }
  }

  // Reads three corners per polygon, so it fits only meshes where every polygon is a triangle.
  Triangles triangles() const {
    Triangles result;
    for (index_t t = 0; t < surface_->nb_polygons(); ++t) {
      result.push_back({surface_->polygon_vertex(t, 0), surface_->polygon_vertex(t, 1),
                        surface_->polygon_vertex(t, 2)});
    }
    return result;
  }

  // An empty entry means a border edge or adjacencies not yet computed.
  Adjacents adjacents(index_t triangle) const {
    Adjacents result;
    for (local_index_t e = 0; e < 3; ++e) result.push_back(surface_->polygon_adjacent(triangle, e));
    return result;
  }

  std::vector<int> tags() const {
    std::vector<int> result;
    for (index_t t = 0; t < surface_->nb_polygons(); ++t) result.push_back(tags_->value(t));
    return result;
  }

  std::unique_ptr<TriangulatedSurface3D> surface_;
  std::unique_ptr<TriangulatedSurfaceBuilder3D> builder_;
  std::shared_ptr<VariableAttribute<int>> tags_;
};

TEST_F(TriangulatedSurfaceTest, TrianglesKeepTheirCorners) {
  EXPECT_EQ(surface_->nb_polygons(), 3u);
  EXPECT_EQ(surface_->nb_polygon_vertices(1), 3);
  EXPECT_EQ(triangles(), (Triangles{{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}));
  // The points come in corner order 1, 3, 2, not sorted by vertex id.
  const auto triangle = surface_->triangle(1);
  EXPECT_EQ(triangle.vertices()[0], Point3D({1., 0., 0.}));
  EXPECT_EQ(triangle.vertices()[1], Point3D({2., 1., 0.}));
  EXPECT_EQ(triangle.vertices()[2], Point3D({1., 1., 0.}));
}

TEST_F(TriangulatedSurfaceTest, PolygonsAroundVertex) {
  EXPECT_EQ(surface_->polygons_around_vertex(0), Indices{0});
  EXPECT_EQ(surface_->polygons_around_vertex(2), (Indices{0, 1, 2}));
  EXPECT_EQ(surface_->polygons_around_vertex(3), (Indices{1, 2}));
  // The new point 5 is used by no triangle, which gives an empty list rather than an error.
  builder_->create_point(Point3D{});
  EXPECT_TRUE(surface_->polygons_around_vertex(5).empty());
}

TEST_F(TriangulatedSurfaceTest, AdjacenciesWaitForComputation) {
  // Adjacents(3) is three empty entries: nothing links triangles before adjacencies are computed.
  for (index_t t = 0; t < 3; ++t) EXPECT_EQ(adjacents(t), Adjacents(3)) << t;

  builder_->compute_polygon_adjacencies();
  // Edge e goes from local vertex e to e+1: t0 meets t1 across 1-2 (its edge 1),
  // t1 meets t0 across 2-1 (its edge 2) and t2 across 3-2 (its edge 1).
  EXPECT_EQ(adjacents(0), (Adjacents{std::nullopt, 1u, std::nullopt}));
  EXPECT_EQ(adjacents(1), (Adjacents{std::nullopt, 2u, 0u}));
  EXPECT_EQ(adjacents(2), (Adjacents{1u, std::nullopt, std::nullopt}));
}

TEST_F(TriangulatedSurfaceTest, NonManifoldEdgeHasNoAdjacency) {
  const index_t apex = builder_->create_point(Point3D{{1., 0.5, 3.}});
  // Edge 1-2 is now shared by t0, t1 and t3, so none of them is linked across it. t1 keeps its
  // link to t2 across 3-2.
  builder_->create_triangle({1, 2, apex}); // third triangle on edge 1-2
  builder_->compute_polygon_adjacencies();
  EXPECT_EQ(adjacents(0), Adjacents(3));
  EXPECT_EQ(adjacents(1), (Adjacents{std::nullopt, 2u, std::nullopt}));
  EXPECT_EQ(adjacents(3), Adjacents(3));
}

TEST_F(TriangulatedSurfaceTest, DeletingPolygonsCompactsAttributesAndAdjacencies) {
  builder_->compute_polygon_adjacencies();
  // t0 is removed, and t1 and t2 become 0 and 1. Their shared edge 2-3 stays linked under the new
  // ids, and vertex 0 is left unused but still counted.
  EXPECT_EQ(builder_->delete_polygons({true, false, false}), (Indices{NO_ID, 0, 1}));

  EXPECT_EQ(triangles(), (Triangles{{1, 3, 2}, {2, 3, 4}}));
  EXPECT_EQ(tags(), (std::vector<int>{1, 2}));
  EXPECT_EQ(adjacents(0), (Adjacents{std::nullopt, 1u, std::nullopt}));
  EXPECT_EQ(adjacents(1), (Adjacents{0u, std::nullopt, std::nullopt}));
  EXPECT_TRUE(surface_->polygons_around_vertex(0).empty());
  EXPECT_EQ(surface_->polygons_around_vertex(2), (Indices{0, 1}));
  EXPECT_EQ(surface_->nb_vertices(), 5u);

  // Vertex 0 goes and the others shift down by one, so (1 3 2) becomes (0 2 1) and (2 3 4) becomes
  // (1 2 3).
  EXPECT_EQ(builder_->delete_isolated_vertices(), (Indices{NO_ID, 0, 1, 2, 3}));
  EXPECT_EQ(triangles(), (Triangles{{0, 2, 1}, {1, 2, 3}}));
  EXPECT_EQ(surface_->point(0), Point3D({1., 0., 0.}));
}

TEST_F(TriangulatedSurfaceTest, DeletingAVertexDeletesItsPolygonsAndRenumbers) {
  auto heights =
      surface_->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
          "height", 0.);
  for (index_t v = 0; v < 5; ++v) heights->set_value(v, 100. + v);
  builder_->compute_polygon_adjacencies();

  // Removing vertex 4 removes t2, and t1 loses its neighbour across 3-2. The next mask has four
  // entries because four vertices remain.
  EXPECT_EQ(builder_->delete_vertices({false, false, false, false, true}),
            (Indices{0, 1, 2, 3, NO_ID}));
  EXPECT_EQ(triangles(), (Triangles{{0, 1, 2}, {1, 3, 2}}));
  EXPECT_EQ(adjacents(1), (Adjacents{std::nullopt, std::nullopt, 0u}));

  // Removing vertex 0 removes t0, leaving the old t1 with tag 1. Its vertices 1, 3 and 2 become 0,
  // 2 and 1 and keep their heights, 101 and 103.
  EXPECT_EQ(builder_->delete_vertices({true, false, false, false}), (Indices{NO_ID, 0, 1, 2}));
  EXPECT_EQ(triangles(), (Triangles{{0, 2, 1}}));
  EXPECT_EQ(tags(), std::vector<int>{1});
  EXPECT_EQ(adjacents(0), Adjacents(3));
  EXPECT_EQ(heights->value(0), 101.);
  EXPECT_EQ(heights->value(2), 103.);
  EXPECT_EQ(surface_->point(2), Point3D({2., 1., 0.}));
}

TEST_F(TriangulatedSurfaceTest, BoundingBox) {
  const auto box = surface_->bounding_box();
  // The smallest and largest coordinates of the five points. A surface with no points gives an
  // empty box.
  EXPECT_EQ(box.min(), Point3D({0., 0., 0.}));
  EXPECT_EQ(box.max(), Point3D({2., 2., 1.}));
  EXPECT_TRUE(TriangulatedSurface2D::create()->bounding_box().empty());
}

TEST_F(TriangulatedSurfaceTest, BadTrianglesAreRejectedAndChangeNothing) {
  // The messages name the method, the bad vertex and, for a missing vertex, the current vertex
  // count.
  const std::vector<std::pair<std::array<index_t, 3>, std::string>> cases{
      {{0, 1, 5},
       "[TriangulatedSurfaceBuilder::create_triangle] Vertex 5 does not exist (5 vertices)."},
      {{3, 1, 3},
       "[TriangulatedSurfaceBuilder::create_triangle] Vertex 3 appears twice in the polygon."}};
  for (const auto& [corners, message] : cases) {
    try {
      builder_->create_triangle(corners);
      ADD_FAILURE() << "no exception for " << message;
    } catch (const BrevanDataException& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
  // The failed calls must leave the polygons, their attribute rows and the per-vertex lookup
  // unchanged.
  EXPECT_EQ(surface_->nb_polygons(), 3u);
  EXPECT_EQ(surface_->polygon_attribute_manager().nb_elements(), 3u);
  EXPECT_EQ(surface_->polygons_around_vertex(3), (Indices{1, 2}));
}

TEST_F(TriangulatedSurfaceTest, BadIndicesAreDataErrors) {
  EXPECT_THROW(surface_->polygon_vertex(3, 0), BrevanDataException);
  EXPECT_THROW(surface_->polygon_vertex(0, 3), BrevanDataException);
  EXPECT_THROW(surface_->polygon_adjacent(0, 3), BrevanDataException);
  EXPECT_THROW(surface_->polygon_adjacent(3, 0), BrevanDataException);
  EXPECT_THROW(surface_->triangle(3), BrevanDataException);
  EXPECT_THROW(surface_->polygons_around_vertex(5), BrevanDataException);
  EXPECT_THROW(surface_->point(5), BrevanDataException);
  EXPECT_THROW(builder_->set_point(5, Point3D{}), BrevanDataException);
  // A mask of two entries for three polygons is rejected. The final check shows that none of the
  // bad calls changed the triangles.
  EXPECT_THROW(builder_->delete_polygons({true, false}), BrevanDataException);
  EXPECT_EQ(triangles(), (Triangles{{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}));
}

} // namespace
} // namespace velta
