/*
 * Value types for a straight segment and a triangle, each keeping copies of its corners in a
 * fixed-size array; their bounding boxes are computed in the source file.
 */
#pragma once

#include <array>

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
  // Points from vertex 0 to vertex 1, so swapping the vertices flips it while the length stays the
  // same.
  Vector<dimension> direction() const { return Vector<dimension>{vertices_[0], vertices_[1]}; }
  double length() const { return direction().length(); }
  // Midpoint: (0,0) and (2,4) give (1,2).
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
  // Corner average: (0,0), (3,0) and (0,3) give (1,1).
  Point<dimension> barycenter() const { return (vertices_[0] + vertices_[1] + vertices_[2]) / 3.; }
  BoundingBox<dimension> bounding_box() const;

private:
  std::array<Point<dimension>, 3> vertices_;
};

} // namespace velta
