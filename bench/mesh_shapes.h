#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include <velta/geometry/basic_objects.h>
#include <velta/mesh/triangulated_surface.h>

// Shapes and measures shared by the meshing benchmarks.

namespace velta::bench {

/// The boundary of the unit cube as 12 triangles, with its adjacencies.
inline std::unique_ptr<TriangulatedSurface<3>> unit_cube_surface() {
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (index_t i = 0; i < 8; ++i) {
    builder->create_point(Point3D{{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)}});
  }
  const std::array<std::array<index_t, 4>, 6> quads{
      {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}}};
  for (const auto& q : quads) {
    builder->create_triangle({q[0], q[1], q[2]});
    builder->create_triangle({q[2], q[3], q[0]});
  }
  builder->compute_polygon_adjacencies();
  return surface;
}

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
