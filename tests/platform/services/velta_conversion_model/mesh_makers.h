#pragma once

#include <array>
#include <memory>
#include <vector>

#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {
namespace test {

/// A flat rectangle origin + s u + t v (s, t in [0, 1]) cut into nu x nv quads, each split
/// into two triangles; `flip` reverses the winding of every triangle.
template <index_t dimension>
std::unique_ptr<TriangulatedSurface<dimension>>
grid_patch(const Point<dimension>& origin, const Point<dimension>& u, const Point<dimension>& v,
           index_t nu, index_t nv, bool flip = false) {
  auto surface = TriangulatedSurface<dimension>::create();
  auto builder = TriangulatedSurfaceBuilder<dimension>::create(*surface);
  for (index_t j = 0; j <= nv; ++j) {
    for (index_t i = 0; i <= nu; ++i) {
      builder->create_point(origin + u * (double(i) / nu) + v * (double(j) / nv));
    }
  }
  const auto id = [&](index_t i, index_t j) { return j * (nu + 1) + i; };
  const auto add = [&](index_t a, index_t b, index_t c) {
    builder->create_triangle(flip ? std::array<index_t, 3>{a, c, b}
                                  : std::array<index_t, 3>{a, b, c});
  };
  for (index_t j = 0; j < nv; ++j) {
    for (index_t i = 0; i < nu; ++i) {
      add(id(i, j), id(i + 1, j), id(i + 1, j + 1));
      add(id(i + 1, j + 1), id(i, j + 1), id(i, j));
    }
  }
  builder->compute_polygon_adjacencies();
  return surface;
}

template <index_t dimension>
std::unique_ptr<EdgedCurve<dimension>> polyline(const std::vector<Point<dimension>>& points,
                                                bool closed) {
  auto curve = EdgedCurve<dimension>::create();
  auto builder = EdgedCurveBuilder<dimension>::create(*curve);
  for (const auto& point : points) builder->create_point(point);
  for (index_t v = 0; v + 1 < points.size(); ++v) builder->create_edge(v, v + 1);
  if (closed) builder->create_edge(static_cast<index_t>(points.size() - 1), 0);
  return curve;
}

inline Point3D p3(double x, double y, double z) { return Point3D{{x, y, z}}; }
inline Point2D p2(double x, double y) { return Point2D{{x, y}}; }

/// The six faces of the unit cube, each an n x n grid; `flips` gives the winding per face.
inline std::vector<std::unique_ptr<TriangulatedSurface<3>>>
cube_faces(index_t n, std::array<bool, 6> flips = {}) {
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> faces;
  const Point3D x = p3(1, 0, 0);
  const Point3D y = p3(0, 1, 0);
  const Point3D z = p3(0, 0, 1);
  faces.push_back(grid_patch<3>(p3(0, 0, 0), y, x, n, n, flips[0])); // bottom
  faces.push_back(grid_patch<3>(p3(0, 0, 1), x, y, n, n, flips[1])); // top
  faces.push_back(grid_patch<3>(p3(0, 0, 0), x, z, n, n, flips[2])); // y = 0
  faces.push_back(grid_patch<3>(p3(0, 1, 0), z, x, n, n, flips[3])); // y = 1
  faces.push_back(grid_patch<3>(p3(0, 0, 0), z, y, n, n, flips[4])); // x = 0
  faces.push_back(grid_patch<3>(p3(1, 0, 0), y, z, n, n, flips[5])); // x = 1
  return faces;
}

} // namespace test
} // namespace velta
