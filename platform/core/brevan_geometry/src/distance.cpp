#include <velta/geometry/distance.h>

namespace velta {

// Distance along the plane's unit normal, positive on the normal's side.
double point_plane_signed_distance(const Point<3>& point, const Plane& plane) {
  return plane.normal().dot(Vector<3>{plane.origin(), point});
}

} // namespace velta
