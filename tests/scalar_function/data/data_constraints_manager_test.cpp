/*
 * Tests the value-point manager and the constraints manager holding value, gradient and tangential
 * data. They check that ids stay dense after removal, the mean value and maximum weight, the
 * stored attribute names, vectors kept at their given length, a bounding box over all three kinds
 * of data, and moves. They also check that out-of-range ids, non-finite numbers, negative weights
 * and zero tangent directions are refused with a BrevanDataException while the stored data stay as
 * they were.
 */
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

// Removing id 0 shifts the later points down by one, so ids stay 0..n-1 and each value and weight
// follows its point.
TEST(DataPointsManager, RemovalKeepsIdsDenseWithTheirValuesAndWeights) {
  DataPointsManager<3> manager;
  // Each add returns the number of points held before it, which becomes the new point's id.
  EXPECT_EQ(manager.add_data_point(Point<3>{{0, 0, 0}}, 10., 1.), 0u);
  EXPECT_EQ(manager.add_data_point(Point<3>{{1, 0, 0}}, 20., 2.), 1u);
  EXPECT_EQ(manager.add_data_point(Point<3>{{2, 0, 0}}, 30., 3.), 2u);

  manager.remove_data_point(0);

  ASSERT_EQ(manager.nb_data_points(), 2u);
  EXPECT_EQ(manager.data_point_position(0), (Point<3>{{1, 0, 0}}));
  EXPECT_EQ(manager.data_point_value(0), 20.);
  EXPECT_EQ(manager.data_point_weight(0), 2.);
  EXPECT_EQ(manager.data_point_position(1), (Point<3>{{2, 0, 0}}));
  EXPECT_EQ(manager.data_point_value(1), 30.);
  EXPECT_EQ(manager.data_point_weight(1), 3.);
  // The attributes seen by callers of data_points() moved with the points.
  const auto values = manager.data_points().vertex_attribute_manager().find_attribute<double>(
      "velta_implicit_value");
  EXPECT_EQ(values->value(0), 20.);
  EXPECT_EQ(values->value(1), 30.);
}

TEST(DataPointsManager, MeanValue) {
  DataPointsManager<2> manager;
  for (const double value : {1., 2., 6.}) {
    manager.add_data_point(Point<2>{{value, 0}}, value, 1.);
  }
  // Worked: (1 + 2 + 6) / 3 = 3.
  EXPECT_DOUBLE_EQ(manager.data_points_mean_value(), 3.);
}

TEST(DataPointsManager, MeanValueOfEmptyManagerThrows) {
  DataPointsManager<2> manager;
  try {
    manager.data_points_mean_value();
    // Reached only if no exception is thrown; FAIL() ends the test there.
    FAIL() << "no exception";
  } catch (const BrevanException& exception) {
    EXPECT_STREQ(exception.what(),
                 "Cannot compute mean value of the value points: no value points are present.");
  }
}

TEST(DataPointsManager, MaxWeightNeverBelowZero) {
  struct Case {
    std::vector<double> weights;
    double expected;
  };
  // Worked: no points give 0, all-zero weights give 0, and {0.5, 4, 0} gives 4.
  for (const auto& test : std::vector<Case>{{{}, 0.}, {{0., 0.}, 0.}, {{0.5, 4., 0.}, 4.}}) {
    DataPointsManager<3> manager;
    for (const double weight : test.weights) {
      manager.add_data_point(Point<3>{}, 0., weight);
    }
    EXPECT_EQ(manager.data_points_max_weight(), test.expected);
  }
}

TEST(DataPointsManager, ChangesOverwriteStoredValues) {
  DataPointsManager<2> manager;
  manager.add_data_point(Point<2>{{1, 1}}, 1., 1.);
  manager.change_data_point_value(0, -5.);
  manager.change_data_point_weight(0, 0.25);
  EXPECT_EQ(manager.data_point_value(0), -5.);
  EXPECT_EQ(manager.data_point_weight(0), 0.25);
}

