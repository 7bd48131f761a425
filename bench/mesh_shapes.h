#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include <velta/geometry/basic_objects.h>
#include <velta/mesh/triangulated_surface.h>

#include "../tests/support/unit_cube_surface.h"

// Shapes and measures shared by the meshing benchmarks.

namespace velta::bench {

using testing::unit_cube_surface;

/// Smallest of the six dihedral angles of the tetrahedron, in degrees.
inline double smallest_dihedral_angle(const Tetrahedron& tetrahedron) {
  const auto& p = tetrahedron.vertices();
  std::array<Vector3D, 4> normals;
  for (index_t facet = 0; facet < 4; ++facet) {
    const auto& a = p[(facet + 1) % 4];
    const auto& b = p[(facet + 2) % 4];
    const auto& c = p[(facet + 3) % 4];
    auto normal = cross(Vector3D{a, b}, Vector3D{a, c}).normalize();
    // Outward: away from the opposite corner.
    if (normal.dot(Vector3D{a, p[facet]}) > 0.) normal = normal * -1.;
    normals[facet] = normal;
  }
  double smallest = 180.;
  for (index_t i = 0; i < 4; ++i) {
    for (index_t j = i + 1; j < 4; ++j) {
      const double cosine = std::clamp(-normals[i].dot(normals[j]), -1., 1.);
      smallest = std::min(smallest, std::acos(cosine) * 180. / M_PI);
    }
  }
  return smallest;
}

} // namespace velta::bench
