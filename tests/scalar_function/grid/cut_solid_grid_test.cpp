#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>

#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include <velta/mesh/triangulated_surface.h>

namespace velta {
namespace {

using internal::CutSolidGrid;
using Cell = std::array<index_t, 3>;

// Rectangle [x0, x1] x [0, 4] at height z.
std::unique_ptr<TriangulatedSurface<3>> horizontal_rectangle(double x0, double x1, double z) {
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->create_point(Point<3>{{x0, 0., z}});
  builder->create_point(Point<3>{{x1, 0., z}});
  builder->create_point(Point<3>{{x1, 4., z}});
  builder->create_point(Point<3>{{x0, 4., z}});
  builder->create_triangle({0, 1, 2});
  builder->create_triangle({0, 2, 3});
  return surface;
}

// 4 x 4 x 4 unit cells, the slab x >= 2 switched off.
class CutSolidGridTest : public ::testing::Test {
protected:
  CutSolidGridTest() : grid_(Point<3>{}, {4, 4, 4}, {1., 1., 1.}) {
    absl::flat_hash_set<Cell> slab;
    for (index_t k = 0; k < 4; ++k) {
      for (index_t j = 0; j < 4; ++j) {
        slab.insert({2, j, k});
        slab.insert({3, j, k});
      }
    }
    grid_.set_inactive_cells(slab);
  }

  CutSolidGrid grid_;
};

TEST_F(CutSolidGridTest, UncutCellsAnswerAsTheGrid) {
  const Cell active{1, 2, 3};
  const Cell inactive{2, 0, 0};
  const Point<3> point{{1.5, 2.5, 3.5}};
  for (const auto& cell : {active, inactive}) {
    EXPECT_FALSE(grid_.cell_is_duplicated(cell));
    EXPECT_EQ(grid_.cell_duplicate_index(cell, local_index_t{7}), 0u);
    EXPECT_FALSE(grid_.ghost_node_cell_duplicate_id(grid_.nb_value_nodes(), cell));
  }
  EXPECT_EQ(grid_.nb_cell_duplicates(active), 1u);
  EXPECT_EQ(grid_.nb_cell_duplicates(inactive), 0u);
  EXPECT_TRUE(grid_.is_cell_duplicate_active(active, 0));
  EXPECT_FALSE(grid_.is_cell_duplicate_active(inactive, 0));
  EXPECT_EQ(grid_.cell_duplicate_index(active, point), CutSolidGrid::CellDuplicates{0});
  EXPECT_TRUE(grid_.cell_duplicate_index(inactive, point).empty());
  for (local_index_t corner = 0; corner < 8; ++corner) {
    EXPECT_EQ(grid_.value_node_in_cut_grid(active, corner, 0),
              grid_.value_node_from_grid_vertex_indices(grid_.cell_vertex_indices(active, corner)));
  }
  // The far corner of an inactive cell beyond the slab border has no value node.
  EXPECT_FALSE(grid_.value_node_in_cut_grid({3, 0, 0}, 1, 0));
  EXPECT_THROW(grid_.value_node_in_cut_grid(active, 8, 0), std::out_of_range);
  EXPECT_FALSE(grid_.discontinuity_facet_duplicate(active, uuid{}, 0, Vector<3>{{0., 0., 1.}}));
}

TEST_F(CutSolidGridTest, IndexationWithoutCutsAddsNoGhostNode) {
  const auto nb_grid_nodes = grid_.nb_grid_value_nodes();
  grid_.compute_grid_nodes_indexation();
  EXPECT_EQ(grid_.nb_ghost_nodes(), 0u);
  EXPECT_EQ(grid_.nb_value_nodes(), nb_grid_nodes);
  EXPECT_TRUE(grid_.ghost_nodes_derivatives().empty());
  EXPECT_THROW(grid_.grid_vertex_indices_from_ghost_node(0), std::out_of_range);
  EXPECT_THROW(grid_.grid_vertex_indices_from_ghost_node(nb_grid_nodes), std::out_of_range);
}

TEST_F(CutSolidGridTest, SurfaceInActiveCellsIsRefusedAndChangesNothing) {
  const auto surface = horizontal_rectangle(0., 4., 1.5);
  const auto nb_active = grid_.nb_active_cells();
  EXPECT_FALSE(grid_.try_add_discontinuity(*surface));
  EXPECT_EQ(grid_.nb_active_cells(), nb_active);
  for (index_t index = 0; index < grid_.nb_cells(); ++index) {
    EXPECT_FALSE(grid_.cell_is_duplicated(grid_.cell_indices(index)));
  }
}

TEST_F(CutSolidGridTest, SurfaceInInactiveCellsCutsNothing) {
  EXPECT_TRUE(grid_.try_add_discontinuity(*horizontal_rectangle(2.5, 3.5, 1.5)));
  EXPECT_TRUE(grid_.try_add_discontinuity(*TriangulatedSurface<3>::create()));
  EXPECT_FALSE(grid_.cell_is_duplicated({2, 0, 1}));
}

TEST_F(CutSolidGridTest, NothingEnclosedLeavesNoDomain) {
  grid_.inactivate_grid_outside_domain();
  grid_.compute_grid_nodes_indexation();
  EXPECT_EQ(grid_.nb_active_cells(), 0u);
  EXPECT_EQ(grid_.nb_value_nodes(), 0u);
}

TEST_F(CutSolidGridTest, MovedGridKeepsItsCells) {
  CutSolidGrid moved{std::move(grid_)};
  EXPECT_EQ(moved.nb_cell_duplicates({0, 0, 0}), 1u);
  EXPECT_EQ(moved.nb_cell_duplicates({3, 3, 3}), 0u);
  CutSolidGrid assigned{Point<3>{}, {1, 1, 1}, {1., 1., 1.}};
  assigned = std::move(moved);
  EXPECT_EQ(assigned.nb_active_cells(), 32u);
}

} // namespace
} // namespace velta
