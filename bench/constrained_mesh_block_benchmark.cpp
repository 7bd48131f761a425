// Filling blocks with tetrahedra through given interior points: a convex box (our Delaunay
// mesher) and an L-shaped block (Netgen), both bounded by unit squares of side 1/n split in two.
#include <array>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <velta/simplex_solid/constrained_mesh_block.h>

#include "process_measures.h"

namespace {

using velta::index_t;
using velta::Point3D;

// Builds the boundary of a union of cubes of side 1/n: every face of a filled cell whose neighbour
// is empty or outside the grid becomes a quad split into two triangles.
std::unique_ptr<velta::TriangulatedSurface<3>>
voxel_boundary(index_t n, std::array<index_t, 3> cells,
               const std::function<bool(index_t, index_t, index_t)>& filled) {
  // Indices are taken as long so that a neighbour at -1 is tested as out of range instead of
  // wrapping.
  const auto inside = [&](long i, long j, long k) {
    return i >= 0 && j >= 0 && k >= 0 && i < long(cells[0]) && j < long(cells[1]) &&
           k < long(cells[2]) && filled(i, j, k);
  };
  auto surface = velta::TriangulatedSurface<3>::create();
  auto builder = velta::TriangulatedSurfaceBuilder<3>::create(*surface);
  std::map<std::array<index_t, 3>, index_t> vertex;
  // Returns the vertex already made for a lattice node, or creates it at node / n, so adjacent
  // faces share their corners.
  const auto at = [&](std::array<index_t, 3> node) {
    const auto found = vertex.find(node);
    if (found != vertex.end()) return found->second;
    return vertex[node] = builder->create_point(
               Point3D{{double(node[0]) / n, double(node[1]) / n, double(node[2]) / n}});
  };
  for (index_t i = 0; i < cells[0]; ++i) {
    for (index_t j = 0; j < cells[1]; ++j) {
      for (index_t k = 0; k < cells[2]; ++k) {
        if (!inside(i, j, k)) continue;
        for (index_t axis = 0; axis < 3; ++axis) {
          for (index_t side = 0; side < 2; ++side) {
            std::array<long, 3> next{long(i), long(j), long(k)};
            next[axis] += side == 0 ? -1 : 1;
            if (inside(next[0], next[1], next[2])) continue;
            std::array<index_t, 4> v;
            for (index_t c = 0; c < 4; ++c) {
              // The face lies at offset side along the axis; c = 0..3 walks its corners (0,0),
              // (1,0), (1,1), (0,1) over the other two axes.
              std::array<index_t, 3> node{i, j, k};
              node[axis] += side;
              node[(axis + 1) % 3] += c == 1 || c == 2;
              node[(axis + 2) % 3] += c >= 2;
              v[c] = at(node);
            }
            builder->create_triangle({v[0], v[1], v[2]});
            builder->create_triangle({v[0], v[2], v[3]});
          }
        }
      }
    }
  }
  return surface;
}

void run(benchmark::State& state, bool l_shaped) {
  // The L-shape is 20 x 20 x 10 cells with the quadrant x, y ≥ 1 left empty.
  const index_t n = 10;
  const auto nb_points = static_cast<index_t>(state.range(0));
  const auto boundary =
      l_shaped ? voxel_boundary(n, {2 * n, 2 * n, n},
                                [&](index_t i, index_t j, index_t) { return i < n || j < n; })
               : voxel_boundary(n, {n, n, n}, [](index_t, index_t, index_t) { return true; });
  // A fixed seed gives every run the same points.
  std::mt19937 random(7);
  // Coordinates in [0.05, 0.95), doubled in x and y for the L-shape, keep points 0.05 from the
  // outer faces.
  std::uniform_real_distribution<double> coordinate(0.05, 0.95);
  std::vector<Point3D> points;
  while (points.size() < nb_points) {
    Point3D p{{coordinate(random) * (l_shaped ? 2. : 1.), coordinate(random) * (l_shaped ? 2. : 1.),
               coordinate(random)}};
    // Rejecting x and y both above 0.95 keeps accepted points at least 0.05 from the notch's
    // faces.
    if (l_shaped && p.value(0) > 0.95 && p.value(1) > 0.95) continue;
    points.push_back(p);
  }
  index_t nb_tetrahedra = 0;
  // CPU time is read across all iterations and divided by their count below.
  const double cpu = velta::bench::process_cpu_seconds();
  for (auto _ : state) {
    const auto result = velta::detail::tetrahedralize_block("block", *boundary, points);
    nb_tetrahedra = result.solid->nb_polyhedra();
  }
  state.counters["tetrahedra"] = nb_tetrahedra;
  // For the box this is 6 × 10² × 2 = 1200 triangles.
  state.counters["boundary_triangles"] = boundary->nb_polygons();
  state.counters["cpu_s_per_run"] =
      (velta::bench::process_cpu_seconds() - cpu) / state.iterations();
  state.counters["peak_rss_mib"] = velta::bench::peak_rss_mib();
}

void BM_ConvexBox(benchmark::State& state) { run(state, false); }
void BM_LShapedBlockNetgen(benchmark::State& state) { run(state, true); }

// Argument 0 fills the block from its boundary alone; 2000 adds the random interior points.
BENCHMARK(BM_ConvexBox)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LShapedBlockNetgen)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
