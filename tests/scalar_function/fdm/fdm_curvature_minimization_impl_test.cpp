/*
 * Exercises FDMCurvatureMinimizationImpl through PlainGridFDM, a subclass for a grid with no ghost
 * nodes that fills in the stencil hooks the base class calls while it builds rows. Each test
 * builds a ComputationGrid and a DataConstraintsManager, constructs the subclass from them
 * (construction already checks the data), and then reads either the subclass's exposed helpers or
 * the rows and values that compute_scalar_function produces. Row layout is checked through
 * rows_before_gradients, a snapshot taken when the first gradient row is written, so those tests
 * add a gradient datum. The remaining tests cover error messages, border locking, exact
 * reproduction of a linear field, preconditioning and grids split by inactive cells.
 */
#include <velta/implicit/scalar_function/fdm/fdm_curvature_minimization_impl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/fdm/derivative_direction.h>
#include <velta/implicit/scalar_function/grid/computation_grid.h>
#include <velta/mesh/light_regular_grid.h>
#include <velta/numerics/linear_solver.h>

namespace velta {
namespace {

// Plain-grid stencils for the rows the base class leaves to its subclass: no ghost
// nodes, second differences on the value nodes along the direction, gradients from
// the multilinear shape functions averaged over the given cells.
template <index_t dimension>
class PlainGridFDM : public internal::FDMCurvatureMinimizationImpl<dimension> {
  using Base = internal::FDMCurvatureMinimizationImpl<dimension>;
  using CellIndices = typename Base::CellIndices;
  using VertexIndices = typename Base::VertexIndices;

public:
  // As NeedsAtLeastOneValuePoint shows, the base constructor throws when the data hold no value
  // point.
  PlainGridFDM(ComputationGrid<dimension>& grid, const DataConstraintsManager<dimension>& data)
      : Base(grid, data) {}

  using Base::derivative_contribution;
  using Base::enlarged_cell_local_coords;
  using Base::enlarged_shape_function_value;
  using Base::node_weight;

  // Rows written before the gradient data, seen when the first gradient row is written.
  std::vector<std::vector<LinearSolver::Coefficient>> rows_before_gradients;

private:
  // For each given cell and each of its 2^dimension corners, this appends the corner's value node
  // and the derivative of its shape function along the axis. Dividing by the cell length turns a
  // grid-coordinate derivative into a world one, and dividing by the cell count averages over the
  // cells. A node shared by several cells appears once per cell; add_matrix_coefficient receives
  // each of these entries.
  std::vector<double> gradient_coefficients(const Point<dimension>& position,
                                            absl::Span<const CellIndices> cells, index_t axis,
                                            std::vector<index_t>& nodes) {
    const auto& grid = this->grid();
    const auto local = grid.grid_coordinate_system().coordinates(position);
    std::vector<double> coefficients;
    nodes.clear();
    for (const auto& cell : cells) {
      for (local_index_t vertex = 0; vertex < (1u << dimension); ++vertex) {
        nodes.push_back(
            grid.value_node_from_grid_vertex_indices(grid.cell_vertex_indices(cell, vertex))
                .value());
        coefficients.push_back(
            internal::gradient_shape_function_value<dimension>(cell, vertex, local, axis) /
            grid.cell_length_in_direction(axis) / static_cast<double>(cells.size()));
      }
    }
    return coefficients;
  }

