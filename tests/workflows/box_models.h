// Small models of the unit cube for the workflow tests.
#pragma once

#include <gtest/gtest.h>

#include <velta/mesh/solid_mesh.h>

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

// unit_cube_brep, checked to hold one block.
inline BRep box_model(index_t n, const Fields& fields) {
  BRep model = unit_cube_brep(n, fields);
  EXPECT_EQ(model.nb_blocks(), 1u);
  return model;
}

} // namespace testing
} // namespace velta
