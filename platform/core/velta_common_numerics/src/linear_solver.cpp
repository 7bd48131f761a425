#include <velta/numerics/linear_solver.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCholesky>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/cancellation.h>
#include <velta/basic/logger.h>
#include <velta/basic/timer.h>

#include "conjugate_gradient.h"
#include "large_pages.h"
#include "multigrid_preconditioner.h"
#include "normal_equations.h"
#include "parallel.h"

// How the solve works, and why
// ----------------------------
// The systems come from implicit modelling on grids: one unknown per node, 13 (3D) or 4 (2D)
// weighted second-difference rows per interior node with 3 non-zeros each, and a few thousand
// data rows (8 or 4 interpolation weights). Everything below was chosen by measuring such
// systems (bench/linear_solver_benchmark.cpp) on a 2-core machine.
//
// Storage. Rows arrive in increasing order, each with its columns in any order and possibly
// repeated. They are appended to compressed rows held in fixed-size chunks (no reallocation
// peak, no triplet copy); a coefficient for a row before the last written one goes to a side list
// merged at solve time, so any order stays correct. At the solve each row is sorted, duplicates
// summed, locked columns moved to the right-hand side, and the rows are copied chunk by chunk
// into one compressed matrix over the unknowns, releasing each chunk as soon as it is read.
//
// Normal equations. N = AᵀA is formed by a Gustavson product gathering, for each unknown i, the
// rows of A that hold i (an index of row numbers only, no transposed copy of the values), in a
// symbolic pass that sizes N exactly and a numeric pass that writes it in place, both split
// among threads. A is freed as soon as N and Aᵀb exist: at most A + N are held at once, never
// triplets + A + N + copies (3D 100³: 1.86 GiB peak for the whole solve).
//
// Method (`automatic_method`). Measured, tolerance 1e-5, 2 threads on a loaded 2-core machine,
// seconds of solve() wall time (iterations), cold start / warm start from the interpolated
// half-resolution solution:
//
//                      2D 256²            3D 32³            3D 64³
//   LDLᵀ of N          3.6 / 3.4          239 / -           (does not fit)
//   Jacobi-CG          2.8 (4089) / 2.2   0.36 (89) / 0.16  7.4 (306) / 5.6 (170)
//   IC-CG              1.5 (572) / 1.0    0.73 (39) / 0.40  8.8 (51) / 6.4 (22)
//   Eigen LSCG on A    6.2 (4088) / 4.6   -                 15.4 (305) / 6.7 (169)
//   multigrid-CG       0.62 (36) / 0.46   0.72 (11) / 0.58  11.5 (30) / 6.6 (19)
//
// Eigen's SimplicialLDLT loses to multigrid-CG from about 2,000 unknowns on (2D 90²: 0.13 s
// against 0.06 s; 3D 16³: 0.77 s against 0.07 s) and explodes in 3D, so it is kept for the
// smallest systems only, where it is exact. Above, CG with the smoothed-aggregation V-cycle
// (multigrid_preconditioner.h) is the only method whose iteration count grows slowly on these
// fourth-order operators: at 2D 1000² Jacobi and IC need thousands of iterations where it needs
// 128 cold / 79 warm. At 3D 64³ and this loose tolerance Jacobi-CG is as fast (its iterations
// are cheap and there is no setup), but multigrid-CG pulls ahead as the grid grows (100³: 58
// iterations cold, 26 warm). Multigrid-CG is thus the default above `direct_max_unknowns`.
//
// Coarse levels. The table above used aggregation (one constant per aggregate of strongly
// coupled unknowns). Grid systems that give their unknowns' positions now get geometric levels
// instead (lattice_coarsening.h): aggregation cannot represent the locally linear functions that
// second differences leave free, and its iterations grew with the grid (2D 1000²: 189 at
// tolerance 1e-8) where the geometric W-cycle's stay near 20 to 40. On the modelling code's
// systems the rows of gradient data are what aggregation and a plain geometric hierarchy both
// stumbled on (3D million cells: 177 / 134 / 127 / 18 iterations per grid with aggregation);
// keeping their nodes on every level gives 20 / 15 / 13 / 9.
//
// Stopping rule. |Aᵀ(b − Ax)| ≤ tolerance·|Aᵀb|, measured against |Aᵀb| rather than the starting
// residual so that a good starting point (coarser solution, previous solve) saves iterations
// (40% in 2D, 55% in 3D above). The data of a fit are only matched to about 1e-4..1e-6 relative,
// and the nodal error against the sampled function did not change in its third digit between
// tolerances 1e-3 and 1e-6 (2D 512²), so the default is 1e-5 rather than the usual 1e-8.
// The residual alone is blind to soft modes: a field far from its data moves with almost no
// residual. On a geological model (four horizons, 100,000 cells, the plain curvature system)
// the residual rule stopped with 1,677 of 3,196 vertical grid columns crossing the deepest
// horizon's value twice; iterating until the unknowns settled (1e-4) left 30. So the
// iterations also go on until the largest steps of the last few iterations, summed, are a
// small fraction of the range of the unknowns (a value-scale measure the caller can read,
// and one CG gives for free: the step is α·p).
//
// Threads. Kernels split rows among threads started per call and joined: nothing spins waiting
// for work, which measured 10x slowdowns when another process held the second core. Sums are
// taken over fixed blocks in a fixed order so results do not depend on the thread count.

