#pragma once

#include <velta/geometry/point.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta {

/// Where a 2D model sits in 3D: the 2D point (u, v) is `origin + u * u_axis + v * v_axis`.
/// Writers of 2D results use it so that a vertical section overlays the 3D model it was cut
/// from; the default puts (u, v) at (u, v, 0).
struct VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT PlanePlacement {
  /// Where (0, 0) lands.
  Point3D origin{{0., 0., 0.}};
  /// The 3D step of one unit of u, and of one unit of v (unit and orthogonal for a faithful
  /// picture, though nothing requires it).
  Vector3D u_axis{{1., 0., 0.}};
  Vector3D v_axis{{0., 1., 0.}};

  /// The 3D position of a 2D point.
  Point3D place(const Point2D& point) const {
    return origin + u_axis * point.value(0) + v_axis * point.value(1);
  }
};

} // namespace velta
