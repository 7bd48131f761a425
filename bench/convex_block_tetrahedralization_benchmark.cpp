// Meshing a box block as the grid-to-model step does: the unit cube's boundary remeshed to the
// edge length 1/n (not timed), a horizon of n^2 points at z = 0.5 + 0.1 sin 6x given inside,
// and the block filled with tetrahedra whose fill lattice has the same spacing.
//
// Counters: tetrahedra, vertices, min_dihedral_deg (smallest dihedral angle), below_5deg
// (share of tetrahedra with a dihedral angle below 5 degrees), peak_rss_MiB.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "mesh_shapes.h"
#include "process_measures.h"

#include <velta/simplex_brep/surface_remesh.h>
#include <velta/simplex_solid/convex_block_tetrahedralization.h>

namespace {

using velta::index_t;

void BM_TetrahedralizeBoxBlock(benchmark::State& state) {
  const auto n = static_cast<index_t>(state.range(0));
  const double h = 1. / n;
  const auto cube = velta::bench::unit_cube_surface();
  const auto boundary =
      velta::detail::remesh_triangulated_surface(*cube, velta::ConstantMetric3D{h});
  std::vector<velta::Point3D> horizon;
  for (index_t i = 0; i < n; ++i) {
    for (index_t j = 0; j < n; ++j) {
      const double x = (i + 0.5) * h;
      horizon.push_back(velta::Point3D{{x, (j + 0.5) * h, 0.5 + 0.1 * std::sin(6. * x)}});
    }
  }
  for (auto _ : state) {
    const auto mesh =
        velta::detail::tetrahedralize_convex_block("box", *boundary.surface, horizon, h);
    state.PauseTiming();
    const auto& solid = *mesh.solid;
    double smallest = 180.;
    index_t below_5 = 0;
    for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
      const double angle = velta::bench::smallest_dihedral_angle(solid.tetrahedron(t));
      smallest = std::min(smallest, angle);
      below_5 += angle < 5.;
    }
    state.counters["tetrahedra"] = solid.nb_polyhedra();
    state.counters["vertices"] = solid.nb_vertices();
    state.counters["min_dihedral_deg"] = smallest;
    state.counters["below_5deg"] = static_cast<double>(below_5) / solid.nb_polyhedra();
    state.counters["peak_rss_MiB"] = velta::bench::peak_rss_mib();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TetrahedralizeBoxBlock)
    ->Arg(10)
    ->Arg(30)
    ->Arg(60)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
