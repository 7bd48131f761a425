// Closed surfaces through 20 horizontal contour loops of an ellipsoid (120 vertices per loop,
// spacing 50 m), default parameters; semi-axes 3000, 2000 and 1000 m, then a rounder 1500,
// 1250 and 1000 m. The grids' cell length follows the box's shortest side, so the elongated
// body costs about five times the cells of the rounder one. Reports the wall and CPU time of
// each stage (scalar-function computation, grid to one-block model, isosurface insertion),
// the number of surfaces and triangles, how far the surface vertices between the lowest and
// highest contours lie from the ellipsoid, and the peak memory.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/workflows/closed_surfaces/closed_surfaces_from_curves.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

#include "process_measures.h"

namespace {

using namespace velta;

constexpr double PI = 3.14159265358979323846;
constexpr index_t NB_LOOPS = 20;
constexpr index_t NB_LOOP_VERTICES = 120;

// Loops at the heights that cut [-C, C] into NB_LOOPS + 1 equal slices.
std::unique_ptr<EdgedCurve<3>> ellipsoid_contours(double A, double B, double C) {
  auto curve = EdgedCurve<3>::create();
  auto builder = EdgedCurveBuilder<3>::create(*curve);
  for (index_t k = 1; k <= NB_LOOPS; ++k) {
    const double z = -C + 2. * C * k / (NB_LOOPS + 1);
    const double scale = std::sqrt(1. - (z / C) * (z / C));
    const index_t first = curve->nb_vertices();
    for (index_t i = 0; i < NB_LOOP_VERTICES; ++i) {
      const double angle = 2. * PI * i / NB_LOOP_VERTICES;
      builder->create_point(Point3D{{A * scale * std::cos(angle), B * scale * std::sin(angle), z}});
    }
    for (index_t i = 0; i < NB_LOOP_VERTICES; ++i) {
      builder->create_edge(first + i, first + (i + 1) % NB_LOOP_VERTICES);
    }
  }
  return curve;
}

double seconds_between(std::chrono::steady_clock::time_point from,
                       std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void BM_ClosedSurfacesThroughEllipsoidContours(benchmark::State& state) {
  ImplicitScalarFunctionLibrary::initialize();
  ImplicitWorkflowsLibrary::initialize();
  const double A = static_cast<double>(state.range(0));
  const double B = static_cast<double>(state.range(1));
  const double C = static_cast<double>(state.range(2));
  const auto contours = ellipsoid_contours(A, B, C);
  // The workflow logs the start of each stage: their times split the build.
  std::vector<std::chrono::steady_clock::time_point> stage_starts;
  std::vector<double> stage_cpu_starts;
  Logger::set_level(Logger::Level::info);
  const auto previous_sink = Logger::set_sink(
      [&stage_starts, &stage_cpu_starts](Logger::Level level, std::string_view message) {
        if (message == "Computing closed surface scalar function" ||
            message == "Expliciting surface" || message == "Inserting closed surfaces") {
          stage_starts.push_back(std::chrono::steady_clock::now());
          stage_cpu_starts.push_back(bench::process_cpu_seconds());
        } else if (level >= Logger::Level::warn) {
          std::cerr << message << "\n";
        }
      });
  double computation_s = 0., model_s = 0., insertion_s = 0., cpu_s = 0.;
  double computation_cpu_s = 0., model_cpu_s = 0., insertion_cpu_s = 0.;
  double nb_surfaces = 0., nb_triangles = 0., largest_gap_m = 0.;
  for (auto _ : state) {
    stage_starts.clear();
    stage_cpu_starts.clear();
    const double cpu_start = bench::process_cpu_seconds();
    ClosedSurfacesFromCurves workflow;
    workflow.add_closed_curve_data(*contours, 50., 1.);
    const auto surfaces = workflow.build(ImplicitationParameters{});
    const auto end = std::chrono::steady_clock::now();
    const double cpu_end = bench::process_cpu_seconds();
    cpu_s = cpu_end - cpu_start;
    if (stage_starts.size() == 3) {
      computation_s = seconds_between(stage_starts[0], stage_starts[1]);
      model_s = seconds_between(stage_starts[1], stage_starts[2]);
      insertion_s = seconds_between(stage_starts[2], end);
      computation_cpu_s = stage_cpu_starts[1] - stage_cpu_starts[0];
      model_cpu_s = stage_cpu_starts[2] - stage_cpu_starts[1];
      insertion_cpu_s = cpu_end - stage_cpu_starts[2];
    }
    state.PauseTiming();
    nb_surfaces = static_cast<double>(surfaces.size());
    nb_triangles = 0.;
    largest_gap_m = 0.;
    const double top = C * (NB_LOOPS - 1.) / (NB_LOOPS + 1.);
    for (const auto& surface : surfaces) {
      nb_triangles += surface->nb_polygons();
      for (index_t v = 0; v < surface->nb_vertices(); ++v) {
        const Point3D& p = surface->point(v);
        if (std::abs(p.value(2)) > top) continue;
        const double x = p.value(0) / A, y = p.value(1) / B, z = p.value(2) / C;
        // Radial gap scaled by the shortest semi-axis: a distance in metres, at most.
        largest_gap_m =
            std::max(largest_gap_m, std::abs(std::sqrt(x * x + y * y + z * z) - 1.) * C);
      }
    }
    state.ResumeTiming();
  }
  Logger::set_sink(previous_sink);
  state.counters["computation_s"] = computation_s;
  state.counters["grid_to_model_s"] = model_s;
  state.counters["insertion_s"] = insertion_s;
  state.counters["computation_cpu_s"] = computation_cpu_s;
  state.counters["grid_to_model_cpu_s"] = model_cpu_s;
  state.counters["insertion_cpu_s"] = insertion_cpu_s;
  state.counters["cpu_s"] = cpu_s;
  state.counters["surfaces"] = nb_surfaces;
  state.counters["triangles"] = nb_triangles;
  state.counters["largest_gap_m"] = largest_gap_m;
  state.counters["peak_rss_mib"] = bench::peak_rss_mib();
}
BENCHMARK(BM_ClosedSurfacesThroughEllipsoidContours)
    ->Args({3000, 2000, 1000})
    ->Args({1500, 1250, 1000})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace
