/*
 * Tests the scalar function computer end to end. They cover how it turns a bounding box into a
 * schedule of halving cell sizes and how it refuses unusable boxes, scales and boundary values.
 * They also check how the multi-grid loop stops, what it records and logs, and how a result is
 * carried onto a finer grid. The remaining tests cover when a rasterization is judged to switch
 * off too much, how field options are applied all or nothing, and how the result grid survives a
 * move or is released. `OpenComputer2D` and `FixedGridComputer` expose protected steps of the
 * driver, and `LogCapture` collects log lines so that messages can be checked as text.
 */
#include <velta/implicit/scalar_function/computer/scalar_function_computer.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>
#include <velta/implicit/scalar_function/field/scalar_field_options.h>

#include "scalar_function/computer/computer_test_support.h"

namespace velta {
namespace {

using internal::CutSurfaceGrid;
using internal::ScalarFunctionComputer2D;
using internal::ScalarFunctionComputer3D;
using test::LogCapture;

// Fed to boxes, value scales and boundary values to check that each is refused.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
// Attribute name under which results are written on a grid and read back.
const std::string ATTRIBUTE = "result";

// With a shortest side of 1, the first grid of this box has cells of 0.25, which the step-limit
// test checks.
BoundingBox<2> unit_square() { return {Point<2>{{0., 0.}}, Point<2>{{1., 1.}}}; }

// Lays the protected helpers of the base open.
class OpenComputer2D : public ScalarFunctionComputer2D {
public:
  using ScalarFunctionComputer2D::ScalarFunctionComputer2D;
  using ScalarFunctionComputer<2>::initial_grid_cell_size;
  using ScalarFunctionComputer<2>::rasterization_deactivates_too_many_cells;
};

// A driver whose grid is made by the test, to watch the interpolation onto a new grid.
class FixedGridComputer : public ScalarFunctionComputer<2> {
public:
  // The base is built from the box and constraints as usual, while the grid is moved in and kept
  // as the computer's own.
  FixedGridComputer(const BoundingBox<2>& box, const DataConstraintsManager<2>& constraints,
                    CutSurfaceGrid grid)
      : ScalarFunctionComputer<2>(box, constraints), grid_(std::move(grid)) {}
  using ScalarFunctionComputer<2>::interpolate_result_on_grid;

  // Both overrides return the stored grid, so `interpolate_result_on_grid` reads its values as the
  // previous result.
  const CutGrid<2>& computation_grid() const override { return grid_; }
  CutGrid<2>& computation_grid() override { return grid_; }

private:
  // These three steps do nothing, so the test-built grid is never replaced or refined and no
  // discontinuity update is reported.
  void initialize_grid(std::string_view) override {}
  void update_computation_grid(double, std::string_view) override {}
  bool update_grid_with_discontinuities(double, std::string_view) override { return false; }