namespace velta {

namespace {

using numerics::RowMatrix;
using numerics::SparseMatrix;

constexpr std::size_t CHUNK_BITS = 20;
constexpr std::size_t CHUNK_SIZE = std::size_t{1} << CHUNK_BITS;

// Matrix entries in arrival order, in chunks so that growing never copies or doubles memory.
class EntryStore {
public:
  std::size_t size() const { return size_; }

  void push(unsigned int column, double value) {
    if ((size_ & (CHUNK_SIZE - 1)) == 0 && (size_ >> CHUNK_BITS) == columns_.size()) {
      columns_.emplace_back();
      columns_.back().reserve(CHUNK_SIZE);
      values_.emplace_back();
      values_.back().reserve(CHUNK_SIZE);
    }
    columns_[size_ >> CHUNK_BITS].push_back(column);
    values_[size_ >> CHUNK_BITS].push_back(value);
    ++size_;
  }

  unsigned int& column(std::size_t e) { return columns_[e >> CHUNK_BITS][e & (CHUNK_SIZE - 1)]; }
  double& value(std::size_t e) { return values_[e >> CHUNK_BITS][e & (CHUNK_SIZE - 1)]; }
  unsigned int column(std::size_t e) const {
    return columns_[e >> CHUNK_BITS][e & (CHUNK_SIZE - 1)];
  }
  double value(std::size_t e) const { return values_[e >> CHUNK_BITS][e & (CHUNK_SIZE - 1)]; }

  void truncate(std::size_t size) {
    if (size >= size_) return;
    const std::size_t nb_chunks = (size + CHUNK_SIZE - 1) >> CHUNK_BITS;
    columns_.resize(nb_chunks);
    values_.resize(nb_chunks);
    if (nb_chunks > 0) {
      columns_.back().resize(size - ((nb_chunks - 1) << CHUNK_BITS));
      values_.back().resize(size - ((nb_chunks - 1) << CHUNK_BITS));
    }
    size_ = size;
  }

  /// Frees the chunks holding only entries before `e`.
  void release_before(std::size_t e) {
    for (; released_ < (e >> CHUNK_BITS) && released_ < columns_.size(); ++released_) {
      numerics::MappedVector<unsigned int>().swap(columns_[released_]);
      numerics::MappedVector<double>().swap(values_[released_]);
    }
  }

