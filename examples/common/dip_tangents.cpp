/*
 * Builds two orthonormal vectors spanning the plane perpendicular to a normal by crossing it with
 * whichever fixed axis is not nearly parallel.
 */
#include "common/dip_tangents.h"

#include <cmath>

namespace velta::examples {

std::pair<Vector3D, Vector3D> tangents_of_normal(const Vector3D& normal) {
  const Vector3D unit = normal.normalize();
  const Vector3D helper =
      std::abs(unit.value(2)) < 0.9 ? Vector3D{{0., 0., 1.}} : Vector3D{{1., 0., 0.}};
  const Vector3D first = cross(unit, helper).normalize();
  return {first, cross(unit, first).normalize()};
}

} // namespace velta::examples
