// A fault across the whole box with layers offset by a throw: the computed horizons must
// keep the throw right up to the fault, on the default path (cells under the fault
// switched off) as on truly cut grids.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>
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

// The box outline given as the boundary lies on the border of every grid: cut into each
// refined grid, it must leave the whole box computed, with the throw up to the fault.
TEST(FaultOffsetCut, BoxOutlineAsBoundaryKeepsTheWholeBox) {
  DataConstraintsManager<2> constraints;
  for (const double x : COLUMNS) {
    const double depth = horizon_0_depth(x);
    constraints.add_data_point(Point<2>{{x, depth}}, 0., 1.);
    constraints.add_data_point(Point<2>{{x, depth - 200.}}, 100., 1.);
  }
  const auto outline = test::polyline({Point<2>{{X_MIN, Z_MIN}}, Point<2>{{X_MAX, Z_MIN}},
                                       Point<2>{{X_MAX, Z_MAX}}, Point<2>{{X_MIN, Z_MAX}}},
                                      true);
  const auto fault =
      test::polyline({Point<2>{{FAULT_X, Z_MIN - 100.}}, Point<2>{{FAULT_X, Z_MAX + 100.}}}, false);
  const BoundingBox<2> box{Point<2>{{X_MIN, Z_MIN}}, Point<2>{{X_MAX, Z_MAX}}};
  ScalarFunctionComputer2D computer{box, constraints};
  computer.add_computation_boundary(*outline);
  computer.add_internal_discontinuity(*fault);
  computer.set_discontinuity_mode(DiscontinuityMode::cut_cells);
  computer.compute_scalar_function(ATTRIBUTE, 100., ImplicitationParameters{});

  const auto& grid = computer.grid_with_results();
  EXPECT_GT(grid.nb_duplicated_cells(), 0u);
  EXPECT_EQ(grid.nb_active_cells(), grid.nb_cells());
  // Values up to the box corners, and the throw at the fault.
  for (const auto& corner :
       {Point<2>{{X_MIN + 1., Z_MIN + 1.}}, Point<2>{{X_MAX - 1., Z_MAX - 1.}}}) {
    EXPECT_TRUE(test::evaluate<2>(grid, corner)) << corner.value(0) << " " << corner.value(1);
  }
  expect_throw_up_to_the_fault(
      [&](double x, double z) {
        return test::evaluate<2>(grid, Point<2>{{x, z}});
      },
      grid.cell_length_in_direction(0), DiscontinuityMode::cut_cells);
}

// Signed side of the line through a and b that a point lies on.
double side_of(const Point<2>& a, const Point<2>& b, double x, double z) {
  return (b.value(0) - a.value(0)) * (z - a.value(1)) -
         (b.value(1) - a.value(1)) * (x - a.value(0));
}

// Two inclined faults crossing in the middle of the section cut it into four blocks, each
// with its own offset of the layers: cut cells recover all four, up to the faults and
// around their crossing.
TEST(FaultOffsetCut, CrossingFaultsSeparateFourBlocks) {
  const Point<2> a0{{549300., Z_MIN - 100.}};
  const Point<2> a1{{551700., Z_MAX + 100.}};
  const Point<2> b0{{551700., Z_MIN - 100.}};
  const Point<2> b1{{549300., Z_MAX + 100.}};
  const auto truth = [&](double x, double z) {
    return (-9000. - z) / 2. + (side_of(a0, a1, x, z) > 0. ? 75. : 0.) +
           (side_of(b0, b1, x, z) > 0. ? 50. : 0.);
  };
  // Distance to a fault line, to keep data and probes off the faults.
  const auto distance = [](const Point<2>& p, const Point<2>& q, double x, double z) {
    const double dx = q.value(0) - p.value(0);
    const double dz = q.value(1) - p.value(1);
    return std::abs(side_of(p, q, x, z)) / std::sqrt(dx * dx + dz * dz);
  };
  const auto away = [&](double x, double z, double margin) {
    return distance(a0, a1, x, z) > margin && distance(b0, b1, x, z) > margin;
  };
  DataConstraintsManager<2> constraints;
  for (double x = X_MIN + 150.; x < X_MAX; x += 300.) {
    for (double z = Z_MIN + 150.; z < Z_MAX; z += 300.) {
      if (away(x, z, 100.)) constraints.add_data_point(Point<2>{{x, z}}, truth(x, z), 1.);
    }
  }
  const auto fault_a = test::polyline({a0, a1}, false);
  const auto fault_b = test::polyline({b0, b1}, false);
  const BoundingBox<2> box{Point<2>{{X_MIN, Z_MIN}}, Point<2>{{X_MAX, Z_MAX}}};
  ScalarFunctionComputer2D computer{box, constraints};
  computer.add_internal_discontinuity(*fault_a);
  computer.add_internal_discontinuity(*fault_b);
  computer.set_discontinuity_mode(DiscontinuityMode::cut_cells);
  computer.compute_scalar_function(ATTRIBUTE, 100., ImplicitationParameters{});

  const auto& grid = computer.grid_with_results();
  EXPECT_GT(grid.nb_duplicated_cells(), 0u);
  const double margin = 0.5 * grid.cell_length_in_direction(0);
  index_t nb_probes = 0;
  for (double x = X_MIN + 37.; x < X_MAX; x += 91.) {
    for (double z = Z_MIN + 41.; z < Z_MAX; z += 87.) {
      if (!away(x, z, margin)) continue;
      const auto value = test::evaluate<2>(grid, Point<2>{{x, z}});
      ASSERT_TRUE(value) << x << " " << z;
      EXPECT_NEAR(*value, truth(x, z), 2.) << x << " " << z;
      ++nb_probes;
    }
  }
  EXPECT_GT(nb_probes, 500u);
}

