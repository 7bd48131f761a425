#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <gmpxx.h>

#include <velta/geometry/point.h>

namespace velta {
namespace internal {

/// A 3D point with rational coordinates, in canonical form: what the background stores.
struct ExactPoint3 {
  ExactPoint3() = default;
  ExactPoint3(mpq_class x, mpq_class y, mpq_class z)
      : c{std::move(x), std::move(y), std::move(z)} {}
  explicit ExactPoint3(const Point<3>& point) : c{point.value(0), point.value(1), point.value(2)} {}

  bool operator==(const ExactPoint3& other) const { return c == other.c; }
  bool operator!=(const ExactPoint3& other) const { return !(*this == other); }

  std::array<mpq_class, 3> c;
};

/// The double nearest to numerator / denominator (denominator > 0), ties to even; computed
/// in integers so that no gcd is needed.
inline double nearest_double(const mpz_class& numerator, const mpz_class& denominator) {
  if (sgn(numerator) == 0) return 0.;
  const mpz_class magnitude = abs(numerator);
  const long shift = 55 - (static_cast<long>(mpz_sizeinbase(magnitude.get_mpz_t(), 2)) -
                           static_cast<long>(mpz_sizeinbase(denominator.get_mpz_t(), 2)));
  mpz_class scaled = magnitude;
  mpz_class divisor = denominator;
  if (shift > 0) {
    mpz_mul_2exp(scaled.get_mpz_t(), scaled.get_mpz_t(), static_cast<unsigned long>(shift));
  } else if (shift < 0) {
    mpz_mul_2exp(divisor.get_mpz_t(), divisor.get_mpz_t(), static_cast<unsigned long>(-shift));
  }
  // The quotient has 55 or 56 bits: keep 53, round with the dropped bits and the remainder.
  mpz_class quotient;
  mpz_class remainder;
  mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), scaled.get_mpz_t(), divisor.get_mpz_t());
  const auto drop = static_cast<unsigned long>(mpz_sizeinbase(quotient.get_mpz_t(), 2) - 53);
  mpz_class kept;
  mpz_fdiv_q_2exp(kept.get_mpz_t(), quotient.get_mpz_t(), drop);
  mpz_class dropped;
  mpz_fdiv_r_2exp(dropped.get_mpz_t(), quotient.get_mpz_t(), drop);
  mpz_class half = 1;
  mpz_mul_2exp(half.get_mpz_t(), half.get_mpz_t(), drop - 1);
  const int versus_half = cmp(dropped, half);
  if (versus_half > 0 ||
      (versus_half == 0 && (sgn(remainder) != 0 || mpz_odd_p(kept.get_mpz_t())))) {
    ++kept;
  }
  const double result = std::ldexp(kept.get_d(), static_cast<int>(static_cast<long>(drop) - shift));
  return sgn(numerator) < 0 ? -result : result;
}

/// Double approximation of a point or plane, usable by the filters below when `safe`: each
/// value within a few units in the last place, away from underflow and overflow.
struct Approx4 {
  std::array<double, 4> v{};
  bool safe{false};
};

/// Divides the integers by their greatest common divisor.
inline void remove_content(std::array<mpz_class, 4>& values) {
  mpz_class content = 0;
  for (const auto& value : values) {
    mpz_gcd(content.get_mpz_t(), content.get_mpz_t(), value.get_mpz_t());
    if (content == 1) return;
  }
  if (sgn(content) == 0) return;
  for (auto& value : values)
    mpz_divexact(value.get_mpz_t(), value.get_mpz_t(), content.get_mpz_t());
}

/// The point (x/w, y/w, z/w), w > 0, in integers: predicates and constructions then need no
/// gcd, which dominates rational arithmetic.
struct HomogeneousPoint {
  HomogeneousPoint() = default;
  explicit HomogeneousPoint(const ExactPoint3& point) {
    mpz_class common = 1;
    for (const auto& coordinate : point.c) {
      mpz_lcm(common.get_mpz_t(), common.get_mpz_t(), coordinate.get_den_mpz_t());
    }
    for (int axis = 0; axis < 3; ++axis) {
      h[axis] = point.c[axis].get_num() * (common / point.c[axis].get_den());
    }
    h[3] = common;
    refresh();
  }