  CutSurfaceGrid grid_;
};

// Two value points at the same place disagree by 1 (weights 1), and two more fit a
// constant: no grid can fit them, so the computation refines as long as allowed.
DataConstraintsManager<2> conflicting_data() {
  DataConstraintsManager<2> constraints;
  constraints.add_data_point(Point<2>{{0.3, 0.3}}, 0., 1.);
  // Same place and weight as the point above, but asking for 1 instead of 0.
  constraints.add_data_point(Point<2>{{0.3, 0.3}}, 1., 1.);
  constraints.add_data_point(Point<2>{{0.7, 0.3}}, 0.5, 1.);
  constraints.add_data_point(Point<2>{{0.3, 0.7}}, 0.5, 1.);
  return constraints;
}

// Points of the plane f = x + 2y, which every grid fits exactly.
DataConstraintsManager<2> planar_data() {
  DataConstraintsManager<2> constraints;
  // Nine points on a 3 x 3 layout; for example (0.45, 0.5) asks for 0.45 + 2 x 0.5 = 1.45.
  for (const double x : {0.1, 0.45, 0.8}) {
    for (const double y : {0.15, 0.5, 0.9}) {
      constraints.add_data_point(Point<2>{{x, y}}, x + 2. * y, 1.);
    }
  }
  return constraints;
}

TEST(ScalarFunctionComputerSchedule, StepSizesFollowTheShortestSide) {
  const DataConstraintsManager<2> constraints;
  // The shortest side is 8, and the first cell size is a quarter of it: 8 / 4 = 2. Each step
  // halves it, so step 3 gives 2 / 8 = 0.25.
  const OpenComputer2D computer{{Point<2>{{0., 0.}}, Point<2>{{8., 10.}}}, constraints};
  EXPECT_DOUBLE_EQ(computer.initial_grid_cell_size(), 2.);
  EXPECT_DOUBLE_EQ(computer.cell_size_at_multi_grid_step(0), 2.);
  EXPECT_DOUBLE_EQ(computer.cell_size_at_multi_grid_step(3), 0.25);

  // Targets of 2 or more need no step; 1.9 needs one halving to 1; 0.5 needs two; 0.01 is expected
  // to stop at 4 steps, a cell size of 0.125.
  const std::vector<std::pair<double, unsigned int>> expected_steps{
      {0.5, 2}, {0.01, 4}, {5., 0}, {2., 0}, {1.9, 1}};
  for (const auto& [target, nb_steps] : expected_steps) {
    EXPECT_EQ(computer.expected_nb_steps_to_reach_target_cell_size(target), nb_steps)
        << "target " << target;
  }
}

TEST(ScalarFunctionComputerSchedule, BoxesWithoutPositiveFiniteSidesAreRefused) {
  const DataConstraintsManager<2> constraints2d;
  const DataConstraintsManager<3> constraints3d;
  // Each box fails for one reason: no corners, a zero z side, a NaN coordinate, or an infinite
  // side.
  const std::vector<std::pair<std::string, BoundingBox<3>>> boxes{
      {"empty", BoundingBox<3>{}},
      {"flat", {Point<3>{{0., 0., 1.}}, Point<3>{{1., 1., 1.}}}},
      {"not a number", {Point<3>{{0., NaN, 0.}}, Point<3>{{1., 1., 1.}}}},
      {"infinite", {Point<3>{{0., 0., 0.}}, Point<3>{{1., INF, 1.}}}},
  };
  for (const auto& [name, box] : boxes) {
    EXPECT_THROW(ScalarFunctionComputer3D(box, constraints3d), BrevanDataException) << name;
    // The 2D box takes the y and z coordinates, so each 3D defect shows up in 2D too; for example
    // the flat z side becomes a flat y side.
    const BoundingBox<2> box2d{Point<2>{{box.min().value(1), box.min().value(2)}},
                               Point<2>{{box.max().value(1), box.max().value(2)}}};
    // The empty 3D box gives no usable corners, so the empty 2D case is checked on its own after
    // the loop.
    if (!box.empty()) {
      EXPECT_THROW(ScalarFunctionComputer2D(box2d, constraints2d), BrevanDataException) << name;
    }
  }
  EXPECT_THROW(ScalarFunctionComputer2D(BoundingBox<2>{}, constraints2d), BrevanDataException);
}

TEST(ScalarFunctionComputerLoop, BadValueScaleIsRefusedBeforeAnyGrid) {
  const auto constraints = planar_data();
  // Zero, negative, NaN and infinite scales must all be refused.
  for (const double scale : {0., -1., NaN, INF}) {
    ScalarFunctionComputer2D computer{unit_square(), constraints};
    EXPECT_THROW(computer.compute_scalar_function(ATTRIBUTE, scale, {}), BrevanDataException)
        << scale;
    // A refused call leaves no result grid and records no step.
    EXPECT_THROW(computer.grid_with_results(), BrevanException);
    EXPECT_TRUE(computer.step_statistics().empty());
  }
}

TEST(ScalarFunctionComputerLoop, BoundaryValueHoldsTheNodesOffTheComputationNodes) {
  const auto constraints = planar_data();
  ScalarFunctionComputer2D computer{unit_square(), constraints};
  computer.add_boundary_value_condition(-3.);
  // The refused NaN must not replace the -3 set just before, as the checks below show.
  EXPECT_THROW(computer.add_boundary_value_condition(NaN), BrevanDataException);
  ImplicitationParameters parameters;
  // One step means two grids, the second with cells of 0.125, so 8 cells across the unit square.
  parameters.max_nb_multi_grid_steps = 1;
  computer.compute_scalar_function(ATTRIBUTE, 2., parameters);
  const auto& grid = computer.grid_with_results();
  // Vertex (0, 0) is a corner and (8, 3) lies on the edge x = 1; both keep -3 although the plane
  // data asks for other values there.
  EXPECT_DOUBLE_EQ(grid.get_node_value(*grid.value_node_from_grid_vertex_indices({0, 0})), -3.);
  EXPECT_DOUBLE_EQ(grid.get_node_value(*grid.value_node_from_grid_vertex_indices({8, 3})), -3.);
}

TEST(ScalarFunctionComputerLoop, NoValuePointStopsBeforeSolving) {
  const DataConstraintsManager<2> constraints;
  ScalarFunctionComputer2D computer{unit_square(), constraints};
  try {
    // An empty constraint set has no mean value to start from, so the call throws before any
    // solve.
    computer.compute_scalar_function(ATTRIBUTE, 1., {});
    FAIL() << "a computation without value points went through";
  } catch (const BrevanException& error) {
    EXPECT_STREQ(error.what(),
                 "Cannot compute mean value of the value points: no value points are present.");
  }
  EXPECT_THROW(computer.grid_with_results(), BrevanException);
}

// A step limit paired with the number of grids it is expected to produce.
struct StepLimitCase {
  unsigned char max_nb_multi_grid_steps;
  unsigned int nb_grids;
};

class ScalarFunctionComputerStepLimit : public ::testing::TestWithParam<StepLimitCase> {};

TEST_P(ScalarFunctionComputerStepLimit, SolvesAtLeastTwoGridsAndAtMostFive) {
  const auto [max_nb_steps, nb_grids] = GetParam();
  const auto constraints = conflicting_data();
  ScalarFunctionComputer2D computer{unit_square(), constraints};
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = max_nb_steps;
  const LogCapture log;
  computer.compute_scalar_function(ATTRIBUTE, 1., parameters);

  const auto& statistics = computer.step_statistics();
  ASSERT_EQ(statistics.size(), nb_grids);
  for (unsigned int step = 0; step < nb_grids; ++step) {
    EXPECT_EQ(statistics[step].step, step);
    // Cell length starts at 0.25 and halves each step; for example, step 2 gives ldexp(0.25, -2) =
    // 0.0625.
    EXPECT_DOUBLE_EQ(statistics[step].cell_length, std::ldexp(0.25, -static_cast<int>(step)));
    // Only the grids between the first and the last are measured.
    EXPECT_EQ(std::isnan(statistics[step].max_data_error), step == 0 || step + 1 == nb_grids);
  }
  // The result grid is the last grid solved.
  EXPECT_DOUBLE_EQ(computer.grid_with_results().cell_length_in_direction(0),
                   statistics.back().cell_length);
  const auto final_line = log.final_line();
  ASSERT_TRUE(final_line);
  // `rfind` at position 0 checks a prefix: the final log line must announce the last step, index
  // nb_grids - 1.
  EXPECT_EQ(final_line->rfind(test::done_prefix(nb_grids - 1), 0), 0u) << *final_line;
}

// The grid count is the limit plus one, held between 2 and 5: 0 or 1 give 2, 3 gives 4, 10 gives
// 5.
INSTANTIATE_TEST_SUITE_P(Limits, ScalarFunctionComputerStepLimit,
                         ::testing::Values(StepLimitCase{0, 2}, StepLimitCase{1, 2},
                                           StepLimitCase{3, 4}, StepLimitCase{10, 5}));

TEST(ScalarFunctionComputerLoop, StopsAfterTheSecondSolveWhenTheDataIsFitted) {
  const auto constraints = planar_data();
  ScalarFunctionComputer2D computer{unit_square(), constraints};
  const LogCapture log;
  computer.compute_scalar_function(ATTRIBUTE, 2., {});

  const auto& statistics = computer.step_statistics();
  // Data on a plane is fitted by the second grid, so the loop stops there without further
  // refinement.
  ASSERT_EQ(statistics.size(), 2u);
  // Here the last grid is measured, unlike a stop at the step limit; a NaN would fail both
  // comparisons.
  EXPECT_LE(statistics[1].max_data_error, 0.01);
  EXPECT_LE(statistics[1].max_gradient_jump, 0.04);
  for (const auto* prefix :
       {"Maximum data error for multi-grid step: ", "Mean data error for multi-grid step: ",
        "Maximum gradient jump for multi-grid step: ",
        "Mean gradient jump for multi-grid step: "}) {
    // Only the second grid is measured, so each measure is logged exactly once.
    EXPECT_EQ(log.lines(Logger::Level::info, prefix).size(), 1u) << prefix;
  }
  ASSERT_TRUE(log.final_line());
  EXPECT_EQ(log.final_line()->rfind(test::done_prefix(1), 0), 0u);

  const auto& grid = computer.grid_with_results();
  // Neither point is a data point; the plane gives 0.2 + 1.4 = 1.6 and 0.9 + 0.1 = 1.0.
  for (const Point<2>& point : {Point<2>{{0.2, 0.7}}, Point<2>{{0.9, 0.05}}}) {
    const auto value = test::evaluate(grid, point);
    ASSERT_TRUE(value);
    EXPECT_NEAR(*value, point.value(0) + 2. * point.value(1), 1e-4);
  }
}

TEST(ScalarFunctionComputerLoop, DataErrorWeighsMisfitByWeightAndScale) {
  // At (0.25, 0.25) two points of weight 2 ask for 0 and 1: the best plane through the
  // two points of weight 4 passes at 0.5 there, a misfit of 0.5 for both, hence an error
  // of 0.5 x 2 x 2 / (2 x 4) = 0.25 with a value scale of 2.
  DataConstraintsManager<2> constraints;
  const Point<2> disputed{{0.25, 0.25}};
  constraints.add_data_point(disputed, 0., 2.);
  constraints.add_data_point(disputed, 1., 2.);
  constraints.add_data_point(Point<2>{{0.75, 0.25}}, 2.5, 4.);
  constraints.add_data_point(Point<2>{{0.25, 0.75}}, 0.5, 4.);
  ScalarFunctionComputer2D computer{unit_square(), constraints};
  ImplicitationParameters parameters;
  // Two steps give three grids, so statistics[1] is the one measured grid.
  parameters.max_nb_multi_grid_steps = 2;
  const LogCapture log;
  computer.compute_scalar_function(ATTRIBUTE, 2., parameters);

  const auto& statistics = computer.step_statistics();
  ASSERT_EQ(statistics.size(), 3u);
  EXPECT_NEAR(statistics[1].max_data_error, 0.25, 1e-5);
  // The two disputed points each have an error of 0.25 and the other two 0, so the mean is (0.25 +
  // 0.25) / 4 = 0.125.
  EXPECT_NEAR(statistics[1].mean_data_error, 0.125, 1e-5);
  const auto lines = log.lines(Logger::Level::info, "Maximum data error for multi-grid step: ");
  ASSERT_EQ(lines.size(), 1u);
  // The line is compared as text, so the stored value must print as 0.25.
  EXPECT_EQ(lines.front(), "Maximum data error for multi-grid step: 0.25");
}

TEST(ScalarFunctionComputerInterpolation, NodesOutsideThePreviousDomainStartFromTheMean) {
  DataConstraintsManager<2> constraints;
  constraints.add_data_point(Point<2>{{0.5, 0.5}}, 10., 1.);
  // The two values average to (10 + 20) / 2 = 15, the start value for nodes with no previous
  // result.
  constraints.add_data_point(Point<2>{{1.5, 0.5}}, 20., 1.);
  // Previous grid over [0, 4]^2 whose right half is switched off, holding f = x + 2y.
  CutSurfaceGrid previous{Point<2>{}, {4, 4}, {1., 1.}};
  absl::flat_hash_set<std::array<index_t, 2>> right_half;
  for (index_t j = 0; j < 4; ++j) {
    right_half.insert({2, j});
    right_half.insert({3, j});
  }
  // Columns 2 and 3 are switched off, leaving 4 x 2 = 8 active cells.
  previous.set_inactive_cells(right_half);
  ASSERT_EQ(previous.nb_active_cells(), 8u);
  previous.set_node_values_attribute_name(ATTRIBUTE);
  // Only value nodes get a value; the right half has none to carry over.
  for (index_t node = 0; node < previous.nb_value_nodes(); ++node) {
    const auto point = previous.grid_point(previous.grid_vertex_indices_from_value_node(node));
    previous.set_node_value(node, point.value(0) + 2. * point.value(1));
  }
  const FixedGridComputer computer{
      {Point<2>{}, Point<2>{{4., 4.}}}, constraints, std::move(previous)};

  // Each previous cell is split into 2 x 2 cells of 0.5.
  const CutSurfaceGrid refined{Point<2>{}, {8, 8}, {0.5, 0.5}};
  computer.interpolate_result_on_grid(refined, ATTRIBUTE);
  const auto values = refined.grid_vertex_attribute_manager().find_attribute<double>(ATTRIBUTE);
  for (index_t vertex = 0; vertex < refined.nb_grid_vertices(); ++vertex) {
    const auto point = refined.grid_point(refined.vertex_indices(vertex));
    // x = 2 lies on the edge of the active half, so it keeps the plane value; for example (1.5, 1)
    // expects 3.5, while (2.5, 1) expects 15.
    const double expected = point.value(0) <= 2. ? point.value(0) + 2. * point.value(1) : 15.;
    EXPECT_NEAR(values->value(vertex), expected, 1e-12) << point.string();
  }
}

// One rasterization case: the cells offered and where the value points lie relative to them.
struct RasterizationCase {
  std::string name;
  // The first cells in flat order of a 10 x 10 grid over [0, 10]^2.
  unsigned int nb_cells;
  // Value points at cell centres in the first row, then the others in the last row.
  unsigned int nb_points_in_cells;
  unsigned int nb_points_elsewhere;
  // Whether the rasterization is expected to be refused, and the trace logged when it is.
  bool refused;
  std::string trace;
};

class ScalarFunctionComputerRasterization : public ::testing::TestWithParam<RasterizationCase> {};

TEST_P(ScalarFunctionComputerRasterization, RefusesToSwitchOffAQuarter) {
  const auto& test_case = GetParam();
  DataConstraintsManager<2> constraints;
  for (unsigned int i = 0; i < test_case.nb_points_in_cells; ++i) {
    constraints.add_data_point(Point<2>{{i + 0.5, 0.5}}, 0., 1.);
  }
  for (unsigned int i = 0; i < test_case.nb_points_elsewhere; ++i) {
    constraints.add_data_point(Point<2>{{i + 0.5, 9.5}}, 0., 1.);
  }
  // A 10 x 10 box with cells of 1 gives 100 active cells, a quarter of them being 25.
  const OpenComputer2D computer{{Point<2>{}, Point<2>{{10., 10.}}}, constraints};
  const CutSurfaceGrid grid{Point<2>{}, {10, 10}, {1., 1.}};
  absl::flat_hash_set<std::array<index_t, 2>> cells;
  for (index_t index = 0; index < test_case.nb_cells; ++index) {
    // The flat index is turned into cell indices; indices 0 to 9 form the first row that holds the
    // in-cell points.
    cells.insert(grid.cell_indices(index));
  }
  const LogCapture log;
  EXPECT_EQ(computer.rasterization_deactivates_too_many_cells(grid, cells), test_case.refused);
  // Each refusal must log exactly one trace naming its reason, and an accepted case must log none.
  const auto traces = log.lines(Logger::Level::trace, "Too many");
  if (test_case.trace.empty()) {
    EXPECT_TRUE(traces.empty());
  } else {
    EXPECT_EQ(traces, std::vector<std::string>{test_case.trace});
  }
}

// 26 cells exceed the quarter; 25 cells with 1 of 4 points inside pass; 25 cells with 2 of 4
// points inside are refused for the points; 10 empty cells pass.
INSTANTIATE_TEST_SUITE_P(Cases, ScalarFunctionComputerRasterization,
                         ::testing::Values(
                             RasterizationCase{
                                 "TooManyCells", 26, 0, 4, true,
                                 "Too many rasterized cells compared to number of active cells."},
                             RasterizationCase{"QuarterOfCells", 25, 1, 3, false, ""},
                             RasterizationCase{"TooManyPoints", 25, 2, 2, true,
                                               "Too many data points in rasterized cells"},
                             RasterizationCase{"NoPoints", 10, 0, 0, false, ""}),
                         [](const auto& info) { return info.param.name; });

TEST(ScalarFunctionComputerRasterization, CountsActiveCellsOnly) {
  DataConstraintsManager<2> constraints;
  // The only point sits in the last cell, away from the cells offered below.
  constraints.add_data_point(Point<2>{{9.5, 9.5}}, 0., 1.);
  const OpenComputer2D computer{{Point<2>{}, Point<2>{{10., 10.}}}, constraints};
  CutSurfaceGrid grid{Point<2>{}, {10, 10}, {1., 1.}};
  absl::flat_hash_set<std::array<index_t, 2>> first_rows;
  for (index_t index = 0; index < 20; ++index) {
    first_rows.insert(grid.cell_indices(index));
  }
  // The first two rows are switched off, so 80 cells stay active and a quarter of them is 20.
  grid.set_inactive_cells(first_rows);
  ASSERT_EQ(grid.nb_active_cells(), 80u);
  absl::flat_hash_set<std::array<index_t, 2>> cells;
  // Cells 20 to 40 are 21 active cells, more than 20 of 80, though fewer than a quarter of 100.
  for (index_t index = 20; index < 41; ++index) {
    cells.insert(grid.cell_indices(index));
  }
  EXPECT_TRUE(computer.rasterization_deactivates_too_many_cells(grid, cells));
  // Dropping one cell leaves 20, exactly a quarter of the active cells, which passes.
  cells.erase(grid.cell_indices(40));
  EXPECT_FALSE(computer.rasterization_deactivates_too_many_cells(grid, cells));
}

TEST(ScalarFunctionComputerLoop, MovedComputerKeepsItsResult) {
  const auto constraints = planar_data();
  ScalarFunctionComputer2D computer{unit_square(), constraints};
  computer.compute_scalar_function(ATTRIBUTE, 2., {});
  const auto* grid = &computer.grid_with_results();
  ScalarFunctionComputer2D moved{std::move(computer)};
  // The moved-to computer holds the very same grid object, so the move does not copy the result.
  EXPECT_EQ(&moved.grid_with_results(), grid);
  EXPECT_EQ(moved.step_statistics().size(), 2u);
}

// The field options reach every driver setting in one call; options the driver refuses leave
// the earlier settings as they were.
TEST(ScalarFunctionComputerOptions, TakesTheFieldOptionsInOneCallOrNotAtAll) {
  const auto constraints = planar_data();
  ScalarFieldOptions options;
  // Every option is set away from its default, so any that is lost or reset shows up.
  options.discontinuity_mode = DiscontinuityMode::cut_cells;
  options.accept_unconverged_result = true;
  options.solver_options.tolerance = 1e-7;
  options.progress = [](const LinearSolver::Progress&) { return true; };
  ScalarFunctionComputer2D computer{unit_square(), constraints, options};
  // Checks that the settings made at construction are still in force.
  const auto expect_options_kept = [&computer] {
    EXPECT_EQ(computer.discontinuity_mode(), DiscontinuityMode::cut_cells);
    EXPECT_TRUE(computer.accepts_unconverged_result());
    EXPECT_EQ(computer.linear_solver_options().tolerance, 1e-7);
    EXPECT_TRUE(computer.linear_solver_options().progress);
  };
  expect_options_kept();

  struct Refused {
    const char* name;
    std::optional<double> boundary_value;
    double tolerance;
    const char* message;
  };
  // An empty expected prefix accepts any message, since `rfind("", 0)` is always 0.
  const Refused cases[] = {
      {"NaN boundary value", NaN, 1e-5, "[ScalarFunctionComputer::add_boundary_value_condition]"},
      {"infinite boundary value", INF, 1e-5,
       "[ScalarFunctionComputer::add_boundary_value_condition]"},
      {"tolerance of 1", std::nullopt, 1., ""},
  };
  for (const auto& refused : cases) {
    SCOPED_TRACE(refused.name);
    ScalarFieldOptions bad;
    bad.boundary_value = refused.boundary_value;
    // The tolerance case keeps a valid (empty) boundary value, so only the tolerance of 1 can
    // cause the refusal.
    bad.solver_options.tolerance = refused.tolerance;
    try {
      computer.apply_options(bad);
      ADD_FAILURE() << "options accepted";
    } catch (const BrevanDataException& error) {
      EXPECT_EQ(std::string(error.what()).rfind(refused.message, 0), 0u) << error.what();
    }
    // A refused call must leave every earlier setting in place, including the callback.
    expect_options_kept();
  }
  // Accepted options replace every setting, the callback too.
  computer.apply_options({});
  // Default options switch cells off, refuse unconverged results and carry no progress callback.
  EXPECT_EQ(computer.discontinuity_mode(), DiscontinuityMode::switch_cells_off);
  EXPECT_FALSE(computer.accepts_unconverged_result());
  EXPECT_FALSE(computer.linear_solver_options().progress);
}

TEST(ScalarFunctionComputerLoop, ReleasedGridLeavesTheComputerWithout) {
  const auto constraints = planar_data();
  ScalarFunctionComputer2D computer{unit_square(), constraints};
  // Nothing has been computed yet, so there is no grid to release.
  EXPECT_THROW(computer.release_grid_with_results(), BrevanException);
  computer.compute_scalar_function(ATTRIBUTE, 2., {});
  const auto* grid = &computer.grid_with_results();
  const auto released = computer.release_grid_with_results();
  // The released pointer owns the same grid that was handed out by reference.
  EXPECT_EQ(released.get(), grid);
  EXPECT_THROW(computer.grid_with_results(), BrevanException);
  // The computation grid goes with the result, while the step statistics stay.
  EXPECT_THROW(computer.computation_grid(), BrevanException);
  EXPECT_EQ(computer.step_statistics().size(), 2u);
}

} // namespace
} // namespace velta
