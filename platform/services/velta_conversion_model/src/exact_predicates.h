#pragma once

#include <cmath>

#include <gmpxx.h>

#include <velta/geometry/point.h>

namespace velta {
namespace internal {

// Signs computed exactly: every double is a rational, so products and sums of the input
// coordinates in GMP rationals carry no rounding. The 3D questions are few (one angular
// sort per line) and go to GMP directly; the 2D orientation, asked many times by the ear
// clipping, is filtered through floating point first.

inline int sign_of(const mpq_class& value) { return sgn(value); }

/// Sign of the 2D cross product of (b - a) and (c - a): positive when c is on the left of
/// the directed line a -> b. Floating point decides when its result is far enough from zero
/// for rounding not to matter (Shewchuk's first error bound); GMP decides the rest.
inline int orient_2d(const Point<2>& a, const Point<2>& b, const Point<2>& c) {
  const double left = (b.value(0) - a.value(0)) * (c.value(1) - a.value(1));
  const double right = (b.value(1) - a.value(1)) * (c.value(0) - a.value(0));
  const double det = left - right;
  const double bound = 3.3306690738754716e-16 * (std::abs(left) + std::abs(right));
  if (det > bound) return 1;
  if (-det > bound) return -1;
  const mpq_class ax{a.value(0)};
  const mpq_class ay{a.value(1)};
  const mpq_class exact = (mpq_class{b.value(0)} - ax) * (mpq_class{c.value(1)} - ay) -
                          (mpq_class{b.value(1)} - ay) * (mpq_class{c.value(0)} - ax);
  return sign_of(exact);
}

/// Sign of the 2D dot product of (b - a) and (c - a).
inline int dot_sign_2d(const Point<2>& a, const Point<2>& b, const Point<2>& c) {
  const mpq_class ax{a.value(0)};
  const mpq_class ay{a.value(1)};
  const mpq_class dot = (mpq_class{b.value(0)} - ax) * (mpq_class{c.value(0)} - ax) +
                        (mpq_class{b.value(1)} - ay) * (mpq_class{c.value(1)} - ay);
  return sign_of(dot);
}

using ExactVector3 = std::array<mpq_class, 3>;

inline ExactVector3 exact_difference(const Point<3>& to, const Point<3>& from) {
  return {mpq_class{to.value(0)} - mpq_class{from.value(0)},
          mpq_class{to.value(1)} - mpq_class{from.value(1)},
          mpq_class{to.value(2)} - mpq_class{from.value(2)}};
}

inline mpq_class exact_dot(const ExactVector3& u, const ExactVector3& v) {
  return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

inline ExactVector3 exact_cross(const ExactVector3& u, const ExactVector3& v) {
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

} // namespace internal
} // namespace velta
