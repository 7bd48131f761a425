#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <velta/numerics/velta_common_numerics_export.h>

namespace velta {

/// Sparse linear least-squares solver.
///
/// The caller writes a system of rows (coefficients on variables and a right-hand side), may fix
/// some variables, and `solve()` gives the other variables the values minimising
/// sum over rows of (row · x − rhs)².
///
/// Typical use: `create_system(upper_bound)`, `add_coefficient` / `add_rhs` row after row,
/// `resize_nb_rows(rows_written)`, `set_variable` for starting values, `lock_variable`, `solve()`,
/// then read `variable(i)`. `solve()` consumes the rows (their memory is released as soon as the
/// normal equations are formed); call `create_system` again before writing a new system. Variable
/// values and locks survive both `create_system` and `solve`.
///
/// Every entry point checks its arguments and throws before changing anything:
/// `BrevanDataException` for bad caller data (indices out of range, non-finite values),
/// `BrevanException` for calls made in the wrong state.
class VELTA_COMMON_NUMERICS_EXPORT LinearSolver {
public:
  /// One matrix entry: `value` times variable `column` in row `row`.
  struct Coefficient {
    unsigned int row;
    unsigned int column;
    double value;
  };

  /// How the normal equations AᵀA x = Aᵀb are solved.
  enum class Method {
    /// Direct factorisation for small systems, multigrid-preconditioned CG above.
    automatic,
    /// Sparse LDLᵀ factorisation of AᵀA.
    direct,
    /// Conjugate gradients on AᵀA, diagonal preconditioner.
    jacobi_cg,
    /// Conjugate gradients on AᵀA, incomplete Cholesky preconditioner.
    incomplete_cholesky_cg,
    /// Conjugate gradients on AᵀA, smoothed-aggregation algebraic multigrid V-cycle.
    multigrid_cg,
    /// Conjugate gradients on the least-squares problem without forming AᵀA.
    least_squares_cg,
  };

  /// How the multigrid method builds its coarse levels.
  enum class CoarseSpace {
    /// One constant per aggregate of strongly coupled unknowns (smoothed aggregation).
    constant,
    /// A constant and a linear function of the variables' positions per aggregate (see
    /// `set_variable_position`): the functions that second-difference rows leave free.
    /// Without positions it falls back to `constant`.
    linear,
    /// Geometric levels, the default: when the variable positions (see
    /// `set_variable_position`) sit on a regular lattice, as grid nodes do, each coarse level
    /// keeps every other lattice point and interpolates the others multilinearly, never across
    /// a cut (two variables at one point whose rows do not join). Unknowns held by much
    /// stronger rows than the rest (gradient data) stay on every level, and each coarse level
    /// is visited twice per cycle (W-cycle). The iteration count then stays flat as the grid is
    /// refined (a 3D computation to a million cells: 20 / 15 / 13 / 9 iterations on its grids,
    /// against 177 / 134 / 127 / 18 with `constant`). Without positions, or off a lattice, it
    /// falls back to `constant`.
    grid,
  };

  /// Where an iterative solve stands, after each iteration.
  struct Progress {
    unsigned int iteration = 0;
    unsigned int max_iterations = 0;
    std::size_t nb_unknowns = 0;
    /// |Aᵀ(b − Ax)| / |Aᵀb| over the unknowns.
    double relative_residual = 0.;
    /// Largest change of an unknown over the last iterations (see Options), relative to
    /// the range of the unknowns.
    double relative_solution_change = 0.;
    /// Wall time since solve() started.
    double seconds = 0.;
  };
  /// Returns false to cancel the solve.
  using ProgressCallback = std::function<bool(const Progress&)>;

  /// Settings of the solve. The defaults suit regularised fits of about 1e-4..1e-6 accuracy.
  struct Options {
    Method method = Method::automatic;
    /// Coarse space of `multigrid_cg` (`constant` is the method used before `grid`: it needs
    /// no positions).
    CoarseSpace coarse_space = CoarseSpace::grid;
    /// Iterations stop once |Aᵀ(b − Ax)| ≤ tolerance · |Aᵀb| (over the unlocked variables)
    /// and the solution has settled (solution_tolerance).
    double tolerance = 1e-5;
    /// Iterations go on until the unknowns moved by at most solution_tolerance times their
    /// range (largest minus smallest) over the last `solution_window` iterations, summed
    /// step by step: the residual alone stops too early on the soft modes of these systems,
    /// where a small residual still leaves a large error. 0 turns the rule off.
    double solution_tolerance = 1e-3;
    unsigned int solution_window = 5;
    /// Upper bound on the iterations of the iterative methods.
    unsigned int max_iterations = 10000;
    /// Worker threads; 0 uses every hardware thread.
    unsigned int nb_threads = 0;
    /// Systems with at most this many unknowns use the direct method under `automatic`.
    unsigned int direct_max_unknowns = 2000;
    /// Called after every iteration of the iterative methods (the direct method and
    /// least_squares_cg call it once, at the end). When it returns false, solve() throws
    /// BrevanException and the variables keep the values they had before the solve.
    ProgressCallback progress;
    /// Seconds between two info lines of the logger on the iterations of one solve
    /// (iteration, residual, solution change); 0 logs none. The first line comes after this
    /// long, so quick solves stay silent; a setup or a whole solve taking this long also
    /// gets a line when done.
    double log_interval_seconds = 10.;
  };

