/*
 * Exercises the 3D scalar function computer on the unit cube with one multigrid step, which ends
 * on 8 x 8 x 8 cells of length 0.125. Closed boundary surfaces keep only the cells they enclose.
 * Internal discontinuities switch off the cells they cross, unless those cells hold most of the
 * value points. The private grid update, reached through an explicit instantiation, either cuts a
 * finer grid and carries the result over, or logs why it leaves the current grid in place. Tests
 * share one constraints manager, which they fill before calling compute.
 */
#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/mesh/triangulated_surface.h>

#include "scalar_function/computer/computer_test_support.h"

namespace velta {
namespace test {

// Tag type whose friend get is declared to return a pointer to the 3D computer's private
// update_grid_with_discontinuities member.
struct UpdateWithDiscontinuities {
  using type = bool (internal::ScalarFunctionComputer3D::*)(double, std::string_view);
  friend type get(UpdateWithDiscontinuities);
};
// An explicit instantiation may name the private member, so this hands its address to the tag's
// get.
template struct PrivateMember<
    UpdateWithDiscontinuities,
    &internal::ScalarFunctionComputer3D::update_grid_with_discontinuities>;

} // namespace test

namespace {

using internal::ScalarFunctionComputer3D;
using test::LogCapture;
using Cell = std::array<index_t, 3>;

const std::string ATTRIBUTE = "result";
// Trace logged each time the private update is refused; several tests count it.
constexpr char NOT_UPDATED[] = "Grid will not be updated by discontinuity insertion.";
constexpr char TOO_MANY_CELLS[] =
    "Too many cells on discontinuity, they will not be deactivated for this step.";

// On [0, 1]^3 a computation limited to one refinement ends on 8 x 8 x 8 cells of length 0.125.
class ScalarFunctionComputer3DTest : public ::testing::Test {
protected:
  // constraints_ is declared before computer_, so it is constructed before the computer receives
  // it.
  ScalarFunctionComputer3DTest()
      : computer_({Point<3>{{0., 0., 0.}}, Point<3>{{1., 1., 1.}}}, constraints_) {
    parameters_.max_nb_multi_grid_steps = 1;
  }

  // Value points of f = 4z - 1 above the given abscissas, on the planes where f is 0, 1, 2.
  void add_layer_points(const std::vector<double>& coordinates) {
    for (const double x : coordinates) {
      for (const double y : coordinates) {
        for (const double z : {0.25, 0.5, 0.75}) {
          constraints_.add_data_point(Point<3>{{x, y, z}}, 4. * z - 1., 1.);
        }
      }
    }
  }

  void compute() { computer_.compute_scalar_function(ATTRIBUTE, 2., parameters_); }

  bool update_with_discontinuities() {
    // Asks for cells of length 0.0625, half the computed grid's 0.125.
    return (computer_.*get(test::UpdateWithDiscontinuities{}))(0.0625, ATTRIBUTE);
  }

  // Walks the grid's cell indices in order; the expected lists below are built in that same order.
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

