#pragma once

#include <array>
#include <cmath>
#include <string>
#include <type_traits>

#include <velta/basic/common.h>
#include <velta/geometry/brevan_geometry_export.h>

namespace velta {

/// A position in dim-dimensional space; default-constructed at the origin.
template <index_t dimension>
class BREVAN_GEOMETRY_EXPORT Point {
public:
  static constexpr index_t dim = dimension;

  Point() { values_.fill(0.); }
  explicit Point(const std::array<double, dimension>& values) : values_(values) {}

  double value(index_t axis) const { return values_[axis]; }
  void set_value(index_t axis, double value) { values_[axis] = value; }
  const std::array<double, dimension>& values() const { return values_; }

  bool operator==(const Point& other) const { return values_ == other.values_; }
  bool operator!=(const Point& other) const { return values_ != other.values_; }
  /// Lexicographic order, for sorted containers.
  bool operator<(const Point& other) const { return values_ < other.values_; }

  Point operator+(const Point& other) const {
    Point result{*this};
    result += other;
    return result;
  }
  Point operator-(const Point& other) const {
    Point result{*this};
    result -= other;
    return result;
  }
  Point operator*(double factor) const {
    Point result{*this};
    result *= factor;
    return result;
  }
  Point operator/(double divisor) const {
    Point result{*this};
    result /= divisor;
    return result;
  }
  Point& operator+=(const Point& other) {
    for (index_t axis = 0; axis < dimension; ++axis) values_[axis] += other.values_[axis];
    return *this;
  }
  Point& operator-=(const Point& other) {
    for (index_t axis = 0; axis < dimension; ++axis) values_[axis] -= other.values_[axis];
    return *this;
  }
  Point& operator*=(double factor) {
    for (auto& value : values_) value *= factor;
    return *this;
  }
  Point& operator/=(double divisor) {
    for (auto& value : values_) value /= divisor;
    return *this;
  }

  /// Equal within `epsilon` on every axis.
  bool inexact_equal(const Point& other, double epsilon) const {
    for (index_t axis = 0; axis < dimension; ++axis) {
      if (std::abs(values_[axis] - other.values_[axis]) > epsilon) return false;
    }
    return true;
  }

  /// The point in the plane of the other two axes: this 3D point with coordinate `axis`
  /// dropped, the remaining ones keeping their order. BrevanDataException for an axis above 2.
  template <index_t D = dimension, std::enable_if_t<D == 3, int> = 0>
  Point<2> project_point(index_t axis) const;

  /// Coordinates separated by blanks, six significant digits, for messages.
  std::string string() const;

  template <typename H>
  friend H AbslHashValue(H h, const Point& point) {
    return H::combine(std::move(h), point.values_);
  }

private:
  std::array<double, dimension> values_;
};

/// A displacement in dim-dimensional space.
template <index_t dimension>
class BREVAN_GEOMETRY_EXPORT Vector : public Point<dimension> {
public:
  Vector() = default;
  explicit Vector(const std::array<double, dimension>& values) : Point<dimension>(values) {}
  explicit Vector(const Point<dimension>& point) : Point<dimension>(point) {}
  /// The vector from `from` to `to`.
  Vector(const Point<dimension>& from, const Point<dimension>& to) : Point<dimension>(to - from) {}

  Vector operator+(const Vector& other) const { return Vector{Point<dimension>::operator+(other)}; }
  Vector operator-(const Vector& other) const { return Vector{Point<dimension>::operator-(other)}; }
  Vector operator*(double factor) const { return Vector{Point<dimension>::operator*(factor)}; }
  Vector operator/(double divisor) const { return Vector{Point<dimension>::operator/(divisor)}; }

  double dot(const Vector& other) const {
    double result = 0.;
    for (index_t axis = 0; axis < dimension; ++axis) {
      result += this->value(axis) * other.value(axis);
    }
    return result;
  }
  double length2() const { return dot(*this); }
  double length() const { return std::sqrt(length2()); }
  /// This vector scaled to unit length (unchanged direction); a zero vector stays zero.
  Vector normalize() const {
    const double norm = length();
    return norm > 0. ? *this / norm : *this;
  }
};

/// Cross product of two 3D vectors.
BREVAN_GEOMETRY_EXPORT Vector<3> cross(const Vector<3>& a, const Vector<3>& b);

namespace internal {
/// Raises the BrevanDataException of Point::project_point for an axis above 2.
[[noreturn]] BREVAN_GEOMETRY_EXPORT void throw_bad_projection_axis(index_t axis);
} // namespace internal

template <index_t dimension>
template <index_t D, std::enable_if_t<D == 3, int>>
Point<2> Point<dimension>::project_point(index_t axis) const {
  if (axis > 2) internal::throw_bad_projection_axis(axis);
  Point<2> result;
  index_t kept = 0;
  for (index_t other = 0; other < 3; ++other) {
    if (other != axis) result.set_value(kept++, values_[other]);
  }
  return result;
}

using Point2D = Point<2>;
using Point3D = Point<3>;
using Vector2D = Vector<2>;
using Vector3D = Vector<3>;

} // namespace velta
