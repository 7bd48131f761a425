// Solves the regularised grid fit of a smooth known function through LinearSolver, as the
// implicit modelling code assembles it: one unknown per grid node, weighted second differences
// along every grid direction at each interior node, and ~2,000 interpolated value rows.
//
// Arguments of each case: nodes per axis, method (LinearSolver::Method as an integer),
// start (0: all zeros; 1: the solution of the half-resolution grid, interpolated, which is what
// coarse-to-fine callers do) and the tolerance as -log10.
//
// Counters: assembly_s (writing the rows through the API), solve_s (solve(): normal equations,
// preconditioner, iterations), solve_cpu_s (CPU seconds of all threads during solve(), a
// load-independent figure when other processes share the machine), setup_s (part of solve_s
// before iterating), iterations,
// rms_error (RMS error against the function at the nodes, relative to its range),
// peak_rss_MiB (VmHWM of the process) and rss_growth_MiB (VmHWM growth during the case).
// VmHWM cannot be reset, so run one case per process (--benchmark_filter) for a clean peak.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "process_measures.h"

#include <velta/numerics/linear_solver.h>

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int NB_POINTS = 2000;

using velta::bench::peak_rss_mib;
using velta::bench::process_cpu_seconds;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <int D>
double function(const std::array<double, D>& p) {
  return p[D - 1] + 0.3 * std::sin(2. * PI * p[0]) * std::cos(2. * PI * p[1]);
}

template <int D>
std::vector<std::array<int, D>> directions();

