// An oblique cross-section of a one-block model of the unit cube cut into n^3 cells of six
// tetrahedra (n = 55 gives 998,250 tetrahedra), carrying one double vertex function.
// Arguments: n. Counters: cut_s (the plane inserted into a copy of the model by the background
// BRep: the block, surface and line meshes split), section_s (the whole extraction, cut
// included), section surfaces and triangles, peak_rss_MiB.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/workflows/unit_cube_brep.h"
#include "process_measures.h"

#include <velta/background_brep/background_brep.h>
#include <velta/basic/attribute_manager.h>
#include <velta/geometry/distance.h>
#include <velta/implicit/workflows/cross_section/cross_section_extraction.h>
#include <velta/model/brep_builder.h>

namespace velta {
namespace {

BRep box_model(index_t n) {
  return testing::unit_cube_brep(n, {{"f", [](const Point3D& p) { return p.value(2); }}});
}

const Plane PLANE{Vector3D{{1., 0.3, 0.2}}, Point3D{{0.503, 0.5, 0.5}}};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CrossSection(benchmark::State& state) {
  const auto n = static_cast<index_t>(state.range(0));
  const ImplicitStructuralModel model{StructuralModel{box_model(n)}};
  double cut_s = 0.;
  double section_s = 0.;
  index_t nb_surfaces = 0;
  index_t nb_triangles = 0;
  for (auto _ : state) {
    {
      BRep clone = static_cast<const BRep&>(model).clone();
      BRepBuilder builder{clone};
      const uuid block = clone.blocks().begin()->id();
      auto& mesh = builder.block_mesh(block);
      auto distances =
          mesh.vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
              "d", -1., {false, true, true});
      for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        distances->set_value(v, point_plane_signed_distance(mesh.point(v), PLANE));
      }
      const auto start = std::chrono::steady_clock::now();
      internal::BackgroundBRep background{clone};
      internal::BackgroundBRepBuilder background_builder{background};
      internal::BackgroundBRepModifier modifier{background, background_builder, builder};
      internal::BackgroundBRepInserter inserter{modifier};
      benchmark::DoNotOptimize(inserter.insert_scalar_function_isovalues("d", {0.}));
      cut_s = seconds_since(start);
    }
    const auto start = std::chrono::steady_clock::now();
    auto [section, mapping] = extract_implicit_cross_section_from_plane(model, PLANE);
    section_s = seconds_since(start);
    nb_surfaces = section.nb_surfaces();
    nb_triangles = 0;
    for (const auto& surface : section.surfaces()) nb_triangles += surface.get_mesh().nb_polygons();
  }
  state.counters["tetrahedra"] = double(model.blocks().begin()->get_mesh().nb_polyhedra());
  state.counters["cut_s"] = cut_s;
  state.counters["section_s"] = section_s;
  state.counters["surfaces"] = double(nb_surfaces);
  state.counters["triangles"] = double(nb_triangles);
  state.counters["peak_rss_MiB"] = velta::bench::peak_rss_mib();
}
BENCHMARK(BM_CrossSection)->Arg(20)->Arg(55)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace velta
