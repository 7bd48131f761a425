/*
 * Checks how a point set and its builder number, move and delete vertices, keeping the vertex
 * attributes the same length as the vertices. The fixture holds a set, a builder bound to it and
 * an int "id" attribute with default -1. Each vertex is tagged with its creation index, so after a
 * deletion the surviving ids show which original vertices remain and in what order. The cases
 * cover defaults for new vertices, deletion by flags, flag lists of the wrong size, access to
 * missing vertices, bounding boxes, and keeping the set's id through a move.
 */
#include <velta/mesh/point_set.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

class PointSetTest : public ::testing::Test {
protected:
  // Members are initialised in declaration order, so set_ exists before builder_ and ids_ use it;
  // moving set_ below them in the class would make them read a null pointer.
  PointSetTest()
      : set_(PointSet3D::create()), builder_(PointSetBuilder3D::create(*set_)),
        ids_(set_->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, int>(
            "id", -1)) {}

  // Three points, each vertex carrying its original index in the "id" attribute.
  void create_three_points() {
    for (int i = 0; i < 3; ++i) {
      // Point i is (i, 10i, -i), so vertex 2 is (2, 20, -2); the deletion and bounding-box checks
      // rebuild expected points from this formula.
      const index_t vertex = builder_->create_point(Point3D{{1. * i, 10. * i, -1. * i}});
      ids_->set_value(vertex, i);
    }
  }

  // Reads the id of every current vertex in index order, so after a deletion it lists the
  // surviving original vertices.
  std::vector<int> remaining_ids() const {
    std::vector<int> ids;
    for (index_t v = 0; v < set_->nb_vertices(); ++v) ids.push_back(ids_->value(v));
    return ids;
  }

  std::unique_ptr<PointSet3D> set_;
  std::unique_ptr<PointSetBuilder3D> builder_;
  std::shared_ptr<VariableAttribute<int>> ids_;
};

TEST_F(PointSetTest, PointsAreNumberedInCreationOrder) {
  EXPECT_EQ(builder_->create_point(Point3D{{1., 2., 3.}}), 0u);
  EXPECT_EQ(builder_->create_point(Point3D{{4., 5., 6.}}), 1u);
  EXPECT_EQ(set_->nb_vertices(), 2u);
  EXPECT_EQ(set_->point(0), Point3D({1., 2., 3.}));
  EXPECT_EQ(set_->point(1), Point3D({4., 5., 6.}));

  // Only vertex 0 changes; vertex 1 keeps its point.
  builder_->set_point(0, Point3D{{7., 8., 9.}});
  EXPECT_EQ(set_->point(0), Point3D({7., 8., 9.}));
  EXPECT_EQ(set_->point(1), Point3D({4., 5., 6.}));
}

TEST_F(PointSetTest, NewVerticesGetAttributeDefaultsAndOriginPoints) {
  create_three_points();
  // Each call returns the index of its first new vertex: three already exist, so the pair gets 3
  // and 4, and the next vertex gets 5.
  EXPECT_EQ(builder_->create_vertices(2), 3u);
  EXPECT_EQ(builder_->create_vertex(), 5u);
  ASSERT_EQ(set_->nb_vertices(), 6u);
  EXPECT_EQ(set_->vertex_attribute_manager().nb_elements(), 6u);
  // Vertices made without create_point keep the -1 default of "id".
  EXPECT_EQ(remaining_ids(), (std::vector<int>{0, 1, 2, -1, -1, -1}));
  EXPECT_EQ(set_->point(4), Point3D{});
}

TEST_F(PointSetTest, AttributeCreatedLaterHasOneValuePerVertex) {
  create_three_points();
  // An attribute created after the vertices already has one value per vertex, each set to the
  // default 0.5.
  auto weights =
      set_->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>("weight",
                                                                                           0.5);
  EXPECT_EQ(weights->size(), 3u);
  EXPECT_EQ(weights->value(2), 0.5);
}

// There is one flag per existing vertex. remaining lists the surviving ids in order, and
// old_to_new maps each old index to its new one, or to NO_ID if the vertex was deleted.
struct DeletionCase {
  const char* name;
  std::vector<bool> to_delete;
  std::vector<int> remaining;
  std::vector<index_t> old_to_new;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const DeletionCase& deletion, std::ostream* out) { *out << deletion.name; }

