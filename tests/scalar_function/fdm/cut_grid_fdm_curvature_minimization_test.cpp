#include <velta/implicit/scalar_function/fdm/cut_grid_fdm_curvature_minimization.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/implicit/scalar_function/fdm/derivative_direction.h>
#include <velta/numerics/linear_solver.h>

#include "scalar_function/support/test_cut_grid.h"

namespace velta {
namespace {

constexpr char VALUES[] = "values";

struct AssemblyStopped {};

// A hand-built cut grid that can interrupt the assembly at the first query about a
// chosen position, leaving the rows written so far in the solver.
template <index_t dimension>
class StoppingCutGrid : public testing::TestCutGrid<dimension> {
  using Base = testing::TestCutGrid<dimension>;

public:
  using Base::Base;
  using typename Base::CellDuplicates;
  using typename Base::CellIndices;
  explicit StoppingCutGrid(Base&& grid) : Base(std::move(grid)) {}
  using Base::cell_duplicate_index;

  void stop_at(std::optional<Point<dimension>> position) { stop_at_ = std::move(position); }

  CellDuplicates cell_duplicate_index(const CellIndices& cell,
                                      const Point<dimension>& point) const override {
    if (stop_at_ && point == *stop_at_) {
      throw AssemblyStopped{};
    }
    return Base::cell_duplicate_index(cell, point);
  }

private:
  std::optional<Point<dimension>> stop_at_;
};

template <index_t dimension>
StoppingCutGrid<dimension> uncut_grid(std::array<index_t, dimension> cells,
                                      std::array<double, dimension> lengths,
                                      const Point<dimension>& origin = {}) {
  return StoppingCutGrid<dimension>{origin, cells, lengths};
}

StoppingCutGrid<2> vertical_cut_grid() {
  return StoppingCutGrid<2>{testing::grid_cut_by_vertical_line()};
}

// Node ids of the vertical-cut fixture: every vertex (x, y) is value node x + 5 y; the
// ghost node of (1, y) seen from the right is 20 + y, that of (2, y) seen from the left
// is 24 + y.
constexpr index_t own(index_t x, index_t y) { return x + 5 * y; }
constexpr index_t seen_from_right(index_t y) { return 20 + y; }
constexpr index_t seen_from_left(index_t y) { return 24 + y; }

// The grid types are deduced from the grid alone: std::array's size would not match
// the index type of the dimension.
template <typename GridType>
Point<GridType::dim> grid_point(const GridType& grid,
                                const std::array<double, GridType::dim>& grid_units) {
  return grid.grid_coordinate_system().global_coordinates(Point<GridType::dim>{grid_units});
}

using Row = std::map<index_t, double>;

struct System {
  std::vector<Row> rows;
  std::vector<double> rhs;
};

// The rows of the system, read before the solve. The stop is on a tangential datum
// added last, whose row is the last the assembly writes.
template <index_t dimension>
System assemble(StoppingCutGrid<dimension>& grid, DataConstraintsManager<dimension>& data) {
  std::array<double, dimension> inside_first_cell;
  for (index_t axis = 0; axis < dimension; ++axis) {
    inside_first_cell[axis] = 0.3 + 0.05 * axis;
  }
  const auto stop = grid_point(grid, inside_first_cell);
  Vector<dimension> direction;
  direction.set_value(0, 1.);
  const auto stop_id = data.add_tangential_data(stop, direction, 1.);
  CutGridFDMCurvatureMinimization<dimension> fdm{grid, data};
  grid.stop_at(stop);
  EXPECT_THROW(fdm.compute_scalar_function(VALUES), AssemblyStopped);
  grid.stop_at(std::nullopt);
  data.remove_tangential_data(stop_id);

  const auto& solver = fdm.linear_solver();
  System system;
  for (index_t row = 0; row < solver.nb_rows(); ++row) {
    auto& coefficients = system.rows.emplace_back();
    for (const auto& coefficient : solver.row_coefficients(row)) {
      coefficients[coefficient.column] += coefficient.value;
    }
    system.rhs.push_back(solver.rhs(row));
  }
  return system;
}

void expect_row(const Row& actual, const Row& expected, const std::string& label) {
  auto columns = expected;
  for (const auto& entry : actual) {
    columns.emplace(entry.first, 0.);
  }
  for (const auto& [column, value] : columns) {
    const auto found = actual.find(column);
    EXPECT_NEAR(found == actual.end() ? 0. : found->second, value, 1e-12)
        << label << ", column " << column;
  }
}

double coefficient(const Row& row, index_t column) {
  const auto found = row.find(column);
  return found == row.end() ? 0. : found->second;
}

template <typename GridType>
index_t own_node(const GridType& grid, const std::array<index_t, GridType::dim>& vertex) {
  return grid.value_node_from_grid_vertex_indices(vertex).value();
}

template <index_t dimension>
double derivative_factor(const ComputationGrid<dimension>& grid, local_index_t direction) {
  const auto& offset = internal::derivative_direction<dimension>(direction);
  double length2 = 0.;
  for (index_t axis = 0; axis < dimension; ++axis) {
    const double length = offset[axis] * grid.cell_length_in_direction(axis);
    length2 += length * length;
  }
  return 1. / length2;
}

// The border rows follow the computation rows, by increasing value node (not in the
// border map's order, which changes from one process to the next).
template <index_t dimension>
std::optional<index_t> border_row(const ComputationGrid<dimension>& grid, index_t value_node,
                                  index_t direction) {
  index_t row = internal::nb_derivative_directions<dimension>() * grid.nb_computation_nodes();
  const auto& derivatives = grid.border_value_nodes_derivatives();
  const std::map<index_t, std::vector<index_t>> ordered(derivatives.begin(), derivatives.end());
  for (const auto& [node, directions] : ordered) {
    for (const auto listed : directions) {
      if (node == value_node && listed == direction) {
        return row;
      }
      ++row;
    }
  }
  return std::nullopt;
}

// The value points' rows follow the second differences of the computation nodes, of the
// border nodes and of the ghost nodes.
template <index_t dimension>
index_t first_data_row(const CutGrid<dimension>& grid) {
  index_t row = internal::nb_derivative_directions<dimension>() * grid.nb_computation_nodes() +
                grid.nb_border_derivatives();
  for (const auto& entry : grid.ghost_nodes_derivatives()) {
    row += static_cast<index_t>(entry.second.size());
  }
  return row;
}

// Every second difference of a grid without cut reads the vertices' own value nodes,
// and no ghost row is opened or reserved.
template <index_t dimension>
void check_uncut_stencils(std::array<index_t, dimension> cells,
                          std::array<double, dimension> lengths,
                          const std::vector<std::array<double, dimension>>& points) {
  auto grid = uncut_grid<dimension>(cells, lengths);
  DataConstraintsManager<dimension> data;
  for (const auto& point : points) {
    data.add_data_point(grid_point(grid, point), 2., 1.5);
  }
  // Few enough computation nodes per value point for an unreduced node weight.
  const double node_weight = std::sqrt(grid.cell_size());
  const auto system = assemble(grid, data);

  constexpr auto nb_directions = internal::nb_derivative_directions<dimension>();
  const auto expect_stencil = [&](index_t row, const std::array<index_t, dimension>& vertex,
                                  local_index_t direction, const std::string& label) {
    const auto& offset = internal::derivative_direction<dimension>(direction);
    auto before = vertex;
    auto after = vertex;
    for (index_t axis = 0; axis < dimension; ++axis) {
      before[axis] = static_cast<index_t>(static_cast<int>(vertex[axis]) - offset[axis]);
      after[axis] = static_cast<index_t>(static_cast<int>(vertex[axis]) + offset[axis]);
    }
    const double factor = node_weight * derivative_factor(grid, direction);
    expect_row(system.rows.at(row),
               {{own_node(grid, before), factor},
                {own_node(grid, vertex), -2. * factor},
                {own_node(grid, after), factor}},
               label);
  };
  for (index_t node = 0; node < grid.nb_computation_nodes(); ++node) {
    for (local_index_t direction = 0; direction < nb_directions; ++direction) {
      expect_stencil(node * nb_directions + direction,
                     grid.grid_vertex_indices_from_computation_node(node), direction,
                     "computation node " + std::to_string(node) + " direction " +
                         std::to_string(direction));
    }
  }
  for (const auto& [node, directions] : grid.border_value_nodes_derivatives()) {
    for (const auto direction : directions) {
      expect_stencil(
          border_row(grid, node, direction).value(), grid.grid_vertex_indices_from_value_node(node),
          static_cast<local_index_t>(direction),
          "border node " + std::to_string(node) + " direction " + std::to_string(direction));
    }
  }
  const auto data_row = first_data_row(grid);
  EXPECT_EQ(system.rows.size(), data_row + 2 * points.size() + 1);
  EXPECT_DOUBLE_EQ(system.rhs.at(data_row), 3.);
  EXPECT_FALSE(system.rows.at(data_row).empty());
}

TEST(CutGridFDMCurvatureMinimizationRows, UncutGridStencilsUseOwnValueNodes) {
  check_uncut_stencils<2>({3, 3}, {2., 1.}, {{1.6, 1.25}, {2.2, 0.7}});
  check_uncut_stencils<3>({3, 2, 2}, {1., 2., 1.},
                          {{1.5, 1.2, 0.6}, {2.3, 0.4, 1.5}, {0.8, 1.6, 1.1}});
}

TEST(CutGridFDMCurvatureMinimizationRows, NeighbourAcrossTheCutIsTheGhostNode) {
  struct Case {
    std::array<index_t, 2> vertex;
    local_index_t direction;
    std::array<index_t, 3> nodes; // backwards, centre, forwards
    bool on_border;
  };
  const std::vector<Case> cases{
      {{1, 1}, 0, {own(0, 1), own(1, 1), seen_from_left(1)}, false},
      {{2, 1}, 0, {seen_from_right(1), own(2, 1), own(3, 1)}, false},
      {{1, 1}, 2, {own(0, 0), own(1, 1), seen_from_left(2)}, false},
      {{2, 1}, 3, {seen_from_right(2), own(2, 1), own(3, 0)}, false},
      // Along the cut, on either side of it, nothing is replaced.
      {{1, 2}, 1, {own(1, 1), own(1, 2), own(1, 3)}, false},
      {{2, 2}, 1, {own(2, 1), own(2, 2), own(2, 3)}, false},
      // Border rows: the top border has no cell above, the one below is read.
      {{1, 3}, 0, {own(0, 3), own(1, 3), seen_from_left(3)}, true},
      {{2, 3}, 0, {seen_from_right(3), own(2, 3), own(3, 3)}, true},
      {{1, 0}, 0, {own(0, 0), own(1, 0), seen_from_left(0)}, true},
  };
  auto grid = vertical_cut_grid();
  DataConstraintsManager<2> data;
  data.add_data_point(Point<2>{{3.5, 2.5}}, 1., 1.);
  const auto system = assemble(grid, data);
  for (const auto& test : cases) {
    const auto label = "vertex (" + std::to_string(test.vertex[0]) + "," +
                       std::to_string(test.vertex[1]) + ") direction " +
                       std::to_string(test.direction);
    index_t row = 0;
    if (test.on_border) {
      const auto found = border_row(grid, own(test.vertex[0], test.vertex[1]), test.direction);
      ASSERT_TRUE(found) << label;
      row = *found;
    } else {
      row =
          grid.computation_node_from_grid_vertex_indices(test.vertex).value() * 4 + test.direction;
    }
    const double factor = -0.5 * coefficient(system.rows.at(row), test.nodes[1]);
    EXPECT_GT(factor, 0.) << label;
    expect_row(system.rows.at(row),
               {{test.nodes[0], factor}, {test.nodes[1], -2. * factor}, {test.nodes[2], factor}},
               label);
    EXPECT_DOUBLE_EQ(factor / derivative_factor(grid, test.direction),
                     -0.5 * coefficient(system.rows.at(0), own(1, 1)))
        << label;
  }
}

TEST(CutGridFDMCurvatureMinimizationRows, GhostNodeGetsOneRowPerListedDirection) {
  // The vertex (2, 2) has a ghost node in the three cells (1, 2), (2, 1) and (2, 2),
  // but not in (1, 1): of the four directions, the diagonal (1, 1) has no backward
  // neighbour on the ghost node's side.
  auto grid = uncut_grid<2>({4, 4}, {1., 1.});
  const auto ghost = grid.add_ghost_node({2, 2});
  for (const auto& cell : std::vector<std::array<index_t, 2>>{{1, 2}, {2, 1}, {2, 2}}) {
    testing::TestCutGrid<2>::DuplicatedCell duplicated;
    testing::TestCutGrid<2>::Duplicate with_ghost;
    testing::TestCutGrid<2>::Duplicate with_own_nodes;
    const auto ghost_corner = grid.cell_local_vertex(cell, {2, 2});
    for (local_index_t corner = 0; corner < 4; ++corner) {
      const auto node = own_node(grid, grid.cell_vertex_indices(cell, corner));
      with_own_nodes.value_nodes[corner] = node;
      with_ghost.value_nodes[corner] = corner == ghost_corner ? ghost : node;
      duplicated.corner_owners[corner] = corner == ghost_corner ? 1 : 0;
    }
    duplicated.duplicates = {with_ghost, with_own_nodes};
    grid.set_duplicated_cell(cell, std::move(duplicated));
  }
  grid.compute_ghost_nodes_derivatives();
  ASSERT_EQ(grid.ghost_nodes_derivatives().at(ghost), (std::vector<index_t>{0, 1, 3}));

  DataConstraintsManager<2> data;
  // Four points keep the node weight at the square root of the cell area, 1.
  for (const auto& point : std::vector<Point<2>>{Point<2>{{0.6, 3.5}}, Point<2>{{3.5, 3.5}},
                                                 Point<2>{{3.5, 0.6}}, Point<2>{{0.6, 2.5}}}) {
    data.add_data_point(point, 4., 0.5);
  }
  const auto system = assemble(grid, data);
  // The ghost rows follow the computation and border rows.
  const auto first = internal::nb_derivative_directions<2>() * grid.nb_computation_nodes() +
                     grid.nb_border_derivatives();
  const std::vector<std::pair<local_index_t, std::array<index_t, 2>>> expected{
      {0, {own_node(grid, {1, 2}), own_node(grid, {3, 2})}},
      {1, {own_node(grid, {2, 1}), own_node(grid, {2, 3})}},
      {3, {own_node(grid, {1, 3}), own_node(grid, {3, 1})}},
  };
  for (index_t i = 0; i < expected.size(); ++i) {
    const auto& [direction, ends] = expected[i];
    const double factor = derivative_factor(grid, direction);
    expect_row(system.rows.at(first + i),
               {{ends[0], factor}, {ghost, -2. * factor}, {ends[1], factor}},
               "ghost row " + std::to_string(i));
    EXPECT_EQ(system.rhs.at(first + i), 0.);
  }
  // The value points' rows come right after the three ghost rows, which the row bound
  // counts.
  EXPECT_DOUBLE_EQ(system.rhs.at(first + 3), 2.);
  EXPECT_EQ(system.rows.size(), first + 3 + 2 * 4 + 1);
}

// A value point on a vertex shared by 2^dim uncut cells: the mean of the cells' rows
// is the weight on the vertex's own node alone; its enlarged row spreads the third of
// the weight evenly on the block's corners.
template <index_t dimension>
void check_value_point_on_vertex() {
  std::array<index_t, dimension> cells;
  cells.fill(4);
  std::array<double, dimension> lengths;
  lengths.fill(0.5);
  auto grid = uncut_grid<dimension>(cells, lengths);
  std::array<index_t, dimension> vertex;
  vertex.fill(2);
  DataConstraintsManager<dimension> data;
  data.add_data_point(grid.grid_point(vertex), 2., 3.);
  const auto system = assemble(grid, data);
  const auto row = first_data_row(grid);
  const auto label = std::to_string(dimension) + "D";
  expect_row(system.rows.at(row), {{own_node(grid, vertex), 3.}}, label);
  EXPECT_DOUBLE_EQ(system.rhs.at(row), 6.);

  Row enlarged;
  for (local_index_t corner = 0; corner < (1u << dimension); ++corner) {
    auto block_corner = vertex;
    for (index_t axis = 0; axis < dimension; ++axis) {
      block_corner[axis] = internal::local_cell_node_is_on_axis_origin(corner, axis) ? 1 : 3;
    }
    enlarged[own_node(grid, block_corner)] = 1. / (1u << dimension);
  }
  expect_row(system.rows.at(row + 1), enlarged, label + " enlarged");
  EXPECT_DOUBLE_EQ(system.rhs.at(row + 1), 2.);
}

TEST(CutGridFDMCurvatureMinimizationRows, ValuePointOnSharedVertex) {
  check_value_point_on_vertex<2>();
  check_value_point_on_vertex<3>();
}

TEST(CutGridFDMCurvatureMinimizationRows, EnlargedRow) {
  struct Case {
    const char* label;
    std::array<double, 2> point;
    std::optional<double> cut_position; // moves the cut in cell (1, 1)
    Row expected;                       // empty: no enlarged row
  };
  const double weight = 3. * (1. / 3.); // the point's weight times the enlarged ratio
  const std::vector<Case> cases{
      // Closest vertex (2, 1), on the point's side: the block's left corners are read
      // on that side too, through the ghost nodes.
      {"same side",
       {1.6, 1.4},
       std::nullopt,
       {{seen_from_right(0), weight * 0.21},
        {own(3, 0), weight * 0.09},
        {seen_from_right(2), weight * 0.49},
        {own(3, 2), weight * 0.21}}},
      {"closest vertex across the cut", {1.4, 1.4}, 1.3, {}},
      {"closest vertex on the grid border", {0.2, 1.4}, std::nullopt, {}},
  };
  for (const auto& test : cases) {
    auto grid = vertical_cut_grid();
    if (test.cut_position) {
      grid.duplicated_cell({1, 1}).duplicates_containing =
          testing::TestCutGrid<2>::split_at(0, *test.cut_position, 0, 1);
    }
    DataConstraintsManager<2> data;
    data.add_data_point(Point<2>{test.point}, 1., 3.);
    const auto system = assemble(grid, data);
    const auto row = first_data_row(grid);
    EXPECT_FALSE(system.rows.at(row).empty()) << test.label;
    expect_row(system.rows.at(row + 1), test.expected, test.label);
  }
}

TEST(CutGridFDMCurvatureMinimizationRows, GradientRowsAverageTheCellsHoldingTheDatum) {
  // f = 3 x - y + 1 on cells of 2 x 1: every gradient row applied to f must give its
  // right-hand side, wherever the datum falls with respect to the cells.
  struct Case {
    const char* label;
    std::array<double, 2> grid_units;
    // Nodes that only one of the cells holding the datum has, one per cell.
    std::vector<std::array<index_t, 2>> touched;
  };
  const std::vector<Case> cases{
      {"inside a cell", {2.4, 1.7}, {{2, 1}}},
      {"on a shared side", {2., 1.5}, {{1, 1}, {3, 1}}},
      {"on a shared vertex", {2., 2.}, {{1, 2}, {3, 2}}},
  };
  const Vector<2> gradient{{3., -1.}};
  const Vector<2> tangent{{1., 2.}};
  const double weight = 0.5;
  for (const auto& test : cases) {
    auto grid = uncut_grid<2>({4, 4}, {2., 1.});
    DataConstraintsManager<2> data;
    data.add_data_point(grid_point(grid, {1.3, 2.6}), 0., 1.);
    const auto position = grid_point(grid, test.grid_units);
    data.add_gradient_data(position, gradient, weight);
    data.add_tangential_data(position, tangent, weight);
    const auto system = assemble(grid, data);
    const auto row = first_data_row(grid) + 2;

    std::vector<double> linear(grid.nb_value_nodes());
    std::vector<double> along_x(grid.nb_value_nodes());
    for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
      const auto point = grid.grid_point(grid.grid_vertex_indices_from_value_node(node));
      linear[node] = 3. * point.value(0) - point.value(1) + 1.;
      along_x[node] = point.value(0);
    }
    const auto apply = [](const Row& coefficients, const std::vector<double>& values) {
      double sum = 0.;
      for (const auto& [node, value] : coefficients) {
        sum += value * values.at(node);
      }
      return sum;
    };
    const double scale = weight * 4.;
    for (index_t axis = 0; axis < 2; ++axis) {
      EXPECT_NEAR(system.rhs.at(row + axis), scale * gradient.value(axis), 1e-12) << test.label;
      EXPECT_NEAR(apply(system.rows.at(row + axis), linear), system.rhs.at(row + axis), 1e-12)
          << test.label << ", axis " << axis;
    }
    EXPECT_NEAR(apply(system.rows.at(row + 2), along_x), scale * tangent.value(0), 1e-12)
        << test.label;
    EXPECT_EQ(system.rhs.at(row + 2), 0.);
    for (const auto& vertex : test.touched) {
      EXPECT_NE(coefficient(system.rows.at(row), own_node(grid, vertex)), 0.) << test.label;
    }
  }
}

TEST(CutGridFDMCurvatureMinimizationRows, GradientRowsReadTheDatumsSide) {
  auto grid = vertical_cut_grid();
  DataConstraintsManager<2> data;
  data.add_data_point(Point<2>{{3.3, 1.4}}, 1., 1.);
  data.add_gradient_data(Point<2>{{1.7, 1.5}}, Vector<2>{{0., 1.}}, 1.);
  const auto system = assemble(grid, data);
  const auto row = first_data_row(grid) + 2;
  for (index_t axis = 0; axis < 2; ++axis) {
    const auto& coefficients = system.rows.at(row + axis);
    for (const auto node : {seen_from_right(1), seen_from_right(2), own(2, 1), own(2, 2)}) {
      EXPECT_NE(coefficient(coefficients, node), 0.) << "axis " << axis << ", node " << node;
    }
    for (const auto node : {own(1, 1), own(1, 2), seen_from_left(1), seen_from_left(2)}) {
      EXPECT_EQ(coefficient(coefficients, node), 0.) << "axis " << axis << ", node " << node;
    }
  }
}

TEST(CutGridFDMCurvatureMinimization, MissingValueNodes) {
  struct Case {
    const char* label;
    std::function<StoppingCutGrid<2>()> make_grid;
    Point<2> value_point;
    std::string message;
  };
  const std::vector<Case> cases{
      {"in a second difference",
       [] {
         auto grid = vertical_cut_grid();
         grid.duplicated_cell({1, 1}).duplicates[0].value_nodes[1] = std::nullopt;
         return grid;
       },
       Point<2>{{3.5, 2.5}},
       "[CutGridFDMCurvatureMinimization::add_surrounding_nodes_contribution] Could not find "
       "value node for surrounding node 2 of node [1,1] on axis 0"},
      {"in a value-point row",
       [] {
         // A sliver of cell (0, 0) that owns no corner and lacks one value node.
         auto grid = uncut_grid<2>({3, 3}, {1., 1.});
         testing::TestCutGrid<2>::DuplicatedCell cell;
         testing::TestCutGrid<2>::Duplicate whole;
         for (local_index_t corner = 0; corner < 4; ++corner) {
           whole.value_nodes[corner] = own_node(grid, grid.cell_vertex_indices({0, 0}, corner));
         }
         auto sliver = whole;
         sliver.value_nodes[0] = std::nullopt;
         cell.duplicates = {whole, sliver};
         cell.duplicates_containing = testing::TestCutGrid<2>::split_at(0, 0.5, 1, 0);
         grid.set_duplicated_cell({0, 0}, std::move(cell));
         return grid;
       },
       Point<2>{{0.25, 0.5}},
       "[CutGridFDMCurvatureMinimization::add_data_point_matrix_contribution] Could not find "
       "a value node id for cell [0,0], node 0 on duplicate 1"},
  };
  for (const auto& test : cases) {
    auto grid = test.make_grid();
    DataConstraintsManager<2> data;
    data.add_data_point(test.value_point, 1., 1.);
    CutGridFDMCurvatureMinimization<2> fdm{grid, data};
    try {
      fdm.compute_scalar_function(VALUES);
      ADD_FAILURE() << test.label << ": no exception";
    } catch (const BrevanException& exception) {
      EXPECT_EQ(exception.what(), test.message) << test.label;
    }
    EXPECT_FALSE(grid.grid_vertex_attribute_manager().attribute_exists(VALUES)) << test.label;
  }
}

// End to end: the fitted function on the grid value nodes.

template <index_t dimension>
double max_error(const ComputationGrid<dimension>& grid,
                 const std::function<double(const Point<dimension>&)>& function) {
  double error = 0.;
  for (index_t node = 0; node < grid.nb_grid_value_nodes(); ++node) {
    const auto point = grid.grid_point(grid.grid_vertex_indices_from_value_node(node));
    error = std::max(error, std::abs(grid.get_node_value(node) - function(point)));
  }
  return error;
}

template <index_t dimension>
double linear(const Vector<dimension>& gradient, double offset, const Point<dimension>& point) {
  return gradient.dot(Vector<dimension>{point}) + offset;
}

template <index_t dimension>
struct LinearCase {
  std::array<index_t, dimension> cells;
  std::array<double, dimension> lengths;
  Point<dimension> origin;
  Vector<dimension> gradient;
  std::vector<std::array<double, dimension>> value_points; // grid units
};

// A linear function fixed by value points alone: curvature rows vanish on it, and the
// regional-trend rows too (the linear fit of the points is the function itself, so a
// sign or scale slip in those rows shows), so it is the exact least-squares solution
// under either regularisation.
template <index_t dimension>
void check_linear_from_value_points(const LinearCase<dimension>& test) {
  using Regularization = typename CutGridFDMCurvatureMinimization<dimension>::Regularization;
  Regularization regional;
  regional.resolution_independent = true;
  regional.smoothness = 0.01;
  regional.regional_trend = 0.5;
  // Along a linear field no edge turns back: the one-sided rows must leave it exact.
  regional.monotone = 4.;
  for (const auto& regularization : {Regularization{}, regional}) {
    auto grid = uncut_grid<dimension>(test.cells, test.lengths, test.origin);
    const auto function = [&](const Point<dimension>& point) {
      return linear(test.gradient, 1., point);
    };
    DataConstraintsManager<dimension> data;
    for (const auto& point : test.value_points) {
      const auto position = grid_point(grid, point);
      data.add_data_point(position, function(position), 1.);
    }
    CutGridFDMCurvatureMinimization<dimension> fdm{grid, data};
    fdm.set_regularization(regularization);
    fdm.compute_scalar_function(VALUES);
    EXPECT_EQ(grid.node_values_attribute_name(), VALUES);
    EXPECT_LT(max_error<dimension>(grid, function), 1e-6)
        << dimension << "D, trend " << regularization.regional_trend;
  }
}

// Far from three collinear value points only the regional trend says how the field goes
// on: with it the fit is their linear function, slope along the line included.
TEST(CutGridFDMCurvatureMinimizationSolve, RegionalTrendGovernsFarFromTheData) {
  auto grid = uncut_grid<2>({12, 12}, {1., 1.}, Point<2>{{0., 0.}});
  DataConstraintsManager<2> data;
  for (const double x : {5., 6., 7.}) {
    data.add_data_point(grid_point(grid, {x, 6.}), 3. * x, 1.);
  }
  CutGridFDMCurvatureMinimization<2>::Regularization regularization;
  regularization.resolution_independent = true;
  regularization.smoothness = 0.01;
  regularization.regional_trend = 0.1;
  CutGridFDMCurvatureMinimization<2> fdm{grid, data};
  fdm.set_regularization(regularization);
  fdm.compute_scalar_function(VALUES);
  EXPECT_LT(max_error<2>(grid, [](const Point<2>& point) { return 3. * point.value(0); }), 1e-6);
}

// A section whose lower horizon is picked alternately three cells apart along the vertical
// (a rough, steep reflector): squeezed between picks of one value, the field flattens there and
// its small wiggles turn it upwards on some vertical edges, so that the horizon's contour folds
// over itself. The one-sided rows keep every vertical edge falling the regional way.
int rising_vertical_edges(double monotone) {
  auto grid = uncut_grid<2>({40, 24}, {1., 1.}, Point<2>{{0., 0.}});
  DataConstraintsManager<2> data;
  for (int i = 0; i < 40; ++i) {
    const double x = i + 0.5;
    data.add_data_point(grid_point(grid, {x, 18.2}), 0., 1.);
    data.add_data_point(grid_point(grid, {x, i % 2 == 0 ? 8.2 : 11.2}), 1., 1.);
  }
  CutGridFDMCurvatureMinimization<2>::Regularization regularization;
  regularization.resolution_independent = true;
  regularization.smoothness = 0.01;
  regularization.regional_trend = 0.1;
  regularization.monotone = monotone;
  CutGridFDMCurvatureMinimization<2> fdm{grid, data};
  fdm.set_regularization(regularization);
  fdm.compute_scalar_function(VALUES);
  int rising = 0;
  for (index_t x = 0; x <= 40; ++x) {
    for (index_t y = 0; y < 24; ++y) {
      const double below = grid.get_node_value(*grid.value_node_from_grid_vertex_indices({x, y}));
      const double above =
          grid.get_node_value(*grid.value_node_from_grid_vertex_indices({x, y + 1}));
      rising += above > below;
    }
  }
  return rising;
}

TEST(CutGridFDMCurvatureMinimizationSolve, OneSidedRowsKeepTheFieldMonotoneAlongTheTrend) {
  EXPECT_GT(rising_vertical_edges(0.), 0);
  EXPECT_EQ(rising_vertical_edges(4.), 0);
}

TEST(CutGridFDMCurvatureMinimization, BadRegularizationThrowsAndChangesNothing) {
  auto grid = uncut_grid<2>({4, 4}, {1., 1.}, Point<2>{{0., 0.}});
  DataConstraintsManager<2> data;
  data.add_data_point(grid_point(grid, {1.5, 1.5}), 1., 1.);
  CutGridFDMCurvatureMinimization<2> fdm{grid, data};
  using Regularization = CutGridFDMCurvatureMinimization<2>::Regularization;
  Regularization negative_trend;
  negative_trend.regional_trend = -1.;
  Regularization zero_smoothness;
  zero_smoothness.smoothness = 0.;
  Regularization infinite;
  infinite.smoothness = std::numeric_limits<double>::infinity();
  Regularization negative_monotone;
  negative_monotone.monotone = -1.;
  Regularization nan_monotone;
  nan_monotone.monotone = std::nan("");
  for (const auto& bad :
       {negative_trend, zero_smoothness, infinite, negative_monotone, nan_monotone}) {
    EXPECT_THROW(fdm.set_regularization(bad), BrevanDataException);
    EXPECT_FALSE(fdm.regularization().resolution_independent);
    EXPECT_EQ(fdm.regularization().regional_trend, 0.);
    EXPECT_EQ(fdm.regularization().smoothness, 1.);
    EXPECT_EQ(fdm.regularization().monotone, 0.);
  }
}

TEST(CutGridFDMCurvatureMinimizationSolve, LinearFunctionFromValuePoints) {
  check_linear_from_value_points<2>({{6, 6},
                                     {1., 0.5},
                                     Point<2>{{10., -3.}},
                                     Vector<2>{{2., -3.}},
                                     {{0.5, 0.5}, {5.2, 1.1}, {2.5, 4.5}, {4.1, 5.7}}});
  check_linear_from_value_points<3>(
      {{4, 4, 4},
       {1., 1., 2.},
       Point<3>{{-1., 2., 0.5}},
       Vector<3>{{1., 2., -1.}},
       {{0.5, 0.5, 0.5}, {3.5, 0.7, 1.2}, {0.9, 3.3, 2.1}, {2.2, 1.9, 3.6}, {3., 3., 3.}}});
}

// One value point and gradient data, some of them on cell sides and vertices: the
// slope comes from the gradient rows alone, so the fit reproduces the function only
// when those rows ask for the datum itself.
template <index_t dimension>
void check_linear_from_gradients(const LinearCase<dimension>& test,
                                 const std::vector<std::array<double, dimension>>& gradients,
                                 const Vector<dimension>& tangent) {
  auto grid = uncut_grid<dimension>(test.cells, test.lengths, test.origin);
  const auto function = [&](const Point<dimension>& point) {
    return linear(test.gradient, -2., point);
  };
  DataConstraintsManager<dimension> data;
  const auto anchor = grid_point(grid, test.value_points.front());
  data.add_data_point(anchor, function(anchor), 1.);
  for (const auto& point : gradients) {
    data.add_gradient_data(grid_point(grid, point), test.gradient, 1.);
  }
  ASSERT_NEAR(tangent.dot(test.gradient), 0., 1e-12);
  data.add_tangential_data(grid_point(grid, gradients.front()), tangent, 1.);

  CutGridFDMCurvatureMinimization<dimension> fdm{grid, data};
  fdm.compute_scalar_function(VALUES);
  const auto label = std::to_string(dimension) + "D";
  EXPECT_LT(max_error<dimension>(grid, function), 1e-6) << label;

  const CutGridScalarFunction<dimension> fitted{grid};
  for (const auto& point : gradients) {
    const auto position = grid_point(grid, point);
    const auto value =
        fitted.gradient_value(position, grid.active_cells_around(position).front(), 0);
    ASSERT_TRUE(value) << label;
    for (index_t axis = 0; axis < dimension; ++axis) {
      EXPECT_NEAR(value->value(axis), test.gradient.value(axis), 1e-6) << label;
    }
  }
}

TEST(CutGridFDMCurvatureMinimizationSolve, LinearFunctionFromGradientData) {
  check_linear_from_gradients<2>(
      {{5, 4}, {1., 2.}, Point<2>{{1., 1.}}, Vector<2>{{0.5, 2.}}, {{1.3, 2.2}}},
      {{2.5, 1.5}, {3., 2.5}, {2., 2.}, {4.2, 0.6}}, Vector<2>{{-2., 0.5}});
  check_linear_from_gradients<3>(
      {{4, 3, 3}, {1., 1., 0.5}, Point<3>{}, Vector<3>{{1., -1., 2.}}, {{1.3, 1.2, 1.7}}},
      {{1.5, 1.5, 1.5}, {2., 1.5, 1.5}, {2., 1., 2.}, {0.4, 2.6, 0.8}}, Vector<3>{{1., 1., 0.}});
}

// Value points of f = y on the left of the cut and f = y + 5 on its right.
DataConstraintsManager<2> step_data() {
  DataConstraintsManager<2> data;
  for (const double x : {0.3, 1.2}) {
    for (const double y : {0.4, 1.5, 2.6}) {
      data.add_data_point(Point<2>{{x, y}}, y, 1.);
    }
  }
  for (const double x : {2.2, 3.6}) {
    for (const double y : {0.6, 1.6, 2.5}) {
      data.add_data_point(Point<2>{{x, y}}, y + 5., 1.);
    }
  }
  return data;
}

TEST(CutGridFDMCurvatureMinimizationSolve, FunctionJumpsAcrossTheCut) {
  auto grid = vertical_cut_grid();
  const auto data = step_data();
  CutGridFDMCurvatureMinimization<2> fdm{grid, data};
  fdm.compute_scalar_function(VALUES);
  for (index_t y = 0; y < 4; ++y) {
    for (index_t x = 0; x < 5; ++x) {
      EXPECT_NEAR(grid.get_node_value(own(x, y)), x < 2 ? y : y + 5., 1e-6)
          << "vertex " << x << "," << y;
    }
    // Each ghost node continues the function of its own side.
    EXPECT_NEAR(grid.get_node_value(seen_from_right(y)), y + 5., 1e-6) << "ghost of 1," << y;
    EXPECT_NEAR(grid.get_node_value(seen_from_left(y)), y, 1e-6) << "ghost of 2," << y;
  }
}

TEST(CutGridFDMCurvatureMinimizationSolve, WithoutTheCutTheJumpIsSmeared) {
  auto grid = uncut_grid<2>({4, 3}, {1., 1.});
  const auto data = step_data();
  CutGridFDMCurvatureMinimization<2> fdm{grid, data};
  fdm.compute_scalar_function(VALUES);
  for (index_t y = 0; y < 4; ++y) {
    const double jump = grid.get_node_value(own(2, y)) - grid.get_node_value(own(1, y));
    EXPECT_GT(jump, 1.) << "row " << y;
    EXPECT_LT(jump, 3.) << "row " << y;
  }
}

TEST(CutGridFDMCurvatureMinimizationSolve, BoundaryValueLocksTheBorder) {
  auto grid = uncut_grid<2>({4, 4}, {1., 1.});
  DataConstraintsManager<2> data;
  data.add_data_point(Point<2>{{2., 2.}}, 1., 1.);
  CutGridFDMCurvatureMinimization<2> fdm{grid, data};
  fdm.add_boundary_value_condition(7.);
  fdm.compute_scalar_function(VALUES);
  for (index_t node = 0; node < grid.nb_grid_value_nodes(); ++node) {
    const auto& vertex = grid.grid_vertex_indices_from_value_node(node);
    if (grid.is_grid_vertex_on_border(vertex)) {
      EXPECT_EQ(grid.get_node_value(node), 7.) << node;
    }
  }
  EXPECT_LT(grid.get_node_value(own_node(grid, {2, 2})), 7.);
}

} // namespace
} // namespace velta