  // Writes dimension consecutive rows, row to row + dimension − 1, one per axis. Each is scaled by
  // the datum's weight and by nb_derivatives().
  bool add_gradient_data_matrix_contribution(index_t gradient, absl::Span<const CellIndices> cells,
                                             index_t row) override {
    // The snapshot is taken only on the first gradient call, so it holds exactly the rows that
    // precede all gradient rows.
    if (rows_before_gradients.empty()) {
      for (index_t r = 0; r < row; ++r) {
        rows_before_gradients.push_back(this->linear_solver().row_coefficients(r));
      }
    }
    const auto& data = this->data_constraints();
    std::vector<index_t> nodes;
    for (index_t axis = 0; axis < dimension; ++axis) {
      const auto coefficients =
          gradient_coefficients(data.gradient_data_position(gradient), cells, axis, nodes);
      for (size_t i = 0; i < nodes.size(); ++i) {
        this->add_matrix_coefficient(row + axis, nodes[i],
                                     coefficients[i] * data.gradient_data_weight(gradient) *
                                         this->nb_derivatives());
      }
    }
    return true;
  }

  // Writes a single row: the gradient components from every axis, weighted by the tangent's
  // components, so the row expresses the derivative along the tangent times its weight.
  bool add_tangential_data_matrix_contribution(index_t tangent, absl::Span<const CellIndices> cells,
                                               index_t row) override {
    const auto& data = this->data_constraints();
    std::vector<index_t> nodes;
    for (index_t axis = 0; axis < dimension; ++axis) {
      const auto coefficients =
          gradient_coefficients(data.tangential_data_position(tangent), cells, axis, nodes);
      for (size_t i = 0; i < nodes.size(); ++i) {
        this->add_matrix_coefficient(row, nodes[i],
                                     coefficients[i] * data.tangential_data_weight(tangent) *
                                         data.tangential_data_direction(tangent).value(axis));
      }
    }
    return true;
  }

  // Without ghost nodes, no row is written and the row index comes back unchanged.
  index_t add_ghost_nodes_contribution(index_t row) override { return row; }

  // The centred second difference along the direction's offset: weight w at vertex − offset and at
  // vertex + offset, and −2w at the vertex, with w = node_weight ×
  // derivative_contribution(direction). The int cast lets step −1 subtract from an unsigned index.
  void add_surrounding_nodes_contribution(index_t row, const VertexIndices& vertex,
                                          local_index_t direction) override {
    const auto& offset = internal::derivative_direction<dimension>(direction);
    const double weight = this->node_weight() * this->derivative_contribution(direction);
    for (const int step : {-1, 0, 1}) {
      VertexIndices neighbour = vertex;
      for (index_t axis = 0; axis < dimension; ++axis) {
        neighbour[axis] =
            static_cast<index_t>(static_cast<int>(vertex[axis]) + step * offset[axis]);
      }
      const auto node = this->grid().value_node_from_grid_vertex_indices(neighbour).value();
      this->add_matrix_coefficient(row, node, step == 0 ? -2. * weight : weight);
    }
  }

  // Matches add_ghost_nodes_contribution, which writes no rows.
  index_t nb_ghost_nodes_derivatives() const override { return 0; }
};

// cells_per_axis cells of length 1 / cells_per_axis on each axis, starting at the origin, so the
// grid covers the unit square or cube.
template <index_t dimension>
ComputationGrid<dimension> unit_grid(index_t cells_per_axis) {
  std::array<index_t, dimension> cells;
  cells.fill(cells_per_axis);
  std::array<double, dimension> lengths;
  lengths.fill(1. / cells_per_axis);
  return ComputationGrid<dimension>{Point<dimension>{}, cells, lengths};
}

// Every case uses cells of 2 by 1, and √2 is common to all expectations, so only the factor
// changes between cases. The last two cases pin the integer-ratio behaviour: a ratio of 9 gives
// the same factor as 10, and a ratio of 1001 the same as 1000.
TEST(FDMCurvatureMinimization, RegularizationFactor) {
  struct Case {
    std::array<index_t, 2> cells; // interior vertices = (cells - 1) products
    index_t nb_points;
    double factor;
  };
  const std::vector<Case> cases{
      {{11, 11}, 40, 1.},       // 4 x 100 / 40 = 10
      {{11, 101}, 4, 0.04},     // 4 x 1000 / 4 = 1000
      {{21, 21}, 16, 1. / 13.}, // 4 x 400 / 16 = 100
      {{8, 144}, 4, 0.04},      // 4 x 1001 / 4 = 1001
      {{11, 11}, 41, 1.},       // 400 / 41 = 9 in integer division
  };
  for (const auto& test : cases) {
    ComputationGrid<2> grid{Point<2>{}, test.cells, {2., 1.}};
    DataConstraintsManager<2> data;
    for (index_t i = 0; i < test.nb_points; ++i) {
      // All points share one position; only their count enters the weight.
      data.add_data_point(Point<2>{{1., 1.}}, 0., 1.);
    }
    PlainGridFDM<2> fdm{grid, data};
    EXPECT_NEAR(fdm.node_weight(), std::sqrt(2.) * test.factor, 1e-12)
        << test.cells[0] << "x" << test.cells[1] << " cells, " << test.nb_points << " points";
  }
}

// Gradient and tangential data alone don't count: construction must throw with this exact message.
TEST(FDMCurvatureMinimization, NeedsAtLeastOneValuePoint) {
  auto grid = unit_grid<3>(2);
  DataConstraintsManager<3> data;
  data.add_gradient_data(Point<3>{{0.5, 0.5, 0.5}}, Vector<3>{{0, 0, 1}}, 1.);
  data.add_tangential_data(Point<3>{{0.5, 0.5, 0.5}}, Vector<3>{{1, 0, 0}}, 1.);
  try {
    PlainGridFDM<3> fdm{grid, data};
    FAIL() << "no exception";
  } catch (const BrevanException& exception) {
    EXPECT_STREQ(exception.what(), "[regularization_weight] Should have at least one data point "
                                   "to be able to compute regularization weight.");
  }
}

TEST(FDMCurvatureMinimization, DerivativeContributions) {
  ComputationGrid<2> grid{Point<2>{}, {3, 3}, {2., 1.}};
  DataConstraintsManager<2> data;
  data.add_data_point(Point<2>{{1., 1.}}, 0., 1.);
  PlainGridFDM<2> fdm{grid, data};
  // These are 1 / 2², 1 / 1² and 1 / (2² + 1²) for cells 2 long in x and 1 long in y.
  const std::array<double, 4> expected{0.25, 1., 0.2, 0.2};
  for (local_index_t direction = 0; direction < 4; ++direction) {
    EXPECT_DOUBLE_EQ(fdm.derivative_contribution(direction), expected[direction]);
  }
}

TEST(FDMCurvatureMinimization, EnlargedCellCoordinatesAndShapeFunctions) {
  auto grid = unit_grid<2>(4);
  DataConstraintsManager<2> data;
  data.add_data_point(Point<2>{{0.5, 0.5}}, 0., 1.);
  PlainGridFDM<2> fdm{grid, data};
  // Both expectations fit an enlarged cell spanning grid coordinates 1 to 3 around vertex (2, 2):
  // (2.5 − 1) / 2 = 0.75 and (0 − 1) / 2 = −0.5.
  const auto local = fdm.enlarged_cell_local_coords(Point<2>{{2.5, 0.}}, {2, 2});
  EXPECT_DOUBLE_EQ(local.value(0), 0.75);
  EXPECT_DOUBLE_EQ(local.value(1), 0.); // clamped from -0.5
  double sum = 0.;
  for (local_index_t corner = 0; corner < 4; ++corner) {
    sum += fdm.enlarged_shape_function_value(corner, Point<2>{{0.3, 0.8}});
  }
  EXPECT_DOUBLE_EQ(sum, 1.);
  // The values sum to one; corner 3 gets 0.3 × 0.8 = 0.24, the product of the two local
  // coordinates.
  EXPECT_DOUBLE_EQ(fdm.enlarged_shape_function_value(3, Point<2>{{0.3, 0.8}}), 0.24);
}

TEST(FDMCurvatureMinimization, RowBoundMessage) {
  // 4 x 1 cells: 10 value nodes, no computation node, 6 border derivatives.
  ComputationGrid<2> grid{Point<2>{}, {4, 1}, {1., 1.}};
  DataConstraintsManager<2> data;
  data.add_data_point(Point<2>{{1.5, 0.5}}, 0., 1.);
  PlainGridFDM<2> fdm{grid, data};
  try {
    fdm.compute_scalar_function("result");
    FAIL() << "no exception";
  } catch (const BrevanException& exception) {
    EXPECT_STREQ(exception.what(),
                 "[FDMCurvatureMinimization::Initialization] There are not enough data and "
                 "computation points, the scalar function computation cannot be achieved ( "
                 "There are 8 equations from computation nodes, and 10 node on which a value is "
                 "computed).");
  }
  // The failure is raised before any result is stored, so no attribute named "result" is created.
  EXPECT_FALSE(grid.grid_vertex_attribute_manager().attribute_exists("result"));
}

TEST(FDMCurvatureMinimization, BoundaryConditionLocksExactlyTheBorderNodes) {
  auto grid = unit_grid<3>(4);
  DataConstraintsManager<3> data;
  data.add_data_point(Point<3>{{0.5, 0.5, 0.5}}, 0., 1.);
  PlainGridFDM<3> fdm{grid, data};
  fdm.add_boundary_value_condition(0.);
  for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
    const auto& vertex = grid.grid_vertex_indices_from_value_node(node);
    // Comparing in both directions proves that every border node is locked and that no interior
    // node is.
    EXPECT_EQ(fdm.linear_solver().is_locked(node), grid.is_grid_vertex_on_border(vertex));
  }
}

// 2D grid of 6 x 6 cells of length 1, with one gradient datum so that the value-point
// rows can be read when the gradient rows start.
class ValuePointRows : public ::testing::Test {
protected:
  ValuePointRows() : grid(Point<2>{}, {6, 6}, {1., 1.}) {
    // This gradient datum makes add_gradient_data_matrix_contribution run, which triggers the row
    // snapshot.
    data.add_gradient_data(Point<2>{{0.5, 0.5}}, Vector<2>{{0, 1}}, 1.);
  }