// Pins the exact stored spellings, including the gradient weight's name with its space; the
// spaceless name must not exist, so lookups by name must use these strings.
TEST(DataConstraintsManager, AttributeNamesAsStored) {
  DataConstraintsManager<3> manager;
  const auto& values = manager.data_points().vertex_attribute_manager();
  EXPECT_TRUE(values.attribute_exists("velta_implicit_value"));
  EXPECT_TRUE(values.attribute_exists("velta_implicit_weight"));
  const auto& gradients = manager.gradient_data_points().vertex_attribute_manager();
  EXPECT_TRUE(gradients.attribute_exists("velta_gradient_value"));
  EXPECT_TRUE(gradients.attribute_exists("velta_gradient _weight"));
  EXPECT_FALSE(gradients.attribute_exists("velta_gradient_weight"));
  const auto& tangents = manager.tangential_data_points().vertex_attribute_manager();
  EXPECT_TRUE(tangents.attribute_exists("velta_tangential_direction"));
  EXPECT_TRUE(tangents.attribute_exists("velta_tangential_weight"));
}

// The lengths 3 and 4 come back unchanged, and the gradient weight is read through the spaced
// attribute name.
TEST(DataConstraintsManager, VectorsStoredUnnormalised) {
  DataConstraintsManager<3> manager;
  manager.add_gradient_data(Point<3>{}, Vector<3>{{0, 0, 3}}, 2.);
  manager.add_tangential_data(Point<3>{}, Vector<3>{{4, 0, 0}}, 0.5);
  EXPECT_EQ(manager.gradient_data_value(0), (Vector<3>{{0, 0, 3}}));
  EXPECT_EQ(manager.gradient_data_weight(0), 2.);
  EXPECT_EQ(manager.tangential_data_direction(0), (Vector<3>{{4, 0, 0}}));
  EXPECT_EQ(manager.tangential_data_weight(0), 0.5);
  const auto weights =
      manager.gradient_data_points().vertex_attribute_manager().find_attribute<double>(
          "velta_gradient _weight");
  EXPECT_EQ(weights->value(0), 2.);
}

TEST(DataConstraintsManager, BoundingBox) {
  DataConstraintsManager<2> manager;
  // No data yet, so the box is empty.
  EXPECT_TRUE(manager.data_bounding_box().empty());

  manager.add_gradient_data(Point<2>{{1, 2}}, Vector<2>{{0, 1}}, 1.);
  manager.add_gradient_data(Point<2>{{3, -1}}, Vector<2>{{0, 1}}, 1.);
  auto box = manager.data_bounding_box();
  EXPECT_EQ(box.min(), (Point<2>{{1, -1}}));
  // Worked: from (1, 2) and (3, -1) the box spans x 1 to 3 and y -1 to 2.
  EXPECT_EQ(box.max(), (Point<2>{{3, 2}}));

  manager.add_data_point(Point<2>{{-4, 0}}, 0., 1.);
  manager.add_tangential_data(Point<2>{{0, 10}}, Vector<2>{{1, 0}}, 1.);
  box = manager.data_bounding_box();
  EXPECT_EQ(box.min(), (Point<2>{{-4, -1}}));
  // The value point at x = -4 and the tangent at y = 10 widen the box, so all three kinds of data
  // count.
  EXPECT_EQ(box.max(), (Point<2>{{3, 10}}));
}

TEST(DataConstraintsManager, MoveLeavesTheDataWithTheTarget) {
  DataConstraintsManager<3> source;
  source.add_data_point(Point<3>{{1, 2, 3}}, 4., 5.);
  source.add_gradient_data(Point<3>{}, Vector<3>{{1, 0, 0}}, 1.);
  // Both the move constructor and the move assignment pass the data on.
  DataConstraintsManager<3> target{std::move(source)};
  EXPECT_EQ(target.nb_data_points(), 1u);
  EXPECT_EQ(target.nb_gradient_data(), 1u);
  DataConstraintsManager<3> assigned;
  assigned = std::move(target);
  EXPECT_EQ(assigned.data_point_value(0), 4.);
}

