/*
 * Exercises the ghost nodes that CutGrid adds after the grid value nodes, using small fixture
 * grids. Ghost values live in their own storage, which can grow and shrink, while grid ids keep
 * the ComputationGrid errors. Cells and their duplicates are tested for isovalue crossings.
 * Three-node stencils around a ghost are looked up, and each ghost gets a list of derivative
 * directions. The helpers build an uncut unit grid, turn a thrown BrevanException into its
 * message, and sort derivative maps so whole maps can be compared.
 */
#include <velta/implicit/scalar_function/grid/cut_grid.h>

#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/fdm/derivative_direction.h>

#include "scalar_function/support/test_cut_grid.h"

namespace velta {
namespace {

using testing::grid_cut_between_layers;
using testing::grid_cut_by_vertical_line;
using testing::TestCutGrid;
using testing::vertical_cut_with_jump;

// Builds a grid at the origin with cells_per_axis cells and length 1 on every axis. For example,
// uncut_grid<2>(2) gives 2 x 2 cells and 3 x 3 vertices, so grid vertex 4 is the centre one.
template <index_t dimension>
TestCutGrid<dimension> uncut_grid(index_t cells_per_axis) {
  std::array<index_t, dimension> cells;
  cells.fill(cells_per_axis);
  std::array<double, dimension> lengths;
  lengths.fill(1.);
  return TestCutGrid<dimension>{Point<dimension>{}, cells, lengths};
}

// Returns the message of a BrevanException thrown by call, or the sentinel text if nothing is
// thrown, so a missing throw fails the comparison. Other exception types are not caught here.
template <typename Call>
std::string brevan_message(Call&& call) {
  try {
    call();
  } catch (const BrevanException& exception) {
    return exception.what();
  }
  return "no BrevanException";
}

// Derivative lists in a sorted map, so that whole maps compare in one expectation.
std::map<index_t, std::vector<index_t>>
sorted(const absl::flat_hash_map<index_t, std::vector<index_t>>& map) {
  // The range constructor copies every entry into the map, which orders the keys.
  return {map.begin(), map.end()};
}

// Typed suite: each TYPED_TEST runs once in 2D and once in 3D, with the dimension carried by the
// integral_constant.
template <typename Dimension>
class CutGridFresh : public ::testing::Test {};
using Dimensions =
    ::testing::Types<std::integral_constant<index_t, 2>, std::integral_constant<index_t, 3>>;
TYPED_TEST_SUITE(CutGridFresh, Dimensions);

// Ids from n upward are ghost ids, reported as id - n: n becomes ghost 0 and n + 2 becomes ghost
// 2. With no ghosts, both a write and a read past the grid throw.
TYPED_TEST(CutGridFresh, HasNoGhostNodeAndRefusesTheFirstIdPastTheGrid) {
  constexpr index_t dimension = TypeParam::value;
  auto grid = uncut_grid<dimension>(2);
  const auto n = grid.nb_grid_value_nodes();
  EXPECT_EQ(grid.nb_value_nodes(), n);
  EXPECT_EQ(grid.nb_ghost_nodes(), 0u);
  EXPECT_TRUE(grid.ghost_nodes_derivatives().empty());
  EXPECT_EQ(brevan_message([&] { grid.set_node_value(n, 1.); }),
            "[CutGrid::set_additional_node_value] Current number of additional value nodes is 0, "
            "cannot set value on additional node with id 0");
  EXPECT_EQ(brevan_message([&] { grid.get_node_value(n + 2); }),
            "[CutGrid::set_additional_node_value] Current number of additional value nodes is 0, "
            "cannot get value on additional node with id 2");
  // With no ghosts, recomputing the derivatives still leaves the map empty.
  grid.compute_ghost_nodes_derivatives();
  EXPECT_TRUE(grid.ghost_nodes_derivatives().empty());
}

// New ghost slots read 0. Vertex 4 is the only grid value written, so every other entry of the
// vertex attribute stays NaN; ghost writes never reach it.
TEST(CutGridNodeValues, GhostValuesAreKeptApartFromTheVertexAttribute) {
  auto grid = uncut_grid<2>(2);
  const auto n = grid.nb_grid_value_nodes();
  grid.set_nb_ghost_nodes(3);
  EXPECT_EQ(grid.nb_value_nodes(), n + 3);
  for (index_t id = n; id < n + 3; ++id) {
    EXPECT_EQ(grid.get_node_value(id), 0.) << id;
  }
  grid.set_node_value(4, -1.);
  grid.set_node_value(n, 7.);
  grid.set_node_value(n + 1, 8.);
  grid.set_node_value(n + 2, 9.);
  EXPECT_EQ(grid.get_node_value(4), -1.);
  const auto attribute = grid.grid_vertex_attribute_manager().template find_attribute<double>(
      grid.node_values_attribute_name());
  for (index_t vertex = 0; vertex < grid.nb_grid_vertices(); ++vertex) {
    EXPECT_EQ(std::isnan(attribute->value(vertex)), vertex != 4) << vertex;
  }

  // Shrinking to 2 keeps the first two ghost values and makes ghost 2 out of range.
  grid.set_nb_ghost_nodes(2);
  EXPECT_EQ(grid.get_node_value(n), 7.);
  EXPECT_EQ(grid.get_node_value(n + 1), 8.);
  EXPECT_EQ(brevan_message([&] { grid.set_node_value(n + 2, 1.); }),
            "[CutGrid::set_additional_node_value] Current number of additional value nodes is 2, "
            "cannot set value on additional node with id 2");
  // Growing again yields a fresh 0, not the old 9.
  grid.set_nb_ghost_nodes(3);
  EXPECT_EQ(grid.get_node_value(n + 2), 0.) << "a dropped value must not come back";

  // The moved-to grid keeps the ghost count, the ghost values and the grid vertex value.
  TestCutGrid<2> moved{std::move(grid)};
  EXPECT_EQ(moved.nb_value_nodes(), n + 3);
  EXPECT_EQ(moved.get_node_value(n + 1), 8.);
  EXPECT_EQ(moved.get_node_value(4), -1.);
}

// Before any grid value is set, reading grid id 0 raises the ComputationGrid error even though a
// ghost exists.
TEST(CutGridNodeValues, GridIdsKeepTheComputationGridErrors) {
  auto grid = uncut_grid<2>(2);
  grid.set_nb_ghost_nodes(1);
  EXPECT_EQ(brevan_message([&] { grid.get_node_value(0); }),
            "[ComputationGrid::get_node_value] No node value has been set or computed on the "
            "computation grid.");
  // After this call the single ghost has id 1, and id 2 is past the end.
  grid.remove_all_value_nodes_but_computation_nodes();
  // Ghost ids follow the grid value nodes, now the centre vertex alone.
  EXPECT_EQ(grid.nb_value_nodes(), 2u);
  grid.set_node_value(1, 3.);
  EXPECT_EQ(grid.get_node_value(1), 3.);
  grid.set_node_value(0, 2.);
  EXPECT_EQ(grid.get_node_value(0), 2.);
  EXPECT_THROW(grid.get_node_value(2), BrevanException);
}

TEST(CutGridIsovalue, DuplicatesAreTestedOnTheirOwnCornerValues) {
  auto grid = vertical_cut_with_jump();
  // Turns the right duplicate of cell (1, 1) inactive, so it can no longer be crossed.
  grid.duplicated_cell({1, 1}).duplicates[1].active = false;
  // Leaves duplicate 0 of cell (1, 2) with no value node at its first corner, so that duplicate is
  // never crossed.
  grid.duplicated_cell({1, 2}).duplicates[0].value_nodes[0].reset();

  struct Case {
    const char* name;
    std::array<index_t, 2> cell;
    std::optional<index_t> duplicate; // none: the whole cell
    double isovalue;
    bool expected;
  };
  // An isovalue equal to a corner value counts as crossing ("touching"). A whole cell is crossed
  // when any of its active duplicates is crossed.
  const Case cases[] = {
      {"uncut cell straddling", {0, 0}, std::nullopt, 0.5, true},
      {"uncut cell touching", {0, 0}, std::nullopt, 1., true},
      {"uncut cell beside", {0, 0}, std::nullopt, 1.5, false},
      {"left duplicate, from own x to ghost", {1, 0}, 0, 1.5, true},
      {"right duplicate, from own x + 10 to ghost", {1, 0}, 1, 1.5, false},
      {"cell through its left duplicate", {1, 0}, std::nullopt, 1.5, true},
      {"cell through its right duplicate", {1, 0}, std::nullopt, 11.5, true},
      {"neither duplicate", {1, 0}, std::nullopt, 0.5, false},
      {"inactive duplicate", {1, 1}, 1, 11., false},
      {"cell whose only straddling duplicate is inactive", {1, 1}, std::nullopt, 11., false},
      {"first corner without value node", {1, 2}, 0, 1.5, false},
      {"other duplicate of that cell", {1, 2}, 1, 11., true},
  };
  // A set duplicate index calls the per-duplicate query; otherwise the whole-cell query is called.
  for (const auto& test : cases) {
    const bool result =
        test.duplicate
            ? grid.isovalue_goes_through_cell_duplicate(test.cell, *test.duplicate, test.isovalue)
            : grid.isovalue_goes_through_cell(test.cell, test.isovalue);
    EXPECT_EQ(result, test.expected) << test.name;
  }
}

// Values alternate 0 and 1 with the id, so 0.5 crosses the active cell (1, 1). The inactive cell
// (2, 2) reports false both as a whole and through duplicate 0.
TEST(CutGridIsovalue, InactiveCellIsNeverCrossed) {
  auto grid = uncut_grid<2>(3);
  grid.set_inactive_cells({{2, 2}});
  for (index_t id = 0; id < grid.nb_value_nodes(); ++id) {
    grid.set_node_value(id, static_cast<double>(id % 2));
  }
  EXPECT_TRUE(grid.isovalue_goes_through_cell({1, 1}, 0.5));
  EXPECT_FALSE(grid.isovalue_goes_through_cell({2, 2}, 0.5));
  EXPECT_FALSE(grid.isovalue_goes_through_cell_duplicate({2, 2}, 0, 0.5));
}

TEST(CutGridSurroundingNodes, StepsStayOnTheGhostNodesSide) {
  const auto grid = grid_cut_by_vertical_line();
  // right_of(y) is the ghost of vertex (1, y) and left_of(y) is the ghost of vertex (2, y), named
  // after the side of the cut whose pieces use them.
  const auto right_of = [&](index_t y) { return *grid.ghost_node({1, y}); };
  const auto left_of = [&](index_t y) { return *grid.ghost_node({2, y}); };
  const std::array<int, 2> along_x{1, 0};
  const std::array<int, 2> along_y{0, 1};
  const std::array<int, 2> anti_diagonal{1, -1};

  struct Case {
    const char* name;
    index_t ghost;
    std::array<int, 2> direction;
    local_index_t position;
    std::optional<index_t> expected;
  };
  // Position 1 is the stencil centre, position 0 one step back along direction, and position 2 one
  // step forward. Stepping off the grid or into an uncut cell yields nullopt. For example, going
  // back along {1, -1} from the ghost of (2, 1) lands on vertex (1, 2).
  const Case cases[] = {
      {"centre is the ghost itself", right_of(1), anti_diagonal, 1, right_of(1)},
      {"centre of a non-ghost id, untested", 3, along_x, 1, 3u},
      {"down the cut, right side", right_of(1), along_y, 0, right_of(0)},
      {"up the cut, right side", right_of(1), along_y, 2, right_of(2)},
      {"below the lower border", right_of(0), along_y, 0, std::nullopt},
      {"above the upper border", right_of(3), along_y, 2, std::nullopt},
      {"back across the cut reads the left vertex", left_of(1), along_x, 0,
       grid.value_node_from_grid_vertex_indices({1, 1})},
      {"forward into an uncut cell", left_of(1), along_x, 2, std::nullopt},
      {"back into an uncut cell", right_of(1), along_x, 0, std::nullopt},
      {"diagonal back across the cut", left_of(1), anti_diagonal, 0,
       grid.value_node_from_grid_vertex_indices({1, 2})},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(grid.value_node_surrounding_ghost_node_id(test.ghost, test.direction, test.position),
              test.expected)
        << test.name;
  }
}

TEST(CutGridSurroundingNodes, RejectsNonGhostIdsAndStencilsBeyondThreeNodes) {
  const auto grid = grid_cut_by_vertical_line();
  const auto ghost = *grid.ghost_node({1, 1});
  // A non-ghost id, or the id just past the last node, throws std::out_of_range for positions
  // other than the centre.
  EXPECT_THROW(grid.value_node_surrounding_ghost_node_id(3, {1, 0}, 0), std::out_of_range);
  EXPECT_THROW(grid.value_node_surrounding_ghost_node_id(grid.nb_value_nodes(), {1, 0}, 2),
               std::out_of_range);
  // Position 3 is outside a three-node stencil, and a direction component of 2 is more than one
  // step; both throw BrevanException.
  EXPECT_THROW(grid.value_node_surrounding_ghost_node_id(ghost, {0, 1}, 3), BrevanException);
  EXPECT_THROW(grid.value_node_surrounding_ghost_node_id(ghost, {0, 2}, 0), BrevanException);
}

TEST(CutGridGhostDerivatives, VerticalCutKeepsOnlyDirectionsWithBothNeighbours) {
  auto grid = grid_cut_by_vertical_line();
  const auto right_of = [&](index_t y) { return *grid.ghost_node({1, y}); };
  // Only the ghosts of the left column have their cut cells on both sides along y; those of
  // the right column look along y into the uncut column starting at their own vertex.
  const std::map<index_t, std::vector<index_t>> expected{{right_of(1), {1}}, {right_of(2), {1}}};
  EXPECT_EQ(sorted(grid.ghost_nodes_derivatives()), expected);
}

TEST(CutGridGhostDerivatives, BackwardNeighbourInInactiveDuplicateDropsTheDirection) {
  // Horizontal cut through the middle row: the ghosts of vertices (x, 1) seen from above
  // have cut cells on both sides along x.
  auto grid = grid_cut_between_layers<2>({3, 3}, 1, 1);
  // above(x) is the ghost of vertex (x, 1) used by the pieces above the cut.
  const auto above = [&](index_t x) { return *grid.ghost_node({x, 1}); };
  ASSERT_EQ(sorted(grid.ghost_nodes_derivatives()),
            (std::map<index_t, std::vector<index_t>>{{above(1), {0}}, {above(2), {0}}}));

  // The backward x neighbour of above(1) lies in this duplicate of cell (0, 1), so disabling it
  // drops that ghost's only direction. above(2) does not depend on this duplicate and keeps its
  // direction.
  grid.duplicated_cell({0, 1}).duplicates[1].active = false;
  // The list is recomputed after the change, before it is read again.
  grid.compute_ghost_nodes_derivatives();
  EXPECT_EQ(sorted(grid.ghost_nodes_derivatives()),
            (std::map<index_t, std::vector<index_t>>{{above(2), {0}}}));
}

TEST(CutGridGhostDerivatives, PlaneCutIn3DListsTheInPlaneDirections) {
  // Plane z = 1.5 through 3 x 3 x 3 cells: a ghost of the lower layer, seen from above, at
  // the inner vertex (1, 1, 1) finds its neighbours in the cut cells along every direction
  // that stays in the plane, and only those.
  const auto grid = grid_cut_between_layers<3>({3, 3, 3}, 2, 1);
  const auto ghost = *grid.ghost_node({1, 1, 1});
  const auto& derivatives = grid.ghost_nodes_derivatives();
  ASSERT_TRUE(derivatives.contains(ghost));
  std::vector<index_t> in_plane;
  // Gathers, in increasing order, the direction indices with no z step, because the expected list
  // must match in both content and order.
  for (local_index_t k = 0; k < internal::nb_derivative_directions<3>(); ++k) {
    if (internal::derivative_direction<3>(k)[2] == 0) {
      in_plane.push_back(k);
    }
  }
  EXPECT_EQ(derivatives.at(ghost), in_plane);
  // The ghost of (1, 1, 2), in the upper layer, gets no derivative entry.
  EXPECT_FALSE(derivatives.contains(*grid.ghost_node({1, 1, 2})));
}

} // namespace
} // namespace velta