template <>
std::vector<std::array<int, 2>> directions<2>() {
  return {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
}

template <>
std::vector<std::array<int, 3>> directions<3>() {
  return {{1, 0, 0}, {0, 1, 0},  {0, 0, 1}, {1, 1, 0},  {1, -1, 0}, {1, 0, 1},  {1, 0, -1},
          {0, 1, 1}, {0, 1, -1}, {1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
}

// Regular grid of n^D nodes on the unit square or cube.
template <int D>
struct Grid {
  int n;
  double h;

  explicit Grid(int nodes) : n(nodes), h(1. / (nodes - 1)) {}

  std::size_t nb_nodes() const {
    std::size_t count = 1;
    for (int d = 0; d < D; ++d) count *= static_cast<std::size_t>(n);
    return count;
  }

  unsigned int index(const std::array<int, D>& c) const {
    std::size_t i = 0;
    for (int d = D - 1; d >= 0; --d) i = i * static_cast<std::size_t>(n) + c[d];
    return static_cast<unsigned int>(i);
  }

  std::array<int, D> coordinates(std::size_t i) const {
    std::array<int, D> c{};
    for (int d = 0; d < D; ++d) {
      c[d] = static_cast<int>(i % static_cast<std::size_t>(n));
      i /= static_cast<std::size_t>(n);
    }
    return c;
  }

  std::array<double, D> position(std::size_t i) const {
    const auto c = coordinates(i);
    std::array<double, D> p{};
    for (int d = 0; d < D; ++d) p[d] = c[d] * h;
    return p;
  }

  // Multilinear interpolation: the nodes of the cell holding p and their weights.
  void shape(const std::array<double, D>& p, std::array<unsigned int, 1 << D>& nodes,
             std::array<double, 1 << D>& weights) const {
    std::array<int, D> cell{};
    std::array<double, D> local{};
    for (int d = 0; d < D; ++d) {
      cell[d] = std::clamp(static_cast<int>(p[d] / h), 0, n - 2);
      local[d] = std::clamp(p[d] / h - cell[d], 0., 1.);
    }
    for (int corner = 0; corner < (1 << D); ++corner) {
      std::array<int, D> c = cell;
      double w = 1.;
      for (int d = 0; d < D; ++d) {
        const bool upper = (corner >> d) & 1;
        c[d] += upper;
        w *= upper ? local[d] : 1. - local[d];
      }
      nodes[corner] = index(c);
      weights[corner] = w;
    }
  }
};

template <int D>
std::vector<std::array<double, D>> sample_points() {
  std::uint64_t state = 20240611;
  auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::vector<std::array<double, D>> points(NB_POINTS);
  for (auto& p : points) {
    for (int d = 0; d < D; ++d) p[d] = uniform();
  }
  return points;
}

// The smoothness weight of the modelling code: strong enough for sparse data, weak enough not
// to flatten dense data.
double regularisation(std::size_t nb_smoothness_rows, std::size_t nb_points) {
  const std::size_t c = nb_smoothness_rows / nb_points;
  if (c < 10) return 1.;
  if (c > 1000) return 0.04;
  return 1. / (1. + 12. * std::log10(static_cast<double>(c) / 10.));
}

template <int D>
void assemble(const Grid<D>& grid, velta::LinearSolver& solver) {
  for (std::size_t i = 0; i < grid.nb_nodes(); ++i) {
    const auto p = grid.position(i);
    std::array<double, 3> position{};
    std::copy(p.begin(), p.end(), position.begin());
    solver.set_variable_position(static_cast<unsigned int>(i), position);
  }
  const auto dirs = directions<D>();
  const auto points = sample_points<D>();
  std::size_t nb_interior = 1;
  for (int d = 0; d < D; ++d) nb_interior *= static_cast<std::size_t>(grid.n - 2);
  // LINEAR_SOLVER_BENCH_SMOOTHNESS fixes the weight instead: the modelling code's regional-trend
  // model weighs its rows as 1, which makes a much stiffer system than this fit's 0.04.
  const char* smoothness = std::getenv("LINEAR_SOLVER_BENCH_SMOOTHNESS");
  const double r = smoothness != nullptr ? std::atof(smoothness)
                                         : regularisation(dirs.size() * nb_interior, points.size());
  const double node_weight = std::sqrt(std::pow(grid.h, D)) * r;

  solver.create_system(static_cast<unsigned int>(dirs.size() * nb_interior + points.size()));
  unsigned int row = 0;
  for (std::size_t i = 0; i < grid.nb_nodes(); ++i) {
    const auto c = grid.coordinates(i);
    bool interior = true;
    for (int d = 0; d < D; ++d) interior = interior && c[d] > 0 && c[d] < grid.n - 1;
    if (!interior) continue;
    for (const auto& dir : dirs) {
      double length2 = 0.;
      std::array<int, D> before = c;
      std::array<int, D> after = c;
      for (int d = 0; d < D; ++d) {
        length2 += dir[d] * dir[d] * grid.h * grid.h;
        before[d] -= dir[d];
        after[d] += dir[d];
      }
      const double w = node_weight / length2;
      solver.add_coefficient({row, grid.index(before), w});
      solver.add_coefficient({row, static_cast<unsigned int>(i), -2. * w});
      solver.add_coefficient({row, grid.index(after), w});
      ++row;
    }
  }
  std::array<unsigned int, 1 << D> nodes{};
  std::array<double, 1 << D> weights{};
  for (const auto& p : points) {
    grid.shape(p, nodes, weights);
    for (int k = 0; k < (1 << D); ++k) solver.add_coefficient({row, nodes[k], weights[k]});
    solver.add_rhs(row, function<D>(p));
    ++row;
  }
  solver.resize_nb_rows(row);
}

velta::LinearSolver::Options options(int method, int tolerance_exponent) {
  velta::LinearSolver::Options o;
  o.method = static_cast<velta::LinearSolver::Method>(method);
  o.tolerance = std::pow(10., -tolerance_exponent);
  // LINEAR_SOLVER_THREADS overrides the thread count (default: every hardware thread).
  if (const char* threads = std::getenv("LINEAR_SOLVER_THREADS")) {
    o.nb_threads = static_cast<unsigned int>(std::atoi(threads));
  }
  // LINEAR_SOLVER_COARSE_SPACE=constant times the multigrid of constants per aggregate.
  if (const char* space = std::getenv("LINEAR_SOLVER_COARSE_SPACE")) {
    if (std::string(space) == "constant") {
      o.coarse_space = velta::LinearSolver::CoarseSpace::constant;
    } else if (std::string(space) == "linear") {
      o.coarse_space = velta::LinearSolver::CoarseSpace::linear;
    } else if (std::string(space) == "grid") {
      o.coarse_space = velta::LinearSolver::CoarseSpace::grid;
    }
  }
  return o;
}

// The fit on a grid of half the resolution, interpolated onto `grid`.
template <int D>
std::vector<double> coarse_start(const Grid<D>& grid, int tolerance_exponent) {
  const Grid<D> coarse((grid.n + 1) / 2);
  velta::LinearSolver solver(static_cast<unsigned int>(coarse.nb_nodes()));
  solver.set_options(options(0, tolerance_exponent));
  assemble(coarse, solver);
  solver.solve();
  std::vector<double> start(grid.nb_nodes());
  std::array<unsigned int, 1 << D> nodes{};
  std::array<double, 1 << D> weights{};
  for (std::size_t i = 0; i < grid.nb_nodes(); ++i) {
    coarse.shape(grid.position(i), nodes, weights);
    double value = 0.;
    for (int k = 0; k < (1 << D); ++k) value += weights[k] * solver.variable(nodes[k]);
    start[i] = value;
  }
  return start;
}

template <int D>
void BM_GridFit(benchmark::State& state) {
  const Grid<D> grid(static_cast<int>(state.range(0)));
  const int method = static_cast<int>(state.range(1));
  const bool warm = state.range(2) != 0;
  const int tolerance_exponent = static_cast<int>(state.range(3));
  for (auto _ : state) {
    const std::vector<double> start =
        warm ? coarse_start(grid, tolerance_exponent) : std::vector<double>();
    const double rss_before = peak_rss_mib();
    auto clock = std::chrono::steady_clock::now();
    velta::LinearSolver solver(static_cast<unsigned int>(grid.nb_nodes()));
    solver.set_options(options(method, tolerance_exponent));
    for (std::size_t i = 0; i < start.size(); ++i) {
      solver.set_variable(static_cast<unsigned int>(i), start[i]);
    }
    assemble(grid, solver);
    const double assembly = seconds_since(clock);
    clock = std::chrono::steady_clock::now();
    const double cpu_before = process_cpu_seconds();
    solver.solve();
    const double solve = seconds_since(clock);
    const double solve_cpu = process_cpu_seconds() - cpu_before;

    double sum2 = 0.;
    double low = INFINITY;
    double high = -INFINITY;
    for (std::size_t i = 0; i < grid.nb_nodes(); ++i) {
      const double f = function<D>(grid.position(i));
      low = std::min(low, f);
      high = std::max(high, f);
      const double e = solver.variable(static_cast<unsigned int>(i)) - f;
      sum2 += e * e;
    }
    const auto& stats = solver.statistics();
    state.counters["assembly_s"] = assembly;
    state.counters["solve_s"] = solve;
    state.counters["solve_cpu_s"] = solve_cpu;
    state.counters["setup_s"] = stats.setup_seconds;
    state.counters["iterations"] = stats.nb_iterations;
    state.counters["residual"] = stats.relative_residual;
    state.counters["rms_error"] =
        std::sqrt(sum2 / static_cast<double>(grid.nb_nodes())) / (high - low);
    state.counters["unknowns"] = static_cast<double>(stats.nb_unknowns);
    state.counters["method"] = static_cast<double>(stats.method);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
    state.counters["rss_growth_MiB"] = peak_rss_mib() - rss_before;
  }
}

constexpr int AUTOMATIC = 0;
constexpr int DIRECT = 1;
constexpr int JACOBI = 2;
constexpr int INCOMPLETE_CHOLESKY = 3;
constexpr int MULTIGRID = 4;
constexpr int LSCG = 5;

void comparison_3d(benchmark::internal::Benchmark* b) {
  for (int start : {0, 1}) {
    for (int method : {JACOBI, INCOMPLETE_CHOLESKY, MULTIGRID, LSCG})
      b->Args({64, method, start, 5});
  }
  for (int start : {0, 1}) {
    for (int method : {DIRECT, JACOBI, INCOMPLETE_CHOLESKY, MULTIGRID}) {
      b->Args({32, method, start, 5});
    }
  }
  for (int start : {0, 1}) b->Args({100, AUTOMATIC, start, 5});
}

void comparison_2d(benchmark::internal::Benchmark* b) {
  for (int start : {0, 1}) {
    for (int method : {DIRECT, JACOBI, INCOMPLETE_CHOLESKY, MULTIGRID, LSCG}) {
      b->Args({256, method, start, 5});
    }
  }
  for (int start : {0, 1}) b->Args({1000, AUTOMATIC, start, 5});
}

BENCHMARK_TEMPLATE(BM_GridFit, 3)
    ->ArgNames({"n", "method", "warm", "tol"})
    ->Apply(comparison_3d)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_TEMPLATE(BM_GridFit, 2)
    ->ArgNames({"n", "method", "warm", "tol"})
    ->Apply(comparison_2d)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// LINEAR_SOLVER_BENCH_CASE="dimension,n,method,warm,tol" adds one case, for exploring settings.
const bool extra_case_registered = [] {
  const char* text = std::getenv("LINEAR_SOLVER_BENCH_CASE");
  if (text == nullptr) return false;
  std::array<int64_t, 5> v{};
  if (std::sscanf(text, "%ld,%ld,%ld,%ld,%ld", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5)
    return false;
  auto* b = v[0] == 2 ? benchmark::RegisterBenchmark("Extra<2>", BM_GridFit<2>)
                      : benchmark::RegisterBenchmark("Extra<3>", BM_GridFit<3>);
  b->ArgNames({"n", "method", "warm", "tol"})
      ->Args({v[1], v[2], v[3], v[4]})
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  return true;
}();

} // namespace
