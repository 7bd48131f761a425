// Models from standalone meshes, as the workflows build them before meshing.
//
// Cases:
//   BoxWithHorizon/n: the six faces of the unit cube, each an n x n grid of quads split into
//   triangles, and a horizontal surface through the middle meshed alike: 14 n^2 triangles,
//   two blocks. Times the whole conversion (vertex merging, lines, surfaces, the angular sort
//   around every line, block assembly, writing the BRep).
//   DiskSection/m: a closed curve of m vertices around a circle, converted into a section
//   whose one surface is triangulated by ear clipping.
//
// Counters: input triangles or curve vertices, and the model's components.

#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <velta/conversion/convert_meshes.h>

namespace {

using velta::index_t;
using velta::Point;

std::unique_ptr<velta::TriangulatedSurface<3>> grid_face(const Point<3>& origin, const Point<3>& u,
                                                         const Point<3>& v, index_t n) {
  auto surface = velta::TriangulatedSurface<3>::create();
  auto builder = velta::TriangulatedSurfaceBuilder<3>::create(*surface);
  for (index_t j = 0; j <= n; ++j) {
    for (index_t i = 0; i <= n; ++i) {
      builder->create_point(origin + u * (double(i) / n) + v * (double(j) / n));
    }
  }
  for (index_t j = 0; j < n; ++j) {
    for (index_t i = 0; i < n; ++i) {
      const index_t a = j * (n + 1) + i;
      builder->create_triangle({a, a + 1, a + n + 2});
      builder->create_triangle({a, a + n + 2, a + n + 1});
    }
  }
  return surface;
}

void BoxWithHorizon(benchmark::State& state) {
  const auto n = static_cast<index_t>(state.range(0));
  const Point<3> o{{0., 0., 0.}};
  const Point<3> x{{1., 0., 0.}};
  const Point<3> y{{0., 1., 0.}};
  const Point<3> z{{0., 0., 1.}};
  std::vector<std::unique_ptr<velta::TriangulatedSurface<3>>> faces;
  faces.push_back(grid_face(o, y, x, n));
  faces.push_back(grid_face(z, x, y, n));
  faces.push_back(grid_face(o, x, z, n));
  faces.push_back(grid_face(y, z, x, n));
  faces.push_back(grid_face(o, z, y, n));
  faces.push_back(grid_face(x, y, z, n));
  faces.push_back(grid_face(z * 0.5, x, y, n));
  std::vector<const velta::SurfaceMesh<3>*> inputs;
  for (const auto& face : faces) inputs.push_back(face.get());
  index_t nb_blocks = 0;
  index_t nb_surfaces = 0;
  for (auto _ : state) {
    auto [model, mappings] = velta::convert_meshes_into_brep({}, {}, inputs);
    nb_blocks = model.nb_blocks();
    nb_surfaces = model.nb_surfaces();
    benchmark::DoNotOptimize(model);
  }
  state.counters["triangles"] = 14. * n * n;
  state.counters["surfaces"] = nb_surfaces;
  state.counters["blocks"] = nb_blocks;
}
BENCHMARK(BoxWithHorizon)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void DiskSection(benchmark::State& state) {
  const auto m = static_cast<index_t>(state.range(0));
  auto curve = velta::EdgedCurve<2>::create();
  auto builder = velta::EdgedCurveBuilder<2>::create(*curve);
  for (index_t k = 0; k < m; ++k) {
    const double angle = 2. * M_PI * k / m;
    builder->create_point(Point<2>{{std::cos(angle), std::sin(angle)}});
    if (k > 0) builder->create_edge(k - 1, k);
  }
  builder->create_edge(m - 1, 0);
  const std::vector<const velta::EdgedCurve<2>*> inputs{curve.get()};
  index_t nb_triangles = 0;
  for (auto _ : state) {
    auto [section, mappings] = velta::convert_meshes_into_section({}, inputs, {});
    nb_triangles = section.surfaces()[0].get_mesh().nb_polygons();
    benchmark::DoNotOptimize(section);
  }
  state.counters["curve_vertices"] = m;
  state.counters["triangles"] = nb_triangles;
}
BENCHMARK(DiskSection)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace
