#include <velta/implicit/scalar_function/computer/scalar_function_computer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/basic/timer.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/implicit/scalar_function/fdm/cut_grid_fdm_curvature_minimization.h>
#include <velta/implicit/scalar_function/field/scalar_field_options.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>
#include <velta/numerics/linear_solver.h>

#include "computer/driver_meshes.h"
#include <velta/geometry/symmetric_eigen.h>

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
// of four (the deepest: 12.9 m against 18.3 m of held-back std); 7e-3 lost on the third
// and fourth horizons. The trend weight trades the fit where layers thicken against the
// ground the field folds back on: without the one-sided rows below, 0.1 left 2 of 3,196
// columns crossing the deepest horizon twice (1,149 without any trend), 0.2 none but lost
// 20 % on the third horizon. With those rows no column crosses a horizon twice within a
// fault block at 0.05 to 0.1, and 0.07 brings the third horizon under 3 m (2.90 m of
// held-back std at 4 steps against 3.12 m with 0.1, the others within 0.1 m); 0.05 fits it
// better still but leaves more slivers of the deepest horizon beside the fault's
// switched-off band (a vertical line crossing it once on each side: 4 columns against none).
constexpr double REGIONAL_TREND_SMOOTHNESS = 1e-2;
constexpr double REGIONAL_TREND_WEIGHT = 7e-2;
// Weight of the one-sided rows that keep the field running the regional way along its main
// axis. On Claudius (all picks, 3 steps) the field otherwise turned upwards on 37 vertical
// edges inside the picks' depth range, next to the steep flanks of the deepest horizon (up
// to 340 m of relief over 150 m), and crossed that horizon three times in two columns there;
// with weight 4 and one extra solve no edge turns there and no column crosses it twice
// within a fault block, while the held-back fit moves by at most 0.05 m. Weight 1 left
// 5 edges turning, and a second extra solve costs as much again.
constexpr double REGIONAL_TREND_MONOTONE = 4.;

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
    regularization.monotone = REGIONAL_TREND_MONOTONE;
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

// A direction along which the value points spread less than this (in squared fractions of
// the box) is one the data do not fix.
constexpr double UNDETERMINED_SPREAD = 1e-12;
// Data rows weaker than this fraction of the curvature rows vanish in the normal equations
// (tiny boxes make the curvature rows huge); heavier than this multiple, a datum is already
// exact to the solver's accuracy and the squares soon leave the range of doubles.
constexpr double WEAKEST_DATA_TO_CURVATURE = 1e-4;
constexpr double HEAVIEST_DATA_TO_CURVATURE = 1e6;
// How far the first grid may exceed its share of the cell cap before it is made coarser.
constexpr double FIRST_GRID_SLACK = 1.25;

bool weighs(double weight) { return std::isfinite(weight) && weight != 0.; }

void check_boundary_value(double value, std::string_view operation) {
  if (!std::isfinite(value)) {
    throw BrevanDataException("[ScalarFunctionComputer::", operation,
                              "] The boundary value must be finite, got ", value, ".");
  }
}

// Values are solved as (value - offset) / scale, so that their magnitude never reaches the
// solver; the transform is exact for the least-squares problem, whose smoothness rows
// ignore constants and whose value rows interpolate with weights summing to one.
struct ValueScaling {
  double offset{0.};
  double scale{1.};

  bool is_identity() const { return offset == 0. && scale == 1.; }
  double to_solver(double value) const { return (value - offset) / scale; }
  double from_solver(double value) const { return offset + scale * value; }
};

template <index_t dimension>
ValueScaling value_scaling(const DataConstraintsManager<dimension>& constraints) {
  const index_t nb_points = constraints.nb_data_points();
  if (nb_points == 0) return {};
  double low = constraints.data_point_value(0);
  double high = low;
  for (index_t point = 1; point < nb_points; ++point) {
    low = std::min(low, constraints.data_point_value(point));
    high = std::max(high, constraints.data_point_value(point));
  }
  // Halves first: the range of values near the largest doubles overflows.
  const double half_range = high / 2. - low / 2.;
  ValueScaling scaling;
  scaling.offset = low / 2. + high / 2.;
  scaling.scale = half_range > 0. && std::isfinite(half_range) ? half_range : 1.;
  // Values already of order one are left as they are, bit for bit.
  if (std::abs(scaling.offset) <= 1. && scaling.scale >= 0.5 && scaling.scale <= 2.) return {};
  return scaling;
}