  DataConstraintsManager<3> constraints_;
  ScalarFunctionComputer3D computer_;
  ImplicitationParameters parameters_;
};

TEST_F(ScalarFunctionComputer3DTest, BoundarySurfaceKeepsOnlyWhatItEncloses) {
  // Faces in cells 2 and 5 along every axis: the shell covers cells 2 to 5.
  const auto cube = test::cube_surface(0.3, 0.7);
  computer_.add_computation_boundary(*cube);
  for (const double x : {0.4, 0.6}) {
    for (const double y : {0.4, 0.6}) {
      for (const double z : {0.4, 0.6}) {
        constraints_.add_data_point(Point<3>{{x, y, z}}, z, 1.);
      }
    }
  }
  compute();
  const auto& grid = computer_.grid_with_results();
  // 512 is 8 cubed. The shell spans cells 2 to 5 on every axis, which gives 4 cubed, or 64, active
  // cells.
  ASSERT_EQ(grid.nb_cells(), 512u);
  EXPECT_EQ(grid.nb_active_cells(), 64u);
  for (const auto& cell : inactive_cells()) {
    bool inside = true;
    // A cell counts as inside only when all three of its indices lie between 2 and 5; any inactive
    // cell must fail that test.
    for (const auto index : cell) inside = inside && index >= 2 && index <= 5;
    EXPECT_FALSE(inside) << cell[0] << "," << cell[1] << "," << cell[2];
  }
}

TEST_F(ScalarFunctionComputer3DTest, DiscontinuitySwitchesItsCellsOff) {
  // A fault ending inside the box: the layer of cells 4 along z, up to cell 4 along x.
  const auto fault = test::horizontal_rectangle(0., 0.55, 0., 1., 0.53);
  computer_.add_internal_discontinuity(*fault);
  add_layer_points({0.1, 0.7, 0.9});
  const LogCapture log;
  compute();
  std::vector<Cell> expected;
  for (index_t j = 0; j < 8; ++j) {
    // Rows in the outer loop and columns in the inner one follow the order in which inactive_cells
    // walks the cell indices.
    for (index_t i = 0; i <= 4; ++i) expected.push_back({i, j, 4});
  }
  EXPECT_EQ(inactive_cells(), expected);
  EXPECT_TRUE(log.lines(Logger::Level::warn, TOO_MANY_CELLS).empty());
}

TEST_F(ScalarFunctionComputer3DTest, DiscontinuityOverMostDataStaysActive) {
  const auto fault = test::horizontal_rectangle(0., 1., 0., 1., 0.53);
  computer_.add_internal_discontinuity(*fault);
  add_layer_points({0.2, 0.8});
  for (const double x : {0.2, 0.4, 0.6, 0.8}) {
    for (const double y : {0.2, 0.4, 0.6, 0.8}) {
      // Sixteen extra points at z = 0.55 sit in the crossed layer, outweighing the 18 layer points
      // elsewhere. The layer stays active, and the one warning names the value points.
      constraints_.add_data_point(Point<3>{{x, y, 0.55}}, 1.2, 1.);
    }
  }
  const LogCapture log;
  compute();
  EXPECT_TRUE(inactive_cells().empty());
  const auto warnings = log.lines(Logger::Level::warn, TOO_MANY_CELLS);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings.front().find("value points"), std::string::npos) << warnings.front();
}

TEST_F(ScalarFunctionComputer3DTest, InsertionIsRefusedWithoutBoundaryOrDiscontinuity) {
  add_layer_points({0.2, 0.8});
  compute();
  const auto* grid = &computer_.grid_with_results();
  const auto fault = test::horizontal_rectangle(0., 0.55, 0., 1., 0.53);
  const LogCapture log;
  EXPECT_FALSE(update_with_discontinuities());
  computer_.add_internal_discontinuity(*fault);
  EXPECT_FALSE(update_with_discontinuities());
  // Both refused calls, one with no curve and one with a fault but no boundary, log the trace.
  EXPECT_EQ(log.lines(Logger::Level::trace, NOT_UPDATED).size(), 2u);
  EXPECT_EQ(&computer_.grid_with_results(), grid);
}

TEST_F(ScalarFunctionComputer3DTest, FailedInsertionNamesTheSurfaceAndKeepsTheGrid) {
  add_layer_points({0.2, 0.8});
  compute();
  const auto* grid = &computer_.grid_with_results();
  // A cube whose last triangle is flat: that triangle cannot be inserted.
  const auto cube = test::cube_surface(0.1, 0.9);
  {
    auto builder = TriangulatedSurfaceBuilder<3>::create(*cube);
    // The three points lie on one straight line, so the triangle they form has zero area.
    const auto first = builder->create_point(Point<3>{{0.1, 0.3, 0.3}});
    builder->create_point(Point<3>{{0.1, 0.4, 0.4}});
    builder->create_point(Point<3>{{0.1, 0.5, 0.5}});
    builder->create_triangle({first, first + 1, first + 2});
  }
  const auto fault = test::horizontal_rectangle(0., 0.55, 0., 1., 0.53);
  computer_.add_computation_boundary(*cube);
  computer_.add_internal_discontinuity(*fault);
  const LogCapture log;
  EXPECT_FALSE(update_with_discontinuities());
  // The info message names the boundary surface by its id; the refusal trace follows and the old
  // grid stays in place with every cell active.
  EXPECT_TRUE(log.has(Logger::Level::info, concatenate("Could not insert boundary surface ",
                                                       cube->id().string(), " in CutSolidGrid.")));
  EXPECT_TRUE(log.has(Logger::Level::trace, NOT_UPDATED));
  EXPECT_EQ(&computer_.grid_with_results(), grid);
  EXPECT_TRUE(inactive_cells().empty());
}

TEST_F(ScalarFunctionComputer3DTest, InsertionCutsTheCellsAndCarriesTheResultOver) {
  add_layer_points({0.2, 0.8});
  compute();
  const auto cube = test::cube_surface(0.1, 0.9);
  const auto fault = test::horizontal_rectangle(0., 0.55, 0., 1., 0.53);
  computer_.add_computation_boundary(*cube);
  computer_.add_internal_discontinuity(*fault);
  ASSERT_TRUE(update_with_discontinuities());

  const auto& grid = computer_.grid_with_results();
  EXPECT_EQ(grid.cell_length_in_direction(0), 0.0625);
  EXPECT_GT(grid.nb_duplicated_cells(), 0u);
  EXPECT_GT(grid.nb_ghost_nodes(), 0u);
  EXPECT_EQ(grid.nb_grid_value_nodes(), grid.nb_computation_nodes());
  EXPECT_FALSE(grid.is_cell_active(grid.cells(Point<3>{{0.03, 0.03, 0.03}}).front()));
  // The fault splits the cells it crosses, up to its edge at x = 0.55.
  const auto faulted = grid.cells(Point<3>{{0.3, 0.3, 0.53}}).front();
  ASSERT_TRUE(grid.cell_is_duplicated(faulted));
  // Points at 0.51 and 0.55 lie below and above the fault at z = 0.53, so each maps to one
  // duplicate and the two differ.
  const auto below = grid.cell_duplicate_index(faulted, Point<3>{{0.3, 0.3, 0.51}});
  const auto above = grid.cell_duplicate_index(faulted, Point<3>{{0.3, 0.3, 0.55}});
  ASSERT_EQ(below.size(), 1u);
  ASSERT_EQ(above.size(), 1u);
  EXPECT_NE(below, above);
  const auto result = grid.grid_vertex_attribute_manager().find_attribute<double>(ATTRIBUTE);
  // On the 0.0625 grid, vertex (8, 8, 8) is the centre (0.5, 0.5, 0.5), where the earlier field 4z
  // - 1 is 1.
  EXPECT_NEAR(result->value(grid.vertex_index({8, 8, 8})), 1., 0.1);
}

TEST_F(ScalarFunctionComputer3DTest, SurfacesEnclosingNothingLeaveTheGrid) {
  add_layer_points({0.2, 0.8});
  compute();
  const auto* grid = &computer_.grid_with_results();
  // Outside the box, the surfaces cut no cell; they enclose no domain either.
  const auto cube = test::cube_surface(2., 3.);
  const auto fault = test::horizontal_rectangle(2., 3., 2., 3., 2.5);
  computer_.add_computation_boundary(*cube);
  computer_.add_internal_discontinuity(*fault);
  const LogCapture log;
  EXPECT_FALSE(update_with_discontinuities());
  EXPECT_TRUE(log.has(Logger::Level::trace, NOT_UPDATED));
  EXPECT_EQ(&computer_.grid_with_results(), grid);
}

TEST_F(ScalarFunctionComputer3DTest, SurfacesWithoutFinitePointsAreRefused) {
  const auto fault =
      test::horizontal_rectangle(0., std::numeric_limits<double>::quiet_NaN(), 0., 1., 0.5);
  EXPECT_THROW(computer_.add_computation_boundary(*fault), BrevanDataException);
  EXPECT_THROW(computer_.add_internal_discontinuity(*fault), BrevanDataException);
  add_layer_points({0.2, 0.8});
  compute();
  EXPECT_TRUE(inactive_cells().empty());
}

TEST_F(ScalarFunctionComputer3DTest, RecoversThreeParallelLayers) {
  add_layer_points({0.1, 0.3, 0.5, 0.7, 0.9});
  // Default parameters allow more steps; the 5 x 5 columns of data keep the three planes fixed
  // across the whole box.
  parameters_ = ImplicitationParameters{};
  compute();

  const auto& grid = computer_.grid_with_results();
  const double tolerance = 0.1 * grid.cell_length_in_direction(0);
  for (const auto& [x, y] :
       std::vector<std::pair<double, double>>{{0.2, 0.4}, {0.65, 0.85}, {0.03, 0.97}, {0.5, 0.5}}) {
    for (const auto& [isovalue, height] :
         std::vector<std::pair<double, double>>{{0., 0.25}, {1., 0.5}, {2., 0.75}}) {
      const auto found = test::crossing_height(grid, Point<3>{{x, y, 0.}}, 0., 1., isovalue);
      ASSERT_TRUE(found) << x << " " << y;
      EXPECT_NEAR(*found, height, tolerance) << x << " " << y << " isovalue " << isovalue;
    }
  }
}

} // namespace
} // namespace velta
