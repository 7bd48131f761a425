#include <velta/background_surface/geometric_queries.h>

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

// Relative error bound of the double 3D orientation determinant (Shewchuk's o3derrboundA).
constexpr double ORIENTATION_3D_ERROR_BOUND =
    (7. + 56. * std::numeric_limits<double>::epsilon() / 2.) *
    (std::numeric_limits<double>::epsilon() / 2.);
// Below this ratio of the normal length to the product of the two sides it is computed
// from, a triangle's plane is lost in rounding: the triangle is then handled as its sides.
constexpr double FLAT_TRIANGLE_SINE = 1e-12;

bool on_closed_segment(const Point<2>& p, const Point<2>& a, const Point<2>& b) {
  if (orientation_2d(a, b, p) != 0) return false;
  for (index_t axis = 0; axis < 2; ++axis) {
    const auto low = std::min(a.value(axis), b.value(axis));
    const auto high = std::max(a.value(axis), b.value(axis));
    if (p.value(axis) < low || p.value(axis) > high) return false;
  }
  return true;
}

// Exact sign of det(b - a, c - a, d - a): 1 when d is on the side of the plane (a, b, c)
// from which a, b, c turn counter-clockwise, -1 on the other side, 0 on the plane. The
// coordinates must be finite.
int orientation_3d(const Point<3>& a, const Point<3>& b, const Point<3>& c, const Point<3>& d) {
  const double ux = b.value(0) - a.value(0);
  const double uy = b.value(1) - a.value(1);
  const double uz = b.value(2) - a.value(2);
  const double vx = c.value(0) - a.value(0);
  const double vy = c.value(1) - a.value(1);
  const double vz = c.value(2) - a.value(2);
  const double wx = d.value(0) - a.value(0);
  const double wy = d.value(1) - a.value(1);
  const double wz = d.value(2) - a.value(2);
  const double vywz = vy * wz;
  const double vzwy = vz * wy;
  const double vzwx = vz * wx;
  const double vxwz = vx * wz;
  const double vxwy = vx * wy;
  const double vywx = vy * wx;
  const double determinant = ux * (vywz - vzwy) + uy * (vzwx - vxwz) + uz * (vxwy - vywx);
  const double permanent = std::abs(ux) * (std::abs(vywz) + std::abs(vzwy)) +
                           std::abs(uy) * (std::abs(vzwx) + std::abs(vxwz)) +
                           std::abs(uz) * (std::abs(vxwy) + std::abs(vywx));
  if (std::isfinite(permanent) && permanent > ORIENTATION_UNDERFLOW_GUARD &&
      std::abs(determinant) > ORIENTATION_3D_ERROR_BOUND * permanent) {
    return determinant > 0. ? 1 : -1;
  }
  // Too close to call, or products that overflowed or underflowed: decide on the exact
  // values, every double being a rational.
  const auto exact = [](const Point<3>& point) {
    return std::array<mpq_class, 3>{mpq_class{point.value(0)}, mpq_class{point.value(1)},
                                    mpq_class{point.value(2)}};
  };
  const auto ea = exact(a);
  const auto eb = exact(b);
  const auto ec = exact(c);
  const auto ed = exact(d);
  std::array<mpq_class, 3> u;
  std::array<mpq_class, 3> v;
  std::array<mpq_class, 3> w;
  for (index_t axis = 0; axis < 3; ++axis) {
    u[axis] = eb[axis] - ea[axis];
    v[axis] = ec[axis] - ea[axis];
    w[axis] = ed[axis] - ea[axis];
  }
  const mpq_class exact_determinant = u[0] * (v[1] * w[2] - v[2] * w[1]) +
                                      u[1] * (v[2] * w[0] - v[0] * w[2]) +
                                      u[2] * (v[0] * w[1] - v[1] * w[0]);
  return sgn(exact_determinant);
}

double point_segment_distance_3d(const Point<3>& point, const Point<3>& a, const Point<3>& b) {
  const Vector<3> direction{a, b};
  const Vector<3> to_point{a, point};
  const double length2 = direction.length2();
  if (length2 == 0.) return to_point.length();
  const double t = std::clamp(direction.dot(to_point) / length2, 0., 1.);
  return Vector<3>{a + direction * t, point}.length();
}

bool is_finite(const Point<3>& point) {
  return std::isfinite(point.value(0)) && std::isfinite(point.value(1)) &&
         std::isfinite(point.value(2));
}

} // namespace