// Curvature-row coefficient of a grid without its regularisation factor: square root of
// the cell size over the squared shortest cell length.
template <index_t dimension>
double curvature_row_scale(const Grid<dimension>& grid) {
  double size = 1.;
  double shortest = grid.cell_length_in_direction(0);
  for (index_t axis = 0; axis < dimension; ++axis) {
    size *= grid.cell_length_in_direction(axis);
    shortest = std::min(shortest, grid.cell_length_in_direction(axis));
  }
  return std::sqrt(size) / (shortest * shortest);
}

template <index_t dimension>
double largest_cell_length(const Grid<dimension>& grid) {
  double length = grid.cell_length_in_direction(0);
  for (index_t axis = 1; axis < dimension; ++axis) {
    length = std::max(length, grid.cell_length_in_direction(axis));
  }
  return length;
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

  // The constraints the system is built from: during a computation, the caller's data with
  // values scaled for the solver and any direction the data leave free held fixed.
  const DataConstraintsManager<dimension>& active_constraints() const {
    return solver_constraints ? *solver_constraints : *constraints;
  }

  void check_data_fix_something() const {
    const index_t nb_points = constraints->nb_data_points();
    if (nb_points == 0) {
      return; // data_points_mean_value() says so in its own words.
    }
    bool any_weight = false;
    bool any_inside = false;
    for (index_t point = 0; point < nb_points && !any_inside; ++point) {
      if (!weighs(constraints->data_point_weight(point))) continue;
      any_weight = true;
      any_inside = box.contains(constraints->data_point_position(point));
    }
    if (!any_weight) {
      throw BrevanDataException("[ScalarFunctionComputer::compute_scalar_function] Every one of "
                                "the ",
                                nb_points,
                                " value points has a zero weight: the data fix no value of the "
                                "field.");
    }
    if (!any_inside) {
      throw BrevanDataException("[ScalarFunctionComputer::compute_scalar_function] No value point "
                                "with a non-zero weight lies in the computation box ",
                                box.string(), ": the data fix no value of the field there.");
    }
  }

  // Copies the caller's constraints in solver units and returns the directions along which
  // they do not fix the gradient (the linear functions the smoothness rows leave free).
  void build_solver_constraints() {
    const auto& caller = *constraints;
    scaling = value_scaling(caller);
    auto copy = std::make_unique<DataConstraintsManager<dimension>>();
    for (index_t point = 0; point < caller.nb_data_points(); ++point) {
      copy->add_data_point(caller.data_point_position(point),
                           scaling.to_solver(caller.data_point_value(point)),
                           caller.data_point_weight(point));
    }
    for (index_t gradient = 0; gradient < caller.nb_gradient_data(); ++gradient) {
      Vector<dimension> value = caller.gradient_data_value(gradient);
      for (index_t axis = 0; axis < dimension; ++axis) {
        value.set_value(axis, value.value(axis) / scaling.scale);
      }
      copy->add_gradient_data(caller.gradient_data_position(gradient), value,
                              caller.gradient_data_weight(gradient));
    }
    for (index_t tangent = 0; tangent < caller.nb_tangential_data(); ++tangent) {
      copy->add_tangential_data(caller.tangential_data_position(tangent),
                                caller.tangential_data_direction(tangent),
                                caller.tangential_data_weight(tangent));
    }
    if (!boundary_value_is_set) {
      hold_free_directions(*copy);
    }
    data_weights.clear();
    for (index_t point = 0; point < copy->nb_data_points(); ++point) {
      data_weights.push_back(copy->data_point_weight(point));
    }
    gradient_weights.clear();
    for (index_t gradient = 0; gradient < copy->nb_gradient_data(); ++gradient) {
      gradient_weights.push_back(copy->gradient_data_weight(gradient));
    }
    tangential_weights.clear();
    for (index_t tangent = 0; tangent < copy->nb_tangential_data(); ++tangent) {
      tangential_weights.push_back(copy->tangential_data_weight(tangent));
    }
    solver_constraints = std::move(copy);
  }

  // Value points fix the gradient along their spread, gradient data along every axis and
  // tangential data along their direction; along any other direction every slope fits the
  // data equally well and the solver would return whichever its rounding reaches. A
  // tangential datum along each such direction, at the value point nearest the centre of
  // the others, holds the field constant there instead.
  void hold_free_directions(DataConstraintsManager<dimension>& copy) const {
    const auto& caller = *constraints;
    const auto diagonal = box.diagonal();
    double extent = 0.;
    for (index_t axis = 0; axis < dimension; ++axis) {
      extent = std::max(extent, diagonal.value(axis));
    }
    std::vector<Point<dimension>> positions;
    double largest_weight = 0.;
    std::array<double, dimension> centre{};
    for (index_t point = 0; point < caller.nb_data_points(); ++point) {
      const auto& position = caller.data_point_position(point);
      const double weight = caller.data_point_weight(point);
      if (!weighs(weight) || !box.contains(position)) continue;
      positions.push_back(position);
      largest_weight = std::max(largest_weight, std::abs(weight));
      for (index_t axis = 0; axis < dimension; ++axis) {
        centre[axis] += (position.value(axis) - box.min().value(axis)) / extent;
      }
    }
    if (positions.empty()) return;
    for (auto& coordinate : centre) coordinate /= static_cast<double>(positions.size());
    SquareMatrix<dimension> spread{};
    for (const auto& position : positions) {
      std::array<double, dimension> offset;
      for (index_t axis = 0; axis < dimension; ++axis) {
        offset[axis] = (position.value(axis) - box.min().value(axis)) / extent - centre[axis];
      }
      for (index_t row = 0; row < dimension; ++row) {
        for (index_t column = 0; column < dimension; ++column) {
          spread[row][column] += offset[row] * offset[column] / positions.size();
        }
      }
    }
    const auto fixes = [&box = box](const Point<dimension>& position, double weight) {
      return weighs(weight) && box.contains(position);
    };
    for (index_t gradient = 0; gradient < caller.nb_gradient_data(); ++gradient) {
      if (fixes(caller.gradient_data_position(gradient), caller.gradient_data_weight(gradient))) {
        for (index_t axis = 0; axis < dimension; ++axis) spread[axis][axis] += 1.;
      }
    }
    for (index_t tangent = 0; tangent < caller.nb_tangential_data(); ++tangent) {
      const auto& direction = caller.tangential_data_direction(tangent);
      const double length = direction.length();
      if (!fixes(caller.tangential_data_position(tangent),
                 caller.tangential_data_weight(tangent)) ||
          !(length > 0.) || !std::isfinite(length)) {
        continue;
      }
      for (index_t row = 0; row < dimension; ++row) {
        for (index_t column = 0; column < dimension; ++column) {
          spread[row][column] += direction.value(row) / length * direction.value(column) / length;
        }
      }
    }
    const auto [values, vectors] = symmetric_eigen<dimension>(spread);
    std::vector<Vector<dimension>> free_directions;
    for (index_t index = 0; index < dimension; ++index) {
      if (values[index] > UNDETERMINED_SPREAD) continue;
      Vector<dimension> direction;
      for (index_t axis = 0; axis < dimension; ++axis) {
        direction.set_value(axis, vectors[axis][index]);
      }
      free_directions.push_back(direction);
    }
    if (free_directions.empty()) return;
    const auto anchor = std::min_element(
        positions.begin(), positions.end(),
        [&](const Point<dimension>& a, const Point<dimension>& b) {
          double da = 0.;
          double db = 0.;
          for (index_t axis = 0; axis < dimension; ++axis) {
            const double ca = (a.value(axis) - box.min().value(axis)) / extent - centre[axis];
            const double cb = (b.value(axis) - box.min().value(axis)) / extent - centre[axis];
            da += ca * ca;
            db += cb * cb;
          }
          return da < db;
        });
    std::string directions;
    for (const auto& direction : free_directions) {
      copy.add_tangential_data(*anchor, direction, largest_weight);
      directions += (directions.empty() ? "" : ", ") + direction.string();
    }
    Logger::warn("[ScalarFunctionComputer::compute_scalar_function] The data do not fix the "
                 "gradient of the field along ",
                 free_directions.size(),
                 free_directions.size() == 1 ? " direction (" : " directions (", directions,
                 "): the field is held constant along it. Value points spread across it, or "
                 "gradient or tangential data, would fix it.");
  }

  // Rescales the data weights of the solver constraints for a grid so that neither the data
  // rows nor the curvature rows vanish in the other's rounding.
  void fit_weights_to_grid(const Grid<dimension>& grid, const ImplicitationParameters& parameters) {
    auto& copy = *solver_constraints;
    double curvature = curvature_row_scale(grid);
    if (parameters.field_model == ImplicitationParameters::FieldModel::regional_trend) {
      // That model weighs its curvature rows in units of the box's shortest side: the window
      // must follow the rows the solver actually sees, or tiny boxes get data rows that
      // swamp them.
      double unit = std::numeric_limits<double>::infinity();
      for (index_t axis = 0; axis < dimension; ++axis) {
        unit =
            std::min(unit, grid.nb_cells_in_direction(axis) * grid.cell_length_in_direction(axis));
      }
      curvature *= REGIONAL_TREND_SMOOTHNESS * std::pow(unit, 2. - 0.5 * dimension);
    }
    double largest = 0.;
    for (const auto* weights : {&data_weights, &gradient_weights, &tangential_weights}) {
      for (const double weight : *weights) {
        if (std::isfinite(weight)) largest = std::max(largest, std::abs(weight));
      }
    }
    if (!(largest > 0.) || !std::isfinite(curvature)) return;
    const double factor = largest < WEAKEST_DATA_TO_CURVATURE * curvature
                              ? WEAKEST_DATA_TO_CURVATURE * curvature / largest
                              : 1.;
    const double heaviest = HEAVIEST_DATA_TO_CURVATURE * curvature;
    const auto fitted = [factor, heaviest](double weight) {
      const double scaled = weight * factor;
      return std::abs(scaled) > heaviest ? std::copysign(heaviest, scaled) : scaled;
    };
    for (index_t id = 0; id < data_weights.size(); ++id) {
      const double weight = fitted(data_weights[id]);
      if (weight != copy.data_point_weight(id)) copy.change_data_point_weight(id, weight);
    }
    for (index_t id = 0; id < gradient_weights.size(); ++id) {
      const double weight = fitted(gradient_weights[id]);
      if (weight != copy.gradient_data_weight(id)) copy.change_gradient_data_weight(id, weight);
    }
    for (index_t id = 0; id < tangential_weights.size(); ++id) {
      const double weight = fitted(tangential_weights[id]);
      if (weight != copy.tangential_data_weight(id)) {
        copy.change_tangential_data_weight(id, weight);
      }
    }
  }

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
        const auto solved = function.value(point, cell, duplicates.front());
        if (!solved) {
          continue;
        }
        const double value = scaling.from_solver(*solved);
        const double weight = constraints->data_point_weight(point_id);
        // With no positive weight at all, no point is asked to fit anything.
        const double error = max_weight > 0.
                                 ? std::abs(value - constraints->data_point_value(point_id)) *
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
  DiscontinuityMode discontinuity_mode{DiscontinuityMode::switch_cells_off};
  std::vector<MultiGridStepStatistics> statistics;
  bool accept_unconverged_result{false};
  unsigned int solver_max_iterations{0};
  // Refinements the running computation may make; they size its first grid.
  unsigned int nb_refinements{3};
  // Solver units of the running computation, and the weights of its constraints before
  // they are fitted to each grid.
  ValueScaling scaling;
  std::unique_ptr<DataConstraintsManager<dimension>> solver_constraints;
  std::vector<double> data_weights;
  std::vector<double> gradient_weights;
  std::vector<double> tangential_weights;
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
double multi_grid_cell_length(const BoundingBox<dimension>& box, local_index_t step) {
  return std::ldexp(box.smallest_length().second / 4., -static_cast<int>(step));
}

template <index_t dimension>
local_index_t multi_grid_steps_to_cell_length(const BoundingBox<dimension>& box, double target) {
  double cell_size = multi_grid_cell_length(box, 0);
  local_index_t nb_steps = 0;
  while (cell_size > target && nb_steps < MAX_NB_REFINEMENTS) {
    cell_size /= 2.;
    ++nb_steps;
  }
  return nb_steps;
}

template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT double
multi_grid_cell_length<2>(const BoundingBox<2>&, local_index_t);
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT double
multi_grid_cell_length<3>(const BoundingBox<3>&, local_index_t);
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT local_index_t
multi_grid_steps_to_cell_length<2>(const BoundingBox<2>&, double);
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT local_index_t
multi_grid_steps_to_cell_length<3>(const BoundingBox<3>&, double);

template <index_t dimension>
double ScalarFunctionComputer<dimension>::cell_size_at_multi_grid_step(local_index_t step) const {
  return multi_grid_cell_length(impl_->box, step);
}

template <index_t dimension>
local_index_t ScalarFunctionComputer<dimension>::expected_nb_steps_to_reach_target_cell_size(
    double target) const {
  return multi_grid_steps_to_cell_length(impl_->box, target);
}

template <index_t dimension>
void ScalarFunctionComputer<dimension>::add_boundary_value_condition(double value) {
  check_boundary_value(value, "add_boundary_value_condition");
  impl_->boundary_value = value;
  impl_->boundary_value_is_set = true;
}

template <index_t dimension>
void ScalarFunctionComputer<dimension>::apply_options(const ScalarFieldOptions& options) {
  // Refused with the setters' own messages, before anything changes.
  if (options.boundary_value) {
    check_boundary_value(*options.boundary_value, "add_boundary_value_condition");
  }
  auto solver_options = options.solver_options;
  if (options.progress) solver_options.progress = options.progress;
  // A scratch solver checks the options with the solver's own rules and messages.
  LinearSolver{0}.set_options(solver_options);
  impl_->boundary_value = options.boundary_value.value_or(0.);
  impl_->boundary_value_is_set = options.boundary_value.has_value();
  impl_->discontinuity_mode = options.discontinuity_mode;
  impl_->solver_options = std::move(solver_options);
  impl_->accept_unconverged_result = options.accept_unconverged_result;
}

template <index_t dimension>
void ScalarFunctionComputer<dimension>::set_accept_unconverged_result(bool accept) {
  impl_->accept_unconverged_result = accept;
}

template <index_t dimension>
bool ScalarFunctionComputer<dimension>::accepts_unconverged_result() const {
  return impl_->accept_unconverged_result;
}

template <index_t dimension>
void ScalarFunctionComputer<dimension>::set_solver_max_iterations(unsigned int max_iterations) {
  impl_->solver_max_iterations = max_iterations;
}

namespace {

// Brings the values of the current grid back from solver units when the computation ends,
// whether it completes or throws, so that the grid never holds scaled values.
template <index_t dimension, typename CurrentGrid>
class SolverUnitsGuard {
public:
  SolverUnitsGuard(const ValueScaling& scaling, std::string_view attribute_name,
                   CurrentGrid current_grid)
      : scaling_(scaling), attribute_name_(attribute_name), current_grid_(current_grid) {}
  SolverUnitsGuard(const SolverUnitsGuard&) = delete;
  SolverUnitsGuard& operator=(const SolverUnitsGuard&) = delete;
  ~SolverUnitsGuard() {
    if (scaling_.is_identity()) return;
    try {
      CutGrid<dimension>* grid = current_grid_();
      if (grid == nullptr) return;
      if (grid->node_values_are_set() && grid->node_values_attribute_name() == attribute_name_) {
        for (index_t node = 0; node < grid->nb_value_nodes(); ++node) {
          grid->set_node_value(node, scaling_.from_solver(grid->get_node_value(node)));
        }
        return;
      }
      auto& manager = grid->grid_vertex_attribute_manager();
      if (!manager.attribute_exists(attribute_name_)) return;
      auto values = manager.template find_or_create_attribute<VariableAttribute, double>(
          attribute_name_, std::numeric_limits<double>::quiet_NaN());
      for (index_t vertex = 0; vertex < grid->nb_grid_vertices(); ++vertex) {
        values->set_value(vertex, scaling_.from_solver(values->value(vertex)));
      }
    } catch (...) {
      // Nothing may escape a destructor; the grid is left in solver units.
    }
  }

private:
  ValueScaling scaling_;
  std::string_view attribute_name_;
  CurrentGrid current_grid_;
};

} // namespace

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
  impl_->check_data_fix_something();
  impl_->statistics.clear();
  impl_->nb_refinements =
      std::clamp<unsigned int>(parameters.max_nb_multi_grid_steps, 1u, MAX_NB_REFINEMENTS);
  // Without value points the mean value below throws the documented message.
  if (impl_->constraints->nb_data_points() > 0) {
    impl_->build_solver_constraints();
  }
  // Whatever happens, the caller's constraints are the ones on view after the call.
  struct ConstraintsReset {
    Impl& impl;
    ~ConstraintsReset() {
      impl.solver_constraints.reset();
      impl.scaling = ValueScaling{};
    }
  } constraints_reset{*impl_};
  bool grid_exists = false;
  const auto current_grid = [this, &grid_exists]() -> CutGrid<dimension>* {
    return grid_exists ? &computation_grid() : nullptr;
  };
  const SolverUnitsGuard<dimension, decltype(current_grid)> units_guard{
      impl_->scaling, attribute_name, current_grid};
  const double solver_value_scale = value_scale / impl_->scaling.scale;

  Timer grid_timer;
  initialize_grid(attribute_name);
  grid_exists = true;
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
      impl_->fit_weights_to_grid(grid, parameters);
      CutGridFDMCurvatureMinimization<dimension> minimization{grid, impl_->active_constraints()};
      minimization.set_regularization(regularization_of<dimension>(parameters));
      auto options = impl_->solver_options;
      if (impl_->solver_max_iterations > 0) {
        options.max_iterations = impl_->solver_max_iterations;
      }
      minimization.linear_solver().set_options(options);
      minimization.use_scalar_function_preconditioning(attribute_name);
      if (impl_->boundary_value_is_set) {
        minimization.add_boundary_value_condition(impl_->scaling.to_solver(impl_->boundary_value));
      }
      minimization.compute_scalar_function(attribute_name);
      const auto& solver = minimization.linear_solver().statistics();
      statistics.solver_iterations = solver.nb_iterations;
      statistics.solver_converged = solver.converged;
      statistics.solver_relative_residual = solver.relative_residual;
    }
    statistics.solve_seconds = solve_timer.elapsed_seconds();

    bool stop = false;
    if (step != 0) {
      // The first grid is always refined: its statistics would only measure coarseness.
      if (step >= max_nb_steps || step >= MAX_NB_REFINEMENTS) {
        stop = true;
      } else {
        const auto data_error = impl_->data_error(grid, value_scale);
        const auto gradient_jump = impl_->gradient_jump(grid, solver_value_scale);
        statistics.max_data_error = data_error.maximum;
        statistics.mean_data_error = data_error.mean;
        statistics.max_gradient_jump = gradient_jump.maximum;
        statistics.mean_gradient_jump = gradient_jump.mean;
        stop = data_error.maximum <= DATA_ERROR_THRESHOLD &&
               gradient_jump.maximum <= GRADIENT_JUMP_THRESHOLD;
      }
    }
    impl_->statistics.push_back(statistics);
    if (!statistics.solver_converged) {
      const std::string what =
          concatenate("[ScalarFunctionComputer::compute_scalar_function] The least-squares solve "
                      "of multi-grid step ",
                      step, stop ? " (the final one)" : "", " did not converge: relative residual ",
                      statistics.solver_relative_residual, " after ", statistics.solver_iterations,
                      " iterations.");
      if (!stop) {
        Logger::warn(what, " The next grid starts from this result.");
      } else if (impl_->accept_unconverged_result) {
        Logger::warn(what, " The result is kept as asked.");
      } else {
        Logger::warn(what);
        throw BrevanException(what, " The result is not trustworthy; "
                                    "set_accept_unconverged_result(true) keeps such results.");
      }
    }
    if (stop) {
      break;
    }
    grid_timer.reset();
    // Thin axes of a grid may have shorter cells than the others: refine from the target
    // length, the longest cell side (the only one in a grid of cubic cells).
    const double refined_length = 0.5 * largest_cell_length(grid);
    if (impl_->discontinuity_mode != DiscontinuityMode::cut_cells ||
        !update_grid_with_discontinuities(refined_length, attribute_name)) {
      update_computation_grid(refined_length, attribute_name);
    }
    grid_seconds = grid_timer.elapsed_seconds();
    ++step;
  }
  Logger::info("Computation of implicit function done on ", step, " multi-grid steps in ",
               timer.duration());
}

