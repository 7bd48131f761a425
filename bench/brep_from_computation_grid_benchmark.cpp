// From a computed grid to a two-block model: the one-block box model of the grid
// (brep_from_computation_grid) then the insertion of one isosurface (BRepVolumicInserter), on
// grids of n^3 cells holding a wavy surface's signed vertical distance. Reports, per stage, the
// wall and CPU seconds (CPU: barely affected by other processes on the cores), the tetrahedra,
// the smallest dihedral angle and the share of tetrahedra with an angle below 5 degrees, the
// peak memory, and how far the inserted surface's vertices are from the grid function's
// isovalue, in cells.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include <benchmark/benchmark.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/logger.h>
#include <velta/explicit_brep/brep_volumic_inserter.h>
#include <velta/implicit/workflows/common/brep_from_computation_grid.h>
#include <velta/implicit_explicitation/computation_grid_explicitation.h>
#include <velta/mesh/grid_scalar_function.h>

#include "process_measures.h"

namespace {

using namespace velta;

constexpr double PI = 3.14159265358979323846;
// The same name labels the grid's node values, the isovalue inserted into the model and the
// function looked up afterwards, so all three steps read one field.
constexpr const char* NAME = "f";

// Signed vertical distance to the sheet z = 0.5 + 0.1 sin(2πx) sin(2πy): zero on it, negative
// below; at x = y = 0.25 the sheet is at z = 0.6.
double wavy(const Point3D& p) {
  return p.value(2) - 0.5 - 0.1 * std::sin(2. * PI * p.value(0)) * std::sin(2. * PI * p.value(1));
}

// Smallest dihedral angle of the tetrahedron, in degrees.
double smallest_dihedral_angle(const std::array<Point3D, 4>& p) {
  // Each row names an edge a-b and the two opposite corners c and d; the six rows cover the six
  // edges.
  constexpr std::array<std::array<int, 4>, 6> EDGES{
      {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2}, {1, 2, 0, 3}, {1, 3, 0, 2}, {2, 3, 0, 1}}};
  double smallest = 180.;
  for (const auto& [a, b, c, d] : EDGES) {
    const Vector3D edge{p[a], p[b]};
    // Both normals are perpendicular to the edge, so the angle between them is the dihedral angle
    // between faces abc and abd.
    const Vector3D n1 = cross(edge, Vector3D{p[a], p[c]});
    const Vector3D n2 = cross(edge, Vector3D{p[a], p[d]});
    const double cosine = n1.dot(n2) / std::sqrt(n1.dot(n1) * n2.dot(n2));
    // The clamp keeps rounding just outside [-1, 1] from making acos fail.
    smallest = std::min(smallest, std::acos(std::clamp(cosine, -1., 1.)) * 180. / PI);
  }
  return smallest;
}

struct Quality {
  index_t tetrahedra{0};
  double smallest_angle{180.};
  // Share of tetrahedra, in [0, 1], whose smallest dihedral angle is below 5 degrees.
  double below_5{0.};
};

// Scans every tetrahedron of every block, keeping the overall smallest angle and counting slivers
// for the share.
Quality block_quality(const BRep& model) {
  Quality quality;
  index_t slivers = 0;
  for (const auto& block : model.blocks()) {
    const auto& mesh = block.get_mesh();
    for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
      std::array<Point3D, 4> points;
      for (local_index_t i = 0; i < 4; ++i) points[i] = mesh.point(mesh.polyhedron_vertex(t, i));
      const double angle = smallest_dihedral_angle(points);
      quality.smallest_angle = std::min(quality.smallest_angle, angle);
      slivers += angle < 5. ? 1 : 0;
      ++quality.tetrahedra;
    }
  }
  // An empty model reports a share of 0 rather than dividing by zero.
  quality.below_5 = quality.tetrahedra > 0 ? double(slivers) / quality.tetrahedra : 0.;
  return quality;
}