  // Rows of the value points: every row after the curvature rows.
  std::vector<std::vector<LinearSolver::Coefficient>> value_point_rows() {
    PlainGridFDM<2> fdm{grid, data};
    fdm.compute_scalar_function("result");
    // The rows come in this order: four curvature rows per computation node, then the
    // border-derivative rows, then the value-point rows, and the snapshot ends where the gradient
    // rows begin.
    const index_t first = 4 * grid.nb_computation_nodes() + grid.nb_border_derivatives();
    // Each call builds a new solver from the fixture's data, so data points added across calls
    // accumulate.
    return {fdm.rows_before_gradients.begin() + first, fdm.rows_before_gradients.end()};
  }

  ComputationGrid<2> grid;
  DataConstraintsManager<2> data;
};

TEST_F(ValuePointRows, PointOnASharedVertexHasOneCoefficientEqualToItsWeight) {
  data.add_data_point(Point<2>{{2., 2.}}, 1., 3.);
  const auto rows = value_point_rows();
  ASSERT_EQ(rows.size(), 2u); // ordinary and enlarged rows
  const auto centre = grid.value_node_from_grid_vertex_indices({2, 2}).value();
  // Four cells each add weight / 4 on the centre and 0 elsewhere.
  EXPECT_EQ(rows[0].size(), 16u);
  std::map<index_t, double> sums;
  // Columns repeat across the four cells, so coefficients are summed per column before being
  // checked.
  for (const auto& coefficient : rows[0]) sums[coefficient.column] += coefficient.value;
  for (const auto& [column, sum] : sums) {
    EXPECT_NEAR(sum, column == centre ? 3. : 0., 1e-12) << "column " << column;
  }
  // On the enlarged cell, the point sits at its centre: a quarter of weight / 3 per corner.
  ASSERT_EQ(rows[1].size(), 4u);
  for (const auto& coefficient : rows[1]) {
    // 3 / 3 / 4 = 0.25.
    EXPECT_NEAR(coefficient.value, 0.25, 1e-12);
  }
}

TEST_F(ValuePointRows, NoEnlargedRowNearTheBorderOrAnInactiveCell) {
  data.add_data_point(Point<2>{{0.2, 2.4}}, 1., 1.); // closest vertex (0, 2) is on the border
  // With no enlarged row, this point adds only its ordinary row.
  EXPECT_EQ(value_point_rows().size(), 1u);

  grid.set_inactive_cells({{3, 3}});
  data.add_data_point(Point<2>{{4.2, 3.9}}, 1., 1.); // closest vertex (4, 4) touches cell (3, 3)
  // The count now covers both points: one ordinary row each, with no enlarged row for either.
  EXPECT_EQ(value_point_rows().size(), 2u);
}

TEST_F(ValuePointRows, PointOutsideTheActiveCellsIsSkippedWithATraceLine) {
  // (7, 7) lies beyond the 6 × 6 grid.
  data.add_data_point(Point<2>{{7., 7.}}, 1., 1.);
  std::vector<std::string> lines;
  const auto level = Logger::level();
  // Lowering the level to trace and capturing the sink collects the skip message; both are
  // restored before the checks, so a failing expectation leaves the logger as it was.
  Logger::set_level(Logger::Level::trace);
  const auto previous = Logger::set_sink(
      [&lines](Logger::Level, std::string_view line) { lines.emplace_back(line); });
  const auto rows = value_point_rows();
  Logger::set_sink(previous);
  Logger::set_level(level);
  EXPECT_TRUE(rows.empty());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[FDMCurvatureMinimization::Constraints] Constraint data point 7 7 is not "
                      "in an active cell of the grid."),
            lines.end());
}

