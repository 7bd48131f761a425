// The unit cube meshed into tetrahedra and made a one-block model, for the workflow tests and
// benchmarks (no test framework needed).
#pragma once

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/attribute_manager.h>
#include <velta/conversion/convert_meshes.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>
#include <velta/model/brep_builder.h>

namespace velta {
namespace testing {

using Field = std::function<double(const Point3D&)>;
using Fields = std::vector<std::pair<std::string, Field>>;

// The cube [0, side]^3 cut into n^3 cells of six tetrahedra around the same diagonal (Kuhn),
// every tetrahedron positive, with its adjacencies.
inline std::unique_ptr<TetrahedralSolid<3>> kuhn_box_solid(index_t n, double side = 1.) {
  auto solid = TetrahedralSolid<3>::create();
  auto builder = TetrahedralSolidBuilder<3>::create(*solid);
  // Points are created with x varying fastest, then y, then z, so (i, j, k) maps to (k(n+1) +
  // j)(n+1) + i; with n = 2, (1, 2, 1) gives (1·3 + 2)·3 + 1 = 16.
  const auto vertex = [n](index_t i, index_t j, index_t k) {
    return (k * (n + 1) + j) * (n + 1) + i;
  };
  for (index_t k = 0; k <= n; ++k) {
    for (index_t j = 0; j <= n; ++j) {
      for (index_t i = 0; i <= n; ++i) {
        builder->create_point(Point3D{{side * i / n, side * j / n, side * k / n}});
      }
    }
  }
  // Each permutation of the three axes is one path from a cell's low corner to its high corner,
  // one unit step per axis; the four corners on a path make one tetrahedron, so all six share the
  // cell's main diagonal.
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
            // Steps along the next axis of this permutation; after three steps `at` is (i+1, j+1,
            // k+1).
            ++at[order[step]];
            tet[step + 1] = vertex(at[0], at[1], at[2]);
          }
          const Vector3D ab{solid->point(tet[0]), solid->point(tet[1])};
          const Vector3D ac{solid->point(tet[0]), solid->point(tet[2])};
          const Vector3D ad{solid->point(tet[0]), solid->point(tet[3])};
          // A negative triple product means the tetrahedron is inverted, and swapping two of its
          // vertices flips the sign.
          if (ab.dot(cross(ac, ad)) < 0.) std::swap(tet[2], tet[3]);
          builder->create_tetrahedron(tet);
        }
      }
    }
  }
  // box_faces needs these adjacencies, since it treats a facet with no adjacent tetrahedron as
  // border.
  builder->compute_polyhedron_adjacencies();
  return solid;
}

// The unit cube cut into n^3 cells of six tetrahedra around the same diagonal, carrying the
// fields as double vertex attributes.
inline std::unique_ptr<TetrahedralSolid<3>> box_solid(index_t n, const Fields& fields) {
  auto solid = kuhn_box_solid(n);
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
inline std::vector<std::unique_ptr<TriangulatedSurface<3>>>
box_faces(const TetrahedralSolid<3>& solid) {
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> faces;
  for (index_t f = 0; f < 6; ++f) faces.push_back(TriangulatedSurface<3>::create());
  std::vector<absl::flat_hash_map<index_t, index_t>> locals(6);
  for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
    for (local_index_t f = 0; f < 4; ++f) {
      // Only facets on the cube's border have no adjacent tetrahedron.
      if (solid.polyhedron_adjacent({t, f})) continue;
      const auto vertices = solid.polyhedron_facet_vertices({t, f});
      index_t face = 0;
      for (index_t axis = 0; axis < 3; ++axis) {
        for (const double side : {0., 1.}) {
          bool all = true;
          // The test is exact because the border coordinates are computed as 0 or n/n, both exact;
          // the face index is 2·axis plus one on the high side, so y = 1 gives face 3.
          for (const index_t v : vertices) all = all && solid.point(v).value(axis) == side;
          if (all) face = 2 * axis + (side == 1. ? 1 : 0);
        }
      }
      auto builder = TriangulatedSurfaceBuilder<3>::create(*faces[face]);
      std::array<index_t, 3> triangle{};
      for (index_t i = 0; i < 3; ++i) {
        // Maps a solid vertex to its index in this face; emplace stores the index the next created
        // point will take, and only on first sight, so a vertex shared by several triangles is
        // created once.
        const auto [it, created] = locals[face].emplace(vertices[i], faces[face]->nb_vertices());
        if (created) builder->create_point(solid.point(vertices[i]));
        triangle[i] = it->second;
      }
      builder->create_triangle(triangle);
    }
  }
  // Adjacencies are computed only once every triangle of every face exists.
  for (auto& face : faces)
    TriangulatedSurfaceBuilder<3>::create(*face)->compute_polygon_adjacencies();
  return faces;
}

// A one-block model of the cube: the six faces as surfaces, the solid as block mesh.
inline BRep unit_cube_brep(index_t n, const Fields& fields) {
  auto solid = box_solid(n, fields);
  const auto faces = box_faces(*solid);
  std::vector<const SurfaceMesh<3>*> inputs;
  for (const auto& face : faces) inputs.push_back(face.get());
  // The model is built from the six faces alone, and its first block is taken as the cube's.
  auto [model, unused] = convert_meshes_into_brep({}, {}, inputs);
  const uuid block = model.blocks().begin()->id();
  // Lookup is by exact position: border vertices of the solid were copied unchanged into the
  // faces, so they join the faces' unique vertices, and interior vertices get new ones.
  absl::flat_hash_map<Point3D, index_t> unique_of_point;
  for (index_t u = 0; u < model.nb_unique_vertices(); ++u) {
    unique_of_point.emplace(model.unique_vertex_point(u), u);
  }
  BRepBuilder builder(model);
  builder.update_block_mesh(block, std::move(solid));
  // Read back from the model because the solid was moved into it.
  const auto& mesh = model.block(block).get_mesh();
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    const auto it = unique_of_point.find(mesh.point(v));
    builder.set_unique_vertex({ComponentID(ComponentType("Block"), block), v},
                              it == unique_of_point.end() ? builder.create_unique_vertex()
                                                          : it->second);
  }
  return std::move(model);
}

} // namespace testing
} // namespace velta
