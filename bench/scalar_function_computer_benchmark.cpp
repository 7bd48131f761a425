// Full coarse-to-fine computation of ScalarFunctionComputer3D and ScalarFunctionComputer2D up to
// the cap of MAX_NB_GRID_CELLS cells: every grid of the computation is built, solved and (between
// refinements) measured, exactly as a modelling run does it.
//
// Data: NB_VALUE_POINTS value points at random positions (fixed seed) in the box, weight 1, taking
// the value of a smooth layered function plus uniform noise of +-NOISE, and NB_GRADIENT_DATA
// gradients of that function at other random positions, weight 1. The value scale is the range
// of the sampled values. The misfit figures compare the result with the noise-free function.
//
// Boxes. The first grid has a cell of a quarter of the shortest side S and each refinement halves
// it, at most 4 times, so the last grid has S / 64 cells; the boxes are shaped so that this grid
// holds exactly MAX_NB_GRID_CELLS cells:
//   3D: 125/64 x 125/64 x 1, grids 8x8x4, 16x16x8, 32x32x16, 63x63x32, 125x125x64 (1,000,000);
//   2D: 15625/64 x 1, grids 977x4, ..., 15625x64 (1,000,000). A 1000 x 1000 grid cannot be reached
//   by this driver: the shortest side never holds more than 64 cells.
// Between refinements the computer stops once the data error is at most 1% of the value scale and
// the gradient jumps are small; the noise on the values (Setup::NOISE) keeps the largest data
// error above that so that every step runs (the folds alone stopped after 3 grids).
//
// Counters: total_s (wall time of compute_scalar_function), cpu_s (CPU seconds of every thread
// during it, barely affected by other processes sharing the cores), s<k>_solve_s and s<k>_grid_s
// (assembly + solve and grid building of grid k, from step_statistics()), checks_s (the rest: data
// error and gradient jump measures between refinements), steps (grids solved), last_cells,
// last_unknowns, peak_rss_MiB (VmHWM of the process), misfit_max / misfit_rms (|f(p) - value| over
// the value points, evaluated on the final grid) and their ratios to the value range.
// The same computation then runs again with the previous multigrid coarse space (constants per
// aggregate) from a fresh computer, and the benchmark prints "<dim> cap: new X s, previous Y s,
// ratio R", the CPU seconds of both, the solver iterations of every step for both, and the peak
// memory after each (the method under test runs first, so its peak is its own).
// VmHWM cannot be reset: run each dimension in its own process (--benchmark_filter=3D or =2D)
// to read a clean peak.

#include <absl/strings/str_split.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "process_measures.h"

#include <velta/basic/logger.h>
#include <velta/geometry/bounding_box.h>
#include <velta/geometry/point.h>
#include <velta/implicit/scalar_function/computer/scalar_function_computer.h>
#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/numerics/linear_solver.h>

namespace {

using velta::index_t;

constexpr double PI = 3.14159265358979323846;
constexpr int NB_VALUE_POINTS = 2000;
constexpr int NB_GRADIENT_DATA = 100;
constexpr unsigned char NB_MULTI_GRID_STEPS = 4;
constexpr unsigned long long SEED = 20240611ULL;
constexpr std::string_view ATTRIBUTE_NAME = "benchmark_scalar_function";
constexpr double AMPLITUDE = 0.1;

// The multigrid coarse spaces timed, "new" first then "previous":
// SCALAR_FUNCTION_BENCH_COARSE_SPACES="grid,constant" (the default), "linear,constant",
// or a single name to time one method alone (a 3D cap run of the linear space takes long).
std::vector<velta::LinearSolver::CoarseSpace> coarse_spaces() {
  const char* text = std::getenv("SCALAR_FUNCTION_BENCH_COARSE_SPACES");
  const std::string names = text != nullptr ? text : "grid,constant";
  std::vector<velta::LinearSolver::CoarseSpace> spaces;
  for (const absl::string_view name : absl::StrSplit(names, ',')) {
    if (name == "grid") spaces.push_back(velta::LinearSolver::CoarseSpace::grid);
    if (name == "linear") spaces.push_back(velta::LinearSolver::CoarseSpace::linear);
    if (name == "constant") spaces.push_back(velta::LinearSolver::CoarseSpace::constant);
  }
  if (spaces.empty()) spaces.push_back(velta::LinearSolver::CoarseSpace::constant);
  return spaces;
}

const char* name_of(velta::LinearSolver::CoarseSpace space) {
  switch (space) {
  case velta::LinearSolver::CoarseSpace::grid:
    return "grid";
  case velta::LinearSolver::CoarseSpace::linear:
    return "linear";
  default:
    return "constant";
  }
}

using velta::bench::peak_rss_mib;
using velta::bench::process_cpu_seconds;

template <index_t dimension>
struct Setup;

// Layers stacked along z, gently folded: f = z + 0.1 sin(2 pi x) cos(2 pi y).
template <>
struct Setup<3> {
  using Computer = velta::internal::ScalarFunctionComputer3D;
  static constexpr const char* NAME = "3D";
  // Noise on the sampled values, uniform in [-NOISE, NOISE], about 4 % of the value range:
  // the data error then stays above the 1 % the computer stops at and every step runs (at
  // 2.5 % the grids, iterated until their unknowns settle, fit the data within 1 % after 4).
  static constexpr double NOISE = 0.05;

