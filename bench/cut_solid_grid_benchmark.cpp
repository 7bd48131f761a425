// Cutting a 3D grid by a fault: try_add_discontinuity of a wavy surface of 2,048 triangles
// (z = 0.5 + 0.1 sin 2πx cos 2πy over a 32 x 32 mesh of squares, each split in two, slightly
// wider than the unit cube) into a grid of the unit cube, then compute_grid_nodes_indexation.
// Two grids: 64^3 cells (about 10,000 cut cells, a few triangles each) and 8^3 cells (a
// hundred cut cells with tens of triangles each).
//
// Counters: insert_s and index_s (wall time of each step), cpu_s (CPU seconds of both),
// cut_cells, ghost_nodes, peak_rss_MiB.

#include <array>
#include <chrono>
#include <cmath>
#include <memory>

#include <benchmark/benchmark.h>

#include "process_measures.h"

#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/mesh/triangulated_surface.h>

namespace {

using velta::index_t;

constexpr index_t SQUARES = 32;

std::unique_ptr<velta::TriangulatedSurface<3>> wavy_fault() {
  auto surface = velta::TriangulatedSurface<3>::create();
  auto builder = velta::TriangulatedSurfaceBuilder<3>::create(*surface);
  const double pi = std::acos(-1.);
  for (index_t j = 0; j <= SQUARES; ++j) {
    for (index_t i = 0; i <= SQUARES; ++i) {
      const double x = -0.05 + 1.1 * i / SQUARES;
      const double y = -0.05 + 1.1 * j / SQUARES;
      builder->create_point(
          velta::Point<3>{{x, y, 0.5 + 0.1 * std::sin(2. * pi * x) * std::cos(2. * pi * y)}});
    }
  }
  for (index_t j = 0; j < SQUARES; ++j) {
    for (index_t i = 0; i < SQUARES; ++i) {
      const index_t v = j * (SQUARES + 1) + i;
      builder->create_triangle({v, v + 1, v + SQUARES + 2});
      builder->create_triangle({v, v + SQUARES + 2, v + SQUARES + 1});
    }
  }
  return surface;
}

void BM_CutSolidGridByFault(benchmark::State& state) {
  velta::ImplicitScalarFunctionLibrary::initialize();
  const auto cells = static_cast<index_t>(state.range(0));
  const auto fault = wavy_fault();
  for (auto _ : state) {
    velta::internal::CutSolidGrid grid{
        velta::Point<3>{}, {cells, cells, cells}, {1. / cells, 1. / cells, 1. / cells}};
    const double cpu_start = velta::bench::process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    if (!grid.try_add_discontinuity(*fault)) state.SkipWithError("the fault was refused");
    const auto inserted = std::chrono::steady_clock::now();
    grid.compute_grid_nodes_indexation();
    const auto indexed = std::chrono::steady_clock::now();
    state.counters["insert_s"] = std::chrono::duration<double>(inserted - start).count();
    state.counters["index_s"] = std::chrono::duration<double>(indexed - inserted).count();
    state.counters["cpu_s"] = velta::bench::process_cpu_seconds() - cpu_start;
    state.counters["cut_cells"] = grid.nb_duplicated_cells();
    state.counters["ghost_nodes"] = grid.nb_ghost_nodes();
  }
  state.counters["triangles"] = fault->nb_polygons();
  state.counters["peak_rss_MiB"] = velta::bench::peak_rss_mib();
}

BENCHMARK(BM_CutSolidGridByFault)->Arg(64)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
