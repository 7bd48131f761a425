/*
 * Exercises CutSolidGrid on 4 x 4 x 3 unit cells cut by triangulated surfaces. Each test inserts
 * surfaces with try_add_discontinuity, may inactivate what lies outside a closed boundary, and
 * then runs compute_grid_nodes_indexation before any node is queried. The checks cover how cut
 * cells split into duplicates, which duplicate owns each corner, whether a corner uses its grid
 * node or a ghost shared between neighbouring cells, point location, rollback after a refused
 * surface, and the per-cell mesh files written with their node values.
 */
#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>

#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/cell/duplicated_cell_3d.h>

#include "scalar_function/computer/computer_test_support.h"
#include <velta/mesh/native_io.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {
namespace {

using internal::CutSolidGrid;
using Cell = std::array<index_t, 3>;

using test::box_surface;

// 4 x 4 x 3 unit cells, all active, cut by surfaces.
class CutSolidGridCutTest : public ::testing::Test {
protected:
  // Unit cells from the origin give 5 x 5 x 4 grid vertices.
  CutSolidGridCutTest() : grid_(Point<3>{}, {4, 4, 3}, {1., 1., 1.}) {}

  // Index of the duplicate of cell that owns the given corner.
  index_t owner(const Cell& cell, local_index_t corner) const {
    return grid_.cell_duplicate_index(cell, corner);
  }
  // Value node for corner in the given duplicate. value() throws std::bad_optional_access when
  // that corner has no node.
  index_t node(const Cell& cell, local_index_t corner, index_t duplicate) const {
    return grid_.value_node_in_cut_grid(cell, corner, duplicate).value();
  }
  std::optional<index_t> grid_node(const Cell& vertex) const {
    return grid_.value_node_from_grid_vertex_indices(vertex);
  }

