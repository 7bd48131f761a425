// A fault across the whole box with layers offset by a throw: the computed horizons must
// keep the throw right up to the fault, on the default path (cells under the fault
// switched off) as on truly cut grids.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/computer/scalar_function_computer_2d.h>
#include <velta/implicit/scalar_function/computer/scalar_function_computer_3d.h>
#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>

#include "scalar_function/computer/computer_test_support.h"

namespace velta {
namespace {

using internal::ScalarFunctionComputer2D;
using internal::ScalarFunctionComputer3D;

const std::string ATTRIBUTE = "strati";

// A section through a survey: the fault is the vertical x = 550500, horizon 0 lies at
// z = -9000 west of it and -9300 east (a 300 m throw), horizon 100 lies 200 m below.
constexpr double FAULT_X = 550500.;
constexpr double X_MIN = 548800.;
constexpr double X_MAX = 552500.;
constexpr double Z_MIN = -11010.;
constexpr double Z_MAX = -8400.;
constexpr double Y_MIN = 7816600.;
constexpr double Y_MAX = 7822000.;
constexpr double SECTION_Y = 7819000.;
const std::vector<double> COLUMNS{549200., 549800., 550200., 550800., 551400., 552000.};

double horizon_0_depth(double x) { return x < FAULT_X ? -9000. : -9300.; }

// Where the function, which grows downwards, crosses `isovalue` between the two heights,
// by bisection on the given evaluation.
template <typename Evaluate>
std::optional<double> crossing_depth(const Evaluate& evaluate, double low, double high,
                                     double isovalue) {
  for (int iteration = 0; iteration < 50; ++iteration) {
    const double middle = 0.5 * (low + high);
    const auto value = evaluate(middle);
    if (!value) {
      return std::nullopt;
    }
    (*value > isovalue ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

// Checks horizon 0 on both sides, at the first abscissa next to the fault where the
// function has a value (the band of switched-off cells is at most two cells wide) and one
// cell further out.
// Cut cells have a value right at the fault; switched-off cells leave a band of up to two
// cells without one.
template <typename EvaluateAt>
void expect_throw_up_to_the_fault(const EvaluateAt& evaluate_at, double cell_length,
                                  DiscontinuityMode mode) {
  const double largest_gap = mode == DiscontinuityMode::cut_cells ? 0. : 2.5 * cell_length;
  for (const double side : {-1., 1.}) {
    double distance = 0.;
    for (; distance <= largest_gap; distance += 0.125 * cell_length) {
      if (evaluate_at(FAULT_X + side * distance, -9100.)) {
        break;
      }
    }
    ASSERT_LE(distance, largest_gap) << "no value beside the fault on side " << side;
    for (const double x :
         {FAULT_X + side * (distance + 1.), FAULT_X + side * (distance + cell_length)}) {
      const auto depth =
          crossing_depth([&](double z) { return evaluate_at(x, z); }, -9600., -8700., 0.);
      ASSERT_TRUE(depth) << x;
      EXPECT_NEAR(*depth, horizon_0_depth(x), 5.) << "x " << x;
    }
  }
}

class FaultOffset : public ::testing::TestWithParam<DiscontinuityMode> {};

TEST_P(FaultOffset, Section2DKeepsTheThrowUpToTheFault) {
  DataConstraintsManager<2> constraints;
  for (const double x : COLUMNS) {
    const double depth = horizon_0_depth(x);
    constraints.add_data_point(Point<2>{{x, depth}}, 0., 1.);
    constraints.add_data_point(Point<2>{{x, depth - 200.}}, 100., 1.);
  }
  const auto fault =
      test::polyline({Point<2>{{FAULT_X, Z_MIN - 100.}}, Point<2>{{FAULT_X, Z_MAX + 100.}}}, false);
  const BoundingBox<2> box{Point<2>{{X_MIN, Z_MIN}}, Point<2>{{X_MAX, Z_MAX}}};
  ScalarFunctionComputer2D computer{box, constraints};
  computer.add_internal_discontinuity(*fault);
  computer.set_discontinuity_mode(GetParam());
  computer.compute_scalar_function(ATTRIBUTE, 100., ImplicitationParameters{});

  const auto& grid = computer.grid_with_results();
  expect_throw_up_to_the_fault(
      [&](double x, double z) {
        return test::evaluate<2>(grid, Point<2>{{x, z}});
      },
      grid.cell_length_in_direction(0), GetParam());
}

// A vertical plane across the whole box, as two triangles reaching beyond it.
std::unique_ptr<TriangulatedSurface<3>> fault_plane() {
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->create_point(Point<3>{{FAULT_X, Y_MIN - 100., Z_MIN - 100.}});
  builder->create_point(Point<3>{{FAULT_X, Y_MAX + 100., Z_MIN - 100.}});
  builder->create_point(Point<3>{{FAULT_X, Y_MAX + 100., Z_MAX + 100.}});
  builder->create_point(Point<3>{{FAULT_X, Y_MIN - 100., Z_MAX + 100.}});
  builder->create_triangle({0, 1, 2});
  builder->create_triangle({0, 2, 3});
  return surface;
}

TEST_P(FaultOffset, Volume3DKeepsTheThrowUpToTheFault) {
  DataConstraintsManager<3> constraints;
  for (const double x : COLUMNS) {
    for (double y = Y_MIN + 400.; y < Y_MAX; y += 500.) {
      const double depth = horizon_0_depth(x);
      constraints.add_data_point(Point<3>{{x, y, depth}}, 0., 1.);
      constraints.add_data_point(Point<3>{{x, y, depth - 200.}}, 100., 1.);
    }
  }
  const auto fault = fault_plane();
  const BoundingBox<3> box{Point<3>{{X_MIN, Y_MIN, Z_MIN}}, Point<3>{{X_MAX, Y_MAX, Z_MAX}}};
  ScalarFunctionComputer3D computer{box, constraints};
  computer.add_internal_discontinuity(*fault);
  computer.set_discontinuity_mode(GetParam());
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 2;
  computer.compute_scalar_function(ATTRIBUTE, 100., parameters);

  const auto& grid = computer.grid_with_results();
  expect_throw_up_to_the_fault(
      [&](double x, double z) {
        return test::evaluate<3>(grid, Point<3>{{x, SECTION_Y, z}});
      },
      grid.cell_length_in_direction(0), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, FaultOffset,
                         ::testing::Values(DiscontinuityMode::switch_cells_off,
                                           DiscontinuityMode::cut_cells),
                         [](const ::testing::TestParamInfo<DiscontinuityMode>& info) {
                           return info.param == DiscontinuityMode::cut_cells ? "Cut" : "SwitchOff";
                         });

} // namespace
} // namespace velta
