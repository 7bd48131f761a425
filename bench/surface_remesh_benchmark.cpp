// Isotropic remeshing of the boundary of the unit cube, given as 12 triangles, to the edge length
// 1/n: what the grid-to-model step does to the six faces of a box before meshing it, n being the
// number of grid cells along a side (n = 100 for a 1,000,000-cell grid).
//
// Counters: triangles and vertices of the result, min_angle_deg (smallest triangle angle),
// below_30deg (share of triangles with an angle below 30 degrees), peak_rss_MiB.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "mesh_shapes.h"
#include "process_measures.h"

#include <velta/simplex_brep/surface_remesh.h>

namespace {

using velta::index_t;

void BM_RemeshCubeBoundary(benchmark::State& state) {
  const auto cube = velta::bench::unit_cube_surface();
  const velta::ConstantMetric3D metric{1. / static_cast<double>(state.range(0))};
  for (auto _ : state) {
    const auto result = velta::detail::remesh_triangulated_surface(*cube, metric);
    state.PauseTiming();
    const auto& surface = *result.surface;
    double smallest = 180.;
    index_t below_30 = 0;
    for (index_t t = 0; t < surface.nb_polygons(); ++t) {
      const auto triangle = surface.triangle(t);
      const auto& p = triangle.vertices();
      double angle = 180.;
      for (index_t k = 0; k < 3; ++k) {
        const auto u = velta::Vector3D{p[k], p[(k + 1) % 3]}.normalize();
        const auto v = velta::Vector3D{p[k], p[(k + 2) % 3]}.normalize();
        angle = std::min(angle, std::acos(std::clamp(u.dot(v), -1., 1.)) * 180. / M_PI);
      }
      smallest = std::min(smallest, angle);
      below_30 += angle < 30.;
    }
    state.counters["triangles"] = surface.nb_polygons();
    state.counters["vertices"] = surface.nb_vertices();
    state.counters["min_angle_deg"] = smallest;
    state.counters["below_30deg"] = static_cast<double>(below_30) / surface.nb_polygons();
    state.counters["peak_rss_MiB"] = velta::bench::peak_rss_mib();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RemeshCubeBoundary)
    ->Arg(10)
    ->Arg(30)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
