// Cut grids without cuts, half of their cells switched off: they answer as the grid does.

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <absl/container/flat_hash_set.h>
#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>

#include "scalar_function/support/dimensions.h"
#include "scalar_function/support/test_meshes.h"

namespace velta {
namespace {

using internal::CutSolidGrid;
using internal::CutSurfaceGrid;

// What differs between the dimensions: the grid type and how a discontinuity goes in.
template <index_t dimension>
struct Uncut;

// The 2D case cuts a surface grid with curves, added through add_discontinuity, and looks up a
// discontinuity piece as a vertex duplicate.
template <>
struct Uncut<2> {
  using Grid = CutSurfaceGrid;
  // A curve and an empty curve, inside the switched-off cells.
  static void add_curves_in_inactive_cells(Grid& grid) {
    // The polyline keeps x between 2.5 and 3.5, so every cell it crosses has x index 2 or 3, both
    // switched off by the fixture; only the absence of a throw is checked here.
    EXPECT_NO_THROW(grid.add_discontinuity(
        *test::polyline({Point<2>{{2.5, 0.5}}, Point<2>{{3.5, 3.5}}}, false)));
    // An empty curve must also go in without throwing.
    EXPECT_NO_THROW(grid.add_discontinuity(*EdgedCurve<2>::create()));
  }
  static std::optional<index_t> discontinuity_piece(const Grid& grid,
                                                    const std::array<index_t, 2>& cell) {
    // Only whether the optional is empty matters: UncutCellsAnswerAsTheGrid expects no piece,
    // since the fixture adds no discontinuity.
    return grid.discontinuity_vertex_duplicate(cell, uuid{}, 0, 0, true);
  }
};

// The 3D case cuts a solid grid with surfaces through try_add_discontinuity, which reports
// acceptance as a bool, and looks up a piece as a facet duplicate.
template <>
struct Uncut<3> {
  using Grid = CutSolidGrid;
  static void add_curves_in_inactive_cells(Grid& grid) {
    // Both the rectangle and an empty surface must be accepted;
    // DiscontinuityInInactiveCellsCutsNothing then expects no cell in the switched-off half to be
    // duplicated.
    EXPECT_TRUE(grid.try_add_discontinuity(*test::horizontal_rectangle(2.5, 3.5, 0., 4., 1.5)));
    EXPECT_TRUE(grid.try_add_discontinuity(*TriangulatedSurface<3>::create()));
  }
  static std::optional<index_t> discontinuity_piece(const Grid& grid,
                                                    const std::array<index_t, 3>& cell) {
    // As in 2D, only whether the optional is empty is used.
    return grid.discontinuity_facet_duplicate(cell, uuid{}, 0, Vector<3>{{0., 0., 1.}});
  }
};

// 4 unit cells along each axis, the cells x >= 2 switched off.
template <typename Dimension>
class HalfInactiveCutGridTest : public ::testing::Test {
protected:
  // Only Uncut<2> and Uncut<3> are defined, so every instantiation is 2D or 3D.
  static constexpr index_t dimension = Dimension::value;
  using In = Uncut<dimension>;
  using Grid = typename In::Grid;
  using Cell = std::array<index_t, dimension>;
  // The number of cell corners is 2^d: 4 for a square, 8 for a cube.
  static constexpr local_index_t nb_corners = 1u << dimension;

  // The grid starts at the origin, with 4 cells along each axis and cells of size 1, so cell (i,
  // j[, k]) spans [i, i+1] on each axis.
  HalfInactiveCutGridTest() : grid_(Point<dimension>{}, filled<index_t>(4), filled(1.)) {
    absl::flat_hash_set<Cell> inactive;
    // Each linear cell index is turned into per-axis indices; cells with x index 2 or 3 are
    // collected: 8 of the 16 cells in 2D, 32 of the 64 in 3D.
    for (index_t index = 0; index < grid_.nb_cells(); ++index) {
      const auto cell = grid_.cell_indices(index);
      if (cell[0] >= 2) inactive.insert(cell);
    }
    // This runs in the constructor, so every test body starts from the same half-inactive grid.
    grid_.set_inactive_cells(inactive);
  }

  template <typename T>
  static std::array<T, dimension> filled(T value) {
    std::array<T, dimension> result;
    result.fill(value);
    return result;
  }
  // The first coordinates of (x, y, z).
  template <typename T>
  static std::array<T, dimension> first(const std::array<T, 3>& xyz) {
    // Keeps the leading dimension coordinates and drops the rest; for example {1, 2, 3} becomes
    // {1, 2} in 2D.
    std::array<T, dimension> result;
    for (index_t axis = 0; axis < dimension; ++axis) result[axis] = xyz[axis];
    return result;
  }

