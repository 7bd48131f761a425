/*
 * Answers 2D predicates and distances: the orientation of three points, where a point lies
 * relative to a triangle, and the distance from a point to a segment or a triangle. Orientation
 * first tries a floating-point determinant checked against an error bound, and falls back to exact
 * arithmetic on ExactPoint copies when that sign cannot be certified. Triangle position is built
 * on orientation, with a separate path for flat triangles. Triangle distance is zero for any point
 * not outside, and otherwise the smallest distance to the three edges.
 */
#include <velta/background/geometric_queries.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "exact_point.h"

namespace velta {
namespace {

// Relative error bound of the double orientation determinant (Shewchuk's ccwerrboundA).
constexpr double ORIENTATION_ERROR_BOUND =
    (3. + 16. * std::numeric_limits<double>::epsilon() / 2.) *
    (std::numeric_limits<double>::epsilon() / 2.);
// Below this magnitude the products may be subnormal and the bound no longer holds.
constexpr double ORIENTATION_UNDERFLOW_GUARD = 1e-280;

// True when p is collinear with a and b and lies within their bounding box on both axes; endpoints
// count.
bool on_closed_segment(const Point<2>& p, const Point<2>& a, const Point<2>& b) {
  if (orientation_2d(a, b, p) != 0) return false;
  for (index_t axis = 0; axis < 2; ++axis) {
    const auto low = std::min(a.value(axis), b.value(axis));
    const auto high = std::max(a.value(axis), b.value(axis));
    if (p.value(axis) < low || p.value(axis) > high) return false;
  }
  return true;
}

} // namespace

int orientation_2d(const Point<2>& a, const Point<2>& b, const Point<2>& c) {
  // Determinant of (a - c, b - c), positive for a counter-clockwise turn. E.g. a=(1,0), b=(0,1),
  // c=(0,0): left 1·1 = 1, right 0·0 = 0, so the result is 1.
  const double left = (a.value(0) - c.value(0)) * (b.value(1) - c.value(1));
  const double right = (a.value(1) - c.value(1)) * (b.value(0) - c.value(0));
  const double determinant = left - right;
  const double magnitude = std::abs(left) + std::abs(right);
  // The fast sign is returned only when the magnitude is finite, above the underflow guard, and
  // the determinant exceeds the error bound scaled by that magnitude.
  if (std::isfinite(magnitude) && magnitude > ORIENTATION_UNDERFLOW_GUARD &&
      std::abs(determinant) > ORIENTATION_ERROR_BOUND * magnitude) {
    return determinant > 0. ? 1 : -1;
  }
  if (magnitude == 0.) return 0;
  return internal::orientation_sign(internal::ExactPoint{a}, internal::ExactPoint{b},
                                    internal::ExactPoint{c});
}

PointTrianglePosition point_triangle_position(const Point<2>& point, const Triangle<2>& triangle) {
  const auto& v = triangle.vertices();
  for (const auto& corner : v) {
    // A corner is tested first by exact equality, so a point at a corner reports vertex rather
    // than edge.
    if (corner == point) return PointTrianglePosition::vertex;
  }
  // A zero area sign means the triangle is flat and has no interior, so only edge or outside
  // remain.
  const int area_sign = orientation_2d(v[0], v[1], v[2]);
  if (area_sign == 0) {
    for (local_index_t e = 0; e < 3; ++e) {
      if (on_closed_segment(point, v[e], v[(e + 1) % 3])) return PointTrianglePosition::edge;
    }
    return PointTrianglePosition::outside;
  }
  int nb_zero = 0;
  for (local_index_t e = 0; e < 3; ++e) {
    // Multiplying by the area sign makes the test independent of winding: a negative result means
    // the point is across that edge from the third corner.
    const int sign = orientation_2d(v[e], v[(e + 1) % 3], point) * area_sign;
    if (sign < 0) return PointTrianglePosition::outside;
    if (sign == 0) ++nb_zero;
  }
  // With no negative sign, any zero sign puts the point on an edge's line inside the triangle,
  // hence on that edge.
  return nb_zero == 0 ? PointTrianglePosition::inside : PointTrianglePosition::edge;
}

double point_segment_distance(const Point<2>& point, const Segment<2>& segment) {
  const auto& a = segment.vertices()[0];
  const auto& b = segment.vertices()[1];
  const Vector<2> direction{a, b};
  const Vector<2> to_point{a, point};
  const double length2 = direction.length2();
  // A zero-length segment is a single point, so the distance is to a.
  if (length2 == 0.) return to_point.length();
  // The projection parameter is clamped to [0, 1]. E.g. a=(0,0), b=(2,0), point=(3,1): t = 6/4 =
  // 1.5 clamps to 1, the nearest point is (2,0), and the distance is √2.
  const double t = std::clamp(direction.dot(to_point) / length2, 0., 1.);
  return Vector<2>{a + direction * t, point}.length();
}

double point_triangle_distance(const Point<2>& point, const Triangle<2>& triangle) {
  // Inside, edge and vertex positions all give zero, so edge distances are only computed for
  // points outside.
  if (point_triangle_position(point, triangle) != PointTrianglePosition::outside) return 0.;
  const auto& v = triangle.vertices();
  double result = std::numeric_limits<double>::infinity();
  for (local_index_t e = 0; e < 3; ++e) {
    result = std::min(result, point_segment_distance(point, Segment<2>{v[e], v[(e + 1) % 3]}));
  }
  return result;
}

} // namespace velta