int orientation_2d(const Point<2>& a, const Point<2>& b, const Point<2>& c) {
  const double left = (a.value(0) - c.value(0)) * (b.value(1) - c.value(1));
  const double right = (a.value(1) - c.value(1)) * (b.value(0) - c.value(0));
  const double determinant = left - right;
  const double magnitude = std::abs(left) + std::abs(right);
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
    if (corner == point) return PointTrianglePosition::vertex;
  }
  const int area_sign = orientation_2d(v[0], v[1], v[2]);
  if (area_sign == 0) {
    for (local_index_t e = 0; e < 3; ++e) {
      if (on_closed_segment(point, v[e], v[(e + 1) % 3])) return PointTrianglePosition::edge;
    }
    return PointTrianglePosition::outside;
  }
  int nb_zero = 0;
  for (local_index_t e = 0; e < 3; ++e) {
    const int sign = orientation_2d(v[e], v[(e + 1) % 3], point) * area_sign;
    if (sign < 0) return PointTrianglePosition::outside;
    if (sign == 0) ++nb_zero;
  }
  return nb_zero == 0 ? PointTrianglePosition::inside : PointTrianglePosition::edge;
}

double point_segment_distance(const Point<2>& point, const Segment<2>& segment) {
  const auto& a = segment.vertices()[0];
  const auto& b = segment.vertices()[1];
  const Vector<2> direction{a, b};
  const Vector<2> to_point{a, point};
  const double length2 = direction.length2();
  if (length2 == 0.) return to_point.length();
  const double t = std::clamp(direction.dot(to_point) / length2, 0., 1.);
  return Vector<2>{a + direction * t, point}.length();
}

double point_triangle_distance(const Point<2>& point, const Triangle<2>& triangle) {
  if (point_triangle_position(point, triangle) != PointTrianglePosition::outside) return 0.;
  const auto& v = triangle.vertices();
  double result = std::numeric_limits<double>::infinity();
  for (local_index_t e = 0; e < 3; ++e) {
    result = std::min(result, point_segment_distance(point, Segment<2>{v[e], v[(e + 1) % 3]}));
  }
  return result;
}

double point_triangle_distance(const Point<3>& point, const Triangle<3>& triangle) {
  const auto& v = triangle.vertices();
  double side_distance = std::numeric_limits<double>::infinity();
  for (local_index_t e = 0; e < 3; ++e) {
    side_distance = std::min(side_distance, point_segment_distance_3d(point, v[e], v[(e + 1) % 3]));
  }
  // The normal from the corner facing the longest side: its two sides are the shortest, which
  // gives the most accurate cross product.
  local_index_t corner = 0;
  double longest = -1.;
  for (local_index_t k = 0; k < 3; ++k) {
    const double length2 = Vector<3>{v[(k + 1) % 3], v[(k + 2) % 3]}.length2();
    if (length2 > longest) {
      longest = length2;
      corner = k;
    }
  }
  const Vector<3> first{v[corner], v[(corner + 1) % 3]};
  const Vector<3> second{v[corner], v[(corner + 2) % 3]};
  const Vector<3> normal = cross(first, second);
  const double normal_length = normal.length();
  if (!(normal_length > FLAT_TRIANGLE_SINE * first.length() * second.length())) {
    return side_distance;
  }
  // The projection on the plane is inside when the point is on the inner side of every
  // side; near a side both answers give nearly the same distance.
  for (local_index_t e = 0; e < 3; ++e) {
    const Vector<3> along{v[e], v[(e + 1) % 3]};
    if (cross(along, Vector<3>{v[e], point}).dot(normal) < 0.) return side_distance;
  }
  const double plane_distance = std::abs(normal.dot(Vector<3>{v[corner], point})) / normal_length;
  return std::min(side_distance, plane_distance);
}

double point_tetrahedron_distance(const Point<3>& point, const Tetrahedron& tetrahedron) {
  const auto& v = tetrahedron.vertices();
  if (!is_finite(point) || !is_finite(v[0]) || !is_finite(v[1]) || !is_finite(v[2]) ||
      !is_finite(v[3])) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const int orientation = orientation_3d(v[0], v[1], v[2], v[3]);
  if (orientation != 0) {
    // Inside or on the border when putting the point in place of any corner never turns
    // the tetrahedron over.
    bool inside = true;
    for (local_index_t k = 0; k < 4 && inside; ++k) {
      auto corners = v;
      corners[k] = point;
      inside = orientation_3d(corners[0], corners[1], corners[2], corners[3]) * orientation >= 0;
    }
    if (inside) return 0.;
  }
  // Outside a convex solid, the nearest point is on its border; a flat tetrahedron is
  // nothing but its facets.
  double result = std::numeric_limits<double>::infinity();
  for (local_index_t k = 0; k < 4; ++k) {
    result =
        std::min(result, point_triangle_distance(
                             point, Triangle<3>{v[(k + 1) % 4], v[(k + 2) % 4], v[(k + 3) % 4]}));
  }
  return result;
}

} // namespace velta