  /// Figures of the last `solve()`.
  struct Statistics {
    /// Method actually used (never `automatic`).
    Method method = Method::automatic;
    /// Coarse space actually used by `multigrid_cg` (after any fall back to `constant`).
    CoarseSpace coarse_space = CoarseSpace::constant;
    /// Variables solved for: unlocked and present in at least one kept row.
    std::size_t nb_unknowns = 0;
    /// Non-zeros of the normal matrix AᵀA (0 when it was not formed).
    std::size_t nb_normal_nonzeros = 0;
    /// Iterations of the iterative method (0 for the direct method).
    unsigned int nb_iterations = 0;
    /// |Aᵀ(b − Ax)| / |Aᵀb| reached, over the unknowns.
    double relative_residual = 0.;
    /// Wall time spent forming the normal equations and setting up the preconditioner.
    double setup_seconds = 0.;
    /// Wall time spent iterating (or in the triangular solves of the direct method).
    double iteration_seconds = 0.;
    /// Relative solution change over the last iterations when the iterations stopped.
    double relative_solution_change = 0.;
    /// False when the iterations stopped at `max_iterations` before reaching the tolerance.
    bool converged = true;
  };

  /// Solver over variables 0..nb_variables-1, all unlocked and equal to 0.
  explicit LinearSolver(unsigned int nb_variables);
  ~LinearSolver();
  LinearSolver(LinearSolver&&) noexcept;
  LinearSolver& operator=(LinearSolver&&) noexcept;
  LinearSolver(const LinearSolver&) = delete;
  LinearSolver& operator=(const LinearSolver&) = delete;

  /// Number of variables given at construction.
  unsigned int nb_variables() const;
  /// Rows of the current system: the bound given to create_system, or the last resize_nb_rows.
  unsigned int nb_rows() const;

  /// Starts an empty system of at most `nb_rows` rows, discarding any rows written before.
  void create_system(unsigned int nb_rows);
  /// Adds `value` to the entry (row, column): an entry given twice holds the sum of both.
  void add_coefficient(const Coefficient& coefficient);
  /// Adds `value` to the right-hand side of `row` (rows never given one have 0).
  void add_rhs(unsigned int row, double value);
  /// Keeps the first `nb_rows` rows (at most the create_system bound); later rows are dropped.
  void resize_nb_rows(unsigned int nb_rows);

  /// Coefficients written so far on a row of the open system, in writing order (repeated
  /// columns not summed yet). For inspection between the writing of the rows and solve().
  std::vector<Coefficient> row_coefficients(unsigned int row) const;
  /// Right-hand side written so far on a row of the open system.
  double rhs(unsigned int row) const;

  /// Sets the value of a variable: kept by a locked variable, the starting point otherwise.
  void set_variable(unsigned int variable, double value);
  /// Makes the variable keep its set value through the solve.
  void lock_variable(unsigned int variable);
  /// Lets the solve change the variable again.
  void unlock_variable(unsigned int variable);
  /// True when the variable is locked.
  bool is_locked(unsigned int variable) const;
  /// Gives the variable a position (unused axes 0), for the `grid` and `linear` coarse spaces
  /// of the multigrid method. Variables left without one are placed from the unknowns they
  /// share rows with (`grid`: at the most strongly coupled one; `linear`: at their mean).
  /// Positions survive `create_system` and `solve`.
  void set_variable_position(unsigned int variable, const std::array<double, 3>& position);
  /// Value of the variable: the solved one after solve(), the set one before (0 by default).
  double variable(unsigned int variable) const;

  /// Minimises the sum of squared row residuals over the unlocked variables, then releases the
  /// rows. Variables in no row (or only with zero coefficients) keep their value.
  void solve();

  /// Current settings.
  const Options& options() const;
  /// Replaces the settings (checked: tolerance in [0, 1), at least one iteration).
  void set_options(const Options& options);
  /// Figures of the last solve.
  const Statistics& statistics() const;
  /// Iterations of the last solve (0 for a direct solve).
  unsigned int nb_iterations() const;
  /// Relative normal-equation residual reached by the last solve.
  double relative_residual() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