  static velta::BoundingBox<3> box() {
    constexpr double horizontal = 125. / 64.;
    return {velta::Point3D{{0., 0., 0.}}, velta::Point3D{{horizontal, horizontal, 1.}}};
  }
  static double value(const velta::Point3D& p) {
    return p.value(2) + AMPLITUDE * std::sin(2. * PI * p.value(0)) * std::cos(2. * PI * p.value(1));
  }
  static velta::Vector3D gradient(const velta::Point3D& p) {
    const double sx = std::sin(2. * PI * p.value(0));
    const double cx = std::cos(2. * PI * p.value(0));
    const double sy = std::sin(2. * PI * p.value(1));
    const double cy = std::cos(2. * PI * p.value(1));
    return velta::Vector3D{{2. * PI * AMPLITUDE * cx * cy, -2. * PI * AMPLITUDE * sx * sy, 1.}};
  }
};

// A long thin section, layers stacked along y and folded along x with the wavelength of the 3D
// folds (the shortest side): f = y + 0.1 sin(2 pi x / P), P = 1.
template <>
struct Setup<2> {
  using Computer = velta::internal::ScalarFunctionComputer2D;
  static constexpr const char* NAME = "2D";
  // About 2.5 % of the value range, for the same reason as in 3D.
  static constexpr double NOISE = 0.03;
  static constexpr double LENGTH = 15625. / 64.;
  static constexpr double PERIOD = 1.;

  static velta::BoundingBox<2> box() {
    return {velta::Point2D{{0., 0.}}, velta::Point2D{{LENGTH, 1.}}};
  }
  static double value(const velta::Point2D& p) {
    return p.value(1) + AMPLITUDE * std::sin(2. * PI * p.value(0) / PERIOD);
  }
  static velta::Vector2D gradient(const velta::Point2D& p) {
    return velta::Vector2D{
        {2. * PI / PERIOD * AMPLITUDE * std::cos(2. * PI * p.value(0) / PERIOD), 1.}};
  }
};

template <index_t dimension>
velta::Point<dimension> random_point(const velta::BoundingBox<dimension>& box,
                                     std::mt19937_64& random) {
  std::array<double, dimension> coordinates{};
  for (index_t axis = 0; axis < dimension; ++axis) {
    std::uniform_real_distribution<double> uniform{box.min().value(axis), box.max().value(axis)};
    coordinates[axis] = uniform(random);
  }
  return velta::Point<dimension>{coordinates};
}

struct Misfit {
  double maximum{0.};
  double rms{0.};
  index_t nb_evaluated{0};
};

// |f(p) - g(p)| over the value points p, f the solved function of the final grid and g the
// noise-free function sampled.
template <index_t dimension, typename Truth>
Misfit data_misfit(const velta::CutGrid<dimension>& grid,
                   const velta::DataConstraintsManager<dimension>& constraints, Truth truth) {
  const velta::CutGridScalarFunction<dimension> function{grid};
  Misfit misfit;
  double sum2 = 0.;
  for (index_t id = 0; id < constraints.nb_data_points(); ++id) {
    const auto& point = constraints.data_point_position(id);
    for (const auto& cell : grid.cells(point)) {
      const auto duplicates = grid.cell_duplicate_index(cell, point);
      if (duplicates.empty()) continue;
      const auto value = function.value(point, cell, duplicates.front());
      if (!value || !std::isfinite(*value)) continue;
      const double error = std::abs(*value - truth(point));
      misfit.maximum = std::max(misfit.maximum, error);
      sum2 += error * error;
      ++misfit.nb_evaluated;
      break;
    }
  }
  if (misfit.nb_evaluated > 0) misfit.rms = std::sqrt(sum2 / misfit.nb_evaluated);
  return misfit;
}

template <index_t dimension>
void BM_full_multigrid(benchmark::State& state) {
  using S = Setup<dimension>;
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::Logger::set_level(velta::Logger::Level::warn);

  const auto box = S::box();
  velta::DataConstraintsManager<dimension> constraints;
  std::mt19937_64 random{SEED};
  double min_value = std::numeric_limits<double>::infinity();
  double max_value = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < NB_VALUE_POINTS; ++i) {
    const auto point = random_point<dimension>(box, random);
    std::uniform_real_distribution<double> noise{-S::NOISE, S::NOISE};
    const double value = S::value(point) + noise(random);
    constraints.add_data_point(point, value, 1.);
    min_value = std::min(min_value, value);
    max_value = std::max(max_value, value);
  }
  for (int i = 0; i < NB_GRADIENT_DATA; ++i) {
    const auto point = random_point<dimension>(box, random);
    constraints.add_gradient_data(point, S::gradient(point), 1.);
  }
  const double value_range = max_value - min_value;

