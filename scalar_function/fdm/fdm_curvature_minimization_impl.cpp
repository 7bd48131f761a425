#include <velta/implicit/scalar_function/fdm/fdm_curvature_minimization_impl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/geometry/symmetric_eigen.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/fdm/derivative_direction.h>
#include <velta/implicit/scalar_function/grid/computation_grid.h>
#include <velta/numerics/linear_solver.h>

#include "edge_activity.h"

namespace velta::internal {
namespace {

template <index_t dimension>
constexpr local_index_t nb_directions() {
  return dimension == 2 ? 4 : 13;
}

// Fewer data per equation call for more smoothing: the factor falls from 1 when there
// are 10 curvature equations per value point to 0.04 at 1000, linearly in log10.
double regularization_factor(local_index_t nb_derivatives, index_t nb_computation_nodes,
                             index_t nb_points) {
  if (nb_points == 0) {
    throw BrevanException("[regularization_weight] Should have at least one data point to be "
                          "able to compute regularization weight.");
  }
  const auto ratio = static_cast<double>(
      (static_cast<unsigned long long>(nb_derivatives) * nb_computation_nodes) / nb_points);
  if (ratio < 10.) {
    return 1.;
  }
  if (ratio > 1000.) {
    return 0.04;
  }
  const double slope = 0.96 / (std::log10(100.) * 0.04);
  return 1. / (1. - slope * std::log10(10.) + slope * std::log10(ratio));
}

// Gradient of the weighted least-squares fit of the value points by one linear function
// per fault block (one gradient, one constant per block), with each gradient datum as dim
// more equations on the gradient. `block_of_point` gives each value point's block, or -1 to
// leave it out. Separate constants keep the throw of a fault out of the gradient: one linear
// function through offset layers would tilt them. Zero when the data fix no gradient (one
// value everywhere, or too few points for the fit).
template <index_t dimension>
Vector<dimension> regional_gradient_of(const DataConstraintsManager<dimension>& constraints,
                                       const std::vector<int>& block_of_point) {
  const index_t nb_points = constraints.nb_data_points();
  int nb_blocks = 0;
  for (const int block : block_of_point) nb_blocks = std::max(nb_blocks, block + 1);
  const index_t size = dimension + static_cast<index_t>(nb_blocks);
  // Centred coordinates keep the normal equations well conditioned whatever the origin.
  std::array<double, dimension> centre{};
  double total_weight = 0.;
  for (index_t point = 0; point < nb_points; ++point) {
    if (block_of_point[point] < 0) continue;
    const double weight = constraints.data_point_weight(point);
    for (index_t axis = 0; axis < dimension; ++axis) {
      centre[axis] += weight * constraints.data_point_position(point).value(axis);
    }
    total_weight += weight;
  }
  Vector<dimension> gradient;
  if (!(total_weight > 0.)) {
    return gradient;
  }
  for (auto& coordinate : centre) {
    coordinate /= total_weight;
  }
  // The magnitude of the coordinates: a spread below rounding of it is no spread at all.
  std::array<double, dimension> magnitude{};
  for (index_t point = 0; point < nb_points; ++point) {
    if (block_of_point[point] < 0) continue;
    const double weight = constraints.data_point_weight(point);
    for (index_t axis = 0; axis < dimension; ++axis) {
      const double size_here =
          std::abs(constraints.data_point_position(point).value(axis)) + std::abs(centre[axis]);
      magnitude[axis] += weight * weight * size_here * size_here;
    }
  }
  std::vector<std::vector<double>> system(size, std::vector<double>(size + 1, 0.));
  std::vector<double> row(size);
  const auto add_equation = [&system, &row, size](double rhs, double weight) {
    for (index_t i = 0; i < size; ++i) {
      if (row[i] == 0.) continue;
      for (index_t j = 0; j < size; ++j) {
        system[i][j] += weight * row[i] * row[j];
      }
      system[i][size] += weight * row[i] * rhs;
    }
  };
  for (index_t point = 0; point < nb_points; ++point) {
    if (block_of_point[point] < 0) continue;
    std::fill(row.begin(), row.end(), 0.);
    for (index_t axis = 0; axis < dimension; ++axis) {
      row[axis] = constraints.data_point_position(point).value(axis) - centre[axis];
    }
    row[dimension + static_cast<index_t>(block_of_point[point])] = 1.;
    const double weight = constraints.data_point_weight(point);
    add_equation(constraints.data_point_value(point), weight * weight);
  }
  for (index_t datum = 0; datum < constraints.nb_gradient_data(); ++datum) {
    const double weight = constraints.gradient_data_weight(datum);
    for (index_t axis = 0; axis < dimension; ++axis) {
      std::fill(row.begin(), row.end(), 0.);
      row[axis] = 1.;
      add_equation(constraints.gradient_data_value(datum).value(axis), weight * weight);
    }
  }
  // Gaussian elimination with partial pivoting; a pivot that is negligible against its own
  // column's diagonal means a direction the data do not determine, whose component stays 0.
  // Each column is judged against itself: the coordinate columns of a tiny box are many
  // orders below the constant ones and still fully determined.
  std::vector<double> diagonal(size);
  for (index_t i = 0; i < size; ++i) {
    diagonal[i] = std::abs(system[i][i]);
  }
  for (index_t axis = 0; axis < dimension; ++axis) {
    // Points that all lie at one coordinate (up to rounding) fix no slope along it, however
    // many gradient-free equations there are.
    if (constraints.nb_gradient_data() == 0 && !(diagonal[axis] > 1e-20 * magnitude[axis])) {
      diagonal[axis] = std::numeric_limits<double>::infinity();
    }
  }
  std::vector<bool> determined(size, false);
  for (index_t column = 0; column < size; ++column) {
    index_t pivot = column;
    for (index_t r = column + 1; r < size; ++r) {
      if (std::abs(system[r][column]) > std::abs(system[pivot][column])) {
        pivot = r;
      }
    }
    std::swap(system[column], system[pivot]);
    if (!(std::abs(system[column][column]) > 1e-12 * diagonal[column])) {
      continue;
    }
    determined[column] = true;
    for (index_t r = 0; r < size; ++r) {
      if (r == column || system[r][column] == 0.) {
        continue;
      }
      const double factor = system[r][column] / system[column][column];
      for (index_t k = column; k <= size; ++k) {
        system[r][k] -= factor * system[column][k];
      }
    }
  }
  for (index_t axis = 0; axis < dimension; ++axis) {
    const auto& equation = system[axis];
    const double value = determined[axis] ? equation[size] / equation[axis] : 0.;
    gradient.set_value(axis, std::isfinite(value) ? value : 0.);
  }
  return gradient;
}

// Share of the value points' spread (per fault block, weighted) that the linear trend
// explains: 1 for layered data, near 0 for a closed body's inside/outside values, whose
// field goes down and up again along every axis. Value points of one value leave the
// gradient data to set the trend, which they then fully explain.
template <index_t dimension>
double linear_trend_share(const DataConstraintsManager<dimension>& constraints,
                          const std::vector<int>& block_of_point,
                          const Vector<dimension>& gradient) {
  int nb_blocks = 0;
  for (const int block : block_of_point) nb_blocks = std::max(nb_blocks, block + 1);
  std::vector<double> weight_sum(nb_blocks, 0.), value_sum(nb_blocks, 0.),
      detrended_sum(nb_blocks, 0.);
  const auto detrended = [&](index_t point) {
    double value = constraints.data_point_value(point);
    for (index_t axis = 0; axis < dimension; ++axis) {
      value -= gradient.value(axis) * constraints.data_point_position(point).value(axis);
    }
    return value;
  };
  for (index_t point = 0; point < constraints.nb_data_points(); ++point) {
    const int block = block_of_point[point];
    if (block < 0) continue;
    const double weight = constraints.data_point_weight(point);
    weight_sum[block] += weight;
    value_sum[block] += weight * constraints.data_point_value(point);
    detrended_sum[block] += weight * detrended(point);
  }
  double total = 0.;
  double residual = 0.;
  for (index_t point = 0; point < constraints.nb_data_points(); ++point) {
    const int block = block_of_point[point];
    if (block < 0 || !(weight_sum[block] > 0.)) continue;
    const double weight = constraints.data_point_weight(point);
    const double spread =
        constraints.data_point_value(point) - value_sum[block] / weight_sum[block];
    const double misfit = detrended(point) - detrended_sum[block] / weight_sum[block];
    total += weight * spread * spread;
    residual += weight * misfit * misfit;
  }
  if (!(total > 0.)) {
    return 1.;
  }
  return std::max(0., 1. - residual / total);
}

// Fault block of every value point: the connected sets of active cells, face to face,
// that no wall cell (a cell cut by a fault) joins. Points in no such cell are left out (-1).
template <index_t dimension, typename IsWall>
std::vector<int> data_point_blocks(const ComputationGrid<dimension>& grid,
                                   const DataConstraintsManager<dimension>& constraints,
                                   const IsWall& is_wall) {
  index_t nb_cells = 1;
  for (index_t axis = 0; axis < dimension; ++axis) nb_cells *= grid.nb_cells_in_direction(axis);
  std::vector<int> block(nb_cells, -1);
  std::vector<int> point_block(constraints.nb_data_points(), -1);
  std::vector<int> found_blocks;
  std::vector<index_t> stack;
  for (index_t point = 0; point < constraints.nb_data_points(); ++point) {
    for (const auto& cell : grid.cells(constraints.data_point_position(point))) {
      if (!grid.is_cell_active(cell) || is_wall(cell)) continue;
      const index_t start = grid.cell_index(cell);
      if (block[start] < 0) {
        // Blocks are numbered in the order the points meet them, so the numbering does not
        // depend on anything but the data.
        const int id = static_cast<int>(found_blocks.size());
        found_blocks.push_back(id);
        block[start] = id;
        stack.assign(1, start);
        while (!stack.empty()) {
          const auto current = grid.cell_indices(stack.back());
          stack.pop_back();
          for (index_t axis = 0; axis < dimension; ++axis) {
            for (const int step : {-1, 1}) {
              if ((step < 0 && current[axis] == 0) ||
                  (step > 0 && current[axis] + 1 >= grid.nb_cells_in_direction(axis))) {
                continue;
              }
              auto next = current;
              next[axis] = step > 0 ? next[axis] + 1 : next[axis] - 1;
              const index_t next_index = grid.cell_index(next);
              if (block[next_index] >= 0 || !grid.is_cell_active(next) || is_wall(next)) continue;
              block[next_index] = id;
              stack.push_back(next_index);
            }
          }
        }
      }
      point_block[point] = block[start];
      break;
    }
  }
  return point_block;
}

} // namespace

template <index_t dimension>
struct FDMCurvatureMinimizationImpl<dimension>::Impl {
  Impl(ComputationGrid<dimension>& computation_grid,
       const DataConstraintsManager<dimension>& constraints)
      : grid(computation_grid), data_constraints(constraints),
        nb_value_nodes(computation_grid.nb_value_nodes()),
        nb_computation_nodes(computation_grid.nb_computation_nodes()),
        node_weight(std::sqrt(computation_grid.cell_size()) *
                    regularization_factor(nb_directions<dimension>(), nb_computation_nodes,
                                          constraints.nb_data_points())),
        solver(nb_value_nodes) {
    for (local_index_t direction = 0; direction < nb_derivatives; ++direction) {
      const auto& offset = derivative_direction<dimension>(direction);
      double length2 = 0.;
      for (index_t axis = 0; axis < dimension; ++axis) {
        const double length = offset[axis] * computation_grid.cell_length_in_direction(axis);
        length2 += length * length;
      }
      derivative_contributions[direction] = 1. / length2;
    }
  }