  /// The nearest double point (each coordinate rounded on its own).
  Point<3> rounded() const {
    return Point<3>{
        {nearest_double(h[0], h[3]), nearest_double(h[1], h[3]), nearest_double(h[2], h[3])}};
  }

  ExactPoint3 canonical() const {
    ExactPoint3 point;
    for (int axis = 0; axis < 3; ++axis) {
      point.c[axis] = mpq_class(h[axis], h[3]);
      point.c[axis].canonicalize();
    }
    return point;
  }

  /// Recomputes the approximation (x/w, y/w, z/w).
  void refresh() {
    long w_exponent = 0;
    const double w_mantissa = mpz_get_d_2exp(&w_exponent, h[3].get_mpz_t());
    approx.safe = true;
    for (int axis = 0; axis < 3; ++axis) {
      if (sgn(h[axis]) == 0) {
        approx.v[axis] = 0.;
        continue;
      }
      long exponent = 0;
      const double mantissa = mpz_get_d_2exp(&exponent, h[axis].get_mpz_t());
      const long shift = exponent - w_exponent;
      if (shift < -600 || shift > 600) {
        approx.safe = false;
        approx.v[axis] = 0.;
        continue;
      }
      approx.v[axis] = std::ldexp(mantissa / w_mantissa, static_cast<int>(shift));
    }
    approx.v[3] = 1.;
  }

  std::array<mpz_class, 4> h;
  Approx4 approx;
};

/// The plane {a x + b y + c z + d w = 0} in integers, oriented by (a, b, c).
struct HomogeneousPlane {
  HomogeneousPlane() = default;
  explicit HomogeneousPlane(std::array<mpz_class, 4> coefficients) : h(std::move(coefficients)) {
    refresh();
  }

  /// The plane n . p + offset = 0 scaled to integers, same orientation.
  static HomogeneousPlane from_rational(const std::array<mpq_class, 3>& normal,
                                        const mpq_class& offset) {
    mpz_class common = offset.get_den();
    for (const auto& coefficient : normal) {
      mpz_lcm(common.get_mpz_t(), common.get_mpz_t(), coefficient.get_den_mpz_t());
    }
    std::array<mpz_class, 4> coefficients;
    for (int axis = 0; axis < 3; ++axis) {
      coefficients[axis] = normal[axis].get_num() * (common / normal[axis].get_den());
    }
    coefficients[3] = offset.get_num() * (common / offset.get_den());
    return HomogeneousPlane{std::move(coefficients)};
  }

  /// The plane through the three points, its normal (b - a) x (c - a) making them turn
  /// counter-clockwise; a null normal when they are collinear.
  static HomogeneousPlane through(const HomogeneousPoint& p, const HomogeneousPoint& q,
                                  const HomogeneousPoint& r) {
    // The coefficients are the signed 3x3 minors of the rows p, q, r; positive weights
    // keep the orientation.
    const auto minor = [&](int i, int j, int k) {
      return mpz_class(p.h[i] * (q.h[j] * r.h[k] - q.h[k] * r.h[j]) -
                       p.h[j] * (q.h[i] * r.h[k] - q.h[k] * r.h[i]) +
                       p.h[k] * (q.h[i] * r.h[j] - q.h[j] * r.h[i]));
    };
    std::array<mpz_class, 4> coefficients{minor(1, 2, 3), mpz_class(-minor(0, 2, 3)),
                                          minor(0, 1, 3), mpz_class(-minor(0, 1, 2))};
    remove_content(coefficients);
    return HomogeneousPlane{std::move(coefficients)};
  }

  bool degenerate() const { return sgn(h[0]) == 0 && sgn(h[1]) == 0 && sgn(h[2]) == 0; }

  /// The value at the point, scaled by its positive weight: same sign as the true value.
  mpz_class scaled_value(const HomogeneousPoint& point) const {
    return h[0] * point.h[0] + h[1] * point.h[1] + h[2] * point.h[2] + h[3] * point.h[3];
  }

