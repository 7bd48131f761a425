// The solver's geometric levels on the systems the computer writes: the same field as the
// aggregation levels, and iteration counts that stay low with gradient data, whose rows weigh
// far more than the curvature rows on fine grids.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/numerics/linear_solver.h>

#include "computer_test_support.h"

namespace velta {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double LENGTH = 16.;

double layers(double x, double y) { return y + 0.1 * std::sin(2. * PI * x); }

// Layers folded along a strip 16 x 1, picked at random with noise, plus gradient data.
DataConstraintsManager<2> strip_data() {
  DataConstraintsManager<2> constraints;
  std::mt19937_64 random{7};
  std::uniform_real_distribution<double> along{0., LENGTH};
  std::uniform_real_distribution<double> across{0., 1.};
  std::uniform_real_distribution<double> noise{-0.03, 0.03};
  for (int i = 0; i < 400; ++i) {
    const double x = along(random);
    const double y = across(random);
    constraints.add_data_point(Point2D{{x, y}}, layers(x, y) + noise(random), 1.);
  }
  for (int i = 0; i < 40; ++i) {
    const double x = along(random);
    const double y = across(random);
    constraints.add_gradient_data(Point2D{{x, y}}, Vector2D{{0.2 * PI * std::cos(2. * PI * x), 1.}},
                                  1.);
  }
  return constraints;
}

struct Solve {
  std::vector<double> values;
  std::vector<unsigned int> iterations;
};

Solve compute(LinearSolver::CoarseSpace coarse_space, bool faulted) {
  ImplicitScalarFunctionLibrary::initialize();
  const auto constraints = strip_data();
  internal::ScalarFunctionComputer2D computer{
      BoundingBox<2>{Point2D{{0., 0.}}, Point2D{{LENGTH, 1.}}}, constraints};
  // A fault across the strip: cut cells, their ghost nodes, and no interpolation across it.
  const auto fault = test::polyline({Point2D{{8.3, -0.5}}, Point2D{{8.05, 1.5}}}, false);
  if (faulted) computer.add_internal_discontinuity(*fault);
  auto options = computer.linear_solver_options();
  options.coarse_space = coarse_space;
  options.solution_tolerance = 1e-6;
  computer.set_linear_solver_options(options);
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 3;
  computer.compute_scalar_function("f", 1., parameters);
  Solve run;
  const auto& grid = computer.grid_with_results();
  for (index_t vertex = 0; vertex < grid.nb_grid_vertices(); ++vertex) {
    if (const auto node = grid.value_node_from_grid_vertex_indices(grid.vertex_indices(vertex))) {
      run.values.push_back(grid.get_node_value(*node));
    }
  }
  for (const auto& step : computer.step_statistics())
    run.iterations.push_back(step.solver_iterations);
  return run;
}

class MultigridLevels : public ::testing::TestWithParam<bool> {};

TEST_P(MultigridLevels, GridLevelsGiveTheFieldOfAggregationWithFewIterations) {
  const Solve grid = compute(LinearSolver::CoarseSpace::grid, GetParam());
  const Solve constant = compute(LinearSolver::CoarseSpace::constant, GetParam());
  ASSERT_EQ(grid.values.size(), constant.values.size());
  ASSERT_EQ(grid.iterations.size(), constant.iterations.size());
  ASSERT_GE(grid.iterations.size(), 3u);
  const auto [low, high] = std::minmax_element(constant.values.begin(), constant.values.end());
  double largest = 0.;
  for (std::size_t v = 0; v < grid.values.size(); ++v) {
    largest = std::max(largest, std::abs(grid.values[v] - constant.values[v]));
  }
  EXPECT_LT(largest, 1e-4 * (*high - *low));
  // About 12 per grid; interpolating the gradient data's nodes like the others took 120.
  for (std::size_t step = 1; step < grid.iterations.size(); ++step) {
    EXPECT_LE(grid.iterations[step], 30u) << "grid " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(StripWithGradientData, MultigridLevels, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "faulted" : "whole"; });

} // namespace
} // namespace velta
