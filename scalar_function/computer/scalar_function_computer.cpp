#include <velta/implicit/scalar_function/computer/scalar_function_computer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/basic/timer.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/implicit/scalar_function/fdm/cut_grid_fdm_curvature_minimization.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>
#include <velta/numerics/linear_solver.h>

namespace velta {
namespace {

// Beyond this many refinements the grids grow too large for the gain in accuracy.
constexpr unsigned int MAX_NB_REFINEMENTS = 4;
constexpr double DATA_ERROR_THRESHOLD = 0.01;
constexpr double GRADIENT_JUMP_THRESHOLD = 0.04;
// The mean gradient jump divides by 3 whatever the dimension, so that 2D and 3D
// statistics read on the same scale.
constexpr double GRADIENT_JUMP_MEAN_DIVISOR = 3.;
// The default field model, in units of the box's shortest side. Chosen on the Claudius
// survey (four horizons, 20,000 picks, 82 m cells): fitted on a fifth of the picks and
// scored on the others, a smoothness of 1e-2 beat 3e-2 on every horizon and 3e-3 on three
// of four (the deepest: 12.9 m against 18.3 m of held-back std); the
// trend weight trades ghost horizons against the fit where layers thicken: 0.1 left 2 of
// 3,196 columns crossing the deepest horizon twice (1,149 without) and improved every
// horizon's held-back fit, 0.2 left none but lost 20 % on the third horizon, 1 lost more.
constexpr double REGIONAL_TREND_SMOOTHNESS = 1e-2;
constexpr double REGIONAL_TREND_WEIGHT = 1e-1;

struct StepMeasure {
  double maximum{0.};
  double mean{0.};
};

template <index_t dimension>
typename CutGridFDMCurvatureMinimization<dimension>::Regularization
regularization_of(const ImplicitationParameters& parameters) {
  typename CutGridFDMCurvatureMinimization<dimension>::Regularization regularization;
  if (parameters.field_model == ImplicitationParameters::FieldModel::regional_trend) {
    regularization.resolution_independent = true;
    regularization.smoothness = REGIONAL_TREND_SMOOTHNESS;
    regularization.regional_trend = REGIONAL_TREND_WEIGHT;
  }
  return regularization;
}

template <index_t dimension>
void check_computation_box(const BoundingBox<dimension>& box) {
  if (box.empty()) {
    throw BrevanDataException("[ScalarFunctionComputer::ScalarFunctionComputer] The computation "
                              "box is empty.");
  }
  for (index_t axis = 0; axis < dimension; ++axis) {
    const double length = box.max().value(axis) - box.min().value(axis);
    if (!std::isfinite(length) || !(length > 0.)) {
      throw BrevanDataException(
          "[ScalarFunctionComputer::ScalarFunctionComputer] The computation box must have a "
          "positive finite length along every axis; along axis ",
          axis, " it goes from ", box.min().value(axis), " to ", box.max().value(axis), ".");
    }
  }
}

template <index_t dimension>
double smallest_cell_length(const Grid<dimension>& grid) {
  double length = grid.cell_length_in_direction(0);
  for (index_t axis = 1; axis < dimension; ++axis) {
    length = std::min(length, grid.cell_length_in_direction(axis));
  }
  return length;
}

} // namespace

template <index_t dimension>
struct ScalarFunctionComputer<dimension>::Impl {
  Impl(const BoundingBox<dimension>& computation_box,
       const DataConstraintsManager<dimension>& data_constraints)
      : box(computation_box), constraints(&data_constraints) {}