  void clear() {
    columns_.clear();
    values_.clear();
    size_ = 0;
    released_ = 0;
  }

private:
  // Chunks mapped from the system, each returned to it as soon as it is released.
  std::vector<numerics::MappedVector<unsigned int>> columns_;
  std::vector<numerics::MappedVector<double>> values_;
  std::size_t size_ = 0;
  std::size_t released_ = 0;
};

} // namespace

// One prolongator smoothing step for dense operators (3D stencils), two for sparse ones (2D):
// each step widens the coarse stencils by the filtered stencil in every direction, which 3D
// cannot afford (64³: 36 iterations with one step, 2.9 s setup; two steps: 36 iterations,
// 6.7 s setup) while 2D gains (512²: 163 iterations with one step, 76 with two).
numerics::MultigridSettings multigrid_settings(const SparseMatrix& normal, bool linear) {
  numerics::MultigridSettings settings;
  const double per_row = static_cast<double>(normal.nonZeros()) /
                         static_cast<double>(std::max<Eigen::Index>(1, normal.rows()));
  settings.prolongator_smoothing = per_row < 30. ? 2 : 1;
  if (linear) {
    // Measured on the 2D 256² / 512² grid fit (tolerance 1e-8): with the strength, filter and
    // smoothing of the constant space, aggregates of about 6 nodes hold 3 coarse unknowns each
    // and the hierarchy barely coarsens (97 iterations at 256²). Looser strength (larger
    // aggregates), no lumping of weak entries (lumping breaks the linear functions the
    // prolongator must keep) and two textbook smoothing steps: 40 / 81 iterations against the
    // constant space's 54 / 98, but a setup 5 to 10 times as long.
    settings.strength = 0.02;
    settings.filter_strength = 0.;
    settings.prolongator_smoothing = 2;
    settings.prolongator_damping = 4. / 3.;
  }
  return settings;
}

// Near-null space of the normal matrix over the unknowns: ones, then each coordinate axis that
// varies, centred and scaled to a unit range so that the orthonormalisation on small aggregates
// loses no digits to large coordinates. Unknowns without a position take the mean of their
// positioned neighbours (ghost nodes across a cut), spreading outwards pass after pass.
// Empty when no unknown has a position.
Eigen::MatrixXd near_null_space(const SparseMatrix& normal, const std::vector<int>& unknown_of,
                                const std::vector<double>& positions,
                                const std::vector<char>& has_position) {
  const Eigen::Index n = normal.rows();
  Eigen::MatrixXd xyz = Eigen::MatrixXd::Zero(n, 3);
  std::vector<char> known(static_cast<std::size_t>(n), 0);
  std::size_t nb_known = 0;
  for (std::size_t v = 0; v < has_position.size(); ++v) {
    if (!has_position[v] || unknown_of[v] < 0) continue;
    const int u = unknown_of[v];
    for (int axis = 0; axis < 3; ++axis) xyz(u, axis) = positions[3 * v + axis];
    known[u] = 1;
    ++nb_known;
  }
  if (nb_known == 0) return {};
  while (nb_known < static_cast<std::size_t>(n)) {
    std::vector<int> filled;
    for (Eigen::Index i = 0; i < n; ++i) {
      if (known[i]) continue;
      Eigen::Vector3d sum = Eigen::Vector3d::Zero();
      int count = 0;
      for (SparseMatrix::InnerIterator it(normal, i); it; ++it) {
        if (known[it.col()] == 1) {
          sum += xyz.row(it.col()).transpose();
          ++count;
        }
      }
      if (count == 0) continue;
      xyz.row(i) = (sum / count).transpose();
      filled.push_back(static_cast<int>(i));
    }
    if (filled.empty()) break; // the rest touch no positioned unknown: they stay at 0
    for (const int i : filled) known[i] = 1;
    nb_known += filled.size();
  }
  std::vector<int> axes;
  Eigen::Vector3d low = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity());
  Eigen::Vector3d high = -low;
  for (Eigen::Index i = 0; i < n; ++i) {
    if (!known[i]) continue;
    low = low.cwiseMin(xyz.row(i).transpose());
    high = high.cwiseMax(xyz.row(i).transpose());
  }
  for (int axis = 0; axis < 3; ++axis) {
    if (high[axis] > low[axis]) axes.push_back(axis);
  }
  Eigen::MatrixXd candidates(n, 1 + static_cast<Eigen::Index>(axes.size()));
  candidates.col(0).setOnes();
  for (std::size_t c = 0; c < axes.size(); ++c) {
    const int axis = axes[c];
    const double centre = 0.5 * (low[axis] + high[axis]);
    const double scale = 1. / (high[axis] - low[axis]);
    for (Eigen::Index i = 0; i < n; ++i) {
      candidates(i, 1 + static_cast<Eigen::Index>(c)) =
          known[i] ? (xyz(i, axis) - centre) * scale : 0.;
    }
  }
  return candidates;
}

