// A fault inserted as a true cut lets the computed function jump across it while staying
// smooth on each side; the same data on an uncut grid cannot jump.

#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/implicit/scalar_function/fdm/cut_grid_fdm_curvature_minimization.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/mesh/edged_curve.h>

namespace velta {
namespace {

using internal::CutSurfaceGrid;

constexpr char VALUES[] = "values";
constexpr double FAULT_X = 0.53;
constexpr double THROW = 0.8;

// The fault bends slightly east at mid-height, off the grid lines.
double fault_x_at(double y) {
  return y < 0.5 ? FAULT_X + 0.01 * (y + 0.2) / 0.7 : FAULT_X + 0.01 * (1.2 - y) / 0.7;
}

// Layers f = 4y - 1 west of the fault, shifted down by the throw east of it.
double layers(const Point<2>& point) {
  return 4. * point.value(1) - 1. - (point.value(0) > fault_x_at(point.value(1)) ? THROW : 0.);
}

std::unique_ptr<EdgedCurve<2>> fault() {
  auto curve = EdgedCurve<2>::create();
  auto builder = EdgedCurveBuilder<2>::create(*curve);
  builder->create_point(Point<2>{{FAULT_X, -0.2}});
  builder->create_point(Point<2>{{FAULT_X + 0.01, 0.5}});
  builder->create_point(Point<2>{{FAULT_X, 1.2}});
  builder->create_edge(0, 1);
  builder->create_edge(1, 2);
  return curve;
}

class FaultJump2DTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ImplicitScalarFunctionLibrary::initialize(); }

  FaultJump2DTest() {
    for (index_t i = 0; i < 20; ++i) {
      const double x = 0.025 + 0.05 * i;
      if (std::abs(x - FAULT_X) < 0.04) continue;
      for (const double y : {0.2, 0.45, 0.7}) {
        const Point<2> point{{x, y}};
        constraints_.add_data_point(point, layers(point), 1.);
      }
    }
  }

  // Solves on a 32 x 32 grid over the unit square, cut by the fault or not.
  std::unique_ptr<CutSurfaceGrid> solve(bool cut) const {
    auto grid = std::make_unique<CutSurfaceGrid>(Point<2>{}, std::array<index_t, 2>{32, 32},
                                                 std::array<double, 2>{1. / 32, 1. / 32});
    if (cut) grid->add_discontinuity(*fault_);
    grid->compute_grid_nodes_indexation();
    CutGridFDMCurvatureMinimization<2> minimization{*grid, constraints_};
    minimization.compute_scalar_function(VALUES);
    return grid;
  }

  // The value at the point, from the piece of its cell that holds it.
  static double value(const CutSurfaceGrid& grid, const Point<2>& point) {
    const auto cells = grid.cells(point);
    EXPECT_EQ(cells.size(), 1u);
    const auto duplicates = grid.cell_duplicate_index(cells.front(), point);
    EXPECT_EQ(duplicates.size(), 1u);
    const CutGridScalarFunction<2> function{grid};
    const auto result = function.value(point, cells.front(), duplicates.front());
    EXPECT_TRUE(result.has_value());
    return result.value_or(NAN);
  }

  DataConstraintsManager<2> constraints_;
  std::unique_ptr<EdgedCurve<2>> fault_{fault()};
};

TEST_F(FaultJump2DTest, CutGridJumpsAcrossTheFaultAndUncutGridCannot) {
  const auto cut = solve(true);
  const auto uncut = solve(false);
  EXPECT_GT(cut->nb_ghost_nodes(), 0u);
  for (const double y : {0.1, 0.33, 0.51, 0.61, 0.9}) {
    const double x = fault_x_at(y);
    const Point<2> west{{x - 0.004, y}};
    const Point<2> east{{x + 0.004, y}};
    const double cut_jump = value(*cut, west) - value(*cut, east);
    const double uncut_jump = value(*uncut, west) - value(*uncut, east);
    EXPECT_NEAR(cut_jump, THROW, 0.05) << "y " << y;
    EXPECT_LT(std::abs(uncut_jump), 0.15) << "y " << y;
  }
}

TEST_F(FaultJump2DTest, EachSideStaysSmoothAndFitsItsLayers) {
  const auto cut = solve(true);
  const auto uncut = solve(false);
  double cut_error = 0.;
  double uncut_error = 0.;
  for (index_t i = 0; i < 25; ++i) {
    for (index_t j = 0; j < 25; ++j) {
      const Point<2> point{{0.013 + 0.04 * i, 0.013 + 0.04 * j}};
      if (std::abs(point.value(0) - fault_x_at(point.value(1))) < 1e-3) continue;
      cut_error = std::max(cut_error, std::abs(value(*cut, point) - layers(point)));
      uncut_error = std::max(uncut_error, std::abs(value(*uncut, point) - layers(point)));
    }
  }
  // Linear layers on each side are reproduced almost exactly by a cut grid; without the
  // cut the fit must bend them around the fault.
  EXPECT_LT(cut_error, 0.02);
  EXPECT_GT(uncut_error, 0.2);
}

} // namespace
} // namespace velta
