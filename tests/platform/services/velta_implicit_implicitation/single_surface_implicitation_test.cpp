/*
 * Tests the single-surface implicitation, which builds a scalar function on a computation grid
 * from data points or curves. Points sampled from known height fields are added, the function is
 * computed over a box, and the tests read it back at arbitrary points through the grid, using
 * bisection along verticals to find the zero level. Other tests check which side is positive, how
 * curves are sampled at a spacing, and that bad points, arguments, boxes and targets throw without
 * adding data or leaving a grid. resulting_grid throws until a computation has succeeded.
 */
#include <velta/implicit_implicitation/single_surface_implicitation.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/grid/computation_grid.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/grid_scalar_function.h>
#include <velta/mesh/point_set.h>

namespace velta {
namespace {

using internal::SingleSurfaceImplicitation;
using Height = std::function<double(double, double)>;

// Samples nb_per_side squared points of the graph z = height(x, y) at the cell centres of the unit
// square; shift moves every sample by that fraction of a cell in x and y. With nb_per_side 16 and
// i = 0, x = 0.5 / 16 = 0.03125.
std::unique_ptr<PointSet<3>> sample_surface(const Height& height, int nb_per_side,
                                            double shift = 0.) {
  auto points = PointSet<3>::create();
  auto builder = PointSetBuilder<3>::create(*points);
  for (int i = 0; i < nb_per_side; ++i) {
    for (int j = 0; j < nb_per_side; ++j) {
      const double x = (i + 0.5 + shift) / nb_per_side;
      const double y = (j + 0.5 + shift) / nb_per_side;
      builder->create_point(Point<3>{{x, y, height(x, y)}});
    }
  }
  return points;
}

// Takes the first grid cell that contains the point, so the point is expected to lie inside the
// grid.
double function_at(const ComputationGrid<3>& grid, const Point<3>& point) {
  const auto function = GridScalarFunction<3>::find(
      grid, std::string{SingleSurfaceImplicitation::SCALAR_FUNCTION_NAME});
  return function.value(point, grid.cells(point).front());
}

// Height of the zero level on the vertical through (x, y), searched within `reach` of `near`.
std::optional<double> zero_level_height(const ComputationGrid<3>& grid, double x, double y,
                                        double near, double reach) {
  // Bisection on [near - reach, near + reach]. It gives up only when both ends have the same
  // strict sign, so a zero exactly at an end still counts as bracketed.
  double low = near - reach;
  double high = near + reach;
  const double low_value = function_at(grid, Point<3>{{x, y, low}});
  if (low_value * function_at(grid, Point<3>{{x, y, high}}) > 0.) return std::nullopt;
  // Each step keeps the half whose end signs differ. Fifty halvings shrink an interval of 0.375
  // (reach of 3 cells of 1/16) to about 3e-16.
  for (int iteration = 0; iteration < 50; ++iteration) {
    const double middle = (low + high) / 2.;
    if ((function_at(grid, Point<3>{{x, y, middle}}) > 0.) == (low_value > 0.)) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return (low + high) / 2.;
}

struct SurfaceCase {
  const char* name;
  Height height;
};

class SingleSurfaceRecovery : public testing::TestWithParam<SurfaceCase> {};

// The zero level passes within a tenth of the finest cell of the surface the data were
// taken from, also between the data; the function is positive above and negative below.
TEST_P(SingleSurfaceRecovery, zero_level_follows_the_surface_with_positive_above) {
  const auto& height = GetParam().height;
  SingleSurfaceImplicitation implicitation;
  // 16 x 16 samples, one per cell of the target size below, so the data spacing equals the target
  // cell length.
  implicitation.add_data_points(*sample_surface(height, 16), 1., 0.);
  const BoundingBox<3> box{Point<3>{{0., 0., -0.5}}, Point<3>{{1., 1., 0.5}}};
  const double target = 1. / 16.;
  implicitation.compute_surface_function(box, target);
  const auto& grid = implicitation.resulting_grid();
  // Every cell active, so the function can be read anywhere in the box.
  EXPECT_EQ(grid.nb_active_cells(), grid.nb_cells());
  EXPECT_TRUE(grid.grid_bounding_box().contains(box.min()));
  EXPECT_TRUE(grid.grid_bounding_box().contains(box.max()));
  // The finest cell over the three axes. Checks below scale with it rather than with the target.
  const double cell = std::min({grid.cell_length_in_direction(0), grid.cell_length_in_direction(1),
                                grid.cell_length_in_direction(2)});
  // A plane is fit to rounding on a coarser grid already, which ends the refinement there.
  EXPECT_LE(cell, 2. * target * 1.0001);
  double worst = 0.;
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      // Between the data points, away from the border of the data.
      const double x = 0.2 + 0.6 * i / 9.;
      const double y = 0.2 + 0.6 * j / 9.;
      const double expected = height(x, y);
      // The reach is capped at 0.3 so the bracket stays inside the box. The dome ranges from about
      // -0.1 to 0.15, and expected ± 0.3 stays within [-0.5, 0.5].
      const auto found = zero_level_height(grid, x, y, expected, std::min(3. * cell, 0.3));
      ASSERT_TRUE(found.has_value()) << x << " " << y;
      worst = std::max(worst, std::abs(*found - expected));
      // 0.2 above and below the surface the sign must be set: positive above, negative below.
      EXPECT_GT(function_at(grid, Point<3>{{x, y, expected + 0.2}}), 0.);
      EXPECT_LT(function_at(grid, Point<3>{{x, y, expected - 0.2}}), 0.);
    }
  }
  EXPECT_LE(worst, cell / 10.) << "cell " << cell;
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, SingleSurfaceRecovery,
    testing::Values(SurfaceCase{"plane", [](double x, double y) { return 0.2 * x - 0.1 * y; }},
                    SurfaceCase{"dome",
                                [](double x, double y) {
                                  // At the centre r2 = 0 gives 0.15; at a corner r2 = 0.5 gives
                                  // about 0.25 * exp(-6.25) - 0.1 ≈ -0.0995.
                                  const double r2 = (x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5);
                                  return 0.25 * std::exp(-r2 / 0.08) - 0.1;
                                }}),
    [](const testing::TestParamInfo<SurfaceCase>& info) { return std::string{info.param.name}; });

// A vertical plane has no up: its positive side is +X.
TEST(SingleSurfaceImplicitation, vertical_plane_is_positive_towards_x) {
  // 64 points on the plane x = 0.5, all with the same x, so the data give no vertical direction.
  auto points = PointSet<3>::create();
  auto builder = PointSetBuilder<3>::create(*points);
  for (int j = 0; j < 8; ++j) {
    for (int k = 0; k < 8; ++k) {
      builder->create_point(Point<3>{{0.5, (j + 0.5) / 8., (k + 0.5) / 8.}});
    }
  }
  SingleSurfaceImplicitation implicitation;
  implicitation.add_data_points(*points, 1., 0.);
  implicitation.compute_surface_function(
      BoundingBox<3>{Point<3>{{0., 0., 0.}}, Point<3>{{1., 1., 1.}}}, ImplicitationParameters{});
  const auto& grid = implicitation.resulting_grid();
  EXPECT_GT(function_at(grid, Point<3>{{0.8, 0.5, 0.5}}), 0.);
  EXPECT_LT(function_at(grid, Point<3>{{0.2, 0.5, 0.5}}), 0.);
  // The plane itself must be close to the zero level.
  EXPECT_NEAR(function_at(grid, Point<3>{{0.5, 0.5, 0.5}}), 0., 0.01);
}

// Curves are sampled at the spacing; a spacing <= 0 keeps the vertices only.
TEST(SingleSurfaceImplicitation, curve_sampling_follows_the_spacing) {
  auto curve = EdgedCurve<3>::create();
  auto builder = EdgedCurveBuilder<3>::create(*curve);
  builder->create_point(Point<3>{{0., 0., 0.}});
  builder->create_point(Point<3>{{1., 0., 0.}});
  builder->create_edge(0, 1);
  const struct {
    double spacing;
    index_t expected;
  } cases[] = {{0., 2}, {-1., 2}, {0.25, 5}, {0.3, 5}, {2., 2}};
  for (const auto& test : cases) {
    SingleSurfaceImplicitation implicitation;
    implicitation.add_data_curve(*curve, 1., test.spacing);
    EXPECT_EQ(implicitation.data_manager().nb_data_points(), test.expected) << test.spacing;
  }
}

TEST(SingleSurfaceImplicitation, bad_input_is_refused_and_adds_nothing) {
  auto points = PointSet<3>::create();
  auto builder = PointSetBuilder<3>::create(*points);
  builder->create_point(Point<3>{{0., 0., 0.}});
  builder->create_point(Point<3>{{0., NAN, 0.}});
  SingleSurfaceImplicitation implicitation;
  EXPECT_THROW(implicitation.add_data_points(*points, 1., 0.), BrevanDataException);
  // With the NaN point replaced, a second argument of 0 is still refused.
  builder->set_point(1, Point<3>{{1., 0., 0.}});
  EXPECT_THROW(implicitation.add_data_points(*points, 0., 0.), BrevanDataException);
  // Neither refused call left any data behind.
  EXPECT_EQ(implicitation.data_manager().nb_data_points(), 0u);
  const BoundingBox<3> box{Point<3>{{0., 0., 0.}}, Point<3>{{1., 1., 1.}}};
  // With no data the computation is refused, and no grid exists afterwards.
  EXPECT_THROW(implicitation.compute_surface_function(box, ImplicitationParameters{}),
               BrevanDataException);
  EXPECT_THROW(implicitation.resulting_grid(), BrevanException);
  implicitation.add_data_points(*points, 1., 0.);
  // A target of 0 is refused even with valid data.
  EXPECT_THROW(implicitation.compute_surface_function(box, 0.), BrevanDataException);
}

// A box that is not one is refused in the implicitation's name, before the data gain their
// gradients, with either way of asking for the computation.
TEST(SingleSurfaceImplicitation, box_without_volume_is_refused_and_changes_nothing) {
  // 3 x 3 samples of the flat surface z = 0.5.
  const auto points = sample_surface([](double, double) { return 0.5; }, 3);
  struct Case {
    const char* name;
    BoundingBox<3> box;
  };
  // Zero thickness in z, one infinite bound, and a default-constructed box.
  const Case cases[] = {
      {"flat", {Point<3>{{0., 0., 0.5}}, Point<3>{{1., 1., 0.5}}}},
      {"infinite", {Point<3>{{0., 0., 0.}}, Point<3>{{1., INFINITY, 1.}}}},
      {"empty", BoundingBox<3>{}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SingleSurfaceImplicitation implicitation;
    implicitation.add_data_points(*points, 1., 0.);
    // The same box is tried through both overloads on the same object, so the first refusal must
    // leave it usable.
    for (const bool by_target : {false, true}) {
      try {
        if (by_target) {
          implicitation.compute_surface_function(test.box, 0.1);
        } else {
          implicitation.compute_surface_function(test.box, ImplicitationParameters{});
        }
        ADD_FAILURE() << "box accepted";
      } catch (const BrevanDataException& error) {
        // rfind with position 0 tests that the message starts with the prefix.
        EXPECT_EQ(std::string(error.what())
                      .rfind("[SingleSurfaceImplicitation::compute_surface_function] The box", 0),
                  0u)
            << error.what();
      }
    }
    // No gradients were derived, so the box was checked before the data were processed.
    EXPECT_EQ(implicitation.data_manager().nb_gradient_data(), 0u);
    EXPECT_THROW(implicitation.resulting_grid(), BrevanException);
  }
}

} // namespace
} // namespace velta
