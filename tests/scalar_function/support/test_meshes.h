// Small curves and surfaces that the scalar-function tests insert as boundaries and faults.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta::test {

// Polyline through the points, in order, closed back to the first point when asked.
inline std::unique_ptr<EdgedCurve<2>> polyline(const std::vector<Point<2>>& points, bool closed) {
  auto curve = EdgedCurve<2>::create();
  auto builder = EdgedCurveBuilder<2>::create(*curve);
  for (const auto& point : points) {
    builder->create_point(point);
  }
  const auto nb_points = static_cast<index_t>(points.size());
  for (index_t vertex = 0; vertex + 1 < nb_points; ++vertex) {
    builder->create_edge(vertex, vertex + 1);
  }
  if (closed) {
    builder->create_edge(nb_points - 1, 0);
  }
  return curve;
}

// Rectangle [x0, x1] x [y0, y1] at height z, as two triangles.
inline std::unique_ptr<TriangulatedSurface<3>> horizontal_rectangle(double x0, double x1, double y0,
                                                                    double y1, double z) {
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->create_point(Point<3>{{x0, y0, z}});
  builder->create_point(Point<3>{{x1, y0, z}});
  builder->create_point(Point<3>{{x1, y1, z}});
  builder->create_point(Point<3>{{x0, y1, z}});
  builder->create_triangle({0, 1, 2});
  builder->create_triangle({0, 2, 3});
  return surface;
}

// Closed surface of the box [x0, x1] x [y0, y1] x [z0, z1], two triangles per face.
inline std::unique_ptr<TriangulatedSurface<3>> box_surface(double x0, double x1, double y0,
                                                           double y1, double z0, double z1) {
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (index_t corner = 0; corner < 8; ++corner) {
    builder->create_point(
        Point<3>{{corner & 1u ? x1 : x0, corner & 2u ? y1 : y0, corner & 4u ? z1 : z0}});
  }
  // Corners of each face, in cyclic order.
  const std::array<std::array<index_t, 4>, 6> faces{
      {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}}};
  for (const auto& face : faces) {
    builder->create_triangle({face[0], face[1], face[2]});
    builder->create_triangle({face[0], face[2], face[3]});
  }
  return surface;
}

// Closed surface of the cube [low, high]^3.
inline std::unique_ptr<TriangulatedSurface<3>> cube_surface(double low, double high) {
  return box_surface(low, high, low, high, low, high);
}

// Faults crossing the unit square or cube from bottom to top, beyond it by 0.2 on every side:
// the line x = x_at(y) in 2D, the plane x = x_at(z) in 3D (straight in y, two triangles).
template <index_t dimension>
struct CrossingFault;

template <>
struct CrossingFault<2> {
  using Mesh = EdgedCurve<2>;
  static std::unique_ptr<Mesh> vertical(double x) {
    return polyline({Point<2>{{x, -0.2}}, Point<2>{{x, 1.2}}}, false);
  }
};

template <>
struct CrossingFault<3> {
  using Mesh = TriangulatedSurface<3>;
  static std::unique_ptr<Mesh> leaning(const std::function<double(double)>& x_at) {
    auto surface = TriangulatedSurface<3>::create();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
    for (const double z : {-0.2, 1.2}) {
      for (const double y : {-0.2, 1.2}) {
        builder->create_point(Point<3>{{x_at(z), y, z}});
      }
    }
    builder->create_triangle({0, 1, 3});
    builder->create_triangle({0, 3, 2});
    return surface;
  }
  static std::unique_ptr<Mesh> vertical(double x) {
    return leaning([x](double) { return x; });
  }
};

} // namespace velta::test
