// The C++ side of the comparison with the Python module: ScalarField<3>::values() at
// 1,000,000 points. bench/python_evaluation_benchmark.py computes the same field from Python,
// evaluates the same points through velta.ScalarField3D.values() and runs this program to
// give the ratio.
//
// Field: the unit cube, 500 value points of f = z + 0.1 sin 2πx, 2 refinements. Points: the
// additive recurrence p_i = frac(i * (a, b, c)), which both languages compute alike.

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/field/scalar_field.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>

namespace {

using velta::Point3D;

std::vector<Point3D> recurrence_points(std::size_t count) {
  std::vector<Point3D> points;
  points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double n = static_cast<double>(i);
    points.push_back(
        Point3D{{std::fmod(n * 0.6180339887498949, 1.), std::fmod(n * 0.7548776662466927, 1.),
                 std::fmod(n * 0.5698402909980532, 1.)}});
  }
  return points;
}

const velta::ScalarField<3>& field() {
  static const velta::ScalarField<3> computed = [] {
    velta::ImplicitScalarFunctionLibrary::initialize();
    velta::DataConstraintsManager<3> constraints;
    const double pi = std::acos(-1.);
    for (const auto& p : recurrence_points(501)) {
      constraints.add_data_point(p, p.value(2) + 0.1 * std::sin(2. * pi * p.value(0)), 1.);
    }
    const velta::BoundingBox<3> box{Point3D{{0., 0., 0.}}, Point3D{{1., 1., 1.}}};
    velta::ScalarFieldOptions options;
    options.parameters.max_nb_multi_grid_steps = 2;
    return velta::compute_scalar_field(box, constraints, {}, {}, options);
  }();
  return computed;
}

void BM_values_million_points(benchmark::State& state) {
  const auto& computed = field();
  const auto points = recurrence_points(1000000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(computed.values(points));
  }
  state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(points.size()) *
                                                          static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_values_million_points)->Unit(benchmark::kMillisecond)->MinTime(2.);

} // namespace
