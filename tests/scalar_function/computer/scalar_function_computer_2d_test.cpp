/*
 * Exercises the 2D scalar function computer on the unit square with one multigrid step, which ends
 * on 8 x 8 cells of length 0.125. A closed computation boundary keeps only the cells it encloses.
 * An internal discontinuity switches off the cells it crosses, unless those cells hold most of the
 * value points; in that case they stay active and a warning is logged. A private grid update,
 * reached through an explicit instantiation, inserts the curves into a finer cut grid and carries
 * the earlier result over. Each test fills the shared constraints, adds curves, computes and then
 * inspects the inactive cells, the log or the grid.
 */
#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

#include "scalar_function/computer/computer_test_support.h"

namespace velta {
namespace test {

// Tag type whose friend get is declared to return a pointer to the computer's private
// update_grid_with_discontinuities member, taking a cell length and an attribute name.
struct UpdateWithDiscontinuities {
  using type = bool (internal::ScalarFunctionComputer2D::*)(double, std::string_view);
  friend type get(UpdateWithDiscontinuities);
};
// An explicit instantiation may name a private member in its template arguments, so this hands the
// member's address to the tag's get, which update_with_discontinuities calls through.
template struct PrivateMember<
    UpdateWithDiscontinuities,
    &internal::ScalarFunctionComputer2D::update_grid_with_discontinuities>;

} // namespace test

namespace {

using internal::ScalarFunctionComputer2D;
using test::LogCapture;
using Cell = std::array<index_t, 2>;

const std::string ATTRIBUTE = "result";
// Warning expected when the discontinuity's cells are left active for a step.
constexpr char TOO_MANY_CELLS[] =
    "Too many cells on discontinuity, they will not be deactivated for this step.";

// On [0, 1]^2 a computation limited to one refinement ends on an 8 x 8 grid of cells of
// length 0.125.
class ScalarFunctionComputer2DTest : public ::testing::Test {
protected:
  // constraints_ is declared before computer_, so it is constructed first and is a live object
  // when the computer receives it.
  ScalarFunctionComputer2DTest() : computer_(box(), constraints_) {
    // Caps the run at one step, giving the 8 x 8 grid; RecoversLayersAcrossAFault resets
    // parameters_ to lift this cap.
    parameters_.max_nb_multi_grid_steps = 1;
  }

  static BoundingBox<2> box() { return {Point<2>{{0., 0.}}, Point<2>{{1., 1.}}}; }

  // Value points of f = 4y - 1 at the given abscissas, on the lines where f is 0, 1 and 2.
  void add_layer_points(const std::vector<double>& abscissas) {
    for (const double x : abscissas) {
      for (const double y : {0.25, 0.5, 0.75}) {
        constraints_.add_data_point(Point<2>{{x, y}}, 4. * y - 1., 1.);
      }
    }
  }

  void compute() { computer_.compute_scalar_function(ATTRIBUTE, 2., parameters_); }

  bool update_with_discontinuities() {
    // Asks for cells of length 0.0625, half the computed 0.125;
    // InsertionCutsTheCellsAndCarriesTheResultOver checks that the new grid has that length.
    return (computer_.*get(test::UpdateWithDiscontinuities{}))(0.0625, ATTRIBUTE);
  }

  // Lists inactive cells in the grid's own cell index order, so tests compare against vectors
  // built in that same order.
  std::vector<Cell> inactive_cells() const {
    const auto& grid = computer_.grid_with_results();
    std::vector<Cell> cells;
    for (index_t index = 0; index < grid.nb_cells(); ++index) {
      if (!grid.is_cell_active(grid.cell_indices(index))) {
        cells.push_back(grid.cell_indices(index));
      }
    }
    return cells;
  }

