/*
 * Checks how add_orientation_data turns orientation data into constraints against value points
 * already in a DataConstraintsManager. Where the value points give a rate across the horizons,
 * each orientation becomes one gradient datum whose z component is that rate, with the
 * orientation's weight. Where they give no rate, or in tangents mode, it becomes tangents
 * orthogonal to the normal: two in 3D, one in 2D. The returned summary counts what was added.
 * Invalid orientations or options throw a BrevanDataException whose message starts with the
 * function's tag, and no datum is stored.
 */
#include <velta/implicit/scalar_function/data/orientation_data.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>

namespace velta {
namespace {

// Flat layers: value 0 at z = 0, 10 at z = 20, 40 at z = 30 (the layers thin upwards), sampled
// on a lattice in x and y.
DataConstraintsManager<3> thinning_layers() {
  // Builds 300 value points, 100 per layer, on a 10 x 10 lattice from 0 to 90 in x and y, each
  // with weight 1.
  DataConstraintsManager<3> constraints;
  const double depths[] = {0., 20., 30.};
  const double values[] = {0., 10., 40.};
  for (int layer = 0; layer < 3; ++layer) {
    for (int i = 0; i < 10; ++i) {
      for (int j = 0; j < 10; ++j) {
        constraints.add_data_point(Point3D{{10. * i, 10. * j, depths[layer]}}, values[layer], 1.);
      }
    }
  }
  return constraints;
}

// One orientation to add and the z gradient component it should produce.
struct MagnitudeCase {
  const char* label;
  Point3D position;
  Vector3D normal;
  double expected_z; // gradient component along z
};

TEST(OrientationData, GradientFromTheLocalSpacingOfTheHorizons) {
  // The magnitude is the rate between the horizons around the dip, not a mean over the stack;
  // the sign follows the values whatever the normal's sign.
  const MagnitudeCase cases[] = {
      {"lower layer", Point3D{{45., 45., 10.}}, Vector3D{{0., 0., 1.}}, 0.5},
      {"upper layer", Point3D{{45., 45., 25.}}, Vector3D{{0., 0., -2.}}, 3.},
      {"above the stack", Point3D{{45., 45., 40.}}, Vector3D{{0., 0., 1.}}, 3.},
  };
  // Worked rates: at z = 10 the bracketing layers give (10 - 0) / (20 - 0) = 0.5. At z = 25 they
  // give (40 - 10) / (30 - 20) = 3. Above the stack, at z = 40, the top pair's rate of 3 is kept.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    // Each case gets fresh constraints, so gradient index 0 is the datum just added.
    auto constraints = thinning_layers();
    OrientationOptions options;
    options.search_radius = 15.;
    const auto summary =
        add_orientation_data<3>(constraints, {{test.position, test.normal, 2.}}, options);
    EXPECT_EQ(summary.nb_gradient_data, 1u);
    EXPECT_EQ(summary.nb_tangential_data, 0u);
    ASSERT_EQ(constraints.nb_gradient_data(), 1u);
    const auto& gradient = constraints.gradient_data_value(0);
    EXPECT_NEAR(gradient.value(0), 0., 1e-12);
    EXPECT_NEAR(gradient.value(1), 0., 1e-12);
    EXPECT_NEAR(gradient.value(2), test.expected_z, 1e-9);
    // The orientation's weight of 2 is carried onto the gradient datum unchanged.
    EXPECT_EQ(constraints.gradient_data_weight(0), 2.);
  }
}

TEST(OrientationData, TangentsWhereTheHorizonsGiveNoRate) {
  // One horizon only: no rate, so the orientation becomes tangents orthogonal to the normal.
  DataConstraintsManager<3> constraints;
  // Five points, all with value 7, lie on one horizon along x.
  for (int i = 0; i < 5; ++i) {
    constraints.add_data_point(Point3D{{10. * i, 0., 0.}}, 7., 1.);
  }
  const Vector3D normal{{0.3, 0., 1.}};
  const auto summary = add_orientation_data<3>(constraints, {{Point3D{{20., 0., 5.}}, normal, 1.}});
  EXPECT_EQ(summary.nb_gradient_data, 0u);
  EXPECT_EQ(summary.nb_tangential_data, 2u);
  EXPECT_EQ(summary.nb_without_magnitude, 1u);
  ASSERT_EQ(constraints.nb_tangential_data(), 2u);
  // Each of the two tangents must be orthogonal to the tilted normal.
  for (index_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(constraints.tangential_data_direction(k).dot(normal), 0., 1e-12);
  }

  // In 2D an orientation without rate gives one tangent; tangents mode never looks.
  DataConstraintsManager<2> section;
  section.add_data_point(Point2D{{0., 0.}}, 0., 1.);
  section.add_data_point(Point2D{{0., 10.}}, 5., 1.);
  OrientationOptions tangents;
  tangents.mode = OrientationOptions::Mode::tangents;
  const auto only_tangents =
      add_orientation_data<2>(section, {{Point2D{{0., 5.}}, Vector2D{{0., 1.}}, 1.}}, tangents);
  EXPECT_EQ(only_tangents.nb_tangential_data, 1u);
  EXPECT_EQ(only_tangents.nb_without_magnitude, 0u);
  // With the default mode, the two points give (5 - 0) / (10 - 0) = 0.5 along y. This call adds
  // the manager's first gradient datum, so index 0 reads it even though a tangent was stored
  // before.
  const auto with_rate =
      add_orientation_data<2>(section, {{Point2D{{0., 5.}}, Vector2D{{0., 1.}}, 1.}});
  EXPECT_EQ(with_rate.nb_gradient_data, 1u);
  EXPECT_NEAR(section.gradient_data_value(0).value(1), 0.5, 1e-12);
}

TEST(OrientationData, BadOrientationThrowsAndAddsNothing) {
  const double nan = std::nan("");
  // The first list pairs a valid datum with a zero normal. The emptiness checks below then show
  // that the whole list is rejected before anything is stored.
  const std::vector<OrientationDatum<3>> bad[] = {
      {{Point3D{{0., 0., 10.}}, Vector3D{{0., 0., 1.}}, 1.},
       {Point3D{{1., 1., 1.}}, Vector3D{}, 1.}},
      {{Point3D{{nan, 0., 10.}}, Vector3D{{0., 0., 1.}}, 1.}},
      {{Point3D{{0., 0., 10.}}, Vector3D{{0., nan, 1.}}, 1.}},
      {{Point3D{{0., 0., 10.}}, Vector3D{{0., 0., 1.}}, -1.}},
  };
  for (const auto& orientations : bad) {
    auto constraints = thinning_layers();
    try {
      add_orientation_data<3>(constraints, orientations);
      ADD_FAILURE() << "no exception";
    } catch (const BrevanDataException& exception) {
      // rfind with position 0 only matches at the start, so this checks that the message begins
      // with the tag.
      EXPECT_EQ(std::string(exception.what()).rfind("[add_orientation_data] ", 0), 0u);
    }
    EXPECT_EQ(constraints.nb_gradient_data(), 0u);
    EXPECT_EQ(constraints.nb_tangential_data(), 0u);
  }
  auto constraints = thinning_layers();
  OrientationOptions negative;
  negative.search_radius = -1.;
  // The empty orientation list still throws, so the options are validated independently of any
  // data.
  EXPECT_THROW(add_orientation_data<3>(constraints, {}, negative), BrevanDataException);
}

} // namespace
} // namespace velta
