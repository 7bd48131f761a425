/*
 * Tests EdgedCurve3D, points joined by edges, and EdgedCurveBuilder3D, which edits a curve in
 * place. The fixture puts four points on the x axis with edges 0-1, 1-2 and 2-3, and tags edge e
 * with e in an int edge attribute, so tests can follow edges through deletions. Deletions return a
 * map from old index to new index, with NO_ID for removed elements, and compact the remaining
 * edges, vertices, points and attributes in order. Bad indices and loops throw BrevanDataException
 * and leave the curve unchanged.
 */
#include <velta/mesh/edged_curve.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

using Edges = std::vector<std::array<index_t, 2>>;
using Indices = std::vector<index_t>;

// The polyline 0-1-2-3 along x, edge e tagged e in the "tag" attribute.
class EdgedCurveTest : public ::testing::Test {
protected:
  EdgedCurveTest()
      : curve_(EdgedCurve3D::create()), builder_(EdgedCurveBuilder3D::create(*curve_)) {
    for (int i = 0; i < 4; ++i) builder_->create_point(Point3D{{1. * i, 0., 0.}});
    // Tagging each edge with its own index lets tags() show which original edges survive a
    // deletion.
    tags_ = curve_->edge_attribute_manager().find_or_create_attribute<VariableAttribute, int>("tag",
                                                                                              -1);
    for (index_t v = 0; v < 3; ++v) tags_->set_value(builder_->create_edge(v, v + 1), int(v));
  }

  // Reads both vertices of each edge in index order, so a test can compare the whole curve in one
  // expression.
  Edges edges() const {
    Edges result;
    for (index_t e = 0; e < curve_->nb_edges(); ++e) {
      result.push_back({curve_->edge_vertex(e, 0), curve_->edge_vertex(e, 1)});
    }
    return result;
  }

  std::vector<int> tags() const {
    std::vector<int> result;
    for (index_t e = 0; e < curve_->nb_edges(); ++e) result.push_back(tags_->value(e));
    return result;
  }

  std::unique_ptr<EdgedCurve3D> curve_;
  std::unique_ptr<EdgedCurveBuilder3D> builder_;
  std::shared_ptr<VariableAttribute<int>> tags_;
};

TEST_F(EdgedCurveTest, EdgesJoinTheirVertices) {
  EXPECT_EQ(curve_->nb_edges(), 3u);
  // The edge attribute manager holds one element per edge, so it grows as create_edge adds edges.
  EXPECT_EQ(curve_->edge_attribute_manager().nb_elements(), 3u);
  EXPECT_EQ(edges(), (Edges{{0, 1}, {1, 2}, {2, 3}}));

  // segment(1) holds the points of edge 1, at x = 1 and x = 2.
  const auto segment = curve_->segment(1);
  EXPECT_EQ(segment.vertices()[0], Point3D({1., 0., 0.}));
  EXPECT_EQ(segment.vertices()[1], Point3D({2., 0., 0.}));
}

TEST_F(EdgedCurveTest, EdgesAroundVertexFollowChanges) {
  EXPECT_EQ(curve_->edges_around_vertex(0), Indices{0});
  EXPECT_EQ(curve_->edges_around_vertex(1), (Indices{0, 1}));

  // The arguments are edge, side, then vertex. Side 1 of edge 2 moves from vertex 3 to vertex 0,
  // so vertex 0 now lists edges 0 and 2 and vertex 3 lists none.
  builder_->set_edge_vertex(2, 1, 0); // edge 2 now joins 2 and 0
  EXPECT_EQ(curve_->edge_vertex(2, 1), 0u);
  EXPECT_EQ(curve_->edges_around_vertex(0), (Indices{0, 2}));
  EXPECT_TRUE(curve_->edges_around_vertex(3).empty());
}

TEST_F(EdgedCurveTest, DeletingEdgesCompactsTheirAttributes) {
  // One flag per edge. Deleted edge 0 maps to NO_ID and edges 1 and 2 shift down to 0 and 1,
  // carrying tags 1 and 2. Vertices stay even when left without edges.
  EXPECT_EQ(builder_->delete_edges({true, false, false}), (Indices{NO_ID, 0, 1}));
  EXPECT_EQ(edges(), (Edges{{1, 2}, {2, 3}}));
  EXPECT_EQ(tags(), (std::vector<int>{1, 2}));
  EXPECT_EQ(curve_->nb_vertices(), 4u);
  EXPECT_TRUE(curve_->edges_around_vertex(0).empty());
  EXPECT_EQ(curve_->edges_around_vertex(2), (Indices{0, 1}));
}

TEST_F(EdgedCurveTest, DeletingAVertexDeletesItsEdgesAndRenumbers) {
  // Deleting vertex 1 also deletes edges 0 and 1, which use it. Vertices 2 and 3 become 1 and 2,
  // and the remaining edge 2-3 becomes 1-2 and keeps tag 2.
  EXPECT_EQ(builder_->delete_vertices({false, true, false, false}), (Indices{0, NO_ID, 1, 2}));
  EXPECT_EQ(curve_->nb_vertices(), 3u);
  EXPECT_EQ(edges(), (Edges{{1, 2}}));
  EXPECT_EQ(tags(), std::vector<int>{2});
  EXPECT_EQ(curve_->point(1), Point3D({2., 0., 0.}));
  EXPECT_TRUE(curve_->edges_around_vertex(0).empty());
  EXPECT_EQ(curve_->edges_around_vertex(2), Indices{0});
}

