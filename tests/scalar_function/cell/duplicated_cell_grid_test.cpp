#include <velta/implicit/scalar_function/grid/duplicated_cell_grid.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>

namespace velta {
namespace {

using internal::CutSolidGrid;
using internal::CutSurfaceGrid;

// The 2D and 3D grids share their queries: each must still report under its own name, with
// its own number of corners.
TEST(DuplicatedCellGridTest, CornerErrorsNameTheGridAndItsCorners) {
  const CutSurfaceGrid surface_grid{Point<2>{}, {2, 2}, {1., 1.}};
  const CutSolidGrid solid_grid{Point<3>{}, {2, 2, 2}, {1., 1., 1.}};
  struct Case {
    std::string query;
    std::function<void()> call;
    std::string message;
  };
  const std::vector<Case> cases{
      {"2D value node",
       [&] {
         surface_grid.value_node_in_cut_grid({0, 0}, 4, 0);
       },
       "[CutSurfaceGrid::value_node_in_cut_grid] Local vertex 4 is not a corner of a cell."},
      {"2D corner owner",
       [&] {
         surface_grid.cell_duplicate_index({1, 1}, local_index_t{4});
       },
       "[CutSurfaceGrid::cell_duplicate_index] Local vertex 4 is not a corner of a cell."},
      {"3D value node",
       [&] {
         solid_grid.value_node_in_cut_grid({0, 0, 0}, 8, 0);
       },
       "[CutSolidGrid::value_node_in_cut_grid] Local vertex 8 is not a corner of a cell."},
      {"3D corner owner",
       [&] {
         solid_grid.cell_duplicate_index({1, 1, 1}, local_index_t{8});
       },
       "[CutSolidGrid::cell_duplicate_index] Local vertex 8 is not a corner of a cell."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.query);
    try {
      test.call();
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& error) {
      EXPECT_EQ(std::string{error.what()}, test.message);
    }
  }
  // The last corner is fine.
  EXPECT_NO_THROW(surface_grid.value_node_in_cut_grid({0, 0}, 3, 0));
  EXPECT_NO_THROW(solid_grid.value_node_in_cut_grid({0, 0, 0}, 7, 0));
}

// A grid with no discontinuity has no cut cell, and trimming it to what the (absent)
// discontinuities enclose leaves nothing active.
TEST(DuplicatedCellGridTest, GridWithoutDiscontinuityIsTrimmedAway) {
  CutSurfaceGrid surface_grid{Point<2>{}, {2, 2}, {1., 1.}};
  CutSolidGrid solid_grid{Point<3>{}, {2, 2, 2}, {1., 1., 1.}};
  EXPECT_EQ(surface_grid.nb_duplicated_cells(), 0u);
  EXPECT_EQ(solid_grid.nb_duplicated_cells(), 0u);
  surface_grid.inactivate_grid_outside_domain();
  solid_grid.inactivate_grid_outside_domain();
  EXPECT_EQ(surface_grid.nb_cell_duplicates({1, 1}), 0u);
  EXPECT_EQ(solid_grid.nb_cell_duplicates({1, 1, 1}), 0u);
}

} // namespace
} // namespace velta