  CutSolidGrid grid_;
};

// The plane z = 1.5 splits the 16 cells of layer 1. Corners 0 to 3 lie on the lower face and 4 to
// 7 on the upper one. A corner's owner uses the grid node; the other duplicate (1 - mine) uses a
// ghost that maps back to the same vertex. There are 25 vertices per layer, so 2 x 25 = 50 ghosts.
TEST_F(CutSolidGridCutTest, PlaneBetweenLayersSharesOneGhostPerVertex) {
  const auto surface = test::horizontal_rectangle(-1., 5., -1., 5., 1.5);
  ASSERT_TRUE(grid_.try_add_discontinuity(*surface));
  grid_.compute_grid_nodes_indexation();
  const auto n = grid_.nb_grid_value_nodes();
  EXPECT_EQ(grid_.nb_duplicated_cells(), 16u);
  // One ghost for each vertex of the layers z = 1 and z = 2.
  ASSERT_EQ(grid_.nb_ghost_nodes(), 50u);
  for (index_t i = 0; i < 4; ++i) {
    for (index_t j = 0; j < 4; ++j) {
      const Cell cell{i, j, 1};
      ASSERT_EQ(grid_.nb_cell_duplicates(cell), 2u);
      const auto below = owner(cell, 0);
      const auto above = owner(cell, 4);
      ASSERT_NE(below, above);
      for (local_index_t corner = 0; corner < 8; ++corner) {
        const auto vertex = grid_.cell_vertex_indices(cell, corner);
        const auto mine = owner(cell, corner);
        EXPECT_EQ(mine, corner < 4 ? below : above);
        EXPECT_EQ(node(cell, corner, mine), grid_node(vertex));
        const auto ghost = node(cell, corner, 1 - mine);
        ASSERT_GE(ghost, n);
        EXPECT_EQ(grid_.grid_vertex_indices_from_ghost_node(ghost), vertex);
        EXPECT_EQ(grid_.ghost_node_cell_duplicate_id(ghost, cell), 1 - mine);
      }
      // Cells sharing a vertex share its ghost.
      if (i > 0) {
        const Cell left{i - 1, j, 1};
        // Corner 0 of (i, j, 1) and corner 1 of (i - 1, j, 1) are the same vertex, and likewise
        // corners 4 and 5, so the two cells read one ghost.
        EXPECT_EQ(node(cell, 0, above), node(left, 1, owner(left, 4)));
        EXPECT_EQ(node(cell, 4, below), node(left, 5, owner(left, 0)));
      }
    }
  }
  const auto ghost = node({0, 0, 1}, 0, owner({0, 0, 1}, 4));
  // Cell (2, 2, 1) does not contain vertex (0, 0, 1), and (0, 0, 0) is uncut, so neither cell has
  // a duplicate for this ghost.
  EXPECT_FALSE(grid_.ghost_node_cell_duplicate_id(ghost, {2, 2, 1}));
  EXPECT_FALSE(grid_.ghost_node_cell_duplicate_id(ghost, {0, 0, 0}));
  // Point location and the triangles' sides follow the pieces.
  const Cell cell{1, 2, 1};
  // z = 1.2 lies below the plane and gives only the lower piece; a point on the plane belongs to
  // both pieces.
  EXPECT_EQ(grid_.cell_duplicate_index(cell, Point<3>{{1.5, 2.5, 1.2}}),
            CutSolidGrid::CellDuplicates{owner(cell, 0)});
  EXPECT_EQ(grid_.cell_duplicate_index(cell, Point<3>{{1.5, 2.5, 1.5}}).size(), 2u);
  const Vector<3> up{{0., 0., 1.}};
  std::set<index_t> sides;
  // Only triangles that meet the cell give a side. Seen with the up vector, each such side is the
  // lower duplicate. The uncut cell (1, 2, 0) gives none.
  for (index_t triangle = 0; triangle < 2; ++triangle) {
    if (const auto side = grid_.discontinuity_facet_duplicate(cell, surface->id(), triangle, up)) {
      sides.insert(*side);
      EXPECT_EQ(*side, owner(cell, 0));
    }
  }
  EXPECT_FALSE(sides.empty());
  EXPECT_FALSE(grid_.discontinuity_facet_duplicate({1, 2, 0}, surface->id(), 0, up));
}

TEST_F(CutSolidGridCutTest, FaultTipUsesGridNodesAroundItsEnd) {
  // The fault ends inside the cells (2, j, 1).
  ASSERT_TRUE(grid_.try_add_discontinuity(*test::horizontal_rectangle(-1., 2.5, -1., 5., 1.5)));
  grid_.compute_grid_nodes_indexation();
  EXPECT_EQ(grid_.nb_cell_duplicates({2, 1, 1}), 1u);
  const Cell before_tip{1, 1, 1};
  ASSERT_EQ(grid_.nb_cell_duplicates(before_tip), 2u);
  const auto below = owner(before_tip, 0);
  const auto above = owner(before_tip, 4);
  // Vertices (2, j, 1) and (2, j, 2) are reached around the tip: grid nodes.
  EXPECT_EQ(node(before_tip, 1, above), grid_node({2, 1, 1}));
  EXPECT_EQ(node(before_tip, 5, below), grid_node({2, 1, 2}));
  // Vertices with x <= 1 next to the fault are cut off: one ghost each.
  EXPECT_EQ(grid_.nb_ghost_nodes(), 2u * 2u * 5u);
  EXPECT_GE(node(before_tip, 0, above), grid_.nb_grid_value_nodes());
}

TEST_F(CutSolidGridCutTest, ClosedBoundaryKeepsOnlyWhatItEncloses) {
  ASSERT_TRUE(grid_.try_add_discontinuity(*box_surface(0.5, 3.5, 0.5, 3.5, 0.5, 2.5)));
  // Must come after the boundary is inserted and before the indexation, which then numbers only
  // the computation nodes.
  grid_.inactivate_grid_outside_domain();
  grid_.compute_grid_nodes_indexation();
  // All 48 cells stay active because every cell is either cut or inside the box.
  EXPECT_EQ(grid_.nb_active_cells(), 48u);
  EXPECT_EQ(grid_.nb_grid_value_nodes(), grid_.nb_computation_nodes());
  const Cell corner_cell{0, 0, 0};
  ASSERT_TRUE(grid_.cell_is_duplicated(corner_cell));
  // Corner 0 is at the origin, outside the box, so its owning piece is inactive. Corner 7 is
  // vertex (1, 1, 1), inside, so its owner is active.
  EXPECT_FALSE(grid_.is_cell_duplicate_active(corner_cell, owner(corner_cell, 0)));
  const auto inner = owner(corner_cell, 7);
  EXPECT_TRUE(grid_.is_cell_duplicate_active(corner_cell, inner));
  EXPECT_TRUE(grid_.cell_duplicate_index(corner_cell, Point<3>{{0.2, 0.2, 0.2}}).empty());
  EXPECT_EQ(grid_.cell_duplicate_index(corner_cell, Point<3>{{0.7, 0.7, 0.7}}),
            CutSolidGrid::CellDuplicates{inner});
  // The inner piece reaches its seven outer corners through ghosts and only corner 7 through a
  // grid node.
  for (local_index_t corner = 0; corner < 7; ++corner) {
    EXPECT_GE(node(corner_cell, corner, inner), grid_.nb_grid_value_nodes());
  }
  EXPECT_EQ(node(corner_cell, 7, inner), grid_node({1, 1, 1}));
}

TEST_F(CutSolidGridCutTest, FailedInsertionLeavesEveryCellAsItWas) {
  ASSERT_TRUE(grid_.try_add_discontinuity(*test::horizontal_rectangle(-1., 5., -1., 5., 1.5)));
  // A vertical fault whose last triangle is flat: some cells take the good triangles
  // before the flat one is met.
  auto surface = TriangulatedSurface<3>::create();
  {
    auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
    for (const auto& [y, z] :
         std::vector<std::pair<double, double>>{{-1., -1.}, {5., -1.}, {5., 4.}, {-1., 4.}}) {
      builder->create_point(Point<3>{{2.5, y, z}});
    }
    builder->create_point(Point<3>{{2.5, 0.5, 0.5}});
    builder->create_point(Point<3>{{2.5, 1.5, 1.5}});
    builder->create_point(Point<3>{{2.5, 2.5, 2.5}});
    builder->create_triangle({0, 1, 2});
    builder->create_triangle({0, 2, 3});
    builder->create_triangle({4, 5, 6});
  }
  // Snapshot of duplicated-cell count and middle-layer tetrahedron counts, stored in the order 4 *
  // i + j.
  const auto before = grid_.nb_duplicated_cells();
  std::vector<index_t> tetrahedra;
  for (index_t i = 0; i < 4; ++i) {
    for (index_t j = 0; j < 4; ++j) {
      tetrahedra.push_back(grid_.duplicated_cell({i, j, 1})->mesh().nb_polyhedra());
    }
  }
  {
    const test::LogCapture log;
    EXPECT_FALSE(grid_.try_add_discontinuity(*surface));
    // The caller only gets false: the log says which surface was refused and where.
    EXPECT_EQ(log.lines(Logger::Level::warn, "[CutSolidGrid::try_add_discontinuity] Surface " +
                                                 surface->id().string() +
                                                 " is not inserted: in cell ")
                  .size(),
              1u);
  }
  // After the refusal, counts, duplicates and cell meshes all match the snapshot, and a
  // lower-layer cell the vertical fault would cross remains uncut.
  EXPECT_EQ(grid_.nb_duplicated_cells(), before);
  for (index_t i = 0; i < 4; ++i) {
    for (index_t j = 0; j < 4; ++j) {
      EXPECT_EQ(grid_.nb_cell_duplicates({i, j, 1}), 2u);
      EXPECT_EQ(grid_.duplicated_cell({i, j, 1})->mesh().nb_polyhedra(), tetrahedra[4 * i + j]);
    }
  }
  EXPECT_FALSE(grid_.cell_is_duplicated({2, 1, 0}));
}

TEST_F(CutSolidGridCutTest, CrossingFaultsMakeFourPiecesPerCell) {
  ASSERT_TRUE(grid_.try_add_discontinuity(*test::horizontal_rectangle(-1., 5., -1., 5., 1.5)));
  auto vertical = TriangulatedSurface<3>::create();
  {
    auto builder = TriangulatedSurfaceBuilder<3>::create(*vertical);
    for (const auto& [y, z] :
         std::vector<std::pair<double, double>>{{-1., -1.}, {5., -1.}, {5., 4.}, {-1., 4.}}) {
      builder->create_point(Point<3>{{2.5, y, z}});
    }
    builder->create_triangle({0, 1, 2});
    builder->create_triangle({0, 2, 3});
  }
  // Cell (2, 1, 1) is crossed by both surfaces, so it splits in four, with two corners per piece.
  // The cells crossed by only one surface split in two.
  ASSERT_TRUE(grid_.try_add_discontinuity(*vertical));
  grid_.compute_grid_nodes_indexation();
  const Cell crossed{2, 1, 1};
  ASSERT_EQ(grid_.nb_cell_duplicates(crossed), 4u);
  std::set<index_t> owners;
  for (local_index_t corner = 0; corner < 8; ++corner) owners.insert(owner(crossed, corner));
  EXPECT_EQ(owners.size(), 4u);
  EXPECT_EQ(grid_.nb_cell_duplicates({2, 1, 0}), 2u);
  EXPECT_EQ(grid_.nb_cell_duplicates({1, 1, 1}), 2u);
  // Every corner of every piece resolves to a node id below nb_value_nodes.
  for (index_t duplicate = 0; duplicate < 4; ++duplicate) {
    for (local_index_t corner = 0; corner < 8; ++corner) {
      EXPECT_LT(node(crossed, corner, duplicate), grid_.nb_value_nodes());
    }
  }
}

TEST_F(CutSolidGridCutTest, CellFilesCarryTheNodeValues) {
  ASSERT_TRUE(grid_.try_add_discontinuity(*test::horizontal_rectangle(-1., 5., -1., 5., 1.5)));
  grid_.compute_grid_nodes_indexation();
  grid_.set_node_values_attribute_name("values");
  // Value 0.5 * id makes each written value identify its node.
  for (index_t id = 0; id < grid_.nb_value_nodes(); ++id) grid_.set_node_value(id, 0.5 * id);
  const auto directory = std::filesystem::path{::testing::TempDir()} / "cut_solid_grid_cells";
  std::filesystem::create_directories(directory);
  grid_.output_grid_cells(directory.string());

  const Cell cut{1, 2, 1};
  const auto below = owner(cut, 0);
  // Files are named cell_i_j_k, with _duplicate_<index> added for cut cells. Vertices 0 to 7 of a
  // file carry the corner values in corner order.
  const auto mesh = load_tetrahedral_solid3d(
      (directory / ("cell_1_2_1_duplicate_" + std::to_string(below) + ".qz_tso3d")).string());
  const auto values =
      mesh->vertex_attribute_manager().find_attribute<double>("velta_computed_implicit_value");
  for (local_index_t corner = 0; corner < 8; ++corner) {
    EXPECT_EQ(values->value(corner), 0.5 * node(cut, corner, below));
  }
  const auto corners = load_tetrahedral_solid3d((directory / "cell_0_0_0.qz_tso3d").string());
  ASSERT_EQ(corners->nb_vertices(), 8u);
  EXPECT_EQ(corners->vertex_attribute_manager()
                .find_attribute<double>("velta_computed_implicit_value")
                ->value(7),
            0.5 * grid_node({1, 1, 1}).value());
  index_t nb_files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) {
    ++nb_files;
  }
  // 48 cells, 16 of them cut, each cut cell writing one file per duplicate: 48 - 16 + 2 x 16 = 64
  // files.
  EXPECT_EQ(nb_files, 48u - 16u + 2u * 16u);
  std::filesystem::remove_all(directory);
}

} // namespace
} // namespace velta
