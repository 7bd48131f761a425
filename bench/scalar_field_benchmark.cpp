// What a host pays to use a computed field: evaluating it at many points and extracting an
// isosurface. The field is computed once, with compute_scalar_field, on the unit cube from
// 500 value points of f = z + 0.1 sin 2πx (3 refinements: 32^3 cells), with a fault plane
// x = 0.53 across the box (its cells are switched off).
//
// Benchmarks: values() at 100,000 points spread over the box (counter points_per_s);
// gradients() at the same points; isosurface(0.5) (counters triangles, vertices).

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/field/scalar_field.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/mesh/triangulated_surface.h>

namespace {

using velta::Point3D;

const velta::ScalarField<3>& field() {
  static const velta::ScalarField<3> computed = [] {
    velta::ImplicitScalarFunctionLibrary::initialize();
    velta::DataConstraintsManager<3> constraints;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0., 1.);
    const double pi = std::acos(-1.);
    for (int i = 0; i < 500; ++i) {
      const Point3D p{{unit(random), unit(random), unit(random)}};
      constraints.add_data_point(p, p.value(2) + 0.1 * std::sin(2. * pi * p.value(0)), 1.);
    }
    auto fault = velta::TriangulatedSurface<3>::create();
    auto builder = velta::TriangulatedSurfaceBuilder<3>::create(*fault);
    for (const auto& [y, z] : {std::pair{-0.1, -0.1}, {1.1, -0.1}, {1.1, 1.1}, {-0.1, 1.1}}) {
      builder->create_point(Point3D{{0.53, y, z}});
    }
    builder->create_triangle({0, 1, 2});
    builder->create_triangle({0, 2, 3});
    builder->compute_polygon_adjacencies();
    builder.reset();
    const velta::BoundingBox<3> box{Point3D{{0., 0., 0.}}, Point3D{{1., 1., 1.}}};
    return velta::compute_scalar_field(box, constraints, {fault.get()});
  }();
  return computed;
}

std::vector<Point3D> spread_points(std::size_t count) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0., 1.);
  std::vector<Point3D> points;
  for (std::size_t i = 0; i < count; ++i) {
    points.push_back(Point3D{{unit(random), unit(random), unit(random)}});
  }
  return points;
}

void BM_FieldValues(benchmark::State& state) {
  const auto& computed = field();
  const auto points = spread_points(100000);
  for (auto _ : state) benchmark::DoNotOptimize(computed.values(points));
  state.counters["points_per_s"] = benchmark::Counter(
      static_cast<double>(points.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FieldValues)->Unit(benchmark::kMillisecond);

void BM_FieldGradients(benchmark::State& state) {
  const auto& computed = field();
  const auto points = spread_points(100000);
  for (auto _ : state) benchmark::DoNotOptimize(computed.gradients(points));
  state.counters["points_per_s"] = benchmark::Counter(
      static_cast<double>(points.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FieldGradients)->Unit(benchmark::kMillisecond);

void BM_Isosurface(benchmark::State& state) {
  const auto& computed = field();
  velta::index_t triangles = 0;
  velta::index_t vertices = 0;
  for (auto _ : state) {
    const auto surface = computed.isosurface(0.5);
    triangles = surface->nb_polygons();
    vertices = surface->nb_vertices();
  }
  state.counters["triangles"] = triangles;
  state.counters["vertices"] = vertices;
}
BENCHMARK(BM_Isosurface)->Unit(benchmark::kMillisecond);

} // namespace
