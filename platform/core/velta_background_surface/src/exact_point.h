#pragma once

#include <utility>

#include <gmpxx.h>

#include <velta/geometry/point.h>

namespace velta {
namespace internal {

/// A 2D point with rational coordinates.
struct ExactPoint {
  ExactPoint() = default;
  ExactPoint(mpq_class x_value, mpq_class y_value) : x(std::move(x_value)), y(std::move(y_value)) {}
  explicit ExactPoint(const Point<2>& point) : x(point.value(0)), y(point.value(1)) {}

  bool operator==(const ExactPoint& other) const { return x == other.x && y == other.y; }
  bool operator!=(const ExactPoint& other) const { return !(*this == other); }
  /// The nearest double point (each coordinate rounded on its own).
  Point<2> rounded() const { return Point<2>{{x.get_d(), y.get_d()}}; }

  mpq_class x;
  mpq_class y;
};

/// Twice the signed area of (a, b, c): positive when counter-clockwise.
inline mpq_class orientation_value(const ExactPoint& a, const ExactPoint& b, const ExactPoint& c) {
  return mpq_class((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

inline int orientation_sign(const ExactPoint& a, const ExactPoint& b, const ExactPoint& c) {
  return sgn(orientation_value(a, b, c));
}

/// True when p lies on the closed segment [a, b] (a point segment when a == b).
inline bool on_closed_segment(const ExactPoint& p, const ExactPoint& a, const ExactPoint& b) {
  if (orientation_sign(a, b, p) != 0) return false;
  const auto between = [](const mpq_class& v, const mpq_class& e0, const mpq_class& e1) {
    return e0 <= e1 ? (e0 <= v && v <= e1) : (e1 <= v && v <= e0);
  };
  return between(p.x, a.x, b.x) && between(p.y, a.y, b.y);
}

} // namespace internal
} // namespace velta