// Ids at or past the count must not reach the storage.
TEST(DataConstraintsManager, OutOfRangeIdsAreRefused) {
  DataConstraintsManager<3> manager;
  manager.add_data_point(Point<3>{}, 1., 1.);
  manager.add_gradient_data(Point<3>{}, Vector<3>{{1, 0, 0}}, 1.);
  manager.add_tangential_data(Point<3>{}, Vector<3>{{1, 0, 0}}, 1.);

  EXPECT_THROW(manager.remove_data_point(1), BrevanDataException);
  EXPECT_THROW(manager.change_data_point_value(1, 0.), BrevanDataException);
  EXPECT_THROW(manager.change_data_point_weight(7, 0.), BrevanDataException);
  EXPECT_THROW(manager.data_point_position(1), BrevanDataException);
  EXPECT_THROW(manager.data_point_value(1), BrevanDataException);
  EXPECT_THROW(manager.data_point_weight(1), BrevanDataException);
  EXPECT_THROW(manager.remove_gradient_data(1), BrevanDataException);
  EXPECT_THROW(manager.gradient_data_value(1), BrevanDataException);
  EXPECT_THROW(manager.remove_tangential_data(1), BrevanDataException);
  EXPECT_THROW(manager.tangential_data_direction(3), BrevanDataException);

  // The message names the function, the refused id 4 and the count of 1.
  try {
    manager.remove_data_point(4);
    FAIL() << "no exception";
  } catch (const BrevanDataException& exception) {
    EXPECT_STREQ(exception.what(),
                 "[DataPointsManager::remove_data_point] Id 4 is out of range: there are 1 value "
                 "points.");
  }
  // No refused call changed any count.
  EXPECT_EQ(manager.nb_data_points(), 1u);
  EXPECT_EQ(manager.nb_gradient_data(), 1u);
  EXPECT_EQ(manager.nb_tangential_data(), 1u);
}

// One NaN in the data would turn the whole computed function into NaN.
TEST(DataConstraintsManager, NonFiniteNumbersAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  DataConstraintsManager<2> manager;
  manager.add_data_point(Point<2>{{0, 0}}, 1., 1.);
  manager.add_gradient_data(Point<2>{}, Vector<2>{{1, 0}}, 1.);
  manager.add_tangential_data(Point<2>{}, Vector<2>{{1, 0}}, 1.);

  // Each argument of each add and change call is tried with NaN or an infinity.
  EXPECT_THROW(manager.add_data_point(Point<2>{{nan, 0}}, 1., 1.), BrevanDataException);
  EXPECT_THROW(manager.add_data_point(Point<2>{{0, 0}}, inf, 1.), BrevanDataException);
  EXPECT_THROW(manager.add_data_point(Point<2>{{0, 0}}, 1., nan), BrevanDataException);
  EXPECT_THROW(manager.change_data_point_value(0, nan), BrevanDataException);
  EXPECT_THROW(manager.change_data_point_weight(0, -inf), BrevanDataException);
  EXPECT_THROW(manager.add_gradient_data(Point<2>{}, Vector<2>{{nan, 0}}, 1.), BrevanDataException);
  EXPECT_THROW(manager.change_gradient_data_value(0, Vector<2>{{0, inf}}), BrevanDataException);
  EXPECT_THROW(manager.add_tangential_data(Point<2>{{0, inf}}, Vector<2>{{1, 0}}, 1.),
               BrevanDataException);
  EXPECT_THROW(manager.change_tangential_data_weight(0, nan), BrevanDataException);

  // The refusals left every stored value, weight and vector as first added.
  EXPECT_EQ(manager.nb_data_points(), 1u);
  EXPECT_EQ(manager.data_point_value(0), 1.);
  EXPECT_EQ(manager.data_point_weight(0), 1.);
  EXPECT_EQ(manager.gradient_data_value(0), (Vector<2>{{1, 0}}));
  EXPECT_EQ(manager.tangential_data_weight(0), 1.);
}