void BM_GridToTwoBlockModel(benchmark::State& state) {
  Logger::set_level(Logger::Level::warn);
  const auto n = static_cast<index_t>(state.range(0));
  // The grid spans [0, 1]^3 with n cells per axis, so n = 50 gives cells of 0.02.
  const double cell = 1. / n;
  ComputationGrid<3> grid(Point3D{{0., 0., 0.}}, {n, n, n}, {cell, cell, cell});
  grid.set_node_values_attribute_name(NAME);
  auto values =
      grid.grid_vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
          NAME, std::numeric_limits<double>::quiet_NaN(), AttributeProperties{false, true, true});
  for (index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
    values->set_value(v, wavy(grid.grid_point(grid.vertex_indices(v))));
  }
  const BoundingBox<3> box(Point3D{{0., 0., 0.}}, Point3D{{1., 1., 1.}});
  double model_seconds = 0.;
  double insertion_seconds = 0.;
  Quality model_quality;
  Quality quality;
  double worst_distance = 0.;
  double peak_after_model = 0.;
  double model_cpu_seconds = 0.;
  double insertion_cpu_seconds = 0.;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    double cpu_start = bench::process_cpu_seconds();
    // A one-block box model is rebuilt from the same grid at every iteration; the insertion below
    // then modifies it in place.
    BRep model = internal::brep_from_computation_grid(box, grid, std::vector<double>{0.});
    model_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    model_cpu_seconds = bench::process_cpu_seconds() - cpu_start;
    // The peak is read before the insertion, so it covers the model stage only.
    peak_after_model = bench::peak_rss_mib();
    // Quality measures are kept out of the benchmark's own time; the stage times come from the
    // chrono and CPU readings.
    state.PauseTiming();
    model_quality = block_quality(model);
    state.ResumeTiming();
    start = std::chrono::steady_clock::now();
    cpu_start = bench::process_cpu_seconds();
    BRepVolumicInserter inserter(model);
    inserter.add_scalar_isovalues(NAME, std::vector<double>{0.});
    const auto mappings = inserter.build();
    insertion_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    insertion_cpu_seconds = bench::process_cpu_seconds() - cpu_start;

    state.PauseTiming();
    quality = block_quality(model);
    const auto function = GridScalarFunction<3>::find(grid, NAME);
    worst_distance = 0.;
    for (const auto& surface : model.surfaces()) {
      // Surfaces that are the image of a one-block model surface are skipped, so only surfaces
      // created by the insertion are measured.
      if (mappings.at("Surface").has_mapping_output(surface.id())) continue;
      const auto& mesh = surface.get_mesh();
      for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        // The function's gradient is close to 1 (vertical distance to a gentle surface).
        worst_distance =
            std::max(worst_distance,
                     std::abs(internal::grid_function_value(grid, function, mesh.point(v))) / cell);
      }
    }
    state.ResumeTiming();
  }
  // n^3 cells, computed in double: 1,000,000 for n = 100.
  state.counters["cells"] = double(n) * n * n;
  state.counters["model_s"] = model_seconds;
  state.counters["insertion_s"] = insertion_seconds;
  state.counters["model_cpu_s"] = model_cpu_seconds;
  state.counters["insertion_cpu_s"] = insertion_cpu_seconds;
  state.counters["model_tetrahedra"] = model_quality.tetrahedra;
  state.counters["model_min_dihedral_deg"] = model_quality.smallest_angle;
  state.counters["model_share_below_5deg"] = model_quality.below_5;
  state.counters["model_peak_rss_mib"] = peak_after_model;
  state.counters["tetrahedra"] = quality.tetrahedra;
  state.counters["min_dihedral_deg"] = quality.smallest_angle;
  state.counters["share_below_5deg"] = quality.below_5;
  state.counters["max_offset_cells"] = worst_distance;
  // Unlike the model figure, this peak includes the insertion.
  state.counters["peak_rss_mib"] = bench::peak_rss_mib();
}
// One run per size, so each counter holds that run's values.
BENCHMARK(BM_GridToTwoBlockModel)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace
