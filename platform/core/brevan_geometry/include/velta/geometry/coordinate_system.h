#pragma once

#include <array>

#include <velta/geometry/point.h>

namespace velta {

/// Affine frame: an origin and one direction vector per axis. Coordinates of a
/// point are its components in that frame, so origin + sum_i c_i axis_i = point.
template <index_t dimension>
class BREVAN_GEOMETRY_EXPORT CoordinateSystem {
public:
  /// The world frame.
  CoordinateSystem();
  /// Throws BrevanDataException when the axes are linearly dependent.
  CoordinateSystem(const Point<dimension>& origin,
                   const std::array<Vector<dimension>, dimension>& directions);

  const Point<dimension>& origin() const { return origin_; }
  const Vector<dimension>& direction(index_t axis) const { return directions_[axis]; }

  /// Coordinates of a world point in this frame.
  Point<dimension> coordinates(const Point<dimension>& point) const;
  /// World point of the given coordinates.
  Point<dimension> global_coordinates(const Point<dimension>& coordinates) const;

private:
  Point<dimension> origin_;
  std::array<Vector<dimension>, dimension> directions_;
  // Rows of the inverse of the matrix whose columns are the directions.
  std::array<std::array<double, dimension>, dimension> inverse_;
};

} // namespace velta