  // Shortest side of the grid: the unit length of the resolution-independent weights.
  double box_unit() const {
    double unit = std::numeric_limits<double>::infinity();
    for (index_t axis = 0; axis < dimension; ++axis) {
      unit = std::min(unit, grid.nb_cells_in_direction(axis) * grid.cell_length_in_direction(axis));
    }
    return unit;
  }

  // Weight of the regional-trend rows: regional_trend x sqrt(cell size) in box units,
  // times the box unit that turns a gradient in box units into one per coordinate unit.
  double trend_factor() const {
    return regularization.regional_trend * std::sqrt(grid.cell_size()) *
           std::pow(box_unit(), 1. - 0.5 * dimension);
  }

  // Weight of the one-sided rows, in the units of trend_factor.
  double monotone_factor() const {
    return regularization.monotone * std::sqrt(grid.cell_size()) *
           std::pow(box_unit(), 1. - 0.5 * dimension);
  }

  // The axis the field is kept monotone along: the regional gradient's main axis, when the
  // rows are asked for and the gradient leans on it enough.
  std::optional<index_t> monotone_axis() const {
    if (!(regularization.monotone > 0.) || !(regularization.regional_trend > 0.) ||
        !(regional_trend_share >= MONOTONE_TREND_SHARE)) {
      return std::nullopt;
    }
    double norm2 = 0.;
    index_t main = 0;
    for (index_t axis = 0; axis < dimension; ++axis) {
      const double component = regional_gradient.value(axis);
      norm2 += component * component;
      if (std::abs(component) > std::abs(regional_gradient.value(main))) main = axis;
    }
    if (!(norm2 > 0.) ||
        !(std::abs(regional_gradient.value(main)) >= MONOTONE_AXIS_SHARE * std::sqrt(norm2))) {
      return std::nullopt;
    }
    return main;
  }

  // An edge along the monotone axis by its value nodes (`ahead` further along the axis, read
  // on the same side of any cut as the trend rows read them).
  struct MonotoneEdge {
    index_t ahead;
    index_t behind;
    // Weight of its one-sided row relative to monotone_factor; 0 while it has none.
    double weight;
  };

  ComputationGrid<dimension>& grid;
  const DataConstraintsManager<dimension>& data_constraints;
  Regularization regularization;
  Vector<dimension> regional_gradient;
  // Share of the data's spread the regional gradient explains (linear_trend_share).
  double regional_trend_share{0.};
  std::vector<MonotoneEdge> monotone_edges;
  bool monotone_edges_listed{false};
  std::size_t nb_active_monotone_edges{0};
  // Where add_matrix_coefficient writes instead of the solver while edges are listed.
  std::vector<LinearSolver::Coefficient>* probe{nullptr};
  // Rows that hold the field constant along the directions some block of the domain leaves
  // free (find_underdetermined_blocks): numbered from 0, in units of node_weight, which
  // may change until the system is assembled.
  std::vector<LinearSolver::Coefficient> held_rows;
  std::vector<double> held_rhs;
  bool blocks_analysed{false};
  // Value nodes locked by the boundary condition (empty when none is).
  std::vector<bool> locked;
  index_t nb_value_nodes;
  index_t nb_computation_nodes;
  local_index_t nb_derivatives{nb_directions<dimension>()};
  double node_weight;
  LinearSolver solver;
  std::array<double, nb_directions<dimension>()> derivative_contributions{};
};

template <index_t dimension>
FDMCurvatureMinimizationImpl<dimension>::FDMCurvatureMinimizationImpl(
    ComputationGrid<dimension>& grid, const DataConstraintsManager<dimension>& constraints)
    : impl_(std::make_unique<Impl>(grid, constraints)) {}

template <index_t dimension>
FDMCurvatureMinimizationImpl<dimension>::~FDMCurvatureMinimizationImpl() = default;

template <index_t dimension>
ComputationGrid<dimension>& FDMCurvatureMinimizationImpl<dimension>::grid() const {
  return impl_->grid;
}

template <index_t dimension>
const DataConstraintsManager<dimension>&
FDMCurvatureMinimizationImpl<dimension>::data_constraints() const {
  return impl_->data_constraints;
}

template <index_t dimension>
double FDMCurvatureMinimizationImpl<dimension>::node_weight() const {
  return impl_->node_weight;
}

template <index_t dimension>
double
FDMCurvatureMinimizationImpl<dimension>::derivative_contribution(local_index_t direction) const {
  return impl_->derivative_contributions.at(direction);
}

template <index_t dimension>
index_t FDMCurvatureMinimizationImpl<dimension>::nb_computation_nodes() const {
  return impl_->nb_computation_nodes;
}

template <index_t dimension>
local_index_t FDMCurvatureMinimizationImpl<dimension>::nb_derivatives() const {
  return impl_->nb_derivatives;
}

template <index_t dimension>
LinearSolver& FDMCurvatureMinimizationImpl<dimension>::linear_solver() {
  return impl_->solver;
}

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::set_regularization(
    const Regularization& regularization) {
  if (!std::isfinite(regularization.smoothness) || !(regularization.smoothness > 0.) ||
      !std::isfinite(regularization.regional_trend) || regularization.regional_trend < 0. ||
      !std::isfinite(regularization.monotone) || regularization.monotone < 0.) {
    throw BrevanDataException("[FDMCurvatureMinimization::set_regularization] The smoothness "
                              "must be positive and the regional trend and monotone weights "
                              "non-negative, all finite; got ",
                              regularization.smoothness, ", ", regularization.regional_trend,
                              " and ", regularization.monotone, ".");
  }
  auto& impl = *impl_;
  const auto& grid = impl.grid;
  if (regularization.resolution_independent) {
    // In box units the second-difference row is smoothness x sqrt(cell size) x the second
    // difference over the squared step; derivative_contribution is in coordinate units,
    // hence the power of the box unit.
    impl.node_weight = regularization.smoothness * std::sqrt(grid.cell_size()) *
                       std::pow(impl.box_unit(), 2. - 0.5 * dimension);
  } else {
    impl.node_weight = std::sqrt(grid.cell_size()) *
                       regularization_factor(impl.nb_derivatives, impl.nb_computation_nodes,
                                             impl.data_constraints.nb_data_points());
  }
  impl.regional_gradient = Vector<dimension>{};
  impl.regional_trend_share = 0.;
  if (regularization.regional_trend > 0.) {
    const auto blocks =
        data_point_blocks(grid, impl.data_constraints,
                          [this](const CellIndices& cell) { return separates_fault_blocks(cell); });
    impl.regional_gradient = regional_gradient_of(impl.data_constraints, blocks);
    impl.regional_trend_share =
        linear_trend_share(impl.data_constraints, blocks, impl.regional_gradient);
  }
  impl.regularization = regularization;
}

template <index_t dimension>
const typename FDMCurvatureMinimizationImpl<dimension>::Regularization&
FDMCurvatureMinimizationImpl<dimension>::regularization() const {
  return impl_->regularization;
}

template <index_t dimension>
const Vector<dimension>& FDMCurvatureMinimizationImpl<dimension>::regional_gradient() const {
  return impl_->regional_gradient;
}

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::add_matrix_coefficient(index_t row, index_t column,
                                                                     double value) {
  if (impl_->probe) {
    impl_->probe->push_back({row, column, value});
    return;
  }
  impl_->solver.add_coefficient({row, column, value});
}

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::lock_node_value(index_t value_node, double value) {
  impl_->solver.set_variable(value_node, value);
  impl_->solver.lock_variable(value_node);
  if (impl_->locked.empty()) impl_->locked.assign(impl_->nb_value_nodes, false);
  impl_->locked.at(value_node) = true;
}

template <index_t dimension>
Point<dimension> FDMCurvatureMinimizationImpl<dimension>::enlarged_cell_local_coords(
    const Point<dimension>& point, const VertexIndices& vertex) const {
  Point<dimension> local;
  for (index_t axis = 0; axis < dimension; ++axis) {
    const double t = (point.value(axis) - static_cast<double>(vertex[axis]) + 1.) * 0.5;
    local.set_value(axis, std::clamp(t, 0., 1.));
  }
  return local;
}

template <index_t dimension>
double FDMCurvatureMinimizationImpl<dimension>::enlarged_shape_function_value(
    local_index_t local_vertex, const Point<dimension>& point) const {
  double value = 1.;
  for (index_t axis = 0; axis < dimension; ++axis) {
    const double t = point.value(axis);
    value *= local_cell_node_is_on_axis_origin(local_vertex, axis) ? 1. - t : t;
  }
  return value;
}

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::use_scalar_function_preconditioning(
    std::string_view attribute_name) {
  auto& grid = impl_->grid;
  const auto values =
      grid.grid_vertex_attribute_manager().template find_attribute<double>(attribute_name);
  for (index_t id = 0; id < grid.nb_grid_value_nodes(); ++id) {
    const auto& vertex = grid.grid_vertex_indices_from_value_node(id);
    impl_->solver.set_variable(id, values->value(grid.vertex_index(vertex)));
  }
}

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::add_boundary_value_condition(double value) {
  auto& grid = impl_->grid;
  for (index_t id = 0; id < grid.nb_grid_value_nodes(); ++id) {
    const auto& vertex = grid.grid_vertex_indices_from_value_node(id);
    if (!grid.computation_node_from_grid_vertex_indices(vertex)) {
      lock_node_value(id, value);
    }
  }
}

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::compute_scalar_function(
    std::string_view attribute_name) {
  const auto& constraints = impl_->data_constraints;
  if (!impl_->blocks_analysed) {
    find_underdetermined_blocks();
    impl_->blocks_analysed = true;
  }
  unsigned long long row_bound =
      static_cast<unsigned long long>(impl_->grid.nb_border_derivatives()) +
      nb_ghost_nodes_derivatives() +
      static_cast<unsigned long long>(impl_->nb_derivatives) * impl_->nb_computation_nodes +
      2ull * constraints.nb_data_points() +
      static_cast<unsigned long long>(dimension) * constraints.nb_gradient_data() +
      constraints.nb_tangential_data() +
      (impl_->regularization.regional_trend > 0. ? 2ull * dimension * impl_->nb_computation_nodes
                                                 : 0ull);
  if (row_bound < impl_->nb_value_nodes) {
    throw BrevanException(
        "[FDMCurvatureMinimization::Initialization] There are not enough data and computation "
        "points, the scalar function computation cannot be achieved ( There are ",
        row_bound, " equations from computation nodes, and ", impl_->nb_value_nodes,
        " node on which a value is computed).");
  }
  // The rows that hold free directions come on top: they do not make up for missing
  // curvature rows and data.
  row_bound += impl_->held_rhs.size();
  if (row_bound > std::numeric_limits<index_t>::max()) {
    throw BrevanDataException("[FDMCurvatureMinimization::Initialization] The system would have ",
                              row_bound, " rows, more than can be indexed.");
  }
  // Grid positions let the solver's multigrid build coarse levels that see the grid: locally
  // linear coarse functions or geometric coarsening. Only those coarse spaces read them.
  const auto coarse_space = impl_->solver.options().coarse_space;
  if (coarse_space == LinearSolver::CoarseSpace::linear ||
      coarse_space == LinearSolver::CoarseSpace::grid) {
    const auto& grid = impl_->grid;
    auto set_position = [&](index_t id, const VertexIndices& vertex) {
      std::array<double, 3> position{};
      for (index_t axis = 0; axis < dimension; ++axis) position[axis] = vertex[axis];
      impl_->solver.set_variable_position(id, position);
    };
    for (index_t id = 0; id < grid.nb_grid_value_nodes(); ++id) {
      set_position(id, grid.grid_vertex_indices_from_value_node(id));
    }
    for (index_t id = grid.nb_grid_value_nodes(); id < impl_->nb_value_nodes; ++id) {
      if (const auto vertex = extra_value_node_vertex(id)) set_position(id, *vertex);
    }
  }
  impl_->solver.create_system(static_cast<index_t>(row_bound));
  impl_->solver.resize_nb_rows(assemble_contributions());
  impl_->solver.solve();
  for (unsigned int round = 0; round < MONOTONE_ROUNDS; ++round) {
    const std::size_t added = add_failing_monotone_edges();
    if (added == 0) break;
    Logger::debug("[FDMCurvatureMinimization::compute_scalar_function] ", added,
                  " grid edges run against the regional trend: solving again with one-sided "
                  "rows on ",
                  impl_->nb_active_monotone_edges, " edges.");
    const unsigned long long bound = row_bound + impl_->nb_active_monotone_edges;
    if (bound > std::numeric_limits<index_t>::max()) break;
    impl_->solver.create_system(static_cast<index_t>(bound));
    impl_->solver.resize_nb_rows(assemble_contributions());
    impl_->solver.solve();
  }
  transfer_results(attribute_name);
}

template <index_t dimension>
index_t FDMCurvatureMinimizationImpl<dimension>::assemble_contributions() {
  index_t row = add_computation_nodes_contribution(0);
  row = add_border_value_nodes_contribution(row);
  row = add_ghost_nodes_contribution(row);
  row = add_data_points_contribution(row);
  row = add_gradient_data_contribution(row);
  row = add_tangential_data_contribution(row);
  row = add_regional_trend_contribution(row);
  row = add_held_directions_contribution(row);
  return add_monotone_contribution(row);
}

template <index_t dimension>
index_t FDMCurvatureMinimizationImpl<dimension>::add_monotone_contribution(index_t row) {
  const auto axis = impl_->monotone_axis();
  if (!axis || impl_->nb_active_monotone_edges == 0) {
    return row;
  }
  const double factor = impl_->monotone_factor();
  const double coefficient = factor / impl_->grid.cell_length_in_direction(*axis);
  const double rhs = factor * MONOTONE_MARGIN * impl_->regional_gradient.value(*axis);
  for (const auto& edge : impl_->monotone_edges) {
    if (!(edge.weight > 0.)) continue;
    add_matrix_coefficient(row, edge.ahead, edge.weight * coefficient);
    add_matrix_coefficient(row, edge.behind, -edge.weight * coefficient);
    impl_->solver.add_rhs(row++, edge.weight * rhs);
  }
  return row;
}

template <index_t dimension>
std::size_t FDMCurvatureMinimizationImpl<dimension>::add_failing_monotone_edges() {
  const auto axis = impl_->monotone_axis();
  if (!axis) {
    return 0;
  }
  auto& grid = impl_->grid;
  if (!impl_->monotone_edges_listed) {
    // Every edge along the axis from a grid value node, the border ones included: probed
    // through the edge rows so that the two ends are read as the trend rows read them.
    impl_->monotone_edges_listed = true;
    std::vector<LinearSolver::Coefficient> probe;
    impl_->probe = &probe;
    for (index_t id = 0; id < grid.nb_grid_value_nodes(); ++id) {
      probe.clear();
      if (!add_edge_difference_contribution(0, grid.grid_vertex_indices_from_value_node(id), *axis,
                                            1, 1.) ||
          probe.size() != 2 || probe[0].column == probe[1].column) {
        continue;
      }
      const bool first_ahead = probe[0].value > 0.;
      impl_->monotone_edges.push_back({first_ahead ? probe[0].column : probe[1].column,
                                       first_ahead ? probe[1].column : probe[0].column, 0.});
    }
    impl_->probe = nullptr;
  }
  const double slope = impl_->regional_gradient.value(*axis);
  const double least = MONOTONE_MARGIN * std::abs(slope) * grid.cell_length_in_direction(*axis);
  const double sign = slope > 0. ? 1. : -1.;
  const auto& solver = impl_->solver;
  std::size_t failing = 0;
  for (auto& edge : impl_->monotone_edges) {
    const double change = sign * (solver.variable(edge.ahead) - solver.variable(edge.behind));
    // Only a real turn back counts against an edge that already has its row: the row pulls
    // to the margin and its least squares stop a little short of it.
    if (change < (edge.weight > 0. ? 0. : least)) {
      impl_->nb_active_monotone_edges += edge.weight > 0. ? 0 : 1;
      edge.weight = edge.weight > 0. ? MONOTONE_WEIGHT_GROWTH * edge.weight : 1.;
      ++failing;
    }
  }
  return failing;
}

template <index_t dimension>
index_t FDMCurvatureMinimizationImpl<dimension>::add_regional_trend_contribution(index_t row) {
  if (!(impl_->regularization.regional_trend > 0.)) {
    return row;
  }
  const auto& grid = impl_->grid;
  const double factor = impl_->trend_factor();
  // Every edge with a computation node at one end, once: the edge above each computation
  // node, and the edge below it when the node below is not a computation node.
  for (index_t node = 0; node < impl_->nb_computation_nodes; ++node) {
    const auto& vertex = grid.grid_vertex_indices_from_computation_node(node);
    for (index_t axis = 0; axis < dimension; ++axis) {
      const double coefficient = factor / grid.cell_length_in_direction(axis);
      const double slope = impl_->regional_gradient.value(axis);
      auto below = vertex;
      --below[axis];
      for (const int step : {1, -1}) {
        if (step < 0 && grid.computation_node_from_grid_vertex_indices(below)) {
          continue;
        }
        if (add_edge_difference_contribution(row, vertex, axis, step, coefficient)) {
          impl_->solver.add_rhs(row++, factor * step * slope);
        }
      }
    }
  }
  return row;
}

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::for_each_cell_piece(
    const std::function<void(absl::Span<const index_t>)>& visit) const {
  const auto& grid = impl_->grid;
  std::array<index_t, (1u << dimension)> nodes;
  for (index_t index = 0; index < grid.nb_cells(); ++index) {
    const auto cell = grid.cell_indices(index);
    if (!grid.is_cell_active(cell)) continue;
    std::size_t nb_nodes = 0;
    for (local_index_t corner = 0; corner < (1u << dimension); ++corner) {
      if (const auto node =
              grid.value_node_from_grid_vertex_indices(grid.cell_vertex_indices(cell, corner))) {
        nodes[nb_nodes++] = *node;
      }
    }
    if (nb_nodes > 0) visit(absl::MakeConstSpan(nodes.data(), nb_nodes));
  }
}

namespace {

// Below this spread (in squared cells) of a block's anchors along a direction, the data do
// not fix the gradient there.
constexpr double UNDETERMINED_BLOCK_SPREAD = 1e-12;

// What fixes the field of one block: the directions its curvature rows run along, and the
// positions (grid units) and data that tie it down.
template <index_t dimension>
struct BlockFacts {
  unsigned int curved_axes{0};
  index_t nb_value_points{0};
  bool locked{false};
  index_t nb_anchors{0};
  // Anchor positions relative to the first one, and their first and second moments.
  std::array<double, dimension> reference{};
  std::array<double, dimension> sum{};
  SquareMatrix<dimension> moments{};
  // What gradient data fix of the gradient.
  SquareMatrix<dimension> fixed{};
  // Own value node and ghost node of another block's vertex, standing for one grid vertex.
  std::vector<std::pair<index_t, index_t>> links;
  // Whether the block shares a grid vertex with another block through a ghost node: the
  // curvature rows across the cut then carry the slope from one to the other.
  bool across_a_cut{false};
  std::optional<index_t> first_grid_node;
  std::optional<index_t> first_node;

