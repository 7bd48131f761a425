#pragma once

#include <optional>
#include <string>

#include <velta/implicit/scalar_function/computer/scalar_function_computer.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/implicit/scalar_function/io/plane_placement.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>
#include <velta/numerics/linear_solver.h>

namespace velta {

/// How compute_scalar_field works.
struct VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ScalarFieldOptions {
  /// Name of the grid-vertex attribute that receives the field.
  std::string attribute_name{"velta_computed_node_value"};
  /// The value range that the refinement statistics are measured against; 0 takes the
  /// range of the value points' values (1 when they are all equal).
  double value_scale{0.};
  /// Refinement limit of the multigrid computation.
  ImplicitationParameters parameters;
  /// When set, the value imposed on the value nodes outside the computation nodes (the
  /// border of the domain) at every step.
  std::optional<double> boundary_value;
  /// 2D only: where the model's plane sits in 3D, for the writers (a vertical section
  /// written with its placement overlays the 3D model it was cut from).
  PlanePlacement placement;
  /// How faults and boundaries act on the refined grids: cells switched off (the default)
  /// or cut, so that the field jumps exactly at a fault.
  DiscontinuityMode discontinuity_mode{DiscontinuityMode::switch_cells_off};
  /// Settings of every least-squares solve (stopping rule, iterations, threads).
  LinearSolver::Options solver_options;
  /// Called after every iteration of every solve, for a progress bar; returning false
  /// cancels the computation, which then throws BrevanException. Replaces
  /// `solver_options.progress` when set.
  LinearSolver::ProgressCallback progress;
  /// When true, a final solve that did not converge is kept with a warning in the log;
  /// by default the computation throws BrevanException.
  bool accept_unconverged_result{false};
};

} // namespace velta
