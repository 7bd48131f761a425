#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// A grid of 6 x 4 unit cells, all active, cut by curves.
class CutSurfaceGridCutTest : public ::testing::Test {
protected:
  CutSurfaceGridCutTest() : grid_(Point<2>{}, {6, 4}, {1., 1.}) {}

  std::optional<index_t> grid_node(index_t i, index_t j) const {
    return grid_.value_node_from_grid_vertex_indices({i, j});
  }
  index_t owner(const Cell& cell, local_index_t corner) const {
    return grid_.cell_duplicate_index(cell, corner);
  }
  index_t node(const Cell& cell, local_index_t corner, index_t duplicate) const {
    return grid_.value_node_in_cut_grid(cell, corner, duplicate).value();
  }

  CutSurfaceGrid grid_;
};

TEST_F(CutSurfaceGridCutTest, StraightFaultAcrossTheGridSharesOneGhostPerVertex) {
  grid_.add_discontinuity(*segment_curve(Point<2>{{-1., 1.5}}, Point<2>{{7., 1.5}}));
  grid_.compute_grid_nodes_indexation();
  const auto n = grid_.nb_grid_value_nodes();
  EXPECT_EQ(grid_.nb_duplicated_cells(), 6u);
  // One ghost per vertex on either side of the fault: rows j = 1 and j = 2.
  ASSERT_EQ(grid_.nb_ghost_nodes(), 14u);
  for (index_t i = 0; i < 6; ++i) {
    const Cell cell{i, 1};
    ASSERT_EQ(grid_.nb_cell_duplicates(cell), 2u);
    const auto below = owner(cell, 0);
    const auto above = owner(cell, 2);
    EXPECT_NE(below, above);
    EXPECT_EQ(owner(cell, 1), below);
    EXPECT_EQ(owner(cell, 3), above);
    // Owned corners use the grid nodes; the others ghosts of their vertex.
    for (local_index_t corner = 0; corner < 4; ++corner) {
      const auto vertex = grid_.cell_vertex_indices(cell, corner);
      const auto mine = owner(cell, corner);
      EXPECT_EQ(node(cell, corner, mine), grid_node(vertex[0], vertex[1]));
      const auto ghost = node(cell, corner, 1 - mine);
      ASSERT_GE(ghost, n);
      EXPECT_EQ(grid_.grid_vertex_indices_from_ghost_node(ghost), vertex);
      EXPECT_EQ(grid_.ghost_node_cell_duplicate_id(ghost, cell), 1 - mine);
    }
    // The ghost of a vertex is shared by the cells on both sides of it.
    if (i > 0) {
      const Cell left{i - 1, 1};
      EXPECT_EQ(node(cell, 0, above), node(left, 1, owner(left, 2)));
      EXPECT_EQ(node(cell, 2, below), node(left, 3, owner(left, 0)));
    }
  }
  // Uncut cells and cells without the ghost's vertex know nothing of it.
  const auto ghost = node({0, 1}, 0, owner({0, 1}, 2));
  EXPECT_FALSE(grid_.ghost_node_cell_duplicate_id(ghost, {0, 0}));
  EXPECT_FALSE(grid_.ghost_node_cell_duplicate_id(ghost, {3, 1}));
  // A ghost finds its neighbours in the cells whose lower corner it is along the axes it
  // does not step along: the ghosts below the fault (row 1) differentiate along x, except at
  // the grid sides; those above it (row 2) would look into the uncut row 2 and get none.
  const auto& derivatives = grid_.ghost_nodes_derivatives();
  EXPECT_EQ(derivatives.size(), 5u);
  for (const auto& [ghost_id, directions] : derivatives) {
    EXPECT_EQ(grid_.grid_vertex_indices_from_ghost_node(ghost_id)[1], 1u);
    EXPECT_EQ(directions, std::vector<index_t>{0});
  }
  // Point location follows the pieces.
  EXPECT_EQ(grid_.cell_duplicate_index({2, 1}, Point<2>{{2.5, 1.2}}),
            CutSurfaceGrid::CellDuplicates{owner({2, 1}, 0)});
  EXPECT_EQ(grid_.cell_duplicate_index({2, 1}, Point<2>{{2.5, 1.5}}).size(), 2u);
}

TEST_F(CutSurfaceGridCutTest, FaultTipUsesGridNodesAroundItsEnd) {
  // The fault ends inside cell (3, 1).
  grid_.add_discontinuity(*segment_curve(Point<2>{{-1., 1.5}}, Point<2>{{3.5, 1.5}}));
  grid_.compute_grid_nodes_indexation();
  EXPECT_EQ(grid_.nb_duplicated_cells(), 4u);
  EXPECT_EQ(grid_.nb_cell_duplicates({3, 1}), 1u);
  const Cell before_tip{2, 1};
  ASSERT_EQ(grid_.nb_cell_duplicates(before_tip), 2u);
  const auto below = owner(before_tip, 0);
  const auto above = owner(before_tip, 2);
  // Vertices (3, 1) and (3, 2) can be reached around the tip: no ghost for them.
  EXPECT_EQ(node(before_tip, 1, above), grid_node(3, 1));
  EXPECT_EQ(node(before_tip, 3, below), grid_node(3, 2));
  // Vertices (0..2, 1) and (0..2, 2) are cut off: one ghost each.
  EXPECT_EQ(grid_.nb_ghost_nodes(), 6u);
  EXPECT_GE(node(before_tip, 0, above), grid_.nb_grid_value_nodes());
}

