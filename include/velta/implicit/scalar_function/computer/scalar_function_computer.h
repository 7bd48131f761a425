#pragma once

#include <array>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include <velta/geometry/bounding_box.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>
#include <velta/numerics/linear_solver.h>

namespace velta {

template <index_t dimension>
class CutGrid;
template <index_t dimension>
class DataConstraintsManager;
template <index_t dimension>
class EdgedCurve;
template <index_t dimension>
class TriangulatedSurface;
struct ScalarFieldOptions;

/// The meshes one dimension lower than a model: curves in 2D, surfaces in 3D. Faults and
/// domain boundaries are given as such meshes, and isovalues come out as such meshes.
template <index_t dimension>
struct HypersurfaceMeshOf;
template <>
struct HypersurfaceMeshOf<2> {
  using type = EdgedCurve<2>;
};
template <>
struct HypersurfaceMeshOf<3> {
  using type = TriangulatedSurface<3>;
};
template <index_t dimension>
using HypersurfaceMesh = typename HypersurfaceMeshOf<dimension>::type;

/// How the drivers apply faults (internal discontinuities) and computation boundaries to
/// the grids they refine.
enum class DiscontinuityMode {
  /// Cells that a fault or boundary crosses, and cells outside the boundaries, are
  /// switched off; the function is computed on the cells left, so it is free to differ on
  /// the two sides of a fault's band of switched-off cells but has no value inside it.
  switch_cells_off,
  /// From the first refinement on, faults and boundaries are inserted as cuts: every cell
  /// they cross is split into pieces with their own values, so the function jumps exactly
  /// at a fault, has a value right up to it on both sides, and stops at the boundaries. A
  /// grid on which the insertion fails is built as with `switch_cells_off`.
  cut_cells,
};

/// Figures of one solved grid of a multigrid computation.
struct VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT MultiGridStepStatistics {
  /// 0 for the first grid.
  unsigned int step{0};
  /// Smallest cell length of the grid.
  double cell_length{0.};
  unsigned int nb_cells{0};
  unsigned int nb_value_nodes{0};
  /// Wall time of the assembly and solve of this grid, and of building it.
  double solve_seconds{0.};
  double grid_seconds{0.};
  /// Iterations of the least-squares solver (0 for a direct solve), and whether it
  /// reached its tolerance.
  unsigned int solver_iterations{0};
  bool solver_converged{true};
  /// Relative normal-equation residual the solver reached.
  double solver_relative_residual{0.};
  /// Data error and gradient jump statistics; NaN when not measured (first grid).
  double max_data_error{std::numeric_limits<double>::quiet_NaN()};
  double mean_data_error{std::numeric_limits<double>::quiet_NaN()};
  double max_gradient_jump{std::numeric_limits<double>::quiet_NaN()};
  double mean_gradient_jump{std::numeric_limits<double>::quiet_NaN()};
};

/// Cell length of the grid of multigrid step `step` over `box` (0 for the first grid): a
/// quarter of the box's shortest side, halved at every step. The first grid of a thin box may
/// be coarser, to leave room under the cell cap for the refinements.
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT double
multi_grid_cell_length(const BoundingBox<dimension>& box, local_index_t step);
/// Number of refinements, from the first grid over `box`, after which the cell length is at
/// most `target` (at most 4, the refinement limit).
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT local_index_t
multi_grid_steps_to_cell_length(const BoundingBox<dimension>& box, double target);

/// Computes a scalar function over a box by solving on a coarse grid, then on grids
/// with half the cell length, each solve starting from the previous result, until the
/// data misfit and the gradient jumps are small enough or a step limit is reached.
/// Concrete drivers supply the grids (internal::ScalarFunctionDriver, whose instances are
/// internal::ScalarFunctionComputer2D / 3D).
template <index_t dimension>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ScalarFunctionComputer {
public:
  using CellIndices = std::array<index_t, dimension>;

  /// Cap on the number of cells of every grid.
  static constexpr index_t MAX_NB_GRID_CELLS = 1000000;

  ScalarFunctionComputer(const ScalarFunctionComputer&) = delete;
  ScalarFunctionComputer& operator=(const ScalarFunctionComputer&) = delete;
  virtual ~ScalarFunctionComputer();

  /// S / 4 / 2^step, S the shortest side of the box (multi_grid_cell_length).
  double cell_size_at_multi_grid_step(local_index_t step) const;
  /// Number of halvings from S / 4 to reach `target`, at most 4
  /// (multi_grid_steps_to_cell_length).
  local_index_t expected_nb_steps_to_reach_target_cell_size(double target) const;
  /// Takes every driver setting the options carry, as the setters below would, in one call:
  /// the boundary value (none when the options have none), the discontinuity mode, the
  /// solver options, the progress callback (`options.progress` when set, else the one of
  /// `options.solver_options`) and whether an unconverged result is accepted. The attribute
  /// name, value scale and parameters are arguments of compute_scalar_function, and faults
  /// and boundaries are meshes the concrete drivers register. Throws BrevanDataException,
  /// changing nothing, for a non-finite boundary value or solver options the solver refuses, with
  /// the messages of add_boundary_value_condition and set_linear_solver_options.
  void apply_options(const ScalarFieldOptions& options);
  /// Value imposed, at every step, on the value nodes that are not computation nodes.
  /// Throws BrevanDataException, keeping any earlier value, when it is not finite.
  void add_boundary_value_condition(double value);
  /// Whether a result whose final solve stopped before reaching the solver's tolerance is
  /// kept. By default it is not: the computation logs a warning and throws BrevanException.
  /// When accepted, the warning is logged and the step statistics carry the flag.
  void set_accept_unconverged_result(bool accept);
  bool accepts_unconverged_result() const;
  /// Upper bound on the iterations of every least-squares solve; 0 (the default) keeps the
  /// solver's own bound.
  void set_solver_max_iterations(unsigned int max_iterations);
  /// Runs the multigrid computation; the result is the grid-vertex attribute
  /// `attribute_name` of computation_grid(). `value_scale` normalises the statistics
  /// that decide whether to refine again (typically the range of the data values).
  ///
  /// Throws BrevanDataException when every value point weighs 0 or none lies in the box.
  /// When the data cannot fix the gradient of the field along some direction (one value
  /// point, points at one place, or on one line or plane, without gradient or tangential
  /// data across it, and no boundary value), the field is held constant along that
  /// direction, with a warning, instead of taking an arbitrary slope. Each solve does the
  /// same per block of a faulted grid (CutGridFDMCurvatureMinimization).
  void compute_scalar_function(std::string_view attribute_name, double value_scale,
                               const ImplicitationParameters& parameters);
  /// How faults and boundaries act on the grids of the next computations; default
  /// `DiscontinuityMode::switch_cells_off`.
  void set_discontinuity_mode(DiscontinuityMode mode);
  DiscontinuityMode discontinuity_mode() const;
  /// Options of the least-squares solve of every grid (LinearSolver's defaults until set).
  /// BrevanDataException, keeping the earlier options, for a tolerance outside [0, 1) or
  /// no iteration allowed.
  void set_linear_solver_options(const LinearSolver::Options& options);
  const LinearSolver::Options& linear_solver_options() const;
  /// Called after every iteration of every solve, for a progress bar; returning false
  /// cancels the computation, which then throws BrevanException (the grid keeps the last
  /// completed step). An empty callback removes it.
  void set_progress_callback(LinearSolver::ProgressCallback callback);
  /// Figures of every grid solved by the last computation.
  const std::vector<MultiGridStepStatistics>& step_statistics() const;

  /// The current grid; only after the computation has started.
  virtual const CutGrid<dimension>& computation_grid() const = 0;
  virtual CutGrid<dimension>& computation_grid() = 0;

protected:
  /// Throws BrevanDataException when a side of the box is not a positive finite length.
  ScalarFunctionComputer(const BoundingBox<dimension>& box,
                         const DataConstraintsManager<dimension>& constraints);
  ScalarFunctionComputer(ScalarFunctionComputer&&) noexcept;
  ScalarFunctionComputer& operator=(ScalarFunctionComputer&&) noexcept;

  const BoundingBox<dimension>& computation_box() const;
  const DataConstraintsManager<dimension>& data_constraints() const;
  /// A quarter of the box's shortest side.
  double initial_grid_cell_size() const;
  /// Target cell length of the first grid of the running computation: a quarter of the
  /// box's shortest side, longer when that grid would leave no room under MAX_NB_GRID_CELLS
  /// for the refinements the parameters allow (thin boxes).
  double first_grid_cell_length() const;
  /// Writes the current grid's result, evaluated at the value nodes of `new_grid`, in
  /// its vertex attribute `attribute_name` (mean data value where it cannot be evaluated).
  void interpolate_result_on_grid(const CutGrid<dimension>& new_grid,
                                  std::string_view attribute_name) const;
  /// Starting values of the ghost nodes of `new_grid`, from the current grid's solution
  /// on their side of the cuts (the mean data value where it has none).
  void interpolate_ghost_nodes(CutGrid<dimension>& new_grid) const;
  /// True when switching off the cells would remove more than a quarter of the active
  /// cells, or isolate more than a quarter of the value points.
  bool
  rasterization_deactivates_too_many_cells(const CutGrid<dimension>& grid,
                                           const absl::flat_hash_set<CellIndices>& cells) const;

private:
  /// Builds the first grid and its starting values.
  virtual void initialize_grid(std::string_view attribute_name) = 0;
  /// Replaces the grid with one of the given cell length, carrying the values over.
  virtual void update_computation_grid(double cell_length, std::string_view attribute_name) = 0;
  /// Replaces the grid with one in which the discontinuities are inserted as cuts;
  /// false (grid unchanged) when that cannot be done.
  virtual bool update_grid_with_discontinuities(double cell_length,
                                                std::string_view attribute_name) = 0;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
