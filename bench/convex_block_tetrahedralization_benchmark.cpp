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

#include "process_measures.h"

#include <velta/simplex_brep/surface_remesh.h>
#include <velta/simplex_solid/convex_block_tetrahedralization.h>

namespace {

using velta::index_t;

std::unique_ptr<velta::TriangulatedSurface<3>> unit_cube() {
  auto surface = velta::TriangulatedSurface<3>::create();
  auto builder = velta::TriangulatedSurfaceBuilder<3>::create(*surface);
  for (index_t i = 0; i < 8; ++i) {
    builder->create_point(
        velta::Point3D{{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)}});
  }
  const std::array<std::array<index_t, 4>, 6> quads{
      {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}}};
  for (const auto& q : quads) {
    builder->create_triangle({q[0], q[1], q[2]});
    builder->create_triangle({q[2], q[3], q[0]});
  }
  builder->compute_polygon_adjacencies();
  return surface;
}

double smallest_dihedral_angle(const velta::Tetrahedron& tetrahedron) {
  const auto& p = tetrahedron.vertices();
  std::array<velta::Vector3D, 4> normals;
  for (index_t facet = 0; facet < 4; ++facet) {
    const auto& a = p[(facet + 1) % 4];
    const auto& b = p[(facet + 2) % 4];
    const auto& c = p[(facet + 3) % 4];
    auto normal = velta::cross(velta::Vector3D{a, b}, velta::Vector3D{a, c}).normalize();
    if (normal.dot(velta::Vector3D{a, p[facet]}) > 0.) normal = normal * -1.;
    normals[facet] = normal;
  }
  double smallest = 180.;
  for (index_t i = 0; i < 4; ++i) {
    for (index_t j = i + 1; j < 4; ++j) {
      const double cosine = std::clamp(-normals[i].dot(normals[j]), -1., 1.);
      smallest = std::min(smallest, std::acos(cosine) * 180. / M_PI);
    }
  }
  return smallest;
}

void BM_TetrahedralizeBoxBlock(benchmark::State& state) {
  const auto n = static_cast<index_t>(state.range(0));
  const double h = 1. / n;
  const auto cube = unit_cube();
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
      const double angle = smallest_dihedral_angle(solid.tetrahedron(t));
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