template <index_t dimension>
void ScalarFunctionComputer<dimension>::set_discontinuity_mode(DiscontinuityMode mode) {
  impl_->discontinuity_mode = mode;
}

template <index_t dimension>
DiscontinuityMode ScalarFunctionComputer<dimension>::discontinuity_mode() const {
  return impl_->discontinuity_mode;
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
  return impl_->active_constraints();
}

template <index_t dimension>
double ScalarFunctionComputer<dimension>::initial_grid_cell_size() const {
  return multi_grid_cell_length(impl_->box, 0);
}

template <index_t dimension>
double ScalarFunctionComputer<dimension>::first_grid_cell_length() const {
  // Each refinement multiplies the cells by up to 2^dimension: a first grid far above this
  // budget reaches the cap before the last refinement, or at once for a thin box whose
  // quarter of shortest side makes hundreds of thousands of cells that the solver must
  // bring from a constant to the field in one cold solve. A first grid only a little above
  // it keeps its cells: the cap then only trims the last grid.
  const double budget =
      std::max(1., std::ldexp(static_cast<double>(MAX_NB_GRID_CELLS),
                              -static_cast<int>(dimension * impl_->nb_refinements)));
  const auto sides = internal::box_sides(impl_->box);
  const double quarter = initial_grid_cell_size();
  if (internal::driver_grid_nb_cells<dimension>(sides, quarter) <= FIRST_GRID_SLACK * budget) {
    return quarter;
  }
  return internal::driver_grid_length_within<dimension>(sides, quarter, budget);
}

