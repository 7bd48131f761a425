// Exact insertion of surface triangles into the background solid of one grid cell, as the cut-cell
// computation does it for every cell a fault crosses: the box [0, 1]^3 meshed as 6 tetrahedra
// around its diagonal 0-7, corners and sides tagged through the builder, then one call inserting
// the triangles of a surface that meet the cell. Each iteration builds a fresh cell, so the
// reported time is the time per cell (setup included: it belongs to that cost).
//
// Cases:
//   Plane: the 2 triangles of a tilted plane crossing the cell;
//   Wavy/n: an n x n grid of quads (2n^2 triangles) of a folded sheet spanning the cell, about
//   as many triangles per cell as an 8^3 grid cut by a 2000-triangle fault; n = 5 gives 50, n =
//   6 gives 72.
//
// Counters: triangles (inserted per call), tetrahedra and vertices of the cut cell.

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <velta/background_solid/background_solid.h>

namespace {

using velta::index_t;

struct Surface {
  std::unique_ptr<velta::TriangulatedSurface<3>> mesh;
  std::vector<index_t> triangles;
};

Surface grid_surface(index_t n, double (*height)(double, double)) {
  Surface surface{velta::TriangulatedSurface<3>::create(), {}};
  auto builder = velta::TriangulatedSurfaceBuilder<3>::create(*surface.mesh);
  // Slightly larger than the cell, so that the border triangles cross its sides.
  for (index_t j = 0; j <= n; ++j) {
    for (index_t i = 0; i <= n; ++i) {
      const double x = -0.05 + 1.1 * i / n;
      const double y = -0.05 + 1.1 * j / n;
      builder->create_point(velta::Point<3>{{x, y, height(x, y)}});
    }
  }
  for (index_t j = 0; j < n; ++j) {
    for (index_t i = 0; i < n; ++i) {
      const index_t v = j * (n + 1) + i;
      surface.triangles.push_back(builder->create_triangle({v, v + 1, v + n + 2}));
      surface.triangles.push_back(builder->create_triangle({v, v + n + 2, v + n + 1}));
    }
  }
  return surface;
}

double tilted(double x, double y) { return 0.45 + 0.2 * x - 0.1 * y; }
double folded(double x, double y) {
  return 0.5 + 0.15 * std::sin(5.1 * x + 0.3) * std::cos(4.3 * y - 0.2) + 0.1 * x;
}

struct CellCounts {
  index_t tetrahedra;
  index_t vertices;
};

CellCounts cut_one_cell(const Surface& surface) {
  auto mesh = velta::TetrahedralSolid<3>::create();
  auto mesh_builder = velta::TetrahedralSolidBuilder<3>::create(*mesh);
  for (index_t k = 0; k < 8; ++k) {
    mesh_builder->create_point(
        velta::Point<3>{{double(k & 1), double((k >> 1) & 1), double((k >> 2) & 1)}});
  }
  // Positively oriented for the even orders of the axes, swapped for the odd ones.
  mesh_builder->create_tetrahedron({0, 1, 3, 7});
  mesh_builder->create_tetrahedron({0, 1, 7, 5});
  mesh_builder->create_tetrahedron({0, 2, 7, 3});
  mesh_builder->create_tetrahedron({0, 2, 6, 7});
  mesh_builder->create_tetrahedron({0, 4, 5, 7});
  mesh_builder->create_tetrahedron({0, 4, 7, 6});
  mesh_builder->compute_polyhedron_adjacencies();
  velta::BackgroundSolid background{*mesh};
  velta::BackgroundSolidBuilder builder{background};
  const velta::uuid cell_id;
  for (index_t k = 0; k < 8; ++k) builder.add_macro_vertex_info(velta::MeshVertex{cell_id, k}, k);
  index_t side = 0;
  for (index_t k = 0; k < 8; ++k) {
    for (index_t axis = 0; axis < 3; ++axis) {
      if ((k >> axis) & 1) continue;
      builder.add_macro_edge_info(velta::MeshEdge{cell_id, side++}, k, k | (1u << axis));
    }
  }
  velta::BackgroundSolidModifier modifier{background, builder, *mesh_builder};
  velta::BackgroundSolidInserter inserter{modifier, velta::BackgroundConstantMetric3D{1.}};
  inserter.insert_surface_triangles(*surface.mesh, surface.triangles);
  return {mesh->nb_polyhedra(), mesh->nb_vertices()};
}

void report(benchmark::State& state, const Surface& surface, const CellCounts& counts) {
  state.counters["triangles"] = static_cast<double>(surface.triangles.size());
  state.counters["tetrahedra"] = counts.tetrahedra;
  state.counters["vertices"] = counts.vertices;
}

void BM_Plane(benchmark::State& state) {
  const auto surface = grid_surface(1, tilted);
  CellCounts counts{};
  for (auto _ : state) {
    counts = cut_one_cell(surface);
    benchmark::DoNotOptimize(counts);
  }
  report(state, surface, counts);
}

void BM_Wavy(benchmark::State& state) {
  const auto surface = grid_surface(static_cast<index_t>(state.range(0)), folded);
  CellCounts counts{};
  for (auto _ : state) {
    counts = cut_one_cell(surface);
    benchmark::DoNotOptimize(counts);
  }
  report(state, surface, counts);
}

BENCHMARK(BM_Plane)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Wavy)->ArgName("n")->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

} // namespace