// Lattice points of the unknowns for the grid coarse space; empty when no unknown has a
// position or the positions are not on a lattice.
numerics::LatticePoints lattice_of_unknowns(const SparseMatrix& normal,
                                            const std::vector<int>& unknown_of,
                                            const std::vector<double>& positions,
                                            const std::vector<char>& has_position) {
  const std::size_t n = static_cast<std::size_t>(normal.rows());
  std::vector<std::array<double, 3>> unknown_positions(n, {0., 0., 0.});
  std::vector<char> known(n, 0);
  for (std::size_t v = 0; v < has_position.size(); ++v) {
    if (!has_position[v] || unknown_of[v] < 0) continue;
    const auto u = static_cast<std::size_t>(unknown_of[v]);
    for (int axis = 0; axis < 3; ++axis) unknown_positions[u][axis] = positions[3 * v + axis];
    known[u] = 1;
  }
  return numerics::lattice_points(normal, unknown_positions, known);
}

struct LinearSolver::Impl {
  struct LateEntry {
    unsigned int row;
    unsigned int column;
    double value;
  };

  explicit Impl(unsigned int n) : values(n, 0.), locked(n, 0) {}

  void check_variable(const char* operation, unsigned int v) const {
    if (v >= values.size()) {
      throw BrevanDataException("[LinearSolver::", operation, "] variable ", v,
                                " is out of range: the solver has ", values.size(), " variables");
    }
  }

  void check_row(const char* operation, unsigned int row) const {
    if (!system_open) {
      throw BrevanException("[LinearSolver::", operation,
                            "] no system is open: call create_system first");
    }
    if (row >= nb_rows) {
      throw BrevanDataException("[LinearSolver::", operation, "] row ", row,
                                " is out of range: the system has ", nb_rows, " rows");
    }
  }

  static void check_finite(const char* operation, const char* what, double value) {
    if (!std::isfinite(value)) {
      throw BrevanDataException("[LinearSolver::", operation, "] ", what, " ", value,
                                " is not finite");
    }
  }

  void clear_rows() {
    entries.clear();
    std::vector<std::uint64_t>().swap(row_start);
    std::vector<LateEntry>().swap(late);
    std::vector<double>().swap(rhs);
  }

  std::size_t row_end(std::size_t r) const {
    return r + 1 < row_start.size() ? row_start[r + 1] : entries.size();
  }

  // Folds the out-of-order coefficients into the compressed rows (only a caller writing rows
  // out of order pays for this copy).
  void merge_late() {
    if (late.empty()) return;
    std::stable_sort(late.begin(), late.end(),
                     [](const LateEntry& a, const LateEntry& b) { return a.row < b.row; });
    EntryStore merged;
    std::vector<std::uint64_t> merged_start(row_start.size());
    std::size_t k = 0;
    for (std::size_t r = 0; r < row_start.size(); ++r) {
      merged_start[r] = merged.size();
      for (std::size_t e = row_start[r]; e < row_end(r); ++e) {
        merged.push(entries.column(e), entries.value(e));
      }
      for (; k < late.size() && late[k].row == r; ++k) merged.push(late[k].column, late[k].value);
    }
    entries = std::move(merged);
    row_start = std::move(merged_start);
    std::vector<LateEntry>().swap(late);
  }