  velta::ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = NB_MULTI_GRID_STEPS;

  // The method under test first (its peak is then the process's), then the previous one, from
  // a fresh computer each, at the same stopping rule.
  struct Run {
    double seconds{0.};
    double cpu_seconds{0.};
    double peak_mib{0.};
    std::vector<unsigned int> iterations;
  };
  auto run = [&](typename S::Computer& computer, velta::LinearSolver::CoarseSpace coarse_space) {
    auto options = computer.linear_solver_options();
    options.coarse_space = coarse_space;
    computer.set_linear_solver_options(options);
    Run result;
    const double cpu_start = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    computer.compute_scalar_function(ATTRIBUTE_NAME, value_range, parameters);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cpu_seconds = process_cpu_seconds() - cpu_start;
    result.peak_mib = peak_rss_mib();
    for (const auto& step : computer.step_statistics()) {
      result.iterations.push_back(step.solver_iterations);
    }
    return result;
  };
  const double rss_before_mib = peak_rss_mib();
  typename S::Computer computer{box, constraints};
  Run current;
  const auto spaces = coarse_spaces();
  for (auto _ : state) current = run(computer, spaces.front());
  Run previous;
  Misfit previous_misfit;
  if (spaces.size() > 1) {
    typename S::Computer other{box, constraints};
    previous = run(other, spaces[1]);
    previous_misfit = data_misfit<dimension>(other.grid_with_results(), constraints, S::value);
  }
  // The figures below describe the method under test.
  const double total_seconds = current.seconds;
  const double cpu_seconds = current.cpu_seconds;
  const double rss_peak_mib = current.peak_mib;

  const auto& statistics = computer.step_statistics();
  const auto& grid = computer.grid_with_results();
  const auto misfit = data_misfit<dimension>(grid, constraints, S::value);

  double solve_seconds = 0.;
  double grid_seconds = 0.;
  for (const auto& step : statistics) {
    const std::string prefix = "s" + std::to_string(step.step) + "_";
    state.counters[prefix + "solve_s"] = step.solve_seconds;
    state.counters[prefix + "grid_s"] = step.grid_seconds;
    solve_seconds += step.solve_seconds;
    grid_seconds += step.grid_seconds;
  }
  const double checks_seconds = total_seconds - solve_seconds - grid_seconds;
  const auto& last = statistics.back();
  state.counters["total_s"] = total_seconds;
  state.counters["cpu_s"] = cpu_seconds;
  state.counters["checks_s"] = checks_seconds;
  state.counters["steps"] = static_cast<double>(statistics.size());
  state.counters["last_cells"] = last.nb_cells;
  state.counters["last_unknowns"] = last.nb_value_nodes;
  state.counters["peak_rss_MiB"] = rss_peak_mib;
  state.counters["misfit_max"] = misfit.maximum;
  state.counters["misfit_rms"] = misfit.rms;
  state.counters["misfit_max_rel"] = misfit.maximum / value_range;
  state.counters["misfit_rms_rel"] = misfit.rms / value_range;