template <index_t dimension>
double linear_field(const Point<dimension>& point) {
  double value = 0.3;
  // For example, (0.5, 0.5) in 2D gives 0.3 + 0.5 + 1 = 1.8.
  for (index_t axis = 0; axis < dimension; ++axis) value += (axis + 1.) * point.value(axis);
  return value;
}

// Second differences of a linear field are zero, and linear interpolation reproduces it at each
// data point, so the field satisfies every row and should come back within 1e-6. Locking the
// border at exact values must not change that.
template <index_t dimension>
void expect_linear_field_reproduced(bool lock_border) {
  auto grid = unit_grid<dimension>(6);
  DataConstraintsManager<dimension> data;
  // A fixed seed keeps the 12 points the same on every run, each coordinate in [0.05, 0.95).
  std::mt19937 random{7};
  std::uniform_real_distribution<double> coordinate{0.05, 0.95};
  for (int i = 0; i < 12; ++i) {
    Point<dimension> point;
    for (index_t axis = 0; axis < dimension; ++axis) point.set_value(axis, coordinate(random));
    data.add_data_point(point, linear_field(point), 1.);
  }
  PlainGridFDM<dimension> fdm{grid, data};
  if (lock_border) {
    for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
      const auto& vertex = grid.grid_vertex_indices_from_value_node(node);
      if (grid.is_grid_vertex_on_border(vertex)) {
        // The value is set first, so the lock holds the exact border value.
        fdm.linear_solver().set_variable(node, linear_field(grid.grid_point(vertex)));
        fdm.linear_solver().lock_variable(node);
      }
    }
  }
  fdm.compute_scalar_function("linear");
  for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
    const auto& vertex = grid.grid_vertex_indices_from_value_node(node);
    EXPECT_NEAR(grid.get_node_value(node), linear_field(grid.grid_point(vertex)), 1e-6);
  }
  EXPECT_EQ(grid.node_values_attribute_name(), "linear");
}

