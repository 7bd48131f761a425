// An oblique cross-section of a one-block model of the unit cube cut into n^3 cells of six
// tetrahedra (n = 55 gives 998,250 tetrahedra), carrying one double vertex function.
// Arguments: n. Counters: cut_s (the plane inserted into a copy of the model by the background
// BRep: the block, surface and line meshes split), section_s (the whole extraction, cut
// included), section surfaces and triangles, peak_rss_MiB.

#include <array>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include "process_measures.h"

#include <velta/background/background_brep.h>
#include <velta/basic/attribute_manager.h>
#include <velta/conversion/convert_meshes.h>
#include <velta/geometry/distance.h>
#include <velta/implicit/workflows/cross_section/cross_section_extraction.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>
#include <velta/model/brep_builder.h>

namespace velta {
namespace {

using Fields = std::vector<std::pair<std::string, std::function<double(const Point3D&)>>>;

std::unique_ptr<TetrahedralSolid<3>> box_solid(index_t n, const Fields& fields) {
  auto solid = TetrahedralSolid<3>::create();
  auto builder = TetrahedralSolidBuilder<3>::create(*solid);
  const auto vertex = [n](index_t i, index_t j, index_t k) {
    return (k * (n + 1) + j) * (n + 1) + i;
  };
  for (index_t k = 0; k <= n; ++k) {
    for (index_t j = 0; j <= n; ++j) {
      for (index_t i = 0; i <= n; ++i) {
        builder->create_point(Point3D{{double(i) / n, double(j) / n, double(k) / n}});
      }
    }
  }
  const std::array<std::array<index_t, 3>, 6> orders{
      {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
  for (index_t k = 0; k < n; ++k) {
    for (index_t j = 0; j < n; ++j) {
      for (index_t i = 0; i < n; ++i) {
        for (const auto& order : orders) {
          std::array<index_t, 3> at{i, j, k};
          std::array<index_t, 4> tet{};
          tet[0] = vertex(at[0], at[1], at[2]);
          for (index_t step = 0; step < 3; ++step) {
            ++at[order[step]];
            tet[step + 1] = vertex(at[0], at[1], at[2]);
          }
          const Vector3D ab{solid->point(tet[0]), solid->point(tet[1])};
          const Vector3D ac{solid->point(tet[0]), solid->point(tet[2])};
          const Vector3D ad{solid->point(tet[0]), solid->point(tet[3])};
          if (ab.dot(cross(ac, ad)) < 0.) std::swap(tet[2], tet[3]);
          builder->create_tetrahedron(tet);
        }
      }
    }
  }
  builder->compute_polyhedron_adjacencies();
  for (const auto& [name, field] : fields) {
    auto attribute =
        solid->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
            name, std::numeric_limits<double>::quiet_NaN(), AttributeProperties{false, true, true});
    for (index_t v = 0; v < solid->nb_vertices(); ++v) {
      attribute->set_value(v, field(solid->point(v)));
    }
  }
  return solid;
}

// The six faces of the solid's border (x = 0, x = 1, y = 0 ... order).
std::vector<std::unique_ptr<TriangulatedSurface<3>>> box_faces(const TetrahedralSolid<3>& solid) {
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> faces;
  for (index_t f = 0; f < 6; ++f) faces.push_back(TriangulatedSurface<3>::create());
  std::vector<absl::flat_hash_map<index_t, index_t>> locals(6);
  for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
    for (local_index_t f = 0; f < 4; ++f) {
      if (solid.polyhedron_adjacent({t, f})) continue;
      const auto vertices = solid.polyhedron_facet_vertices({t, f});
      index_t face = 0;
      for (index_t axis = 0; axis < 3; ++axis) {
        for (const double side : {0., 1.}) {
          bool all = true;
          for (const index_t v : vertices) all = all && solid.point(v).value(axis) == side;
          if (all) face = 2 * axis + (side == 1. ? 1 : 0);
        }
      }
      auto builder = TriangulatedSurfaceBuilder<3>::create(*faces[face]);
      std::array<index_t, 3> triangle{};
      for (index_t i = 0; i < 3; ++i) {
        const auto [it, created] = locals[face].emplace(vertices[i], faces[face]->nb_vertices());
        if (created) builder->create_point(solid.point(vertices[i]));
        triangle[i] = it->second;
      }
      builder->create_triangle(triangle);
    }
  }
  for (auto& face : faces)
    TriangulatedSurfaceBuilder<3>::create(*face)->compute_polygon_adjacencies();
  return faces;
}

BRep box_model(index_t n) {
  auto solid = box_solid(n, {{"f", [](const Point3D& p) { return p.value(2); }}});
  const auto faces = box_faces(*solid);
  std::vector<const SurfaceMesh<3>*> inputs;
  for (const auto& face : faces) inputs.push_back(face.get());
  auto [model, unused] = convert_meshes_into_brep({}, {}, inputs);
  const uuid block = model.blocks().begin()->id();
  absl::flat_hash_map<Point3D, index_t> unique_of_point;
  for (index_t u = 0; u < model.nb_unique_vertices(); ++u) {
    unique_of_point.emplace(model.unique_vertex_point(u), u);
  }
  BRepBuilder builder(model);
  builder.update_block_mesh(block, std::move(solid));
  const auto& mesh = model.block(block).get_mesh();
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    const auto it = unique_of_point.find(mesh.point(v));
    builder.set_unique_vertex({ComponentID(block_type(), block), v},
                              it == unique_of_point.end() ? builder.create_unique_vertex()
                                                          : it->second);
  }
  return std::move(model);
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