// A fault that dies out inside the section, its throw falling from 300 m at horizon 0 to
// nothing at its tip: the computed jump must follow, and the data around the tip, in cells
// the fault cuts, still count.
TEST(FaultOffsetCut, JumpFadesTowardsTheTipAndDataNearItCount) {
  constexpr double TIP_Z = -9800.;
  // Layers 0.5 per metre downwards, the east side dropped by the throw at that depth.
  const auto throw_at = [](double z) { return z <= TIP_Z ? 0. : 300. * (z - TIP_Z) / 800.; };
  const auto layers = [&](double x, double z) {
    return (-9000. - z) / 2. + (x > FAULT_X ? throw_at(z) / 2. : 0.);
  };
  DataConstraintsManager<2> constraints;
  for (const double x : COLUMNS) {
    for (double z = -9000.; z >= -10000.; z -= 200.) {
      constraints.add_data_point(Point<2>{{x, z}}, layers(x, z), 1.);
    }
  }
  const std::vector<Point<2>> near_tip{Point<2>{{FAULT_X - 30., TIP_Z + 40.}},
                                       Point<2>{{FAULT_X + 30., TIP_Z + 40.}},
                                       Point<2>{{FAULT_X, TIP_Z - 40.}}};
  for (const auto& point : near_tip) {
    constraints.add_data_point(point, layers(point.value(0), point.value(1)), 1.);
  }
  const auto fault =
      test::polyline({Point<2>{{FAULT_X, Z_MAX + 100.}}, Point<2>{{FAULT_X, TIP_Z}}}, false);
  const BoundingBox<2> box{Point<2>{{X_MIN, Z_MIN}}, Point<2>{{X_MAX, Z_MAX}}};
  ScalarFunctionComputer2D computer{box, constraints};
  computer.add_internal_discontinuity(*fault);
  computer.set_discontinuity_mode(DiscontinuityMode::cut_cells);
  computer.compute_scalar_function(ATTRIBUTE, 100., ImplicitationParameters{});

  const auto& grid = computer.grid_with_results();
  for (const auto& point : near_tip) {
    const auto value = test::evaluate<2>(grid, point);
    ASSERT_TRUE(value);
    EXPECT_NEAR(*value, layers(point.value(0), point.value(1)), 2.)
        << point.value(0) << " " << point.value(1);
  }
  double previous = 1e9;
  for (const double z : {-9000., -9200., -9400., -9600., -9700., -9790.}) {
    const auto east = test::evaluate<2>(grid, Point<2>{{FAULT_X + 1., z}});
    const auto west = test::evaluate<2>(grid, Point<2>{{FAULT_X - 1., z}});
    ASSERT_TRUE(east && west) << z;
    const double jump = *east - *west;
    // 15: at the top of the box, where the fault leaves it, the jump comes out about a tenth
    // short of the throw since values are rescaled for the solver and weights fitted to it.
    EXPECT_NEAR(jump, throw_at(z) / 2., 15.) << z;
    EXPECT_LT(jump, previous) << z;
    previous = jump;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, FaultOffset,
                         ::testing::Values(DiscontinuityMode::switch_cells_off,
                                           DiscontinuityMode::cut_cells),
                         [](const ::testing::TestParamInfo<DiscontinuityMode>& info) {
                           return info.param == DiscontinuityMode::cut_cells ? "Cut" : "SwitchOff";
                         });

} // namespace
} // namespace velta
