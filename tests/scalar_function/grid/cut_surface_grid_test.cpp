#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>

#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/mesh/edged_curve.h>

namespace velta {
namespace {

using internal::CutSurfaceGrid;
using Cell = std::array<index_t, 2>;

std::unique_ptr<EdgedCurve<2>> segment_curve(const Point<2>& from, const Point<2>& to) {
  auto curve = EdgedCurve<2>::create();
  auto builder = EdgedCurveBuilder<2>::create(*curve);
  builder->create_point(from);
  builder->create_point(to);
  builder->create_edge(0, 1);
  return curve;
}

// 4 x 4 unit cells, the columns x >= 2 switched off.
class CutSurfaceGridTest : public ::testing::Test {
protected:
  CutSurfaceGridTest() : grid_(Point<2>{}, {4, 4}, {1., 1.}) {
    absl::flat_hash_set<Cell> columns;
    for (index_t j = 0; j < 4; ++j) {
      columns.insert({2, j});
      columns.insert({3, j});
    }
    grid_.set_inactive_cells(columns);
  }

  CutSurfaceGrid grid_;
};

TEST_F(CutSurfaceGridTest, UncutCellsAnswerAsTheGrid) {
  const Cell active{1, 2};
  const Cell inactive{2, 0};
  const Point<2> point{{1.5, 2.5}};
  for (const auto& cell : {active, inactive}) {
    EXPECT_FALSE(grid_.cell_is_duplicated(cell));
    EXPECT_EQ(grid_.cell_duplicate_index(cell, local_index_t{3}), 0u);
    EXPECT_FALSE(grid_.ghost_node_cell_duplicate_id(grid_.nb_value_nodes(), cell));
  }
  EXPECT_EQ(grid_.nb_cell_duplicates(active), 1u);
  EXPECT_EQ(grid_.nb_cell_duplicates(inactive), 0u);
  EXPECT_TRUE(grid_.is_cell_duplicate_active(active, 0));
  EXPECT_FALSE(grid_.is_cell_duplicate_active(inactive, 0));
  EXPECT_EQ(grid_.cell_duplicate_index(active, point), CutSurfaceGrid::CellDuplicates{0});
  EXPECT_TRUE(grid_.cell_duplicate_index(inactive, point).empty());
  for (local_index_t corner = 0; corner < 4; ++corner) {
    EXPECT_EQ(grid_.value_node_in_cut_grid(active, corner, 0),
              grid_.value_node_from_grid_vertex_indices(grid_.cell_vertex_indices(active, corner)));
  }
  EXPECT_FALSE(grid_.value_node_in_cut_grid({3, 0}, 1, 0));
  EXPECT_THROW(grid_.value_node_in_cut_grid(active, 4, 0), std::out_of_range);
  EXPECT_FALSE(grid_.discontinuity_vertex_duplicate(active, uuid{}, 0, 0, true));
}

TEST_F(CutSurfaceGridTest, IndexationWithoutCutsAddsNoGhostNode) {
  const auto nb_grid_nodes = grid_.nb_grid_value_nodes();
  grid_.compute_grid_nodes_indexation();
  EXPECT_EQ(grid_.nb_ghost_nodes(), 0u);
  EXPECT_EQ(grid_.nb_value_nodes(), nb_grid_nodes);
  EXPECT_TRUE(grid_.ghost_nodes_derivatives().empty());
  EXPECT_THROW(grid_.grid_vertex_indices_from_ghost_node(nb_grid_nodes), std::out_of_range);
}

TEST_F(CutSurfaceGridTest, CurveAcrossActiveCellsIsRefusedAndChangesNothing) {
  const auto curve = segment_curve(Point<2>{{0.5, 0.5}}, Point<2>{{0.5, 3.5}});
  try {
    grid_.add_discontinuity(*curve);
    FAIL() << "a curve was inserted although cells cannot be cut";
  } catch (const BrevanException& error) {
    EXPECT_EQ(std::string(error.what()).rfind("[CutSurfaceGrid::add_discontinuity] ", 0), 0u);
  }
  EXPECT_EQ(grid_.nb_active_cells(), 8u);
  EXPECT_FALSE(grid_.cell_is_duplicated({0, 1}));
}

TEST_F(CutSurfaceGridTest, CurveInInactiveCellsCutsNothing) {
  EXPECT_NO_THROW(
      grid_.add_discontinuity(*segment_curve(Point<2>{{2.5, 0.5}}, Point<2>{{3.5, 3.5}})));
  EXPECT_NO_THROW(grid_.add_discontinuity(*EdgedCurve<2>::create()));
  EXPECT_FALSE(grid_.cell_is_duplicated({2, 1}));
}

TEST_F(CutSurfaceGridTest, NothingEnclosedLeavesNoDomain) {
  grid_.inactivate_grid_outside_domain();
  grid_.compute_grid_nodes_indexation();
  EXPECT_EQ(grid_.nb_active_cells(), 0u);
  EXPECT_EQ(grid_.nb_value_nodes(), 0u);
}

TEST_F(CutSurfaceGridTest, MovedGridKeepsItsCells) {
  CutSurfaceGrid moved{std::move(grid_)};
  EXPECT_EQ(moved.nb_cell_duplicates({0, 0}), 1u);
  CutSurfaceGrid assigned{Point<2>{}, {1, 1}, {1., 1.}};
  assigned = std::move(moved);
  EXPECT_EQ(assigned.nb_cell_duplicates({3, 3}), 0u);
  EXPECT_EQ(assigned.nb_active_cells(), 8u);
}

} // namespace
} // namespace velta