  /// Recomputes the approximation, scaled by a power of two so that the largest is near 1.
  void refresh() {
    std::array<long, 4> exponents{};
    std::array<double, 4> mantissas{};
    long largest = std::numeric_limits<long>::min();
    for (int k = 0; k < 4; ++k) {
      mantissas[k] = mpz_get_d_2exp(&exponents[k], h[k].get_mpz_t());
      if (sgn(h[k]) != 0) largest = std::max(largest, exponents[k]);
    }
    approx.safe = true;
    for (int k = 0; k < 4; ++k) {
      if (sgn(h[k]) == 0) {
        approx.v[k] = 0.;
        continue;
      }
      const long shift = exponents[k] - largest;
      if (shift < -900) approx.safe = false;
      approx.v[k] = shift < -900 ? 0. : std::ldexp(mantissas[k], static_cast<int>(shift));
    }
  }

  std::array<mpz_class, 4> h;
  Approx4 approx;
};

/// The point common to three planes with independent normals.
inline HomogeneousPoint intersection(const HomogeneousPlane& p, const HomogeneousPlane& q,
                                     const HomogeneousPlane& r) {
  const auto minor = [&](int i, int j, int k) {
    return mpz_class(p.h[i] * (q.h[j] * r.h[k] - q.h[k] * r.h[j]) -
                     p.h[j] * (q.h[i] * r.h[k] - q.h[k] * r.h[i]) +
                     p.h[k] * (q.h[i] * r.h[j] - q.h[j] * r.h[i]));
  };
  HomogeneousPoint point;
  point.h = {minor(1, 2, 3), mpz_class(-minor(0, 2, 3)), minor(0, 1, 3),
             mpz_class(-minor(0, 1, 2))};
  if (sgn(point.h[3]) < 0) {
    for (auto& value : point.h) value = -value;
  }
  point.refresh();
  return point;
}

/// A double value and a bound on its distance to the exact value it stands for (up to a
/// positive factor common to the compared values). Any NaN or infinity makes every sign test
/// below fail, which sends the caller to exact arithmetic.
struct Filtered {
  double value;
  double error;
};

inline constexpr double FILTER_FLOOR = 1e-280;

inline Filtered filtered_value(const HomogeneousPlane& plane, const HomogeneousPoint& point) {
  if (!plane.approx.safe || !point.approx.safe) {
    return {0., std::numeric_limits<double>::infinity()};
  }
  const auto& n = plane.approx.v;
  const auto& p = point.approx.v;
  const double t0 = n[0] * p[0];
  const double t1 = n[1] * p[1];
  const double t2 = n[2] * p[2];
  const double value = t0 + t1 + t2 + n[3];
  const double magnitude = std::fabs(t0) + std::fabs(t1) + std::fabs(t2) + std::fabs(n[3]);
  // Inputs within 5 ulps, a product and 3 sums: well under 16 units of 2^-53 of the magnitude.
  return {value, 4e-15 * magnitude + FILTER_FLOOR};
}

inline Filtered filtered_product(const Filtered& a, const Filtered& b) {
  const double value = a.value * b.value;
  const double error = std::fabs(a.value) * b.error + std::fabs(b.value) * a.error +
                       a.error * b.error + 2.3e-16 * std::fabs(value);
  return {value, error * (1. + 1e-12) + FILTER_FLOOR};
}

inline Filtered filtered_difference(const Filtered& a, const Filtered& b) {
  const double value = a.value - b.value;
  const double error = a.error + b.error + 2.3e-16 * std::fabs(value);
  return {value, error * (1. + 1e-12) + FILTER_FLOOR};
}

/// +1 or -1 when the filter decides the sign, 0 when it cannot (exact arithmetic decides).
inline int certain_sign(const Filtered& filtered) {
  if (filtered.value > filtered.error) return 1;
  if (filtered.value < -filtered.error) return -1;
  return 0;
}

inline int plane_sign(const HomogeneousPlane& plane, const HomogeneousPoint& point) {
  const int sign = certain_sign(filtered_value(plane, point));
  if (sign != 0) return sign;
  return sgn(plane.scaled_value(point));
}

} // namespace internal
} // namespace velta
