// A host follows a long computation through the drivers' progress callback, and stops it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>

namespace velta {
namespace {

// Follows a host that watches a long computation through the computer's progress callback and
// stops it. The callback is installed with set_progress_callback before compute_scalar_function.
// It receives each LinearSolver::Progress report, and its boolean return decides whether the solve
// goes on. The helpers give two lines of value points, 0 below and 1 above, in the unit square,
// and three multigrid steps. A last test checks that refused solver options leave the earlier ones
// in force.
DataConstraintsManager<2> layers() {
  DataConstraintsManager<2> constraints;
  for (int i = 0; i < 30; ++i) {
    const double x = 0.033 * i;
    // The lower line follows the parabola y = 0.3 + 0.1 x², for x from 0 to 0.033 * 29 = 0.957.
    constraints.add_data_point(Point2D{{x, 0.3 + 0.1 * x * x}}, 0., 1.);
    constraints.add_data_point(Point2D{{x, 0.6 + 0.05 * x}}, 1., 1.);
  }
  return constraints;
}

ImplicitationParameters three_steps() {
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 3;
  return parameters;
}

TEST(ComputerProgress, CallbackFollowsEveryIterativeSolve) {
  ImplicitScalarFunctionLibrary::initialize();
  const auto constraints = layers();
  internal::ScalarFunctionComputer2D computer{BoundingBox<2>{Point2D{{0., 0.}}, Point2D{{1., 1.}}},
                                              constraints};
  std::vector<LinearSolver::Progress> seen;
  // Returning true lets every solve run to its end while each report is kept for the checks below.
  computer.set_progress_callback([&seen](const LinearSolver::Progress& progress) {
    seen.push_back(progress);
    return true;
  });
  computer.compute_scalar_function("f", 1., three_steps());
  ASSERT_FALSE(seen.empty());
  // The finest grid reports last, with its own number of unknowns.
  EXPECT_EQ(seen.back().nb_unknowns, computer.computation_grid().nb_value_nodes());
  unsigned int iterations = 0;
  // Sums the iterations over all steps; the test only requires at least this many reports, so
  // extra reports do not fail it.
  for (const auto& step : computer.step_statistics()) iterations += step.solver_iterations;
  EXPECT_GE(seen.size(), iterations);
}

TEST(ComputerProgress, CancellingStopsTheComputationWithAnException) {
  ImplicitScalarFunctionLibrary::initialize();
  const auto constraints = layers();
  internal::ScalarFunctionComputer2D computer{BoundingBox<2>{Point2D{{0., 0.}}, Point2D{{1., 1.}}},
                                              constraints};
  unsigned int calls = 0;
  computer.set_progress_callback([&calls](const LinearSolver::Progress&) {
    ++calls;
    // Returning false cancels at the very first report, so exactly one call is expected and no
    // step reaches the statistics.
    return false;
  });
  try {
    computer.compute_scalar_function("f", 1., three_steps());
    ADD_FAILURE() << "no exception";
  } catch (const BrevanDataException&) {
    ADD_FAILURE() << "a cancel is no data error";
  } catch (const BrevanException& exception) {
    // rfind starting at position 0 can only match at the start, so this checks that the message
    // begins with the solver's cancel text.
    EXPECT_EQ(
        std::string(exception.what()).rfind("[LinearSolver::solve] The solve was cancelled", 0), 0u)
        << exception.what();
  }
  EXPECT_EQ(calls, 1u);
  EXPECT_TRUE(computer.step_statistics().empty());
}

TEST(ComputerProgress, BadSolverOptionsAreRefusedAndTheOldOnesKept) {
  const auto constraints = layers();
  internal::ScalarFunctionComputer2D computer{BoundingBox<2>{Point2D{{0., 0.}}, Point2D{{1., 1.}}},
                                              constraints};
  LinearSolver::Options options;
  options.tolerance = 1e-7;
  computer.set_linear_solver_options(options);
  LinearSolver::Options bad;
  // A tolerance of 2 must be refused with a data exception, and the 1e-7 set just before must
  // still be in force afterwards.
  bad.tolerance = 2.;
  EXPECT_THROW(computer.set_linear_solver_options(bad), BrevanDataException);
  EXPECT_EQ(computer.linear_solver_options().tolerance, 1e-7);
}

} // namespace
} // namespace velta