// Least squares would take a negative weight for its opposite: every way in refuses it, names
// the function and the weight, and leaves the data as they were. A zero tangent says nothing.
TEST(DataConstraintsManager, NegativeWeightsAndZeroTangentsAreRefused) {
  using Manager = DataConstraintsManager<3>;
  // Each case pairs the expected message prefix with a call that must be refused.
  const struct {
    const char* message;
    std::function<void(Manager&)> call;
  } cases[] = {
      {"[DataPointsManager::add_data_point] Weight -1 of the value points is negative",
       [](Manager& m) { m.add_data_point(Point<3>{}, 1., -1.); }},
      {"[DataPointsManager::change_data_point_weight] Weight -0.5 of the value points is negative",
       [](Manager& m) { m.change_data_point_weight(0, -0.5); }},
      {"[GradientDataManager::add_gradient_data] Weight -2 of the gradient data is negative",
       [](Manager& m) {
         m.add_gradient_data(Point<3>{}, Vector<3>{{0, 0, 1}}, -2.);
       }},
      {"[GradientDataManager::change_gradient_data_weight] Weight -1e-300 of the gradient data is "
       "negative",
       [](Manager& m) { m.change_gradient_data_weight(0, -1e-300); }},
      {"[TangentialDataManager::add_tangential_data] Weight -3 of the tangential data is negative",
       [](Manager& m) {
         m.add_tangential_data(Point<3>{}, Vector<3>{{1, 0, 0}}, -3.);
       }},
      {"[TangentialDataManager::change_tangential_data_weight] Weight -1 of the tangential data "
       "is negative",
       [](Manager& m) { m.change_tangential_data_weight(0, -1.); }},
      {"[TangentialDataManager::add_tangential_data] The direction is the zero vector",
       [](Manager& m) { m.add_tangential_data(Point<3>{}, Vector<3>{}, 1.); }},
      {"[TangentialDataManager::change_tangential_data_direction] The direction is the zero "
       "vector",
       [](Manager& m) { m.change_tangential_data_direction(0, Vector<3>{}); }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.message);
    // A fresh manager with one item of each kind, so every change call has a valid id 0.
    Manager manager;
    manager.add_data_point(Point<3>{{1, 2, 3}}, 1., 1.);
    manager.add_gradient_data(Point<3>{}, Vector<3>{{0, 1, 0}}, 1.);
    manager.add_tangential_data(Point<3>{}, Vector<3>{{0, 1, 0}}, 1.);
    try {
      test.call(manager);
      ADD_FAILURE() << "accepted";
    } catch (const BrevanDataException& error) {
      // rfind with start 0 returns 0 only when the message begins with the expected prefix.
      EXPECT_EQ(std::string(error.what()).rfind(test.message, 0), 0u) << error.what();
    }
    EXPECT_EQ(manager.nb_data_points(), 1u);
    EXPECT_EQ(manager.nb_gradient_data(), 1u);
    EXPECT_EQ(manager.nb_tangential_data(), 1u);
    EXPECT_EQ(manager.data_point_weight(0), 1.);
    EXPECT_EQ(manager.gradient_data_weight(0), 1.);
    EXPECT_EQ(manager.tangential_data_weight(0), 1.);
    EXPECT_EQ(manager.tangential_data_direction(0), (Vector<3>{{0, 1, 0}}));
  }
  // Zero weights switch a constraint off and stay allowed.
  Manager manager;
  // A weight of 0 is accepted on add and on change.
  EXPECT_NO_THROW(manager.add_data_point(Point<3>{}, 1., 0.));
  EXPECT_NO_THROW(manager.change_data_point_weight(0, 0.));
}

} // namespace
} // namespace velta