  DataConstraintsManager<2> constraints_;
  ScalarFunctionComputer2D computer_;
  ImplicitationParameters parameters_;
};

TEST_F(ScalarFunctionComputer2DTest, WithoutCurvesEveryCellStaysActive) {
  add_layer_points({0.1, 0.5, 0.9});
  compute();
  // 64 cells is 8 x 8: the one step ran, and with no curve nothing was switched off.
  EXPECT_EQ(computer_.grid_with_results().nb_cells(), 64u);
  EXPECT_TRUE(inactive_cells().empty());
}

TEST_F(ScalarFunctionComputer2DTest, BoundaryRingKeepsOnlyWhatItEncloses) {
  // Corners in cells 2 and 5 along both axes: the ring covers cells 2 to 5, and holds 3 and 4.
  const auto ring = test::polyline(
      {Point<2>{{0.3, 0.3}}, Point<2>{{0.7, 0.3}}, Point<2>{{0.7, 0.7}}, Point<2>{{0.3, 0.7}}},
      true);
  computer_.add_computation_boundary(*ring);
  for (const double x : {0.4, 0.5, 0.6}) {
    for (const double y : {0.4, 0.6}) {
      constraints_.add_data_point(Point<2>{{x, y}}, y, 1.);
    }
  }
  compute();
  const auto& grid = computer_.grid_with_results();
  // Cells 2 to 5 on both axes give 4 x 4 = 16 active cells; the loop then checks that every
  // inactive cell lies outside that block.
  EXPECT_EQ(grid.nb_active_cells(), 16u);
  for (const auto& cell : inactive_cells()) {
    EXPECT_TRUE(cell[0] < 2 || cell[0] > 5 || cell[1] < 2 || cell[1] > 5)
        << cell[0] << "," << cell[1];
  }
}

TEST_F(ScalarFunctionComputer2DTest, BoundaryAroundTheWholeBoxKeepsEveryCell) {
  // The ring encloses the whole box with room to spare, so it cuts no cell and every cell stays
  // inside.
  const auto ring = test::polyline(
      {Point<2>{{-1., -1.}}, Point<2>{{2., -1.}}, Point<2>{{2., 2.}}, Point<2>{{-1., 2.}}}, true);
  computer_.add_computation_boundary(*ring);
  add_layer_points({0.1, 0.9});
  compute();
  EXPECT_TRUE(inactive_cells().empty());
  const auto value = test::evaluate(computer_.grid_with_results(), Point<2>{{0.5, 0.5}});
  ASSERT_TRUE(value);
  // At (0.5, 0.5) the data's f = 4y - 1 gives 1.
  EXPECT_NEAR(*value, 1., 1e-4);
}

TEST_F(ScalarFunctionComputer2DTest, DiscontinuitySwitchesItsCellsOff) {
  // x = 0.53 lies in column 4, which spans 0.5 to 0.625. The fault runs from y = 0.1 in row 0 to y
  // = 0.9 in row 7, so it crosses cells (4, 0) to (4, 7).
  const auto fault = test::polyline({Point<2>{{0.53, 0.1}}, Point<2>{{0.53, 0.9}}}, false);
  computer_.add_internal_discontinuity(*fault);
  // None of these abscissas falls in column 4, so the crossed cells hold no data and can be
  // switched off without a warning.
  add_layer_points({0.1, 0.3, 0.8, 0.95});
  const LogCapture log;
  compute();
  std::vector<Cell> expected;
  for (index_t j = 0; j < 8; ++j) expected.push_back({4, j});
  EXPECT_EQ(inactive_cells(), expected);
  EXPECT_TRUE(log.lines(Logger::Level::warn, TOO_MANY_CELLS).empty());
}

TEST_F(ScalarFunctionComputer2DTest, DiscontinuityOverMostDataStaysActive) {
  const auto fault = test::polyline({Point<2>{{0.53, 0.1}}, Point<2>{{0.53, 0.9}}}, false);
  computer_.add_internal_discontinuity(*fault);
  // Points at 0.55 and 0.6 sit in column 4: 6 of the 9 value points are in crossed cells. The
  // cells therefore stay active, with exactly one warning.
  add_layer_points({0.55, 0.6});
  add_layer_points({0.1});
  const LogCapture log;
  compute();
  EXPECT_TRUE(inactive_cells().empty());
  EXPECT_EQ(log.lines(Logger::Level::warn, TOO_MANY_CELLS).size(), 1u);
}

TEST_F(ScalarFunctionComputer2DTest, InsertionIsRefusedWithoutBoundaryOrDiscontinuity) {
  add_layer_points({0.1, 0.9});
  compute();
  const auto* grid = &computer_.grid_with_results();
  const auto curve = test::polyline({Point<2>{{0.53, 0.1}}, Point<2>{{0.53, 0.9}}}, false);
  {
    const LogCapture log;
    // With no curve at all the update is refused; a discontinuity alone still leaves it refused,
    // and no trace is expected in this 2D case.
    EXPECT_FALSE(update_with_discontinuities());
    computer_.add_internal_discontinuity(*curve);
    EXPECT_FALSE(update_with_discontinuities());
    EXPECT_TRUE(log.lines(Logger::Level::trace, "Grid will not be updated").empty());
  }
  // The same grid object is still in place, and it keeps its 64 cells, so nothing was rebuilt.
  EXPECT_EQ(&computer_.grid_with_results(), grid);
  EXPECT_EQ(grid->nb_cells(), 64u);
}

TEST_F(ScalarFunctionComputer2DTest, InsertionCutsTheCellsAndCarriesTheResultOver) {
  add_layer_points({0.1, 0.9});
  compute();
  const auto ring = test::polyline(
      {Point<2>{{0.2, 0.2}}, Point<2>{{0.8, 0.2}}, Point<2>{{0.8, 0.8}}, Point<2>{{0.2, 0.8}}},
      true);
  const auto fault = test::polyline({Point<2>{{0.53, 0.1}}, Point<2>{{0.53, 0.9}}}, false);
  computer_.add_computation_boundary(*ring);
  computer_.add_internal_discontinuity(*fault);
  ASSERT_TRUE(update_with_discontinuities());

  const auto& grid = computer_.grid_with_results();
  EXPECT_EQ(grid.cell_length_in_direction(0), 0.0625);
  EXPECT_GT(grid.nb_duplicated_cells(), 0u);
  EXPECT_GT(grid.nb_ghost_nodes(), 0u);
  // After insertion every grid value node counts as a computation node.
  EXPECT_EQ(grid.nb_grid_value_nodes(), grid.nb_computation_nodes());
  // Outside the ring nothing is active; the fault splits the cells it crosses.
  EXPECT_FALSE(grid.is_cell_active(grid.cells(Point<2>{{0.05, 0.05}}).front()));
  const auto faulted = grid.cells(Point<2>{{0.53, 0.47}}).front();
  ASSERT_TRUE(grid.cell_is_duplicated(faulted));
  // At 0.51 and 0.55 the two points lie on either side of the fault at 0.53, so each maps to one
  // duplicate and the two duplicates differ.
  EXPECT_EQ(grid.cell_duplicate_index(faulted, Point<2>{{0.51, 0.47}}).size(), 1u);
  EXPECT_NE(grid.cell_duplicate_index(faulted, Point<2>{{0.51, 0.47}}),
            grid.cell_duplicate_index(faulted, Point<2>{{0.55, 0.47}}));
  // The previous result is carried over to the grid vertices.
  const auto result = grid.grid_vertex_attribute_manager().find_attribute<double>(ATTRIBUTE);
  // On the 0.0625 grid, vertex (8, 8) is the point (0.5, 0.5), where the earlier field 4y - 1 is
  // 1.
  EXPECT_NEAR(result->value(grid.vertex_index({8, 8})), 1., 0.1);
}

TEST_F(ScalarFunctionComputer2DTest, CurvesWithoutFinitePointsAreRefused) {
  const auto curve = test::polyline(
      {Point<2>{{0.5, 0.1}}, Point<2>{{0.5, std::numeric_limits<double>::infinity()}}}, false);
  // An infinite coordinate makes both kinds of curve throw. The curve is never registered, so the
  // computation that follows leaves every cell active.
  EXPECT_THROW(computer_.add_computation_boundary(*curve), BrevanDataException);
  EXPECT_THROW(computer_.add_internal_discontinuity(*curve), BrevanDataException);
  add_layer_points({0.1, 0.9});
  compute();
  EXPECT_TRUE(inactive_cells().empty());
}

TEST_F(ScalarFunctionComputer2DTest, RecoversLayersAcrossAFault) {
  const auto fault = test::polyline({Point<2>{{0.53, 0.1}}, Point<2>{{0.53, 0.9}}}, false);
  computer_.add_internal_discontinuity(*fault);
  add_layer_points({0.05, 0.15, 0.25, 0.35, 0.45, 0.55, 0.65, 0.75, 0.85, 0.95});
  // Default parameters allow more multigrid steps and a finer final grid; the tolerance below
  // scales with that grid's cell length.
  parameters_ = ImplicitationParameters{};
  compute();

  const auto& grid = computer_.grid_with_results();
  const double tolerance = 0.1 * grid.cell_length_in_direction(0);
  for (const double y : {0.15, 0.45, 0.85}) {
    // Each probe lies on the fault itself, so it must fall in exactly one cell and that cell must
    // be switched off.
    const auto around = grid.cells(Point<2>{{0.53, y}});
    ASSERT_EQ(around.size(), 1u);
    EXPECT_FALSE(grid.is_cell_active(around.front())) << y;
  }
  for (const double x : {0.1, 0.3, 0.8, 0.97}) {
    for (const auto& [isovalue, height] :
         std::vector<std::pair<double, double>>{{0., 0.25}, {1., 0.5}, {2., 0.75}}) {
      // At each abscissa, on both sides of the fault, isovalues 0, 1 and 2 must cross at heights
      // 0.25, 0.5 and 0.75, within a tenth of a cell.
      const auto found = test::crossing_height(grid, Point<2>{{x, 0.}}, 0., 1., isovalue);
      ASSERT_TRUE(found) << x;
      EXPECT_NEAR(*found, height, tolerance) << "x " << x << " isovalue " << isovalue;
    }
  }
}

} // namespace
} // namespace velta