TEST_F(EdgedCurveTest, IsolatedVerticesAreDeletedWithTheirPointsAndAttributes) {
  auto names = curve_->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, int>(
      "name", 0);
  // Vertex v gets the name 10 v, so the names of the survivors show where they came from.
  for (index_t v = 0; v < 4; ++v) names->set_value(v, int(10 * v));
  builder_->delete_edges({false, true, false}); // vertices 1 and 2 keep an edge each

  const index_t lone = builder_->create_point(Point3D{{9., 9., 9.}});
  EXPECT_EQ(lone, 4u);
  // Only the new point 4 has no edge, so only it maps to NO_ID.
  EXPECT_EQ(builder_->delete_isolated_vertices(), (Indices{0, 1, 2, 3, NO_ID}));
  EXPECT_EQ(curve_->nb_vertices(), 4u);

  // Removing the edge 0-1 leaves vertices 0 and 1 isolated. Vertices 2 and 3 become 0 and 1,
  // carrying names 20 and 30 and the point at x = 2.
  builder_->delete_edges({true, false});
  EXPECT_EQ(builder_->delete_isolated_vertices(), (Indices{NO_ID, NO_ID, 0, 1}));
  EXPECT_EQ(edges(), (Edges{{0, 1}}));
  EXPECT_EQ(names->value(0), 20);
  EXPECT_EQ(names->value(1), 30);
  EXPECT_EQ(curve_->point(0), Point3D({2., 0., 0.}));
}

TEST_F(EdgedCurveTest, BoundingBoxCountsIsolatedVertices) {
  builder_->create_point(Point3D{{0., -5., 2.}});
  // Vertices without edges still count, so the lone point (0,-5,2) widens the box beyond the
  // edges. A curve with no points gives an empty box.
  const auto box = curve_->bounding_box();
  EXPECT_EQ(box.min(), Point3D({0., -5., 0.}));
  EXPECT_EQ(box.max(), Point3D({3., 0., 2.}));
  EXPECT_TRUE(EdgedCurve2D::create()->bounding_box().empty());
}

struct BadEdge {
  const char* name;
  index_t v0;
  index_t v1;
  std::string message;
};

TEST_F(EdgedCurveTest, BadEdgesAreRejectedAndChangeNothing) {
  // The messages are compared word for word; NO_ID appears in them as 4294967295.
  const std::vector<BadEdge> cases{
      {"unknown second vertex", 0, 4,
       "[GraphBuilder::create_edge] Vertex 4 does not exist (4 vertices)."},
      {"unknown first vertex", NO_ID, 0,
       "[GraphBuilder::create_edge] Vertex 4294967295 does not exist (4 vertices)."},
      {"loop", 2, 2, "[GraphBuilder::create_edge] An edge cannot join vertex 2 to itself."}};
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.name);
    try {
      builder_->create_edge(bad.v0, bad.v1);
      // Reached only if create_edge returns normally, which counts as a failure.
      ADD_FAILURE() << "no exception";
    } catch (const BrevanDataException& error) {
      EXPECT_EQ(error.what(), bad.message);
    }
  }
  // After the three rejected calls, the edges and the adjacency of vertex 2 are unchanged, so no
  // rejected edge was partly added.
  EXPECT_EQ(edges(), (Edges{{0, 1}, {1, 2}, {2, 3}}));
  EXPECT_EQ(curve_->edges_around_vertex(2), (Indices{1, 2}));
}

TEST_F(EdgedCurveTest, BadIndicesAreDataErrors) {
  // Edge 3 and side 2 are out of range for three edges with two sides each.
  EXPECT_THROW(curve_->edge_vertex(3, 0), BrevanDataException);
  EXPECT_THROW(curve_->edge_vertex(0, 2), BrevanDataException);
  EXPECT_THROW(curve_->segment(3), BrevanDataException);
  EXPECT_THROW(curve_->edges_around_vertex(4), BrevanDataException);
  EXPECT_THROW(curve_->point(4), BrevanDataException);
  EXPECT_THROW(builder_->set_edge_vertex(3, 0, 0), BrevanDataException);
  EXPECT_THROW(builder_->set_edge_vertex(0, 2, 3), BrevanDataException);
  EXPECT_THROW(builder_->set_edge_vertex(0, 0, 4), BrevanDataException);
  // Setting side 0 of edge 0 to vertex 1 would join vertex 1 to itself, since side 1 is already 1.
  EXPECT_THROW(builder_->set_edge_vertex(0, 0, 1), BrevanDataException); // would be a loop
  // A single flag for three edges does not match the edge count.
  EXPECT_THROW(builder_->delete_edges({true}), BrevanDataException);
  EXPECT_THROW(builder_->set_point(4, Point3D{}), BrevanDataException);

  // None of the rejected calls changed the edges or their tags.
  EXPECT_EQ(edges(), (Edges{{0, 1}, {1, 2}, {2, 3}}));
  EXPECT_EQ(tags(), (std::vector<int>{0, 1, 2}));
}

} // namespace
} // namespace velta