class PointSetDeletionTest : public PointSetTest,
                             public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(PointSetDeletionTest, LaterVerticesMoveDownWithTheirPointsAndAttributes) {
  create_three_points();
  const auto& param = GetParam();

  EXPECT_EQ(builder_->delete_vertices(param.to_delete), param.old_to_new);

  ASSERT_EQ(set_->nb_vertices(), param.remaining.size());
  EXPECT_EQ(set_->vertex_attribute_manager().nb_elements(), param.remaining.size());
  EXPECT_EQ(remaining_ids(), param.remaining);
  for (index_t v = 0; v < set_->nb_vertices(); ++v) {
    // The point of a surviving vertex must still match its original id, which shows that points
    // move together with their attributes.
    const double original = param.remaining[v];
    EXPECT_EQ(set_->point(v), Point3D({original, 10. * original, -original}));
  }
  // Creation goes on after the last remaining vertex.
  EXPECT_EQ(builder_->create_vertex(), param.remaining.size());
  // For Middle the new vertex gets index 2, and it must read -1, not the stale id 2 of the vertex
  // that moved away.
  EXPECT_EQ(ids_->value(static_cast<index_t>(param.remaining.size())), -1);
}

// Middle, traced: vertex 0 stays 0, vertex 1 is deleted, vertex 2 moves down to 1, which gives {0,
// NO_ID, 1}. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Flags, PointSetDeletionTest,
    ::testing::Values(DeletionCase{"Middle", {false, true, false}, {0, 2}, {0, NO_ID, 1}},
                      DeletionCase{"First", {true, false, false}, {1, 2}, {NO_ID, 0, 1}},
                      DeletionCase{"Last", {false, false, true}, {0, 1}, {0, 1, NO_ID}},
                      DeletionCase{"BothEnds", {true, false, true}, {1}, {NO_ID, 0, NO_ID}},
                      DeletionCase{"None", {false, false, false}, {0, 1, 2}, {0, 1, 2}},
                      DeletionCase{"All", {true, true, true}, {}, {NO_ID, NO_ID, NO_ID}}),
    [](const ::testing::TestParamInfo<DeletionCase>& info) { return info.param.name; });

TEST_F(PointSetTest, FlagsOfAnotherSizeAreRejectedAndChangeNothing) {
  create_three_points();
  // Both one flag too few and one too many throw, and the checks below show the set stays exactly
  // as it was.
  for (const auto& flags : {std::vector<bool>{true, false}, std::vector<bool>(4, true)}) {
    EXPECT_THROW(builder_->delete_vertices(flags), BrevanDataException);
  }
  EXPECT_EQ(set_->nb_vertices(), 3u);
  EXPECT_EQ(remaining_ids(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(set_->point(2), Point3D({2., 20., -2.}));
}

TEST_F(PointSetTest, UnknownVertexIsDataError) {
  create_three_points();
  try {
    // Index 3 equals the vertex count, one past the last vertex; the message must name both
    // numbers.
    set_->point(3);
    FAIL() << "no exception";
  } catch (const BrevanDataException& error) {
    EXPECT_EQ(std::string(error.what()), "[PointSet::point] Vertex 3 does not exist (3 vertices).");
  }
  EXPECT_THROW(builder_->set_point(3, Point3D{}), BrevanDataException);
  // NO_ID is rejected like any other missing index.
  EXPECT_THROW(set_->point(NO_ID), BrevanDataException);
}

TEST_F(PointSetTest, BoundingBoxHoldsEveryPoint) {
  EXPECT_TRUE(set_->bounding_box().empty());

  create_three_points();
  const auto box = set_->bounding_box();
  // The per-axis extremes of (0,0,0), (1,10,-1) and (2,20,-2) give min (0,0,-2) and max (2,20,0).
  EXPECT_EQ(box.min(), Point3D({0., 0., -2.}));
  EXPECT_EQ(box.max(), Point3D({2., 20., 0.}));

  // Once every vertex is deleted, the box is empty again.
  builder_->delete_vertices({true, true, true});
  EXPECT_TRUE(set_->bounding_box().empty());
}

TEST(PointSet2DTest, SinglePointMakesAFlatBox) {
  auto set = PointSet2D::create();
  PointSetBuilder2D::create(*set)->create_point(Point2D{{-1., 3.}});
  const auto box = set->bounding_box();
  // A single point gives a box that is not empty, with min equal to max.
  EXPECT_FALSE(box.empty());
  EXPECT_EQ(box.min(), Point2D({-1., 3.}));
  EXPECT_EQ(box.max(), Point2D({-1., 3.}));
}

TEST(PointSetIdentityTest, EachSetHasItsOwnIdKeptByMove) {
  auto first = PointSet3D::create();
  const auto second = PointSet3D::create();
  EXPECT_NE(first->id(), second->id());

  PointSetBuilder3D::create(*first)->create_point(Point3D{{1., 1., 1.}});
  const uuid id = first->id();
  // After the move, the new set keeps the old id, its vertex and its point.
  PointSet3D moved{std::move(*first)};
  EXPECT_EQ(moved.id(), id);
  EXPECT_EQ(moved.nb_vertices(), 1u);
  EXPECT_EQ(moved.point(0), Point3D({1., 1., 1.}));
}

} // namespace
} // namespace velta