  Grid grid_;
};

// Each typed test runs once for every dimension listed in test::Dimensions.
TYPED_TEST_SUITE(HalfInactiveCutGridTest, test::Dimensions, test::DimensionNames);

TYPED_TEST(HalfInactiveCutGridTest, UncutCellsAnswerAsTheGrid) {
  using Cell = typename TestFixture::Cell;
  auto& grid = this->grid_;
  // The active cell has x index 1, below 2; the inactive one has x index 2.
  const Cell active = this->first(std::array<index_t, 3>{1, 2, 3});
  const Cell inactive = this->first(std::array<index_t, 3>{2, 0, 0});
  // With unit cells from the origin, this point is the centre of the active cell.
  const Point<TestFixture::dimension> point{this->first(std::array<double, 3>{1.5, 2.5, 3.5})};
  // The last corner is 3 in 2D and 7 in 3D.
  const local_index_t last_corner = TestFixture::nb_corners - 1;
  for (const auto& cell : {active, inactive}) {
    EXPECT_FALSE(grid.cell_is_duplicated(cell));
    EXPECT_EQ(grid.cell_duplicate_index(cell, last_corner), 0u);
    // Asking with the node count as a ghost node id must yield no cell duplicate, for both cells.
    EXPECT_FALSE(grid.ghost_node_cell_duplicate_id(grid.nb_value_nodes(), cell));
  }
  // An uncut active cell has exactly one duplicate, numbered 0; an inactive cell has none.
  EXPECT_EQ(grid.nb_cell_duplicates(active), 1u);
  EXPECT_EQ(grid.nb_cell_duplicates(inactive), 0u);
  EXPECT_TRUE(grid.is_cell_duplicate_active(active, 0));
  EXPECT_FALSE(grid.is_cell_duplicate_active(inactive, 0));
  EXPECT_EQ(grid.cell_duplicate_index(active, point),
            typename TestFixture::Grid::CellDuplicates{0});
  EXPECT_TRUE(grid.cell_duplicate_index(inactive, point).empty());
  // Every corner of the active cell maps to the value node of the matching plain grid vertex,
  // because no cut splits it.
  for (local_index_t corner = 0; corner < TestFixture::nb_corners; ++corner) {
    EXPECT_EQ(grid.value_node_in_cut_grid(active, corner, 0),
              grid.value_node_from_grid_vertex_indices(grid.cell_vertex_indices(active, corner)));
  }
  // The far corner of an inactive cell beyond the border of the switched-off cells has no
  // value node.
  EXPECT_FALSE(grid.value_node_in_cut_grid(this->first(std::array<index_t, 3>{3, 0, 0}), 1, 0));
  // Corner nb_corners is one past the last valid corner and must throw std::out_of_range.
  EXPECT_THROW(grid.value_node_in_cut_grid(active, TestFixture::nb_corners, 0), std::out_of_range);
  EXPECT_FALSE(TestFixture::In::discontinuity_piece(grid, active));
}

TYPED_TEST(HalfInactiveCutGridTest, IndexationWithoutCutsAddsNoGhostNode) {
  auto& grid = this->grid_;
  // The count is taken before indexing, so the check below shows that indexing adds nothing.
  const auto nb_grid_nodes = grid.nb_grid_value_nodes();
  grid.compute_grid_nodes_indexation();
  EXPECT_EQ(grid.nb_ghost_nodes(), 0u);
  EXPECT_EQ(grid.nb_value_nodes(), nb_grid_nodes);
  EXPECT_TRUE(grid.ghost_nodes_derivatives().empty());
  // With no ghost nodes, even ghost index 0 is out of range, as is the grid node count.
  EXPECT_THROW(grid.grid_vertex_indices_from_ghost_node(0), std::out_of_range);
  EXPECT_THROW(grid.grid_vertex_indices_from_ghost_node(nb_grid_nodes), std::out_of_range);
}

TYPED_TEST(HalfInactiveCutGridTest, DiscontinuityInInactiveCellsCutsNothing) {
  TestFixture::In::add_curves_in_inactive_cells(this->grid_);
  // Both cells have x index 2, inside the switched-off half, so the curves added above leave them
  // unduplicated.
  EXPECT_FALSE(this->grid_.cell_is_duplicated(this->first(std::array<index_t, 3>{2, 1, 1})));
  EXPECT_FALSE(this->grid_.cell_is_duplicated(this->first(std::array<index_t, 3>{2, 0, 1})));
}

TYPED_TEST(HalfInactiveCutGridTest, NothingEnclosedLeavesNoDomain) {
  // No discontinuity encloses any region, so inactivating the outside leaves no active cell and no
  // value node.
  this->grid_.inactivate_grid_outside_domain();
  this->grid_.compute_grid_nodes_indexation();
  EXPECT_EQ(this->grid_.nb_active_cells(), 0u);
  EXPECT_EQ(this->grid_.nb_value_nodes(), 0u);
}

TYPED_TEST(HalfInactiveCutGridTest, MovedGridKeepsItsCells) {
  using Grid = typename TestFixture::Grid;
  // Cell (0, …) lies in the active half and cell (3, …) in the switched-off half.
  const auto first_cell = this->template filled<index_t>(0);
  const auto last_cell = this->template filled<index_t>(3);
  // The moved-into grid must keep the inactive cells set by the fixture.
  Grid moved{std::move(this->grid_)};
  EXPECT_EQ(moved.nb_cell_duplicates(first_cell), 1u);
  EXPECT_EQ(moved.nb_cell_duplicates(last_cell), 0u);
  // Starts as a one-cell grid, so the checks after the move assignment show that the moved grid's
  // cells replaced its own.
  Grid assigned{Point<TestFixture::dimension>{}, this->template filled<index_t>(1),
                this->filled(1.)};
  assigned = std::move(moved);
  EXPECT_EQ(assigned.nb_cell_duplicates(last_cell), 0u);
  // Half of the 4^d cells.
  EXPECT_EQ(assigned.nb_active_cells(), TestFixture::dimension == 2 ? 8u : 32u);
}

} // namespace
} // namespace velta
