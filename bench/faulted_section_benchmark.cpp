// A folded, faulted 2D section computed by ScalarFunctionComputer2D with its two ways of
// treating faults: switching off the cells they cross, or cutting them into every refined
// grid. Measures the solver iterations of every grid, the wall time, and how well each
// mode recovers the throw.
//
// Data: a 16 x 4.5 section, layers f = y + 0.3 sin(2 pi x / 8), cut by two inclined faults
// that drop the layers east of them by 0.6 and 0.4; NB_COLUMNS columns of 12 value points
// each, none within 0.1 of a fault. The computation runs up to 4 refinements (cells of
// 4.5 / 64), so that every step runs.
//
// Counters: total_s, s<k>_iterations and s<k>_cells for each grid solved, steps, and
// throw_error, the largest difference between the computed and true jump of f across the
// faults, 0.02 from them, at 20 heights (NaN when the mode leaves no value there).
// The value scale is 0.2, a tenth of the fold's height range, so that the stopping rule
// asks for every refinement.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/mesh/edged_curve.h>

namespace {

using velta::index_t;
using velta::Point2D;

constexpr double PI = 3.14159265358979323846;
constexpr double LENGTH = 16.;
constexpr double HEIGHT = 4.5;
constexpr int NB_COLUMNS = 80;

struct Fault {
  Point2D bottom;
  Point2D top;
  double drop;
  // Signed side of the line: positive east of it.
  double side(double x, double y) const {
    return (top.value(0) - bottom.value(0)) * (y - bottom.value(1)) -
                       (top.value(1) - bottom.value(1)) * (x - bottom.value(0)) <
                   0.
               ? 1.
               : -1.;
  }
  double x_at(double y) const {
    const double t = (y - bottom.value(1)) / (top.value(1) - bottom.value(1));
    return bottom.value(0) + t * (top.value(0) - bottom.value(0));
  }
};

const std::vector<Fault> FAULTS{{Point2D{{5., -1.}}, Point2D{{6.5, 5.5}}, 0.6},
                                {Point2D{{11.5, -1.}}, Point2D{{10.2, 5.5}}, 0.4}};

double truth(double x, double y) {
  double value = y + 0.3 * std::sin(2. * PI * x / 8.);
  for (const auto& fault : FAULTS) {
    if (fault.side(x, y) > 0.) value += fault.drop;
  }
  return value;
}

std::optional<double> evaluate(const velta::CutGrid<2>& grid, const Point2D& point) {
  const velta::CutGridScalarFunction<2> function{grid};
  for (const auto& cell : grid.active_cells_around(point)) {
    const auto duplicates = grid.cell_duplicate_index(cell, point);
    if (duplicates.empty()) continue;
    if (auto value = function.value(point, cell, duplicates.front())) return value;
  }
  return std::nullopt;
}

void BM_faulted_section(benchmark::State& state) {
  const auto mode = state.range(0) == 0 ? velta::DiscontinuityMode::switch_cells_off
                                        : velta::DiscontinuityMode::cut_cells;
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::Logger::set_level(velta::Logger::Level::warn);

  velta::DataConstraintsManager<2> constraints;
  for (int column = 0; column < NB_COLUMNS; ++column) {
    const double x = (column + 0.5) * LENGTH / NB_COLUMNS;
    for (int row = 0; row < 12; ++row) {
      const double y = (row + 0.5) * HEIGHT / 12.;
      bool near = false;
      for (const auto& fault : FAULTS) near = near || std::abs(x - fault.x_at(y)) < 0.1;
      if (!near) constraints.add_data_point(Point2D{{x, y}}, truth(x, y), 1.);
    }
  }
  std::vector<std::unique_ptr<velta::EdgedCurve<2>>> curves;
  const velta::BoundingBox<2> box{Point2D{{0., 0.}}, Point2D{{LENGTH, HEIGHT}}};
  velta::internal::ScalarFunctionComputer2D computer{box, constraints};
  for (const auto& fault : FAULTS) {
    auto curve = velta::EdgedCurve<2>::create();
    auto builder = velta::EdgedCurveBuilder<2>::create(*curve);
    builder->create_point(fault.bottom);
    builder->create_point(fault.top);
    builder->create_edge(0, 1);
    computer.add_internal_discontinuity(*curve);
    curves.push_back(std::move(curve));
  }
  computer.set_discontinuity_mode(mode);
  velta::ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 4;

  double total = 0.;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    computer.compute_scalar_function("section", 0.2, parameters);
    total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["total_s"] = total;
  const auto& steps = computer.step_statistics();
  state.counters["steps"] = static_cast<double>(steps.size());
  for (const auto& step : steps) {
    const auto prefix = "s" + std::to_string(step.step);
    state.counters[prefix + "_iterations"] = step.solver_iterations;
    state.counters[prefix + "_unknowns"] = step.nb_value_nodes;
  }
  const auto& grid = computer.grid_with_results();
  double throw_error = 0.;
  for (const auto& fault : FAULTS) {
    for (int k = 0; k < 20; ++k) {
      const double y = (k + 0.5) * HEIGHT / 20.;
      const double x = fault.x_at(y);
      const auto west = evaluate(grid, Point2D{{x - 0.02, y}});
      const auto east = evaluate(grid, Point2D{{x + 0.02, y}});
      if (!west || !east) {
        throw_error = std::numeric_limits<double>::quiet_NaN();
        continue;
      }
      const double expected = truth(x + 0.02, y) - truth(x - 0.02, y);
      throw_error = std::max(throw_error, std::abs((*east - *west) - expected));
    }
  }
  state.counters["throw_error"] = throw_error;
}

} // namespace

BENCHMARK(BM_faulted_section)
    ->ArgName("cut")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