  // Misfit of the solved function at the value points, weighted so that points that
  // weigh less than the heaviest count less, and normalised by the value scale.
  StepMeasure data_error(const CutGrid<dimension>& grid, double value_scale) const {
    auto cell_errors =
        grid.cell_attribute_manager().template find_or_create_attribute<VariableAttribute, double>(
            "data_error", 0., AttributeProperties{false, false, true});
    const CutGridScalarFunction<dimension> function{grid};
    const double max_weight = constraints->data_points_max_weight();
    const index_t nb_points = constraints->nb_data_points();
    StepMeasure measure;
    double sum = 0.;
    for (index_t point_id = 0; point_id < nb_points; ++point_id) {
      const auto& point = constraints->data_point_position(point_id);
      for (const auto& cell : grid.cells(point)) {
        const auto duplicates = grid.cell_duplicate_index(cell, point);
        if (duplicates.empty()) {
          continue;
        }
        const auto value = function.value(point, cell, duplicates.front());
        if (!value) {
          continue;
        }
        const double weight = constraints->data_point_weight(point_id);
        // With no positive weight at all, no point is asked to fit anything.
        const double error = max_weight > 0.
                                 ? std::abs(*value - constraints->data_point_value(point_id)) *
                                       weight * weight / (value_scale * max_weight)
                                 : 0.;
        measure.maximum = std::max(measure.maximum, error);
        const auto cell_index = grid.cell_index(cell);
        if (error > cell_errors->value(cell_index)) {
          cell_errors->set_value(cell_index, error);
        }
        sum += error;
        break;
      }
    }
    measure.mean = nb_points == 0 ? 0. : sum / nb_points;
    Logger::info("Maximum data error for multi-grid step: ", measure.maximum);
    Logger::info("Mean data error for multi-grid step: ", measure.mean);
    return measure;
  }

  // Jump of the cell gradients between side neighbours, in value-scale units per cell:
  // large jumps mean the grid is too coarse for the shape of the function.
  StepMeasure gradient_jump(const CutGrid<dimension>& grid, double value_scale) const {
    std::array<std::shared_ptr<VariableAttribute<Vector<dimension>>>, dimension> jumps;
    for (index_t axis = 0; axis < dimension; ++axis) {
      jumps[axis] = grid.cell_attribute_manager()
                        .template find_or_create_attribute<VariableAttribute, Vector<dimension>>(
                            concatenate("grad_", axis, "_jump"), Vector<dimension>{},
                            AttributeProperties{false, false, true});
    }
    const CutGridScalarFunction<dimension> function{grid};
    const index_t nb_cells = grid.nb_cells();
    // Every cell's gradient serves again as the neighbour of the cells before it.
    std::vector<std::optional<Vector<dimension>>> gradients(nb_cells);
    for (index_t index = 0; index < nb_cells; ++index) {
      const auto cell = grid.cell_indices(index);
      gradients[index] = function.gradient_value(grid.cell_barycenter(cell), cell);
    }
    StepMeasure measure;
    double sum = 0.;
    for (index_t index = 0; index < nb_cells; ++index) {
      const auto& gradient = gradients[index];
      if (!gradient) {
        continue;
      }
      const auto cell = grid.cell_indices(index);
      for (index_t axis = 0; axis < dimension; ++axis) {
        const auto next = grid.next_cell(cell, axis);
        if (!next) {
          continue;
        }
        const auto& next_gradient = gradients[grid.cell_index(*next)];
        if (!next_gradient) {
          continue;
        }
        Vector<dimension> jump;
        double jump_sum = 0.;
        for (index_t component = 0; component < dimension; ++component) {
          const double value =
              grid.cell_length_in_direction(component) *
              std::abs(gradient->value(component) - next_gradient->value(component)) / value_scale;
          jump.set_value(component, value);
          jump_sum += value;
          measure.maximum = std::max(measure.maximum, value);
        }
        jumps[axis]->set_value(index, jump);
        sum += jump_sum / GRADIENT_JUMP_MEAN_DIVISOR;
      }
    }
    measure.mean = nb_cells == 0 ? 0. : sum / nb_cells;
    Logger::info("Maximum gradient jump for multi-grid step: ", measure.maximum);
    Logger::info("Mean gradient jump for multi-grid step: ", measure.mean);
    return measure;
  }

