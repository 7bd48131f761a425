#pragma once

#include <array>
#include <optional>
#include <type_traits>

#include <velta/geometry/bounding_box.h>
#include <velta/geometry/point.h>

namespace velta {

/// Straight segment between two points.
template <index_t dimension>
class BREVAN_GEOMETRY_EXPORT Segment {
public:
  Segment(const Point<dimension>& point0, const Point<dimension>& point1)
      : vertices_{{point0, point1}} {}

  const std::array<Point<dimension>, 2>& vertices() const { return vertices_; }
  Vector<dimension> direction() const { return Vector<dimension>{vertices_[0], vertices_[1]}; }
  double length() const { return direction().length(); }
  Point<dimension> barycenter() const { return (vertices_[0] + vertices_[1]) / 2.; }
  BoundingBox<dimension> bounding_box() const;

private:
  std::array<Point<dimension>, 2> vertices_;
};

/// Triangle given by its three corners.
template <index_t dimension>
class BREVAN_GEOMETRY_EXPORT Triangle {
public:
  Triangle(const Point<dimension>& point0, const Point<dimension>& point1,
           const Point<dimension>& point2)
      : vertices_{{point0, point1, point2}} {}

  const std::array<Point<dimension>, 3>& vertices() const { return vertices_; }
  Point<dimension> barycenter() const { return (vertices_[0] + vertices_[1] + vertices_[2]) / 3.; }
  BoundingBox<dimension> bounding_box() const;
  /// Unit normal of a 3D triangle, oriented by its corner order (right-hand rule); nothing
  /// for a flat triangle (corners aligned or repeated, up to rounding).
  template <index_t D = dimension, std::enable_if_t<D == 3, int> = 0>
  std::optional<Vector<3>> normal() const;

private:
  std::array<Point<dimension>, 3> vertices_;
};

/// Tetrahedron given by its four corners. It is positively oriented when the edges from
/// corner 0 to corners 1, 2 and 3 make a right-handed frame; nothing requires it to be, and
/// it may be flat.
class BREVAN_GEOMETRY_EXPORT Tetrahedron {
public:
  Tetrahedron(const Point<3>& point0, const Point<3>& point1, const Point<3>& point2,
              const Point<3>& point3)
      : vertices_{{point0, point1, point2, point3}} {}

  const std::array<Point<3>, 4>& vertices() const { return vertices_; }
  Point<3> barycenter() const {
    return (vertices_[0] + vertices_[1] + vertices_[2] + vertices_[3]) / 4.;
  }
  BoundingBox<3> bounding_box() const;

private:
  std::array<Point<3>, 4> vertices_;
};

/// Oriented plane through `origin` with unit normal `normal`. Points on the normal's side
/// are above it (positive signed distance).
class BREVAN_GEOMETRY_EXPORT Plane {
public:
  /// The normal is scaled to unit length; BrevanDataException when it is zero or not
  /// finite, or when the origin is not finite.
  Plane(const Vector<3>& normal, const Point<3>& origin);

  const Vector<3>& normal() const { return normal_; }
  const Point<3>& origin() const { return origin_; }
  /// The value c of the equation normal . x = c of the plane.
  double plane_constant() const { return normal_.dot(Vector<3>{origin_}); }

private:
  Vector<3> normal_;
  Point<3> origin_;
};

namespace internal {
/// Unit normal of the triangle (a, b, c), nothing when it is flat up to rounding.
BREVAN_GEOMETRY_EXPORT std::optional<Vector<3>>
triangle_normal(const Point<3>& a, const Point<3>& b, const Point<3>& c);
} // namespace internal

template <index_t dimension>
template <index_t D, std::enable_if_t<D == 3, int>>
std::optional<Vector<3>> Triangle<dimension>::normal() const {
  return internal::triangle_normal(vertices_[0], vertices_[1], vertices_[2]);
}

} // namespace velta
