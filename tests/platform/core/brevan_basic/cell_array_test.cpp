/*
 * Checks CellArray, a grid of cells addressed by one index per axis. The tests cover its cell
 * counts, the neighbour one step along an axis, and whether a cell lies on the grid border. Each
 * test builds a small grid and compares the results against a table of expected cases.
 */
#include <velta/basic/cell_array.h>

#include <optional>

#include <gtest/gtest.h>

namespace velta {
namespace {

using Cell2D = CellArray<2>::CellIndices;
using Cell3D = CellArray<3>::CellIndices;

TEST(CellArrayTest, CountsCells) {
  // A 3 by 2 grid: indices run 0..2 along axis 0 and 0..1 along axis 1, which gives 6 cells.
  const CellArray<2> cells{{3, 2}};
  EXPECT_EQ(cells.nb_cells(), 6u);
  EXPECT_EQ(cells.nb_cells_in_direction(0), 3u);
  EXPECT_EQ(cells.nb_cells_in_direction(1), 2u);
  EXPECT_EQ(CellArray<3>({2, 3, 4}).nb_cells(), 24u);
}

TEST(CellArrayTest, NeighboursStopAtTheBorder) {
  const CellArray<2> cells{{3, 2}};
  // Each case gives the neighbour one step up and one step down along the axis. std::nullopt means
  // the step would leave the grid: for example the previous cell of {0, 0} on axis 0, or the next
  // cell of {1, 1} on axis 1, where index 1 is the last.
  const struct {
    Cell2D cell;
    index_t axis;
    std::optional<Cell2D> next;
    std::optional<Cell2D> previous;
  } cases[] = {
      {{0, 0}, 0, Cell2D{1, 0}, std::nullopt}, {{1, 0}, 0, Cell2D{2, 0}, Cell2D{0, 0}},
      {{2, 1}, 0, std::nullopt, Cell2D{1, 1}}, {{2, 0}, 1, Cell2D{2, 1}, std::nullopt},
      {{1, 1}, 1, std::nullopt, Cell2D{1, 0}},
  };
  for (const auto& test_case : cases) {
    // Tags any failure inside the loop with the cell and axis of the failing case.
    SCOPED_TRACE(::testing::Message()
                 << test_case.cell[0] << " " << test_case.cell[1] << " axis " << test_case.axis);
    EXPECT_EQ(cells.next_cell(test_case.cell, test_case.axis), test_case.next);
    EXPECT_EQ(cells.previous_cell(test_case.cell, test_case.axis), test_case.previous);
  }
}

TEST(CellArrayTest, BorderCellsTouchAnySide) {
  // In a 3 x 3 x 4 grid, the cases expect a cell to be off the border only when every index lies
  // strictly between 0 and the last index. {1, 1, 2} is inside because 2 < 3, while {1, 1, 3} and
  // {1, 2, 1} touch far sides.
  const CellArray<3> cells{{3, 3, 4}};
  const struct {
    Cell3D cell;
    bool on_border;
  } cases[] = {
      {{1, 1, 1}, false}, {{1, 1, 2}, false}, {{0, 1, 1}, true},
      {{1, 2, 1}, true},  {{1, 1, 3}, true},  {{2, 2, 3}, true},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(cells.is_cell_on_border(test_case.cell), test_case.on_border)
        << test_case.cell[0] << " " << test_case.cell[1] << " " << test_case.cell[2];
  }
  // With a single cell across, every cell is on the border.
  EXPECT_TRUE(CellArray<2>({1, 5}).is_cell_on_border({0, 2}));
}

} // namespace
} // namespace velta
