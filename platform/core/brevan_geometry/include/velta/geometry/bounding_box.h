#pragma once

#include <utility>

#include <velta/geometry/point.h>

namespace velta {

/// Axis-aligned box. Default-constructed empty: it contains nothing, and adding
/// a point makes it that point.
template <index_t dimension>
class BREVAN_GEOMETRY_EXPORT BoundingBox {
public:
  BoundingBox();
  BoundingBox(const Point<dimension>& min, const Point<dimension>& max);

  const Point<dimension>& min() const { return min_; }
  const Point<dimension>& max() const { return max_; }
  /// True until a point or a non-empty box is added.
  bool empty() const;

  void add_point(const Point<dimension>& point);
  void add_box(const BoundingBox& box);
  /// Moves every side outwards by `margin` (inwards when negative).
  void extends(double margin);

  /// True for points inside or on the border.
  bool contains(const Point<dimension>& point) const;
  bool intersects(const BoundingBox& box) const;
  /// Axis and length of the shortest side (the first such axis on ties).
  std::pair<local_index_t, double> smallest_length() const;
  /// Distance to the box border: negative inside, positive outside, 0 on it.
  double signed_distance(const Point<dimension>& point) const;
  /// The vector from min to max.
  Vector<dimension> diagonal() const;
  Point<dimension> center() const;
  std::string string() const;

private:
  Point<dimension> min_;
  Point<dimension> max_;
};

} // namespace velta
