#pragma once

#include <velta/geometry/basic_objects.h>
#include <velta/geometry/point.h>

namespace velta {

/// Distance from the point to the plane, positive on the side its normal points to.
BREVAN_GEOMETRY_EXPORT double point_plane_signed_distance(const Point<3>& point,
                                                          const Plane& plane);

} // namespace velta
