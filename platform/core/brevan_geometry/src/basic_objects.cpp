/*
 * Builds the bounding boxes of segments, triangles and tetrahedra from their vertices, checks and
 * normalises a plane when it is built, and computes a unit triangle normal, returning nothing for
 * a flat or non-finite triangle. Segment and Triangle are instantiated here for dimensions 2 and
 * 3.
 */
#include <velta/geometry/basic_objects.h>

#include <algorithm>
#include <cmath>

#include <velta/basic/brevan_exception.h>

namespace velta {

template <index_t dimension>
BoundingBox<dimension> Segment<dimension>::bounding_box() const {
  BoundingBox<dimension> box;
  for (const auto& vertex : vertices_) box.add_point(vertex);
  return box;
}

template <index_t dimension>
BoundingBox<dimension> Triangle<dimension>::bounding_box() const {
  BoundingBox<dimension> box;
  for (const auto& vertex : vertices_) box.add_point(vertex);
  return box;
}

BoundingBox<3> Tetrahedron::bounding_box() const {
  BoundingBox<3> box;
  for (const auto& vertex : vertices_) box.add_point(vertex);
  return box;
}

namespace {
bool is_finite(const Point<3>& point) {
  for (index_t axis = 0; axis < 3; ++axis) {
    if (!std::isfinite(point.value(axis))) return false;
  }
  return true;
}
} // namespace

// A zero, NaN or infinite normal and a non-finite origin are rejected before the division, so the
// stored normal is the given one over its finite, positive length. The !(length > 0.) form also
// catches a NaN length.
Plane::Plane(const Vector<3>& normal, const Point<3>& origin) : origin_(origin) {
  const double length = normal.length();
  if (!(length > 0.) || !std::isfinite(length)) {
    throw BrevanDataException("[Plane::Plane] The plane normal (", normal.string(),
                              ") should be a non-zero finite vector.");
  }
  if (!is_finite(origin)) {
    throw BrevanDataException("[Plane::Plane] The plane origin (", origin.string(),
                              ") should be finite.");
  }
  normal_ = normal / length;
}

namespace internal {
std::optional<Vector<3>> triangle_normal(const Point<3>& a, const Point<3>& b, const Point<3>& c) {
  const Vector<3> ab{a, b};
  const Vector<3> bc{b, c};
  const Vector<3> ca{c, a};
  // The cross product of ab and ac has twice the triangle's area as its length. For a=(0,0,0),
  // b=(1,0,0), c=(0,1,0) it gives (0,0,1), of length 1, against a scale of 2 (the squared length
  // of bc), so (0,0,1) is returned.
  const Vector<3> product = cross(ab, Vector<3>{a, c});
  const double length = product.length();
  // A flat triangle gives a product of rounding size against the squared edge lengths.
  const double scale = std::max({ab.length2(), bc.length2(), ca.length2()});
  // A NaN length fails the first test, so triangles with NaN corners also give nullopt.
  if (!(length > 1e-14 * scale) || !std::isfinite(length)) return std::nullopt;
  return product / length;
}
} // namespace internal

template class Segment<2>;
template class Segment<3>;
template class Triangle<2>;
template class Triangle<3>;

} // namespace velta