TEST_F(CutSurfaceGridCutTest, FaultThroughGridVerticesResolvesTheirOwners) {
  // Along the grid line y = 2 then diagonally through vertex (4, 3).
  auto curve = EdgedCurve<2>::create();
  {
    auto builder = EdgedCurveBuilder<2>::create(*curve);
    builder->create_point(Point<2>{{-1., 2.}});
    builder->create_point(Point<2>{{3., 2.}});
    builder->create_point(Point<2>{{5., 4.}});
    builder->create_edge(0, 1);
    builder->create_edge(1, 2);
  }
  grid_.add_discontinuity(*curve);
  grid_.compute_grid_nodes_indexation();
  // Every corner of every cut cell has an owner and every active duplicate a node per corner.
  for (index_t i = 0; i < 6; ++i) {
    for (index_t j = 0; j < 4; ++j) {
      const Cell cell{i, j};
      if (!grid_.cell_is_duplicated(cell)) continue;
      for (local_index_t corner = 0; corner < 4; ++corner) {
        ASSERT_LT(owner(cell, corner), grid_.nb_cell_duplicates(cell));
        for (index_t duplicate = 0; duplicate < grid_.nb_cell_duplicates(cell); ++duplicate) {
          if (!grid_.is_cell_duplicate_active(cell, duplicate)) continue;
          EXPECT_LT(node(cell, corner, duplicate), grid_.nb_value_nodes());
        }
      }
    }
  }
  // Vertex (1, 2) lies on the fault, which runs along the sides of cells (1, 1) below and
  // (1, 2) above: the piece of one of them uses the grid node, the other a ghost.
  const auto on_fault = grid_node(1, 2).value();
  const auto piece = [this](const Cell& cell, const Point<2>& point) {
    const auto found = grid_.cell_duplicate_index(cell, point);
    EXPECT_EQ(found.size(), 1u);
    return found.front();
  };
  const Cell lower{1, 1};
  const Cell upper{1, 2};
  const auto lower_node = node(lower, 2, piece(lower, Point<2>{{1.5, 1.5}}));
  const auto upper_node = node(upper, 0, piece(upper, Point<2>{{1.5, 2.5}}));
  EXPECT_NE(lower_node, upper_node);
  EXPECT_TRUE(lower_node == on_fault || upper_node == on_fault);
  const auto ghost = lower_node == on_fault ? upper_node : lower_node;
  ASSERT_GE(ghost, grid_.nb_grid_value_nodes());
  EXPECT_EQ(grid_.grid_vertex_indices_from_ghost_node(ghost), (Cell{1, 2}));
}

TEST_F(CutSurfaceGridCutTest, ClosedBoundaryKeepsOnlyWhatItEncloses) {
  auto ring = EdgedCurve<2>::create();
  {
    auto builder = EdgedCurveBuilder<2>::create(*ring);
    for (const auto& point :
         {Point<2>{{0.5, 0.5}}, Point<2>{{5.5, 0.5}}, Point<2>{{5.5, 3.5}}, Point<2>{{0.5, 3.5}}}) {
      builder->create_point(point);
    }
    for (index_t edge = 0; edge < 4; ++edge) builder->create_edge(edge, (edge + 1) % 4);
  }
  grid_.add_discontinuity(*ring);
  grid_.inactivate_grid_outside_domain();
  grid_.compute_grid_nodes_indexation();
  // Every cell is cut or inside; the outer pieces are switched off.
  EXPECT_EQ(grid_.nb_active_cells(), 24u);
  EXPECT_EQ(grid_.nb_grid_value_nodes(), grid_.nb_computation_nodes());
  const Cell corner_cell{0, 0};
  ASSERT_TRUE(grid_.cell_is_duplicated(corner_cell));
  EXPECT_FALSE(grid_.is_cell_duplicate_active(corner_cell, owner(corner_cell, 0)));
  EXPECT_TRUE(grid_.is_cell_duplicate_active(corner_cell, owner(corner_cell, 3)));
  EXPECT_FALSE(grid_.value_node_in_cut_grid(corner_cell, 0, owner(corner_cell, 0)));
  EXPECT_EQ(grid_.cell_duplicate_index(corner_cell, Point<2>{{0.2, 0.2}}).size(), 0u);
  EXPECT_EQ(grid_.cell_duplicate_index(corner_cell, Point<2>{{0.7, 0.7}}).size(), 1u);
  // The inner piece of a border cell reaches its outer corners through ghosts.
  const auto inner = owner(corner_cell, 3);
  for (local_index_t corner = 0; corner < 3; ++corner) {
    EXPECT_GE(node(corner_cell, corner, inner), grid_.nb_grid_value_nodes());
  }
  EXPECT_EQ(node(corner_cell, 3, inner), grid_.value_node_from_grid_vertex_indices({1, 1}));
}

} // namespace
} // namespace velta