template <index_t dimension>
void ScalarFunctionComputer<dimension>::interpolate_result_on_grid(
    const CutGrid<dimension>& new_grid, std::string_view attribute_name) const {
  auto values = new_grid.grid_vertex_attribute_manager()
                    .template find_or_create_attribute<VariableAttribute, double>(
                        attribute_name, impl_->active_constraints().data_points_mean_value(),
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

// A ghost node carries its vertex's value as seen from one piece of a cut cell, across the
// cut from the vertex. It starts from the previous solution on that piece's side, read at
// the vertex from the old piece that holds a point of the new piece (near one of the
// corners the new piece owns): starting ghosts from 0 or from the other side's value would
// leave the solver a jump of the whole throw to remove.
template <index_t dimension>
void ScalarFunctionComputer<dimension>::interpolate_ghost_nodes(
    CutGrid<dimension>& new_grid) const {
  const index_t first_ghost = new_grid.nb_grid_value_nodes();
  if (new_grid.nb_ghost_nodes() == 0) {
    return;
  }
  const auto& old_grid = computation_grid();
  const CutGridScalarFunction<dimension> old_function{old_grid};
  const double mean = impl_->constraints->data_points_mean_value();
  for (index_t ghost = first_ghost; ghost < new_grid.nb_value_nodes(); ++ghost) {
    const auto vertex = new_grid.grid_vertex_indices_from_ghost_node(ghost);
    const auto point = new_grid.grid_point(vertex);
    std::optional<double> found;
    for (const auto& cell : new_grid.cells_around(vertex)) {
      const auto duplicate = new_grid.ghost_node_cell_duplicate_id(ghost, cell);
      if (!duplicate) {
        continue;
      }
      const auto centre = new_grid.cell_barycenter(cell);
      for (local_index_t corner = 0; corner < (1u << dimension) && !found; ++corner) {
        if (new_grid.cell_duplicate_index(cell, corner) != *duplicate) {
          continue;
        }
        auto inside = new_grid.grid_point(new_grid.cell_vertex_indices(cell, corner));
        for (index_t axis = 0; axis < dimension; ++axis) {
          inside.set_value(axis,
                           inside.value(axis) + 0.05 * (centre.value(axis) - inside.value(axis)));
        }
        for (const auto& old_cell : old_grid.active_cells_around(inside)) {
          const auto old_duplicates = old_grid.cell_duplicate_index(old_cell, inside);
          if (old_duplicates.empty()) {
            continue;
          }
          found = old_function.value(point, old_cell, old_duplicates.front());
          if (found) {
            break;
          }
        }
      }
      if (found) {
        break;
      }
    }
    new_grid.set_node_value(ghost, found.value_or(mean));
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