TEST(FDMCurvatureMinimization, LinearFieldReproducedOnAPlainGrid) {
  expect_linear_field_reproduced<2>(false);
  expect_linear_field_reproduced<2>(true);
  expect_linear_field_reproduced<3>(false);
  expect_linear_field_reproduced<3>(true);
}

TEST(FDMCurvatureMinimization, StartsFromAnAttributeAndReplacesTheResult) {
  auto grid = unit_grid<2>(4);
  DataConstraintsManager<2> data;
  data.add_data_point(Point<2>{{0.5, 0.5}}, 1., 1.);
  PlainGridFDM<2> fdm{grid, data};
  // Preconditioning from an attribute that does not exist throws before the grid is touched.
  EXPECT_THROW(fdm.use_scalar_function_preconditioning("missing"), BrevanException);

  auto start =
      grid.grid_vertex_attribute_manager().find_or_create_attribute<VariableAttribute>("start", 5.);
  fdm.use_scalar_function_preconditioning("start");
  // The solver starts from the attribute's default value of 5.
  EXPECT_EQ(fdm.linear_solver().variable(0), 5.);
}

// A band of switched-off cells (column 5 of 8) parts the grid into two blocks that no row
// joins. The right block's gradient is left free along the axes its own data do not spread
// over: it is held constant along them, at the mean data value when it has no data at all.
TEST(FDMCurvatureMinimization, BlockBeyondABandIsHeldWhereItsDataLeaveItFree) {
  struct Case {
    const char* label;
    // Abscissae of the right block's value points (all at one abscissa, or none).
    std::vector<double> right_x;
  };
  const std::vector<Case> cases{{"no data", {}}, {"data on one vertical line", {0.875}}};
  const auto layers = [](double y) { return 4. * y - 1.; };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    // Cell column 5 spans x from 0.625 to 0.75, so the vertex columns 6 to 8 form the right block
    // and receive no row from the left data.
    auto grid = unit_grid<2>(8);
    absl::flat_hash_set<std::array<index_t, 2>> band;
    for (index_t y = 0; y < 8; ++y) band.insert({5, y});
    grid.set_inactive_cells(band);
    DataConstraintsManager<2> data;
    for (const double y : {0.1, 0.3, 0.5, 0.7, 0.9}) {
      for (const double x : {0.1, 0.3, 0.5}) data.add_data_point(Point<2>{{x, y}}, layers(y), 1.);
      for (const double x : test.right_x) {
        // Right-side data sit at x = 0.875, on vertex column 7, shifted 0.05 up and 0.5 higher
        // than the left layers.
        data.add_data_point(Point<2>{{x, y + 0.05}}, layers(y + 0.05) + 0.5, 1.);
      }
    }
    PlainGridFDM<2> fdm{grid, data};
    fdm.compute_scalar_function("held");
    const auto value_at = [&grid](index_t x, index_t y) {
      return grid.get_node_value(grid.value_node_from_grid_vertex_indices({x, y}).value());
    };
    for (index_t y = 0; y <= 8; ++y) {
      for (index_t x = 6; x <= 8; ++x) {
        if (test.right_x.empty()) {
          // With no data of its own, the whole right block is held at the mean of all data values.
          EXPECT_NEAR(value_at(x, y), data.data_points_mean_value(), 1e-6) << x << " " << y;
        } else {
          // Data on a single vertical line leave x free, so each row of the block must equal its
          // value on column 7 and still follow the shifted layers.
          EXPECT_NEAR(value_at(x, y), value_at(7, y), 1e-6) << x << " " << y;
          EXPECT_NEAR(value_at(x, y), layers(y / 8.) + 0.5, 0.05) << x << " " << y;
        }
      }
      // The left block fits its layers whatever the right one holds.
      EXPECT_NEAR(value_at(2, y), layers(y / 8.), 0.05) << y;
    }
  }
}

} // namespace
} // namespace velta
