// Cutting a whole tetrahedral solid into a model, as the implicit model from a solid does it:
// a 40 x 40 x 52 lattice of unit cells, each cut into six tetrahedra around its diagonal
// (499,200 tetrahedra, a linear field "f" on the vertices), cut by two crossing wavy faults of
// 2,000 triangles each (both crossing the whole box, so four blocks) and by the six box faces
// (two triangles each, lying on the solid's border facets). One iteration: the figures are
// for one cut. The modeler's stages (insertion of each surface, attribute interpolation,
// regions, topology, model assembly) are printed as it logs them.
//
// Counters: tetrahedra of the solid and of the blocks, blocks, surfaces, peak resident memory
// (MiB) and CPU seconds of the whole process.

#include <array>
#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/logger.h>
#include <velta/explicit_brep/brep_solid_modeler.h>

#include "process_measures.h"

namespace {

using velta::index_t;
using velta::Point3D;

constexpr index_t NX = 40;
constexpr index_t NY = 40;
constexpr index_t NZ = 52;

std::unique_ptr<velta::TetrahedralSolid<3>> lattice_solid() {
  auto solid = velta::TetrahedralSolid<3>::create();
  auto builder = velta::TetrahedralSolidBuilder<3>::create(*solid);
  const auto vertex = [](index_t i, index_t j, index_t k) {
    return (k * (NY + 1) + j) * (NX + 1) + i;
  };
  for (index_t k = 0; k <= NZ; ++k) {
    for (index_t j = 0; j <= NY; ++j) {
      for (index_t i = 0; i <= NX; ++i) {
        builder->create_point(Point3D{{double(i), double(j), double(k)}});
      }
    }
  }
  // Even permutations of the axes give positive tetrahedra, odd ones need two corners swapped.
  const std::array<std::array<index_t, 3>, 6> orders{
      {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}}};
  for (index_t k = 0; k < NZ; ++k) {
    for (index_t j = 0; j < NY; ++j) {
      for (index_t i = 0; i < NX; ++i) {
        for (index_t o = 0; o < 6; ++o) {
          std::array<index_t, 3> at{i, j, k};
          std::array<index_t, 4> tetrahedron{};
          tetrahedron[0] = vertex(at[0], at[1], at[2]);
          for (index_t step = 0; step < 3; ++step) {
            ++at[orders[o][step]];
            tetrahedron[step + 1] = vertex(at[0], at[1], at[2]);
          }
          if (o >= 3) std::swap(tetrahedron[2], tetrahedron[3]);
          builder->create_tetrahedron(tetrahedron);
        }
      }
    }
  }
  builder->compute_polyhedron_adjacencies();
  auto f =
      solid->vertex_attribute_manager().find_or_create_attribute<velta::VariableAttribute, double>(
          "f", 0.);
  for (index_t v = 0; v < solid->nb_vertices(); ++v) {
    const auto& p = solid->point(v);
    f->set_value(v, p.value(2) + 0.1 * p.value(0));
  }
  return solid;
}

// A wavy sheet over (u, v) in [u0, u1] x [v0, v1], nu x nv quads (2 nu nv triangles), placed
// by `place`.
template <typename Place>
std::unique_ptr<velta::TriangulatedSurface<3>> sheet(index_t nu, index_t nv, double u0, double u1,
                                                     double v0, double v1, Place place) {
  auto mesh = velta::TriangulatedSurface<3>::create();
  auto builder = velta::TriangulatedSurfaceBuilder<3>::create(*mesh);
  for (index_t b = 0; b <= nv; ++b) {
    for (index_t a = 0; a <= nu; ++a) {
      builder->create_point(place(u0 + (u1 - u0) * a / nu, v0 + (v1 - v0) * b / nv));
    }
  }
  for (index_t b = 0; b < nv; ++b) {
    for (index_t a = 0; a < nu; ++a) {
      const index_t v = b * (nu + 1) + a;
      builder->create_triangle({v, v + 1, v + nu + 2});
      builder->create_triangle({v, v + nu + 2, v + nu + 1});
    }
  }
  return mesh;
}

std::unique_ptr<velta::TriangulatedSurface<3>> box_face(index_t axis, double at) {
  const double lengths[3]{double(NX), double(NY), double(NZ)};
  const index_t a = (axis + 1) % 3;
  const index_t b = (axis + 2) % 3;
  return sheet(1, 1, 0., lengths[a], 0., lengths[b], [&](double u, double v) {
    std::array<double, 3> p{};
    p[axis] = at;
    p[a] = u;
    p[b] = v;
    return Point3D{p};
  });
}

void BM_BRepSolidModeler(benchmark::State& state) {
  velta::Logger::set_level(velta::Logger::Level::debug);
  for (auto _ : state) {
    state.PauseTiming();
    auto solid = lattice_solid();
    const auto nb_tetrahedra = solid->nb_polyhedra();
    // Two faults of 25 x 40 quads, beyond the box on every side.
    const auto fault_x = sheet(25, 40, -2., NY + 2., -2., NZ + 2., [](double y, double z) {
      return Point3D{{17.3 + 2.1 * std::sin(0.31 * y + 0.2) * std::cos(0.17 * z) + 0.05 * z, y, z}};
    });
    const auto fault_y = sheet(25, 40, -2., NX + 2., -2., NZ + 2., [](double x, double z) {
      return Point3D{{x, 21.7 + 1.7 * std::cos(0.23 * x) * std::sin(0.21 * z + 0.4) - 0.04 * z, z}};
    });
    std::vector<std::unique_ptr<velta::TriangulatedSurface<3>>> faces;
    const double lengths[3]{double(NX), double(NY), double(NZ)};
    for (index_t axis = 0; axis < 3; ++axis) {
      faces.push_back(box_face(axis, 0.));
      faces.push_back(box_face(axis, lengths[axis]));
    }
    const double cpu_before = velta::bench::process_cpu_seconds();
    state.ResumeTiming();

    velta::BRepSolidModeler modeler{std::move(solid)};
    modeler.add_triangulated_surface(*fault_x);
    modeler.add_triangulated_surface(*fault_y);
    for (const auto& face : faces) modeler.add_triangulated_surface(*face);
    auto [model, mappings] = modeler.build();

    state.PauseTiming();
    index_t block_tetrahedra = 0;
    for (const auto& block : model.blocks()) block_tetrahedra += block.get_mesh().nb_polyhedra();
    state.counters["tetrahedra"] = nb_tetrahedra;
    state.counters["block_tetrahedra"] = block_tetrahedra;
    state.counters["blocks"] = model.nb_blocks();
    state.counters["surfaces"] = model.nb_surfaces();
    state.counters["cpu_s"] = velta::bench::process_cpu_seconds() - cpu_before;
    state.counters["peak_MiB"] = velta::bench::peak_rss_mib();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BRepSolidModeler)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