  void add_anchor(const std::array<double, dimension>& position) {
    if (nb_anchors == 0) reference = position;
    ++nb_anchors;
    for (index_t row = 0; row < dimension; ++row) {
      const double offset = position[row] - reference[row];
      sum[row] += offset;
      for (index_t column = 0; column < dimension; ++column) {
        moments[row][column] += offset * (position[column] - reference[column]);
      }
    }
  }

  SquareMatrix<dimension> spread() const {
    SquareMatrix<dimension> result = fixed;
    if (nb_anchors == 0) return result;
    const double count = static_cast<double>(nb_anchors);
    for (index_t row = 0; row < dimension; ++row) {
      for (index_t column = 0; column < dimension; ++column) {
        result[row][column] +=
            moments[row][column] / count - sum[row] * sum[column] / (count * count);
      }
    }
    return result;
  }
};

} // namespace

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::find_underdetermined_blocks() {
  auto& impl = *impl_;
  impl.held_rows.clear();
  impl.held_rhs.clear();
  const auto& grid = impl.grid;
  const auto& constraints = impl.data_constraints;
  const index_t nb_nodes = impl.nb_value_nodes;
  const index_t nb_grid_nodes = grid.nb_grid_value_nodes();
  bool thin_grid = false;
  for (index_t axis = 0; axis < dimension; ++axis) {
    thin_grid = thin_grid || grid.nb_cells_in_direction(axis) < 2;
  }
  // A whole grid of active cells without cuts is one block with curvature rows every way;
  // the data alone decide its gradient, as the caller arranged.
  if (!thin_grid && nb_nodes == nb_grid_nodes && grid.nb_active_cells() == grid.nb_cells()) {
    return;
  }

  // Blocks: value nodes joined by the pieces of cells they are corners of.
  std::vector<index_t> parent(nb_nodes);
  std::iota(parent.begin(), parent.end(), 0u);
  const auto find = [&parent](index_t node) {
    while (parent[node] != node) {
      parent[node] = parent[parent[node]];
      node = parent[node];
    }
    return node;
  };
  std::vector<bool> in_piece(nb_nodes, false);
  for_each_cell_piece([&](absl::Span<const index_t> nodes) {
    std::optional<index_t> first;
    for (const auto node : nodes) {
      if (node >= nb_nodes) continue;
      in_piece[node] = true;
      if (!first) first = node;
      const auto a = find(*first);
      const auto b = find(node);
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
  });
  std::vector<int> block_of(nb_nodes, -1);
  std::vector<BlockFacts<dimension>> blocks;
  for (index_t node = 0; node < nb_nodes; ++node) {
    if (!in_piece[node]) continue;
    const auto root = find(node);
    if (block_of[root] < 0) {
      block_of[root] = static_cast<int>(blocks.size());
      blocks.emplace_back();
    }
    block_of[node] = block_of[root];
    auto& block = blocks[static_cast<std::size_t>(block_of[node])];
    if (!block.first_node) block.first_node = node;
    if (node < nb_grid_nodes && !block.first_grid_node) block.first_grid_node = node;
  }
  if (blocks.empty()) return;
  const auto block_of_node = [&](index_t node) -> BlockFacts<dimension>* {
    if (node >= nb_nodes || block_of[node] < 0) return nullptr;
    return &blocks[static_cast<std::size_t>(block_of[node])];
  };
  const auto vertex_of = [&](index_t node) -> std::optional<VertexIndices> {
    if (node < nb_grid_nodes) return grid.grid_vertex_indices_from_value_node(node);
    return extra_value_node_vertex(node);
  };
  const auto axes_of_direction = [](local_index_t direction) {
    unsigned int axes = 0;
    const auto& offset = derivative_direction<dimension>(direction);
    for (index_t axis = 0; axis < dimension; ++axis) {
      if (offset[axis] != 0) axes |= 1u << axis;
    }
    return axes;
  };

  // Axes along which each block has curvature rows.
  constexpr unsigned int ALL_AXES = (1u << dimension) - 1;
  for (index_t node = 0; node < impl.nb_computation_nodes; ++node) {
    const auto value_node = grid.value_node_from_grid_vertex_indices(
        grid.grid_vertex_indices_from_computation_node(node));
    if (auto* block = value_node ? block_of_node(*value_node) : nullptr)
      block->curved_axes = ALL_AXES;
  }
  for (const auto& [value_node, directions] : grid.border_value_nodes_derivatives()) {
    auto* block = block_of_node(value_node);
    if (!block) continue;
    for (const auto direction : directions) {
      block->curved_axes |= axes_of_direction(static_cast<local_index_t>(direction));
    }
  }
  std::vector<LinearSolver::Coefficient> probe;
  impl.probe = &probe;
  struct ProbeReset {
    Impl& impl;
    ~ProbeReset() { impl.probe = nullptr; }
  } probe_reset{impl};
  add_ghost_nodes_contribution(0);
  for (std::size_t begin = 0; begin < probe.size();) {
    std::size_t end = begin;
    unsigned int axes = 0;
    const auto first = vertex_of(probe[begin].column);
    while (end < probe.size() && probe[end].row == probe[begin].row) {
      const auto vertex = vertex_of(probe[end].column);
      for (index_t axis = 0; first && vertex && axis < dimension; ++axis) {
        if ((*vertex)[axis] != (*first)[axis]) axes |= 1u << axis;
      }
      ++end;
    }
    if (auto* block = block_of_node(probe[begin].column)) block->curved_axes |= axes;
    begin = end;
  }
  probe.clear();
  if (blocks.size() == 1 && blocks.front().curved_axes == ALL_AXES) return;

  // What the data fix in each block: when the domain is one block, that is the caller's
  // business (the drivers hold the directions the whole data set leaves free).
  if (blocks.size() > 1) {
    const auto position_of = [](const VertexIndices& vertex) {
      std::array<double, dimension> position;
      for (index_t axis = 0; axis < dimension; ++axis) position[axis] = vertex[axis];
      return position;
    };
    const auto weighs = [](double weight) { return std::isfinite(weight) && weight != 0.; };
    for (index_t point = 0; point < constraints.nb_data_points(); ++point) {
      const auto& position = constraints.data_point_position(point);
      if (!weighs(constraints.data_point_weight(point))) continue;
      const auto cells = grid.active_cells_around(position);
      probe.clear();
      if (cells.empty() || !add_data_point_matrix_contribution(point, cells, 0) || probe.empty()) {
        continue;
      }
      const auto heaviest =
          std::max_element(probe.begin(), probe.end(), [](const auto& a, const auto& b) {
            return std::abs(a.value) < std::abs(b.value);
          });
      if (auto* block = block_of_node(heaviest->column)) {
        ++block->nb_value_points;
        const auto local = grid.grid_coordinate_system().coordinates(position);
        std::array<double, dimension> coordinates;
        for (index_t axis = 0; axis < dimension; ++axis) coordinates[axis] = local.value(axis);
        block->add_anchor(coordinates);
      }
    }
    for (index_t node = 0; node < impl.locked.size(); ++node) {
      auto* block = impl.locked[node] ? block_of_node(node) : nullptr;
      const auto vertex = vertex_of(node);
      if (!block || !vertex) continue;
      block->locked = true;
      block->add_anchor(position_of(*vertex));
    }
    for (index_t gradient = 0; gradient < constraints.nb_gradient_data(); ++gradient) {
      if (!weighs(constraints.gradient_data_weight(gradient))) continue;
      const auto cells = grid.active_cells_around(constraints.gradient_data_position(gradient));
      probe.clear();
      if (cells.empty() || !add_gradient_data_matrix_contribution(gradient, cells, 0)) continue;
      std::vector<BlockFacts<dimension>*> touched;
      for (const auto& coefficient : probe) {
        auto* block = block_of_node(coefficient.column);
        if (block && std::find(touched.begin(), touched.end(), block) == touched.end()) {
          touched.push_back(block);
          for (index_t axis = 0; axis < dimension; ++axis) block->fixed[axis][axis] += 1.;
        }
      }
    }
    for (index_t ghost = nb_grid_nodes; ghost < nb_nodes; ++ghost) {
      const auto vertex = vertex_of(ghost);
      auto* other = block_of_node(ghost);
      if (!vertex || !other) continue;
      const auto own = grid.value_node_from_grid_vertex_indices(*vertex);
      auto* block = own ? block_of_node(*own) : nullptr;
      if (!block || block == other) continue;
      block->across_a_cut = true;
      other->across_a_cut = true;
    }
    // Tangential data are left out: they ask for a zero slope along their direction, as the
    // holding rows do, so the two never pull against each other along one direction.
    // A block without data of its own continues the field of the blocks that have some,
    // across the cut, wherever one of its vertices is a ghost node of theirs.
    for (index_t ghost = nb_grid_nodes; ghost < nb_nodes; ++ghost) {
      const auto vertex = vertex_of(ghost);
      const auto* other = block_of_node(ghost);
      if (!vertex || !other || (other->nb_value_points == 0 && !other->locked)) continue;
      const auto own = grid.value_node_from_grid_vertex_indices(*vertex);
      auto* block = own ? block_of_node(*own) : nullptr;
      if (!block || block == other || block->nb_value_points > 0 || block->locked) continue;
      block->links.emplace_back(*own, ghost);
    }
    for (auto& block : blocks) {
      if (block.nb_value_points > 0 || block.locked) continue;
      for (const auto& link : block.links) block.add_anchor(position_of(*vertex_of(link.first)));
    }
  }

  // The rows, in units of the curvature rows: a directional difference along each free
  // direction from every grid node of the block, the links, and for a block with nothing
  // to tie it to, its first node at the mean data value.
  double shortest = std::numeric_limits<double>::infinity();
  for (index_t axis = 0; axis < dimension; ++axis) {
    shortest = std::min(shortest, grid.cell_length_in_direction(axis));
  }
  std::vector<std::vector<index_t>> grid_nodes_of(blocks.size());
  for (index_t node = 0; node < nb_grid_nodes; ++node) {
    if (block_of[node] >= 0)
      grid_nodes_of[static_cast<std::size_t>(block_of[node])].push_back(node);
  }
  std::vector<LinearSolver::Coefficient> rows;
  std::vector<double> rhs;
  index_t nb_held_blocks = 0;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    const auto& block = blocks[index];
    std::vector<Vector<dimension>> free_directions;
    SquareMatrix<dimension> spread{};
    // A block joined to another across a cut takes its slope from there through the curvature
    // rows that cross the cut, unless it is at most one cell thick: then those rows are too few
    // to carry it. One cut off from the others (by a band of switched-off cells) has only its
    // own data to fix it.
    bool one_cell_thick = false;
    if (block.across_a_cut) {
      std::array<index_t, dimension> low;
      std::array<index_t, dimension> high;
      low.fill(std::numeric_limits<index_t>::max());
      high.fill(0);
      for (const auto node : grid_nodes_of[index]) {
        const auto& vertex = grid.grid_vertex_indices_from_value_node(node);
        for (index_t axis = 0; axis < dimension; ++axis) {
          low[axis] = std::min(low[axis], vertex[axis]);
          high[axis] = std::max(high[axis], vertex[axis]);
        }
      }
      for (index_t axis = 0; axis < dimension; ++axis) {
        one_cell_thick = one_cell_thick || high[axis] <= low[axis] + 1;
      }
    }
    const bool own_data_decide = blocks.size() > 1 && (!block.across_a_cut || one_cell_thick);
    if (own_data_decide) spread = block.spread();
    for (index_t axis = 0; axis < dimension; ++axis) {
      if (block.curved_axes & (1u << axis)) continue;
      Vector<dimension> direction;
      direction.set_value(axis, 1.);
      free_directions.push_back(direction);
      for (index_t other = 0; other < dimension; ++other) {
        spread[axis][other] = 0.;
        spread[other][axis] = 0.;
      }
      spread[axis][axis] = 1.;
    }
    if (own_data_decide) {
      const auto [values, vectors] = symmetric_eigen<dimension>(spread);
      for (index_t index_value = 0; index_value < dimension; ++index_value) {
        if (values[index_value] > UNDETERMINED_BLOCK_SPREAD) continue;
        Vector<dimension> direction;
        for (index_t axis = 0; axis < dimension; ++axis) {
          direction.set_value(axis, vectors[axis][index_value]);
        }
        free_directions.push_back(direction);
      }
    }
    const bool needs_links = blocks.size() > 1 && block.nb_value_points == 0 && !block.locked;
    if (free_directions.empty() && !needs_links) continue;
    ++nb_held_blocks;
    for (const auto& direction : free_directions) {
      for (const auto node : grid_nodes_of[index]) {
        const auto& vertex = grid.grid_vertex_indices_from_value_node(node);
        probe.clear();
        bool complete = true;
        for (index_t axis = 0; axis < dimension && complete; ++axis) {
          const double component = direction.value(axis);
          if (std::abs(component) < 1e-9) continue;
          const double factor = component / (grid.cell_length_in_direction(axis) * shortest);
          complete = add_edge_difference_contribution(0, vertex, axis, 1, factor) ||
                     add_edge_difference_contribution(0, vertex, axis, -1, -factor);
        }
        if (!complete || probe.empty()) continue;
        const auto row = static_cast<index_t>(rhs.size());
        for (auto coefficient : probe) {
          coefficient.row = row;
          rows.push_back(coefficient);
        }
        rhs.push_back(0.);
      }
    }
    if (!needs_links) continue;
    const double tie = 1. / (shortest * shortest);
    for (const auto& [own, ghost] : block.links) {
      const auto row = static_cast<index_t>(rhs.size());
      rows.push_back({row, own, tie});
      rows.push_back({row, ghost, -tie});
      rhs.push_back(0.);
    }
    if (block.links.empty()) {
      const auto row = static_cast<index_t>(rhs.size());
      rows.push_back({row, block.first_grid_node.value_or(*block.first_node), tie});
      rhs.push_back(tie * constraints.data_points_mean_value());
    }
  }
  if (rhs.empty()) return;
  Logger::info("[FDMCurvatureMinimization::compute_scalar_function] In ", nb_held_blocks,
               nb_held_blocks == 1 ? " block" : " blocks",
               " of the domain cut off by faults or boundaries, neither the curvature rows (too "
               "thin a block) nor the data fix the gradient of the field along some direction: "
               "the field is held constant along it there.");
  impl.held_rows = std::move(rows);
  impl.held_rhs = std::move(rhs);
}

template <index_t dimension>
index_t FDMCurvatureMinimizationImpl<dimension>::add_held_directions_contribution(index_t row) {
  const double weight = impl_->node_weight;
  for (const auto& coefficient : impl_->held_rows) {
    add_matrix_coefficient(row + coefficient.row, coefficient.column, weight * coefficient.value);
  }
  for (std::size_t index = 0; index < impl_->held_rhs.size(); ++index) {
    impl_->solver.add_rhs(row + static_cast<index_t>(index), weight * impl_->held_rhs[index]);
  }
  return row + static_cast<index_t>(impl_->held_rhs.size());
}

template <index_t dimension>
bool FDMCurvatureMinimizationImpl<dimension>::separates_fault_blocks(const CellIndices&) const {
  return false;
}

template <index_t dimension>
std::optional<typename FDMCurvatureMinimizationImpl<dimension>::VertexIndices>
FDMCurvatureMinimizationImpl<dimension>::extra_value_node_vertex(index_t) const {
  return std::nullopt;
}

template <index_t dimension>
bool FDMCurvatureMinimizationImpl<dimension>::add_edge_difference_contribution(
    index_t row, const VertexIndices& vertex, index_t axis, int step, double factor) {
  const auto& grid = impl_->grid;
  auto neighbour = vertex;
  if ((step < 0 && neighbour[axis] == 0) ||
      (step > 0 && neighbour[axis] + 1 >= grid.nb_vertices_in_direction(axis))) {
    return false;
  }
  neighbour[axis] = step > 0 ? neighbour[axis] + 1 : neighbour[axis] - 1;
  const auto from = grid.value_node_from_grid_vertex_indices(vertex);
  const auto to = grid.value_node_from_grid_vertex_indices(neighbour);
  if (!from || !to ||
      !internal::edge_runs_through_active_cell<dimension>(grid, vertex, axis, step)) {
    return false;
  }
  add_matrix_coefficient(row, *to, factor);
  add_matrix_coefficient(row, *from, -factor);
  return true;
}

template <index_t dimension>
index_t FDMCurvatureMinimizationImpl<dimension>::add_computation_nodes_contribution(index_t row) {
  for (index_t node = 0; node < impl_->nb_computation_nodes; ++node) {
    const auto& vertex = impl_->grid.grid_vertex_indices_from_computation_node(node);
    for (local_index_t direction = 0; direction < impl_->nb_derivatives; ++direction) {
      add_surrounding_nodes_contribution(row++, vertex, direction);
    }
  }
  return row;
}

template <index_t dimension>
index_t FDMCurvatureMinimizationImpl<dimension>::add_border_value_nodes_contribution(index_t row) {
  const auto& grid = impl_->grid;
  // Increasing value nodes rather than the hash map's order: the map is seeded per
  // process, and the order of the rows changes the rounding of the normal equations, so
  // the same input would give results differing in the last digits between processes.
  const auto& derivatives = grid.border_value_nodes_derivatives();
  std::vector<index_t> value_nodes;
  value_nodes.reserve(derivatives.size());
  for (const auto& entry : derivatives) {
    value_nodes.push_back(entry.first);
  }
  std::sort(value_nodes.begin(), value_nodes.end());
  for (const auto value_node : value_nodes) {
    const auto& vertex = grid.grid_vertex_indices_from_value_node(value_node);
    for (const auto direction : derivatives.at(value_node)) {
      add_surrounding_nodes_contribution(row++, vertex, static_cast<local_index_t>(direction));
    }
  }
  return row;
}

template <index_t dimension>
index_t FDMCurvatureMinimizationImpl<dimension>::add_data_points_contribution(index_t row) {
  const auto& constraints = impl_->data_constraints;
  for (index_t point = 0; point < constraints.nb_data_points(); ++point) {
    const auto& position = constraints.data_point_position(point);
    const auto cells = impl_->grid.active_cells_around(position);
    if (cells.empty()) {
      Logger::trace("[FDMCurvatureMinimization::Constraints] Constraint data point ",
                    position.string(), " is not in an active cell of the grid.");
      continue;
    }
    const double value = constraints.data_point_value(point);
    const double weight = constraints.data_point_weight(point);
    if (add_data_point_matrix_contribution(point, cells, row)) {
      impl_->solver.add_rhs(row++, value * weight);
    }
    if (add_enlarged_data_point_matrix_contribution(point, row)) {
      impl_->solver.add_rhs(row++, value * weight * ENLARGED_DATA_WEIGHT_RATIO);
    }
  }
  return row;
}

template <index_t dimension>
index_t FDMCurvatureMinimizationImpl<dimension>::add_gradient_data_contribution(index_t row) {
  const auto& constraints = impl_->data_constraints;
  for (index_t gradient = 0; gradient < constraints.nb_gradient_data(); ++gradient) {
    const auto cells =
        impl_->grid.active_cells_around(constraints.gradient_data_position(gradient));
    if (cells.empty() || !add_gradient_data_matrix_contribution(gradient, cells, row)) {
      continue;
    }
    const auto& value = constraints.gradient_data_value(gradient);
    // Gradient rows carry the number of derivative directions as an extra weight, on
    // their coefficients and right-hand side alike, so that the fitted gradient is the
    // datum itself.
    const double weight = constraints.gradient_data_weight(gradient) * impl_->nb_derivatives;
    for (index_t axis = 0; axis < dimension; ++axis) {
      impl_->solver.add_rhs(row + axis, value.value(axis) * weight);
    }
    row += dimension;
  }
  return row;
}

template <index_t dimension>
index_t FDMCurvatureMinimizationImpl<dimension>::add_tangential_data_contribution(index_t row) {
  const auto& constraints = impl_->data_constraints;
  for (index_t tangent = 0; tangent < constraints.nb_tangential_data(); ++tangent) {
    const auto cells =
        impl_->grid.active_cells_around(constraints.tangential_data_position(tangent));
    if (cells.empty() || !add_tangential_data_matrix_contribution(tangent, cells, row)) {
      continue;
    }
    impl_->solver.add_rhs(row++, 0.);
  }
  return row;
}

template <index_t dimension>
bool FDMCurvatureMinimizationImpl<dimension>::add_data_point_matrix_contribution(
    index_t point, absl::Span<const CellIndices> cells, index_t row) {
  const auto& grid = impl_->grid;
  const auto& constraints = impl_->data_constraints;
  const auto position =
      grid.grid_coordinate_system().coordinates(constraints.data_point_position(point));
  const double weight = constraints.data_point_weight(point) / static_cast<double>(cells.size());
  for (const auto& cell : cells) {
    for (local_index_t local_vertex = 0; local_vertex < (1u << dimension); ++local_vertex) {
      const auto node =
          grid.value_node_from_grid_vertex_indices(grid.cell_vertex_indices(cell, local_vertex));
      if (!node) {
        throw BrevanException("[FDMCurvatureMinimization::add_data_point_matrix_contribution] "
                              "Should have found a value node.");
      }
      add_matrix_coefficient(
          row, *node, shape_function_value<dimension>(cell, local_vertex, position) * weight);
    }
  }
  return true;
}

template <index_t dimension>
bool FDMCurvatureMinimizationImpl<dimension>::add_enlarged_data_point_matrix_contribution(
    index_t point, index_t row) {
  const auto& grid = impl_->grid;
  const auto& constraints = impl_->data_constraints;
  const auto& position = constraints.data_point_position(point);
  const auto vertex = grid.closest_vertex(position);
  const auto cells = grid.cells_around(vertex);
  if (cells.size() != (1u << dimension)) {
    return false;
  }
  for (const auto& cell : cells) {
    if (!grid.is_cell_active(cell)) {
      return false;
    }
  }
  const auto local =
      enlarged_cell_local_coords(grid.grid_coordinate_system().coordinates(position), vertex);
  const double weight = constraints.data_point_weight(point) * ENLARGED_DATA_WEIGHT_RATIO;
  for (local_index_t corner = 0; corner < (1u << dimension); ++corner) {
    auto corner_vertex = vertex;
    for (index_t axis = 0; axis < dimension; ++axis) {
      if (local_cell_node_is_on_axis_origin(corner, axis)) {
        --corner_vertex[axis];
      } else {
        ++corner_vertex[axis];
      }
    }
    const auto node = grid.value_node_from_grid_vertex_indices(corner_vertex).value();
    add_matrix_coefficient(row, node, weight * enlarged_shape_function_value(corner, local));
  }
  return true;
}

template <index_t dimension>
void FDMCurvatureMinimizationImpl<dimension>::transfer_results(std::string_view attribute_name) {
  auto& grid = impl_->grid;
  auto& attributes = grid.grid_vertex_attribute_manager();
  if (attributes.attribute_exists(attribute_name)) {
    attributes.delete_attribute(attribute_name);
  }
  grid.set_node_values_attribute_name(attribute_name);
  for (index_t node = 0; node < impl_->nb_value_nodes; ++node) {
    grid.set_node_value(node, impl_->solver.variable(node));
  }
}

template class FDMCurvatureMinimizationImpl<2>;
template class FDMCurvatureMinimizationImpl<3>;

} // namespace velta::internal
