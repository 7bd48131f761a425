// Splitting a grid-sized tetrahedral solid along one isovalue: an n^3 grid of the unit cube
// converted with convert_grid_into_tetrahedral_solid (6 tetrahedra per cell), carrying a wavy
// horizon function f = z + 0.1 sin 2πx cos 2πy (in UTM-like coordinates: the cube is shifted by
// (550000, 7800000, -9000) so that rounding behaves as on field data), split at f = 0.5.
// n = 100 gives 1,000,000 cells (6,000,000 tetrahedra), the size of a full computation grid.
// Second argument: the relative tolerance is 10^-k (the default is 10^-6).
//
// Counters: split_s (wall time of the split), tetrahedra and vertices after it, pieces (the
// tetrahedra made by the split), isosurface_triangles, min_dihedral_deg (smallest dihedral
// angle over every tetrahedron), pieces_below_5deg (share of the pieces with a dihedral angle
// below 5 degrees), non_positive (tetrahedra of zero or negative volume), max_iso_error (largest |f
// - 0.5| at a vertex of the isosurface, where f is the exact function, in cells), peak_rss_MiB.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "mesh_shapes.h"
#include "process_measures.h"

#include <velta/basic/attribute_manager.h>
#include <velta/explicit_brep/tetrahedral_isovalue_split.h>
#include <velta/mesh/grid_conversion.h>
#include <velta/mesh/light_regular_grid.h>

namespace {

using velta::index_t;

const velta::Point3D SHIFT{{550000., 7800000., -9000.}};

double horizon(const velta::Point3D& shifted) {
  const auto p = shifted - SHIFT;
  const double pi = std::acos(-1.);
  return p.value(2) + 0.1 * std::sin(2. * pi * p.value(0)) * std::cos(2. * pi * p.value(1));
}

void BM_SplitGridSolidAlongIsovalue(benchmark::State& state) {
  const auto cells = static_cast<index_t>(state.range(0));
  velta::IsovalueSplitOptions options;
  options.relative_tolerance = std::pow(10., -static_cast<double>(state.range(1)));
  const double length = 1. / cells;
  for (auto _ : state) {
    state.PauseTiming();
    const velta::LightRegularGrid3D grid{SHIFT, {cells, cells, cells}, {length, length, length}};
    auto solid = velta::convert_grid_into_tetrahedral_solid(grid);
    const auto attribute =
        solid->vertex_attribute_manager().find_or_create_attribute<velta::VariableAttribute>(
            "f", std::numeric_limits<double>::quiet_NaN());
    for (index_t vertex = 0; vertex < solid->nb_vertices(); ++vertex) {
      attribute->set_value(vertex, horizon(solid->point(vertex)));
    }
    const index_t nb_initial = solid->nb_polyhedra();
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    const velta::AttributeIsovalues request[] = {{"f", {0.5}}};
    const auto split =
        velta::detail::split_tetrahedral_solid_along_isovalues(*solid, request, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    // Whole tetrahedra come first; a split one leaves at least two pieces, so the whole ones
    // are those whose initial tetrahedron appears once.
    std::vector<index_t> uses(nb_initial, 0);
    for (const auto initial : split.initial_tetrahedra) ++uses[initial];
    const auto nb_whole = static_cast<index_t>(std::count(uses.begin(), uses.end(), index_t{1}));
    double smallest = 180.;
    index_t pieces_below_5 = 0;
    index_t non_positive = 0;
    for (index_t t = 0; t < solid->nb_polyhedra(); ++t) {
      const auto tetrahedron = solid->tetrahedron(t);
      const auto& p = tetrahedron.vertices();
      non_positive += velta::Vector3D{p[0], p[1]}.dot(velta::cross(
                          velta::Vector3D{p[0], p[2]}, velta::Vector3D{p[0], p[3]})) <= 0.;
      const double angle = velta::bench::smallest_dihedral_angle(solid->tetrahedron(t));
      smallest = std::min(smallest, angle);
      if (t >= nb_whole && angle < 5.) ++pieces_below_5;
    }
    const index_t nb_pieces = solid->nb_polyhedra() - nb_whole;
    double largest_error = 0.;
    for (const auto& triangle : split.cuts[0].isosurface_triangles) {
      for (const auto vertex : triangle) {
        largest_error = std::max(largest_error, std::abs(horizon(solid->point(vertex)) - 0.5));
      }
    }
    state.counters["split_s"] = seconds;
    state.counters["tetrahedra"] = solid->nb_polyhedra();
    state.counters["vertices"] = solid->nb_vertices();
    state.counters["pieces"] = nb_pieces;
    state.counters["isosurface_triangles"] =
        static_cast<double>(split.cuts[0].isosurface_triangles.size());
    state.counters["min_dihedral_deg"] = smallest;
    state.counters["non_positive"] = non_positive;
    state.counters["pieces_below_5deg"] =
        nb_pieces > 0 ? static_cast<double>(pieces_below_5) / nb_pieces : 0.;
    state.counters["max_iso_error_cells"] = largest_error / length;
    state.counters["peak_rss_MiB"] = velta::bench::peak_rss_mib();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SplitGridSolidAlongIsovalue)
    ->Args({20, 6})
    ->Args({100, 6})
    ->Args({100, 3})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
