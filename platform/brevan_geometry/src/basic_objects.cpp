/*
 * Builds each bounding box by adding every corner to an empty box, and compiles segments and
 * triangles for dimensions 2 and 3 only.
 */
#include <velta/geometry/basic_objects.h>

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

// Because bounding_box is defined only here, any other dimension would fail to link.
template class Segment<2>;
template class Segment<3>;
template class Triangle<2>;
template class Triangle<3>;

} // namespace velta
