/*
 * Checks how implicit values and stratigraphic locations are stored as vertex attributes on the
 * meshes of a model's blocks and a stratigraphic section's surfaces. The fixture builds one block
 * holding a single tetrahedron over four points, plus one horizon; tests set per-vertex values and
 * a per-horizon value through the builder and read them back. Unset vertex values read as NaN,
 * out-of-range vertices and uuids of the wrong kind are refused, and clones and imported attribute
 * managers carry the values along.
 */
#include <velta/geosciences_implicit/implicit_structural_model.h>

#include <cmath>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/geosciences_implicit/stratigraphic_model.h>
#include <velta/geosciences_implicit/stratigraphic_section.h>

namespace velta {
namespace {

// One block with one tetrahedron and a horizon.
class ImplicitStructuralModelTest : public ::testing::Test {
protected:
  ImplicitStructuralModelTest() {
    ImplicitStructuralModelBuilder builder(model_);
    block_ = builder.add_block();
    // The block's mesh is filled directly through a mesh builder, giving vertices 0 to 3 for the
    // later value calls.
    auto mesh = TetrahedralSolidBuilder3D::create(builder.block_mesh(block_));
    for (const auto& p : {Point3D{{0., 0., 0.}}, Point3D{{1., 0., 0.}}, Point3D{{0., 1., 0.}},
                          Point3D{{0., 0., 1.}}}) {
      mesh->create_point(p);
    }
    mesh->create_tetrahedron({0, 1, 2, 3});
    horizon_ = builder.add_horizon();
  }

  ImplicitStructuralModel model_;
  uuid block_;
  uuid horizon_;
};

TEST_F(ImplicitStructuralModelTest, ValuesLiveOnBlockVerticesAndUnsetOnesReadNaN) {
  const auto& block = model_.block(block_);
  // Before any value is set, the attribute reads NaN at every vertex.
  EXPECT_TRUE(std::isnan(model_.implicit_value(block, 2)));
  ImplicitStructuralModelBuilder builder(model_);
  builder.set_implicit_value(block_, 2, 4.5);
  EXPECT_EQ(model_.implicit_value(block, 2), 4.5);
  EXPECT_TRUE(std::isnan(model_.implicit_value(block, 0)));
  // A horizon without a value gives an empty optional, not NaN.
  EXPECT_FALSE(model_.horizon_implicit_value(model_.horizon(horizon_)));
  builder.set_horizon_implicit_value(horizon_, 1.25);
  EXPECT_EQ(model_.horizon_implicit_value(model_.horizon(horizon_)), 1.25);

  // The value is an ordinary interpolable vertex attribute: an import carries it.
  const auto& manager = block.get_mesh().vertex_attribute_manager();
  const auto attribute =
      manager.find_attribute<double>(ImplicitStructuralModel::IMPLICIT_VALUE_ATTRIBUTE_NAME);
  EXPECT_TRUE(attribute->properties().interpolable);
  AttributeManager section_vertices;
  section_vertices.resize(1);
  // The mapping sends block vertex 2 to section vertex 0 and the other vertices nowhere, so the
  // imported attribute holds the 4.5 set above.
  section_vertices.import(manager, {NO_ID, NO_ID, 0, NO_ID});
  EXPECT_EQ(section_vertices
                .find_attribute<double>(ImplicitStructuralModel::IMPLICIT_VALUE_ATTRIBUTE_NAME)
                ->value(0),
            4.5);

  // The block has vertices 0 to 3, so vertex 4 is refused for writing and reading; a horizon's
  // uuid in place of a block, and the reverse, are refused too.
  EXPECT_THROW(builder.set_implicit_value(block_, 4, 0.), BrevanDataException);
  EXPECT_THROW(builder.set_implicit_value(horizon_, 0, 0.), BrevanDataException);
  EXPECT_THROW(builder.set_horizon_implicit_value(block_, 0.), BrevanDataException);
  EXPECT_THROW(model_.implicit_value(block, 4), BrevanDataException);
}

TEST_F(ImplicitStructuralModelTest, CloneCarriesStackValuesAndGeologyIndependently) {
  ImplicitStructuralModelBuilder builder(model_);
  builder.set_implicit_value(block_, 0, 1.);
  builder.set_horizon_implicit_value(horizon_, 2.);
  HorizonsStack3D stack;
  // The stack names the model's existing horizon by its uuid before the whole stack is moved into
  // the model.
  HorizonsStackBuilder3D(stack).add_horizon(horizon_);
  builder.set_horizons_stack(std::move(stack));

  ImplicitStructuralModel copy = model_.clone();
  // Changing the copy's vertex 0 leaves the original at 1.
  ImplicitStructuralModelBuilder(copy).set_implicit_value(block_, 0, -1.);
  EXPECT_EQ(model_.implicit_value(model_.block(block_), 0), 1.);
  EXPECT_EQ(copy.implicit_value(copy.block(block_), 0), -1.);
  EXPECT_EQ(copy.horizon_implicit_value(copy.horizon(horizon_)), 2.);
  EXPECT_TRUE(copy.horizons_stack().has_horizon(horizon_));
}

TEST_F(ImplicitStructuralModelTest, StratigraphicLocationsLiveOnBlockVertices) {
  // The implicit model is moved into a StratigraphicModel, so the fixture's block and mesh are
  // reused with locations added on top.
  StratigraphicModel model(std::move(model_));
  StratigraphicModelBuilder builder(model);
  const auto& block = model.block(block_);
  // An unset location is a point whose coordinates are NaN.
  EXPECT_TRUE(std::isnan(model.stratigraphic_location(block, 1).value(0)));
  builder.set_stratigraphic_location(block_, 1, Point2D{{3., 4.}});
  EXPECT_EQ(model.stratigraphic_location(block, 1), (Point2D{{3., 4.}}));
  EXPECT_TRUE(block.get_mesh().vertex_attribute_manager().attribute_exists(
      StratigraphicModel::STRATIGRAPHIC_LOCATION_ATTRIBUTE_NAME));
  StratigraphicModel copy = model.clone();
  EXPECT_EQ(copy.stratigraphic_location(copy.block(block_), 1), (Point2D{{3., 4.}}));
}

TEST(StratigraphicSectionTest, LocationsAndValuesLiveOnSurfaceVertices) {
  StratigraphicSection section;
  StratigraphicSectionBuilder builder(section);
  const auto surface = builder.add_surface();
  auto mesh = TriangulatedSurfaceBuilder2D::create(builder.surface_mesh(surface));
  mesh->create_point(Point2D{{0., 0.}});
  // On a 2D section the location is one-dimensional, a Point<1>.
  builder.set_stratigraphic_location(surface, 0, Point<1>{{7.}});
  builder.set_implicit_value(surface, 0, 0.5);
  EXPECT_EQ(section.stratigraphic_location(section.surface(surface), 0).value(0), 7.);
  EXPECT_EQ(section.implicit_value(section.surface(surface), 0), 0.5);
  // The mesh holds only vertex 0, so vertex 1 is refused.
  EXPECT_THROW(builder.set_stratigraphic_location(surface, 1, Point<1>{}), BrevanDataException);
}

} // namespace
} // namespace velta