  std::string cells_per_axis;
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (axis > 0) cells_per_axis += " x ";
    cells_per_axis += std::to_string(grid.nb_vertices_in_direction(axis) - 1);
  }
  std::printf("\n%s full multigrid computation, %d value points, %d gradient data, value range "
              "%.4f\n",
              S::NAME, NB_VALUE_POINTS, NB_GRADIENT_DATA, value_range);
  std::printf("%4s %10s %10s %12s %9s %9s %12s %12s\n", "step", "cell", "cells", "value nodes",
              "grid s", "solve s", "max data err", "max grad jump");
  for (const auto& step : statistics) {
    std::printf("%4u %10.6f %10u %12u %9.3f %9.3f %12.3g %12.3g\n", step.step, step.cell_length,
                step.nb_cells, step.nb_value_nodes, step.grid_seconds, step.solve_seconds,
                step.max_data_error, step.max_gradient_jump);
  }
  std::printf("grids solved %zu (%zu refinements), last grid %s = %u cells, %u unknowns\n",
              statistics.size(), statistics.size() - 1, cells_per_axis.c_str(), last.nb_cells,
              last.nb_value_nodes);
  std::printf("total %.3f s wall (grids %.3f s, solves %.3f s, checks %.3f s), %.3f s CPU\n",
              total_seconds, grid_seconds, solve_seconds, checks_seconds, cpu_seconds);
  std::printf("peak RSS (VmHWM) %.1f MiB (%.1f MiB before the computation)\n", rss_peak_mib,
              rss_before_mib);
  std::printf("data misfit over %u of %d value points: max %.4g (%.3g%% of range), RMS %.4g "
              "(%.3g%% of range)\n\n",
              misfit.nb_evaluated, NB_VALUE_POINTS, misfit.maximum,
              100. * misfit.maximum / value_range, misfit.rms, 100. * misfit.rms / value_range);
  auto iterations = [](const Run& r) {
    std::string text;
    for (std::size_t k = 0; k < r.iterations.size(); ++k) {
      text += (k > 0 ? " " : "") + std::to_string(r.iterations[k]);
    }
    return text;
  };
  if (spaces.size() > 1) {
    std::printf("%s cap: new %.1f s, previous %.1f s, ratio %.2f (new: %s coarse space, "
                "previous: %s)\n",
                S::NAME, current.seconds, previous.seconds, current.seconds / previous.seconds,
                name_of(spaces[0]), name_of(spaces[1]));
    std::printf("%s cap CPU: new %.1f s, previous %.1f s, ratio %.2f\n", S::NAME,
                current.cpu_seconds, previous.cpu_seconds,
                current.cpu_seconds / previous.cpu_seconds);
    std::printf("%s iterations per step: new %s, previous %s\n", S::NAME,
                iterations(current).c_str(), iterations(previous).c_str());
    std::printf("%s peak RSS: new %.1f MiB, after previous %.1f MiB\n", S::NAME, current.peak_mib,
                previous.peak_mib);
    std::printf("%s data misfit RMS: new %.4g%%, previous %.4g%% of range; max: new %.4g%%, "
                "previous %.4g%%\n\n",
                S::NAME, 100. * misfit.rms / value_range, 100. * previous_misfit.rms / value_range,
                100. * misfit.maximum / value_range, 100. * previous_misfit.maximum / value_range);
    state.counters["previous_s"] = previous.seconds;
    state.counters["ratio"] = current.seconds / previous.seconds;
  } else {
    std::printf("%s cap: %s coarse space %.1f s, %.1f s CPU, iterations per step %s\n\n", S::NAME,
                name_of(spaces[0]), current.seconds, current.cpu_seconds,
                iterations(current).c_str());
  }
  std::fflush(stdout);
}

} // namespace

BENCHMARK(BM_full_multigrid<3>)
    ->Name("ScalarFunctionComputer3D/full_multigrid")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_full_multigrid<2>)
    ->Name("ScalarFunctionComputer2D/full_multigrid")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
