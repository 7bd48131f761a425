// Small models of the unit cube for the workflow tests.
#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include <velta/mesh/solid_mesh.h>
#include <velta/model/model_mesh_queries.h>

#include "unit_cube_brep.h"

namespace velta {
namespace testing {

inline double tetrahedron_volume(const SolidMesh<3>& solid, index_t t) {
  const auto& a = solid.point(solid.polyhedron_vertex(t, 0));
  return Vector3D{a, solid.point(solid.polyhedron_vertex(t, 1))}.dot(
             cross(Vector3D{a, solid.point(solid.polyhedron_vertex(t, 2))},
                   Vector3D{a, solid.point(solid.polyhedron_vertex(t, 3))})) /
         6.;
}

// The three vertices of a triangle, sorted.
using FacetKey = std::array<index_t, 3>;
inline FacetKey facet_key(std::vector<index_t> vertices) {
  std::sort(vertices.begin(), vertices.end());
  return {vertices[0], vertices[1], vertices[2]};
}

// Every interior facet of a block is shared by exactly two of its tetrahedra, every triangle of
// a surface bounding a block is a facet of that block (on both sides of a shared surface),
// every boundary facet lies on one surface, and every tetrahedron is positive.
inline void expect_conforming(const BRep& model) {
  for (const auto& block : model.blocks()) {
    const auto& mesh = block.get_mesh();
    std::map<FacetKey, index_t> facets;
    for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
      EXPECT_GT(tetrahedron_volume(mesh, t), 0.) << "tetrahedron " << t;
      for (local_index_t f = 0; f < 4; ++f) {
        std::vector<index_t> uniques;
        for (const index_t v : mesh.polyhedron_facet_vertices({t, f})) {
          uniques.push_back(model.unique_vertex({block.component_id(), v}));
          ASSERT_NE(uniques.back(), NO_ID);
        }
        ++facets[facet_key(uniques)];
      }
    }
    std::map<FacetKey, index_t> boundary;
    for (const auto& [facet, count] : facets) {
      EXPECT_LE(count, 2u);
      if (count == 1) boundary[facet] = 0;
    }
    for (const auto& surface : model.boundaries(block)) {
      const auto& surface_mesh = surface.get_mesh();
      for (index_t p = 0; p < surface_mesh.nb_polygons(); ++p) {
        const auto it = boundary.find(facet_key(polygon_unique_vertices(model, surface, p)));
        ASSERT_NE(it, boundary.end()) << "a triangle of a bounding surface is no block facet";
        ++it->second;
      }
    }
    for (const auto& [facet, count] : boundary) {
      EXPECT_EQ(count, 1u) << "a boundary facet of the block lies on " << count << " surfaces";
    }
  }
}

// unit_cube_brep, checked to hold one block.
inline BRep box_model(index_t n, const Fields& fields) {
  BRep model = unit_cube_brep(n, fields);
  EXPECT_EQ(model.nb_blocks(), 1u);
  return model;
}

} // namespace testing
} // namespace velta
