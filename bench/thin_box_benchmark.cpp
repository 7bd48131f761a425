// Thin boxes beside a cube: ScalarFunctionComputer3D on 1 x 1 x t boxes (t = 0.01 and 0.001, a
// 10 km x 10 km x 100 m or 10 m reservoir model has these shapes) against the unit cube.
//
// Data, in coordinates relative to the box (u = x / X, v = y / Y, w = z / Z): NB_VALUE_POINTS value
// points at random positions (fixed seed), weight 1, of the folded layers
// f = w + 0.1 sin(2 pi u) cos(2 pi v), so that the layers run along the thin side as in a
// reservoir. The value scale is the range of the sampled values.
//
// The cube runs up to 4 refinements (grids 4^3 to 64^3); each thin box runs the one refinement
// that used to start on a grid of cubic cells a quarter of its thickness long (640,000 cells for
// t = 0.01, over the cap for t = 0.001), and now starts from a grid sized to leave the refinement
// room under the cap, thin axes keeping two cells of their own; the *_three_steps cases run the
// default three refinements, whose first grid is far smaller.
//
// Counters: total_s (wall time of compute_scalar_function), cpu_s, steps, first_cells,
// last_cells, solved_cells (cells summed over every grid solved), us_per_solved_cell (wall time
// over solved_cells: compare it between the boxes; cpu_us_per_solved_cell is steadier on a shared
// machine), misfit_rms_rel (RMS of |f(p) - value| over the
// value points on the final grid, over the value range), peak_rss_MiB. Run one box per process
// (--benchmark_filter=cube, =hundredth or =thousandth) for a clean peak RSS. The cube of about a
// million cells that the thin boxes' last grids match is ScalarFunctionComputer3D/full_multigrid of
// scalar_function_computer_benchmark (its last step).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "process_measures.h"

#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>

namespace {

using velta::index_t;

constexpr double PI = 3.14159265358979323846;
constexpr int NB_VALUE_POINTS = 2000;
constexpr unsigned long long SEED = 20261213ULL;

double layers(double u, double v, double w) {
  return w + 0.1 * std::sin(2. * PI * u) * std::cos(2. * PI * v);
}

void BM_box(benchmark::State& state, double thickness, unsigned char nb_steps) {
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::Logger::set_level(velta::Logger::Level::warn);
  const velta::BoundingBox<3> box{velta::Point3D{{0., 0., 0.}},
                                  velta::Point3D{{1., 1., thickness}}};
  velta::DataConstraintsManager<3> constraints;
  std::mt19937_64 random{SEED};
  std::uniform_real_distribution<double> uniform{0., 1.};
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (int i = 0; i < NB_VALUE_POINTS; ++i) {
    const double u = uniform(random);
    const double v = uniform(random);
    const double w = uniform(random);
    const double value = layers(u, v, w);
    constraints.add_data_point(velta::Point3D{{u, v, w * thickness}}, value, 1.);
    low = std::min(low, value);
    high = std::max(high, value);
  }
  const double range = high - low;
  velta::ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = nb_steps;
  velta::internal::ScalarFunctionComputer3D computer{box, constraints};

  double total_seconds = 0.;
  double cpu_seconds = 0.;
  for (auto _ : state) {
    const double cpu_start = velta::bench::process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    computer.compute_scalar_function("thin_box", range, parameters);
    total_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu_seconds = velta::bench::process_cpu_seconds() - cpu_start;
  }

  const auto& statistics = computer.step_statistics();
  double solved_cells = 0.;
  for (const auto& step : statistics) solved_cells += step.nb_cells;
  const auto& grid = computer.grid_with_results();
  const velta::CutGridScalarFunction<3> function{grid};
  double sum2 = 0.;
  index_t nb_evaluated = 0;
  for (index_t id = 0; id < constraints.nb_data_points(); ++id) {
    const auto& point = constraints.data_point_position(id);
    for (const auto& cell : grid.cells(point)) {
      const auto duplicates = grid.cell_duplicate_index(cell, point);
      if (duplicates.empty()) continue;
      if (const auto value = function.value(point, cell, duplicates.front())) {
        const double error = *value - constraints.data_point_value(id);
        sum2 += error * error;
        ++nb_evaluated;
        break;
      }
    }
  }
  state.counters["total_s"] = total_seconds;
  state.counters["cpu_s"] = cpu_seconds;
  state.counters["steps"] = static_cast<double>(statistics.size());
  state.counters["first_cells"] = statistics.front().nb_cells;
  state.counters["last_cells"] = statistics.back().nb_cells;
  state.counters["solved_cells"] = solved_cells;
  state.counters["us_per_solved_cell"] = 1e6 * total_seconds / solved_cells;
  state.counters["cpu_us_per_solved_cell"] = 1e6 * cpu_seconds / solved_cells;
  state.counters["misfit_rms_rel"] = nb_evaluated == 0 ? std::numeric_limits<double>::quiet_NaN()
                                                       : std::sqrt(sum2 / nb_evaluated) / range;
  state.counters["peak_rss_MiB"] = velta::bench::peak_rss_mib();

  std::printf("\nbox 1 x 1 x %g, %u refinement(s)\n%4s %12s %12s %14s %10s %11s\n", thickness,
              static_cast<unsigned int>(nb_steps), "step", "cells", "unknowns", "shortest cell",
              "solve s", "iterations");
  for (const auto& step : statistics) {
    std::printf("%4u %12u %12u %14.4g %10.3f %11u\n", step.step, step.nb_cells, step.nb_value_nodes,
                step.cell_length, step.solve_seconds, step.solver_iterations);
  }
  std::printf("total %.3f s wall, %.3f s CPU, %.3f us per solved cell\n", total_seconds,
              cpu_seconds, 1e6 * total_seconds / solved_cells);
  std::fflush(stdout);
}

} // namespace

BENCHMARK_CAPTURE(BM_box, cube, 1., 4)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_box, thin_hundredth, 0.01, 1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_box, thin_thousandth, 0.001, 1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_box, thin_hundredth_three_steps, 0.01, 3)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_box, thin_thousandth_three_steps, 0.001, 3)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