  BoundingBox<dimension> box;
  const DataConstraintsManager<dimension>* constraints;
  double boundary_value{0.};
  bool boundary_value_is_set{false};
  std::vector<MultiGridStepStatistics> statistics;
  LinearSolver::Options solver_options;
};

template <index_t dimension>
ScalarFunctionComputer<dimension>::ScalarFunctionComputer(
    const BoundingBox<dimension>& box, const DataConstraintsManager<dimension>& constraints) {
  check_computation_box(box);
  impl_ = std::make_unique<Impl>(box, constraints);
}

template <index_t dimension>
ScalarFunctionComputer<dimension>::ScalarFunctionComputer(ScalarFunctionComputer&&) noexcept =
    default;
template <index_t dimension>
ScalarFunctionComputer<dimension>&
ScalarFunctionComputer<dimension>::operator=(ScalarFunctionComputer&&) noexcept = default;
template <index_t dimension>
ScalarFunctionComputer<dimension>::~ScalarFunctionComputer() = default;

template <index_t dimension>
double ScalarFunctionComputer<dimension>::cell_size_at_multi_grid_step(local_index_t step) const {
  return std::ldexp(initial_grid_cell_size(), -static_cast<int>(step));
}

template <index_t dimension>
local_index_t ScalarFunctionComputer<dimension>::expected_nb_steps_to_reach_target_cell_size(
    double target) const {
  double cell_size = initial_grid_cell_size();
  local_index_t nb_steps = 0;
  while (cell_size > target && nb_steps < MAX_NB_REFINEMENTS) {
    cell_size /= 2.;
    ++nb_steps;
  }
  return nb_steps;
}

template <index_t dimension>
void ScalarFunctionComputer<dimension>::add_boundary_value_condition(double value) {
  if (!std::isfinite(value)) {
    throw BrevanDataException("[ScalarFunctionComputer::add_boundary_value_condition] The "
                              "boundary value must be finite, got ",
                              value, ".");
  }
  impl_->boundary_value = value;
  impl_->boundary_value_is_set = true;
}

template <index_t dimension>
void ScalarFunctionComputer<dimension>::compute_scalar_function(
    std::string_view attribute_name, double value_scale,
    const ImplicitationParameters& parameters) {
  // The scale divides every statistic: zero or a non-finite scale would turn the stop
  // test into noise.
  if (!std::isfinite(value_scale) || !(value_scale > 0.)) {
    throw BrevanDataException("[ScalarFunctionComputer::compute_scalar_function] The value "
                              "scale must be positive and finite, got ",
                              value_scale, ".");
  }
  impl_->statistics.clear();
  Timer grid_timer;
  initialize_grid(attribute_name);
  double grid_seconds = grid_timer.elapsed_seconds();

  const Timer timer;
  const unsigned int max_nb_steps = parameters.max_nb_multi_grid_steps;
  unsigned int step = 0;
  while (true) {
    auto& grid = computation_grid();
    MultiGridStepStatistics statistics;
    statistics.step = step;
    statistics.cell_length = smallest_cell_length(grid);
    statistics.nb_cells = grid.nb_cells();
    statistics.nb_value_nodes = grid.nb_value_nodes();
    statistics.grid_seconds = grid_seconds;

    const Timer solve_timer;
    {
      CutGridFDMCurvatureMinimization<dimension> minimization{grid, *impl_->constraints};
      minimization.set_regularization(regularization_of<dimension>(parameters));
      minimization.linear_solver().set_options(impl_->solver_options);
      minimization.use_scalar_function_preconditioning(attribute_name);
      if (impl_->boundary_value_is_set) {
        minimization.add_boundary_value_condition(impl_->boundary_value);
      }
      minimization.compute_scalar_function(attribute_name);
      const auto& solver = minimization.linear_solver().statistics();
      statistics.solver_iterations = solver.nb_iterations;
      statistics.solver_converged = solver.converged;
    }
    statistics.solve_seconds = solve_timer.elapsed_seconds();

    bool stop = false;
    if (step != 0) {
      // The first grid is always refined: its statistics would only measure coarseness.
      if (step >= max_nb_steps || step >= MAX_NB_REFINEMENTS) {
        stop = true;
      } else {
        const auto data_error = impl_->data_error(grid, value_scale);
        const auto gradient_jump = impl_->gradient_jump(grid, value_scale);
        statistics.max_data_error = data_error.maximum;
        statistics.mean_data_error = data_error.mean;
        statistics.max_gradient_jump = gradient_jump.maximum;
        statistics.mean_gradient_jump = gradient_jump.mean;
        stop = data_error.maximum <= DATA_ERROR_THRESHOLD &&
               gradient_jump.maximum <= GRADIENT_JUMP_THRESHOLD;
      }
    }
    impl_->statistics.push_back(statistics);
    if (stop) {
      break;
    }
    grid_timer.reset();
    update_computation_grid(0.5 * statistics.cell_length, attribute_name);
    grid_seconds = grid_timer.elapsed_seconds();
    ++step;
  }
  Logger::info("Computation of implicit function done on ", step, " multi-grid steps in ",
               timer.duration());
}

template <index_t dimension>
void ScalarFunctionComputer<dimension>::set_linear_solver_options(
    const LinearSolver::Options& options) {
  // A scratch solver checks the options with the solver's own rules and messages.
  LinearSolver{0}.set_options(options);
  impl_->solver_options = options;
}

template <index_t dimension>
const LinearSolver::Options& ScalarFunctionComputer<dimension>::linear_solver_options() const {
  return impl_->solver_options;
}

template <index_t dimension>
void ScalarFunctionComputer<dimension>::set_progress_callback(
    LinearSolver::ProgressCallback callback) {
  impl_->solver_options.progress = std::move(callback);
}

template <index_t dimension>
const std::vector<MultiGridStepStatistics>&
ScalarFunctionComputer<dimension>::step_statistics() const {
  return impl_->statistics;
}

template <index_t dimension>
const BoundingBox<dimension>& ScalarFunctionComputer<dimension>::computation_box() const {
  return impl_->box;
}

template <index_t dimension>
const DataConstraintsManager<dimension>&
ScalarFunctionComputer<dimension>::data_constraints() const {
  return *impl_->constraints;
}

template <index_t dimension>
double ScalarFunctionComputer<dimension>::initial_grid_cell_size() const {
  return impl_->box.smallest_length().second / 4.;
}

template <index_t dimension>
void ScalarFunctionComputer<dimension>::interpolate_result_on_grid(
    const CutGrid<dimension>& new_grid, std::string_view attribute_name) const {
  auto values = new_grid.grid_vertex_attribute_manager()
                    .template find_or_create_attribute<VariableAttribute, double>(
                        attribute_name, impl_->constraints->data_points_mean_value(),
                        AttributeProperties{false, true, true});
  const auto& old_grid = computation_grid();
  const CutGridScalarFunction<dimension> old_function{old_grid};
  for (index_t node = 0; node < new_grid.nb_grid_value_nodes(); ++node) {
    const auto& vertex = new_grid.grid_vertex_indices_from_value_node(node);
    const auto point = new_grid.grid_point(vertex);
    for (const auto& cell : old_grid.active_cells_around(point)) {
      const auto duplicates = old_grid.cell_duplicate_index(cell, point);
      if (duplicates.empty()) {
        continue;
      }
      if (const auto value = old_function.value(point, cell, duplicates.front())) {
        values->set_value(new_grid.vertex_index(vertex), *value);
        break;
      }
    }
  }
}

template <index_t dimension>
bool ScalarFunctionComputer<dimension>::rasterization_deactivates_too_many_cells(
    const CutGrid<dimension>& grid, const absl::flat_hash_set<CellIndices>& cells) const {
  if (cells.size() > grid.nb_active_cells() / 4) {
    Logger::trace("Too many rasterized cells compared to number of active cells.");
    return true;
  }
  const index_t nb_points = impl_->constraints->nb_data_points();
  index_t nb_points_in_cells = 0;
  for (index_t point_id = 0; point_id < nb_points; ++point_id) {
    const auto around = grid.cells(impl_->constraints->data_point_position(point_id));
    if (std::any_of(around.begin(), around.end(),
                    [&cells](const CellIndices& cell) { return cells.contains(cell); })) {
      ++nb_points_in_cells;
    }
  }
  if (nb_points_in_cells > nb_points / 4) {
    Logger::trace("Too many data points in rasterized cells");
    return true;
  }
  return false;
}

template class ScalarFunctionComputer<2>;
template class ScalarFunctionComputer<3>;

} // namespace velta
