/*
 * Stores one coordinate point per vertex, for dimensions 2 and 3, in a vector hidden behind a
 * private Impl. The vertices_created and vertices_deleted hooks keep that vector the same length
 * and order as the vertex indices. PointSetBuilder is the write path: it reaches into impl_ to
 * store coordinates for new or existing vertices.
 */
#include <velta/mesh/point_set.h>

#include <vector>

#include <velta/basic/brevan_exception.h>

namespace velta {

template <index_t dimension>
struct PointSet<dimension>::Impl {
  // points[v] holds the coordinates of vertex v, so its size must match the vertex count for
  // point() and the builder to index it.
  std::vector<Point<dimension>> points;
};

template <index_t dimension>
PointSet<dimension>::PointSet() : impl_(std::make_unique<Impl>()) {}
template <index_t dimension>
PointSet<dimension>::~PointSet() = default;
template <index_t dimension>
PointSet<dimension>::PointSet(PointSet&&) noexcept = default;
template <index_t dimension>
PointSet<dimension>& PointSet<dimension>::operator=(PointSet&&) noexcept = default;

template <index_t dimension>
std::unique_ptr<PointSet<dimension>> PointSet<dimension>::create() {
  return std::unique_ptr<PointSet>(new PointSet);
}

template <index_t dimension>
const Point<dimension>& PointSet<dimension>::point(index_t vertex) const {
  // The vertex is checked first because vector operator[] does no bounds checking.
  check_vertex(vertex, "PointSet::point");
  return impl_->points[vertex];
}

template <index_t dimension>
BoundingBox<dimension> PointSet<dimension>::bounding_box() const {
  // With no points the loop adds nothing, and the default-constructed box is returned.
  BoundingBox<dimension> box;
  for (const auto& point : impl_->points) box.add_point(point);
  return box;
}

template <index_t dimension>
void PointSet<dimension>::vertices_created(index_t nb_vertices) {
  // Resizes to the new total, keeping existing points; added entries are value-initialised until a
  // builder sets them.
  impl_->points.resize(nb_vertices);
}

template <index_t dimension>
void PointSet<dimension>::vertices_deleted(const std::vector<index_t>& old_to_new) {
  // The same old-to-new mapping used to renumber the vertices is applied to the points, so each
  // point stays with its vertex.
  internal::compact(impl_->points, old_to_new);
}

template <index_t dimension>
PointSetBuilder<dimension>::PointSetBuilder(PointSet<dimension>& point_set)
    : VertexSetBuilder(point_set), point_set_(point_set) {}
template <index_t dimension>
PointSetBuilder<dimension>::~PointSetBuilder() = default;

template <index_t dimension>
std::unique_ptr<PointSetBuilder<dimension>>
PointSetBuilder<dimension>::create(PointSet<dimension>& point_set) {
  return std::unique_ptr<PointSetBuilder>(new PointSetBuilder(point_set));
}

template <index_t dimension>
index_t PointSetBuilder<dimension>::create_point(const Point<dimension>& point) {
  // The point is written at the index create_vertex returns, so the points vector must already
  // hold that index when it returns.
  const index_t vertex = create_vertex();
  point_set_.impl_->points[vertex] = point;
  return vertex;
}

template <index_t dimension>
void PointSetBuilder<dimension>::set_point(index_t vertex, const Point<dimension>& point) {
  point_set_.check_vertex(vertex, "PointSetBuilder::set_point");
  point_set_.impl_->points[vertex] = point;
}

// These instantiations are the only ones available, because the template definitions live in this
// source file.
template class PointSet<2>;
template class PointSet<3>;
template class PointSetBuilder<2>;
template class PointSetBuilder<3>;

} // namespace velta