  // Sorts each row, sums repeated columns, moves locked columns to the right-hand side and drops
  // zeros, in place; then copies the rows with unknowns into `a` (renumbered to unknowns),
  // freeing the chunks as they are read. Returns the right-hand side of the kept rows.
  std::vector<double> compress(RowMatrix& a, std::vector<int>& unknown_of) {
    merge_late();
    std::vector<char> used(values.size(), 0);
    std::vector<std::pair<unsigned int, double>> row;
    std::size_t cursor = 0;
    for (std::size_t r = 0; r < row_start.size(); ++r) {
      const std::size_t first = row_start[r];
      const std::size_t last = row_end(r);
      row.clear();
      for (std::size_t e = first; e < last; ++e) {
        row.emplace_back(entries.column(e), entries.value(e));
      }
      // Most rows hold 3 to about 30 entries: insertion sort beats std::sort's set-up on them
      // (the sort took most of the 8 % compress had of a 3D million-cell computation). Stable:
      // repeated columns are summed in writing order.
      if (row.size() <= 64) {
        for (std::size_t k = 1; k < row.size(); ++k) {
          const auto entry = row[k];
          std::size_t j = k;
          for (; j > 0 && row[j - 1].first > entry.first; --j) row[j] = row[j - 1];
          row[j] = entry;
        }
      } else {
        std::stable_sort(row.begin(), row.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
      }
      row_start[r] = cursor;
      for (std::size_t k = 0; k < row.size();) {
        const unsigned int column = row[k].first;
        double value = 0.;
        for (; k < row.size() && row[k].first == column; ++k) value += row[k].second;
        if (value == 0.) continue;
        if (locked[column]) {
          rhs[r] -= value * values[column];
        } else {
          used[column] = 1;
          entries.column(cursor) = column;
          entries.value(cursor) = value;
          ++cursor;
        }
      }
    }
    entries.truncate(cursor);

    unknown_of.assign(values.size(), -1);
    int nb_unknowns = 0;
    for (std::size_t v = 0; v < values.size(); ++v) {
      if (used[v]) unknown_of[v] = nb_unknowns++;
    }

    if (cursor > std::numeric_limits<std::uint32_t>::max()) {
      throw BrevanException("[LinearSolver::solve] the system has ", cursor,
                            " non-zeros, beyond the 32-bit index range");
    }
    a.nb_columns = nb_unknowns;
    numerics::reserve_large(a.column, cursor);
    numerics::reserve_large(a.value, cursor);
    std::size_t nb_kept = 0;
    for (std::size_t r = 0; r < row_start.size(); ++r) nb_kept += row_end(r) > row_start[r];
    numerics::reserve_large(a.row_start, nb_kept + 1);
    std::vector<double> b;
    numerics::reserve_large(b, nb_kept);
    for (std::size_t r = 0; r < row_start.size(); ++r) {
      const std::size_t last = row_end(r);
      if (last == row_start[r]) continue;
      for (std::size_t e = row_start[r]; e < last; ++e) {
        a.column.push_back(static_cast<unsigned int>(unknown_of[entries.column(e)]));
        a.value.push_back(entries.value(e));
      }
      a.row_start.push_back(static_cast<std::uint32_t>(a.column.size()));
      b.push_back(rhs[r]);
      entries.release_before(last);
    }
    clear_rows();
    return b;
  }

  Method automatic_method(std::size_t nb_unknowns) const {
    return nb_unknowns <= options.direct_max_unknowns ? Method::direct : Method::multigrid_cg;
  }

  void solve();

  std::vector<double> values;
  std::vector<char> locked;
  // Three coordinates per variable, allocated at the first set_variable_position.
  std::vector<double> positions;
  std::vector<char> has_position;
  Options options;
  Statistics statistics;

  bool system_open = false;
  unsigned int row_capacity = 0;
  unsigned int nb_rows = 0;
  EntryStore entries;
  // Start of each row written so far in increasing order; the last one runs to the end.
  std::vector<std::uint64_t> row_start;
  // Coefficients written to a row before the last one started.
  std::vector<LateEntry> late;
  std::vector<double> rhs;
};

void LinearSolver::Impl::solve() {
  if (!system_open) {
    throw BrevanException("[LinearSolver::solve] no system is open: call create_system first");
  }
  check_cancellation("LinearSolver::solve");
  Timer timer;
  statistics = Statistics();
  const int nb_threads = numerics::resolve_nb_threads(options.nb_threads);

  RowMatrix a;
  std::vector<int> unknown_of;
  std::vector<double> b = compress(a, unknown_of);
  system_open = false;
  const std::size_t n = static_cast<std::size_t>(a.nb_columns);
  statistics.nb_unknowns = n;
  statistics.method = options.method == Method::automatic ? automatic_method(n) : options.method;
  if (n == 0) return;

  Eigen::VectorXd x(static_cast<Eigen::Index>(n));
  for (std::size_t v = 0; v < values.size(); ++v) {
    if (unknown_of[v] >= 0) x[unknown_of[v]] = values[v];
  }

  bool report_end = true;
  if (statistics.method == Method::least_squares_cg) {
    const SparseMatrix matrix = numerics::to_sparse_matrix(a);
    const Eigen::Map<const Eigen::VectorXd> rhs_map(b.data(), static_cast<Eigen::Index>(b.size()));
    a = RowMatrix();
    Eigen::LeastSquaresConjugateGradient<SparseMatrix> lscg;
    lscg.setTolerance(options.tolerance);
    lscg.setMaxIterations(options.max_iterations);
    lscg.compute(matrix);
    statistics.setup_seconds = timer.elapsed_seconds();
    x = lscg.solveWithGuess(rhs_map, x);
    statistics.nb_iterations = static_cast<unsigned int>(lscg.iterations());
    statistics.relative_residual = lscg.error();
    statistics.converged = lscg.info() == Eigen::Success;
    statistics.iteration_seconds = timer.elapsed_seconds() - statistics.setup_seconds;
  } else {
    const Eigen::VectorXd atb = numerics::transpose_times(a, b);
    std::vector<double>().swap(b);
    const SparseMatrix normal = numerics::normal_matrix(a, nb_threads);
    a = RowMatrix();
    statistics.nb_normal_nonzeros = static_cast<std::size_t>(normal.nonZeros());

    bool iterate = true;
    bool iterated = false;
    if (statistics.method == Method::direct) {
      const Eigen::Map<const Eigen::SparseMatrix<double, Eigen::ColMajor, int>> as_columns(
          normal.rows(), normal.cols(), normal.nonZeros(), normal.outerIndexPtr(),
          normal.innerIndexPtr(), normal.valuePtr());
      Eigen::SimplicialLDLT<Eigen::SparseMatrix<double, Eigen::ColMajor, int>> ldlt(as_columns);
      statistics.setup_seconds = timer.elapsed_seconds();
      if (ldlt.info() == Eigen::Success) {
        Eigen::VectorXd solution = ldlt.solve(atb);
        Eigen::VectorXd residual;
        numerics::multiply(normal, solution, residual, nb_threads);
        const double norm = atb.norm();
        const double relative = norm > 0. ? (atb - residual).norm() / norm : residual.norm();
        // Rank-deficient rows leave the factorisation with near-zero pivots; CG copes with
        // such consistent singular systems, so it takes over when the result is off.
        if (std::isfinite(relative) && relative <= std::max(options.tolerance, 1e-10)) {
          x = std::move(solution);
          statistics.relative_residual = relative;
          iterate = false;
        }
      }
      if (iterate) statistics.method = Method::multigrid_cg;
    }
    if (iterate) {
      std::unique_ptr<numerics::Preconditioner> preconditioner;
      switch (statistics.method) {
      case Method::jacobi_cg:
        preconditioner = numerics::jacobi_preconditioner(normal, nb_threads);
        break;
      case Method::incomplete_cholesky_cg:
        preconditioner = numerics::incomplete_cholesky_preconditioner(normal);
        break;
      default: {
        Eigen::MatrixXd candidates;
        numerics::LatticePoints lattice;
        if (options.coarse_space == CoarseSpace::linear && !positions.empty()) {
          candidates = near_null_space(normal, unknown_of, positions, has_position);
        } else if (options.coarse_space == CoarseSpace::grid && !positions.empty()) {
          lattice = lattice_of_unknowns(normal, unknown_of, positions, has_position);
        }
        numerics::MultigridSettings settings = multigrid_settings(normal, candidates.cols() > 0);
        if (!lattice.empty()) {
          // Plain multilinear interpolation and a W-cycle. Measured on the 2D grid fit
          // (LinearSolver benchmark, tolerance 1e-8), iterations at 128² / 256² / 512² /
          // 1024²: V-cycle 26 / 37 / 55 / 87, W-cycle 20 / 23 / 30 / 42 (the constant space:
          // 54 at 256², 189 at 1024²). One smoothing step of the interpolation, as smoothed
          // aggregation does, did not help.
          settings.prolongator_smoothing = 0;
          settings.coarse_visits = 2;
          statistics.coarse_space = CoarseSpace::grid;
        } else if (candidates.cols() > 0) {
          statistics.coarse_space = CoarseSpace::linear;
        }
        preconditioner = numerics::multigrid_preconditioner(
            normal, settings, nb_threads, candidates.cols() > 0 ? &candidates : nullptr,
            lattice.empty() ? nullptr : &lattice);
        break;
      }
      }
      statistics.setup_seconds = timer.elapsed_seconds();
      check_cancellation("LinearSolver::solve");
      // Forming the normal equations and the preconditioner can take longer than all the
      // iterations: a long one says so rather than leave the log silent.
      if (options.log_interval_seconds > 0. &&
          statistics.setup_seconds >= options.log_interval_seconds) {
        Logger::info("Linear solver: normal equations and preconditioner of ", n,
                     " unknowns ready after ", static_cast<int>(statistics.setup_seconds), " s");
      }
      numerics::StoppingRule rule;
      rule.tolerance = options.tolerance;
      rule.solution_tolerance = options.solution_tolerance;
      rule.solution_window = options.solution_window;
      rule.max_iterations = options.max_iterations;
      double next_log = options.log_interval_seconds;
      bool cancelled = false;
      rule.after_iteration = [&](unsigned int iteration, double residual, double change) {
        const double seconds = timer.elapsed_seconds();
        if (options.log_interval_seconds > 0. && seconds >= next_log) {
          next_log = seconds + options.log_interval_seconds;
          Logger::info("Linear solver: iteration ", iteration, " of at most ",
                       options.max_iterations, " on ", n, " unknowns, relative residual ", residual,
                       ", relative solution change ", change, " after ", static_cast<int>(seconds),
                       " s");
        }
        if (cancellation_requested()) {
          cancelled = true;
          return false;
        }
        if (options.progress && !options.progress(Progress{iteration, options.max_iterations, n,
                                                           residual, change, seconds})) {
          cancelled = true;
          return false;
        }
        return true;
      };
      const numerics::IterationResult result =
          numerics::conjugate_gradient(normal, atb, *preconditioner, x, rule, nb_threads);
      if (cancelled) {
        check_cancellation("LinearSolver::solve");
        throw BrevanException("[LinearSolver::solve] The solve was cancelled by the progress "
                              "callback after ",
                              result.iterations, " iterations; the variables keep their values.");
      }
      statistics.nb_iterations = result.iterations;
      statistics.relative_residual = result.relative_residual;
      statistics.relative_solution_change = result.relative_solution_change;
      statistics.converged = result.converged;
      iterated = true;
    }
    statistics.iteration_seconds = timer.elapsed_seconds() - statistics.setup_seconds;
    report_end = !iterated;
  }
  if (options.log_interval_seconds > 0. &&
      timer.elapsed_seconds() >= options.log_interval_seconds) {
    Logger::info("Linear solver: ", statistics.converged ? "converged" : "stopped unconverged",
                 " after ", statistics.nb_iterations, " iterations on ", n,
                 " unknowns, relative residual ", statistics.relative_residual, ", in ",
                 static_cast<int>(timer.elapsed_seconds()), " s");
  }
  // The methods without a loop of ours report once, when done.
  if (report_end && options.progress &&
      !options.progress(Progress{statistics.nb_iterations, options.max_iterations, n,
                                 statistics.relative_residual, 0., timer.elapsed_seconds()})) {
    throw BrevanException("[LinearSolver::solve] The solve was cancelled by the progress "
                          "callback after ",
                          statistics.nb_iterations,
                          " iterations; the variables keep their "
                          "values.");
  }

  for (std::size_t v = 0; v < values.size(); ++v) {
    if (unknown_of[v] >= 0) values[v] = x[unknown_of[v]];
  }
}

LinearSolver::LinearSolver(unsigned int nb_variables)
    : impl_(std::make_unique<Impl>(nb_variables)) {}
LinearSolver::~LinearSolver() = default;
LinearSolver::LinearSolver(LinearSolver&&) noexcept = default;
LinearSolver& LinearSolver::operator=(LinearSolver&&) noexcept = default;

unsigned int LinearSolver::nb_variables() const {
  return static_cast<unsigned int>(impl_->values.size());
}

unsigned int LinearSolver::nb_rows() const { return impl_->nb_rows; }

void LinearSolver::create_system(unsigned int nb_rows) {
  impl_->clear_rows();
  numerics::assign_large(impl_->rhs, std::size_t{nb_rows}, 0.);
  numerics::reserve_large(impl_->row_start, nb_rows);
  impl_->row_capacity = nb_rows;
  impl_->nb_rows = nb_rows;
  impl_->system_open = true;
}

void LinearSolver::add_coefficient(const Coefficient& coefficient) {
  Impl& s = *impl_;
  s.check_row("add_coefficient", coefficient.row);
  if (coefficient.column >= s.values.size()) {
    throw BrevanDataException("[LinearSolver::add_coefficient] column ", coefficient.column,
                              " is out of range: the solver has ", s.values.size(), " variables");
  }
  Impl::check_finite("add_coefficient", "coefficient", coefficient.value);
  if (coefficient.row >= s.row_start.size()) {
    s.row_start.resize(static_cast<std::size_t>(coefficient.row) + 1, s.entries.size());
  } else if (coefficient.row + 1 != s.row_start.size()) {
    s.late.push_back({coefficient.row, coefficient.column, coefficient.value});
    return;
  }
  s.entries.push(coefficient.column, coefficient.value);
}

void LinearSolver::add_rhs(unsigned int row, double value) {
  impl_->check_row("add_rhs", row);
  Impl::check_finite("add_rhs", "right-hand side", value);
  impl_->rhs[row] += value;
}

void LinearSolver::resize_nb_rows(unsigned int nb_rows) {
  Impl& s = *impl_;
  if (!s.system_open) {
    throw BrevanException("[LinearSolver::resize_nb_rows] no system is open: call create_system "
                          "first");
  }
  if (nb_rows > s.row_capacity) {
    throw BrevanDataException("[LinearSolver::resize_nb_rows] ", nb_rows, " rows exceed the ",
                              s.row_capacity, " rows the system was created with");
  }
  if (nb_rows < s.row_start.size()) {
    s.entries.truncate(s.row_start[nb_rows]);
    s.row_start.resize(nb_rows);
  }
  s.late.erase(std::remove_if(s.late.begin(), s.late.end(),
                              [&](const Impl::LateEntry& e) { return e.row >= nb_rows; }),
               s.late.end());
  s.rhs.resize(nb_rows, 0.);
  s.nb_rows = nb_rows;
}

std::vector<LinearSolver::Coefficient> LinearSolver::row_coefficients(unsigned int row) const {
  const Impl& s = *impl_;
  s.check_row("row_coefficients", row);
  std::vector<Coefficient> coefficients;
  if (row < s.row_start.size()) {
    for (std::size_t e = s.row_start[row]; e < s.row_end(row); ++e) {
      coefficients.push_back({row, s.entries.column(e), s.entries.value(e)});
    }
  }
  for (const auto& entry : s.late) {
    if (entry.row == row) coefficients.push_back({row, entry.column, entry.value});
  }
  return coefficients;
}

double LinearSolver::rhs(unsigned int row) const {
  impl_->check_row("rhs", row);
  return impl_->rhs[row];
}

void LinearSolver::set_variable(unsigned int variable, double value) {
  impl_->check_variable("set_variable", variable);
  Impl::check_finite("set_variable", "value", value);
  impl_->values[variable] = value;
}

void LinearSolver::lock_variable(unsigned int variable) {
  impl_->check_variable("lock_variable", variable);
  impl_->locked[variable] = 1;
}

void LinearSolver::unlock_variable(unsigned int variable) {
  impl_->check_variable("unlock_variable", variable);
  impl_->locked[variable] = 0;
}

bool LinearSolver::is_locked(unsigned int variable) const {
  impl_->check_variable("is_locked", variable);
  return impl_->locked[variable] != 0;
}

void LinearSolver::set_variable_position(unsigned int variable,
                                         const std::array<double, 3>& position) {
  Impl& s = *impl_;
  s.check_variable("set_variable_position", variable);
  for (const double coordinate : position) {
    Impl::check_finite("set_variable_position", "coordinate", coordinate);
  }
  if (s.positions.empty()) {
    s.positions.assign(3 * s.values.size(), 0.);
    s.has_position.assign(s.values.size(), 0);
  }
  for (int axis = 0; axis < 3; ++axis)
    s.positions[3 * std::size_t{variable} + axis] = position[axis];
  s.has_position[variable] = 1;
}

double LinearSolver::variable(unsigned int variable) const {
  impl_->check_variable("variable", variable);
  return impl_->values[variable];
}

void LinearSolver::solve() { impl_->solve(); }

const LinearSolver::Options& LinearSolver::options() const { return impl_->options; }

void LinearSolver::set_options(const Options& options) {
  if (!(options.tolerance >= 0. && options.tolerance < 1.)) {
    throw BrevanDataException("[LinearSolver::set_options] tolerance ", options.tolerance,
                              " is not in [0, 1)");
  }
  if (options.max_iterations == 0) {
    throw BrevanDataException("[LinearSolver::set_options] max_iterations must be at least 1");
  }
  impl_->options = options;
}

const LinearSolver::Statistics& LinearSolver::statistics() const { return impl_->statistics; }

unsigned int LinearSolver::nb_iterations() const { return impl_->statistics.nb_iterations; }

double LinearSolver::relative_residual() const { return impl_->statistics.relative_residual; }

} // namespace velta
