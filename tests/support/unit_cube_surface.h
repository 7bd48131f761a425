// The boundary of the unit cube, for the meshing tests and benchmarks (no test framework
// needed).
#pragma once

#include <array>
#include <memory>

#include <velta/mesh/triangulated_surface.h>

namespace velta::testing {

/// The boundary of the unit cube as 12 triangles turning counter-clockwise seen from
/// outside, with its adjacencies.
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

} // namespace velta::testing
