#pragma once

#include <velta/background_surface/velta_background_surface_export.h>
#include <velta/geometry/basic_objects.h>

namespace velta {

/// Where a point is with respect to a closed triangle; the values can be compared with
/// integers (0 outside, 1 strictly inside, 2 on an edge, 3 on a vertex).
enum struct PointTrianglePosition : unsigned char { outside = 0, inside = 1, edge = 2, vertex = 3 };

/// Exact position of the point with respect to the triangle, whatever the triangle's
/// orientation. A flat triangle has no inside: points on its sides are on an edge or a vertex.
VELTA_BACKGROUND_SURFACE_EXPORT PointTrianglePosition
point_triangle_position(const Point<2>& point, const Triangle<2>& triangle);

/// Exact sign of the orientation of (a, b, c): 1 counter-clockwise, -1 clockwise, 0 aligned.
VELTA_BACKGROUND_SURFACE_EXPORT int orientation_2d(const Point<2>& a, const Point<2>& b,
                                                   const Point<2>& c);

/// Euclidean distance from the point to the closed segment.
VELTA_BACKGROUND_SURFACE_EXPORT double point_segment_distance(const Point<2>& point,
                                                              const Segment<2>& segment);

/// Euclidean distance from the point to the closed triangle: 0 inside or on its border.
VELTA_BACKGROUND_SURFACE_EXPORT double point_triangle_distance(const Point<2>& point,
                                                               const Triangle<2>& triangle);

/// Euclidean distance from the point to the closed triangle, up to rounding (a point of the
/// triangle may get a distance of the order of the rounding error of its coordinates). A
/// flat triangle, corners aligned or coinciding, is taken as its sides; so is a triangle
/// whose smallest angle is below about 1e-12 radian, whose inside is then no wider than
/// the rounding of its plane.
VELTA_BACKGROUND_SURFACE_EXPORT double point_triangle_distance(const Point<3>& point,
                                                               const Triangle<3>& triangle);

/// Euclidean distance from the point to the closed tetrahedron, whatever its orientation:
/// exactly 0 inside or on its border (decided by exact predicates), else the distance to
/// its nearest facet (point_triangle_distance). A flat tetrahedron (four coplanar corners)
/// is the union of its facets, and so has no inside. NaN when a coordinate is not finite.
VELTA_BACKGROUND_SURFACE_EXPORT double point_tetrahedron_distance(const Point<3>& point,
                                                                  const Tetrahedron& tetrahedron);

} // namespace velta
