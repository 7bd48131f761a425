#pragma once

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include <velta/background_surface/velta_background_surface_export.h>
#include <velta/geometry/bounding_box.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {

/// Bounding-box hierarchy over numbered boxes (box i stands for element i), for
/// nearest-element and box-overlap queries.
template <index_t dimension>
class VELTA_BACKGROUND_SURFACE_EXPORT AABBTree {
public:
  /// A tree over no box.
  AABBTree();
  explicit AABBTree(const std::vector<BoundingBox<dimension>>& boxes);
  ~AABBTree();
  AABBTree(AABBTree&&) noexcept;
  AABBTree& operator=(AABBTree&&) noexcept;
  AABBTree(const AABBTree&) = delete;
  AABBTree& operator=(const AABBTree&) = delete;

  index_t nb_bboxes() const;

  /// Element nearest to the query and its distance, the distance of element i being
  /// `distance(query, i)`, which must be at least the distance from the query to box i.
  /// Ties go to the lowest element index. {NO_ID, +infinity} for an empty tree.
  std::tuple<index_t, double>
  closest_element(const Point<dimension>& query,
                  const std::function<double(const Point<dimension>&, index_t)>& distance) const;

  /// Elements whose (closed) box meets the closed query box, in increasing index order.
  std::vector<index_t> intersecting_elements(const BoundingBox<dimension>& box) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// A tree over the bounding boxes of the triangles of the surface.
VELTA_BACKGROUND_SURFACE_EXPORT AABBTree<2> create_aabb_tree(const TriangulatedSurface<2>& mesh);

/// Triangle of the surface nearest to the point (lowest index on ties) and its distance
/// (point_triangle_distance); `tree` must come from create_aabb_tree on the same surface.
VELTA_BACKGROUND_SURFACE_EXPORT std::tuple<index_t, double>
closest_triangle(const AABBTree<2>& tree, const TriangulatedSurface<2>& mesh,
                 const Point<2>& point);

/// A tree over the bounding boxes of the tetrahedra of the solid.
VELTA_BACKGROUND_SURFACE_EXPORT AABBTree<3> create_aabb_tree(const TetrahedralSolid<3>& mesh);

/// Tetrahedron of the solid nearest to the point (lowest index on ties, so the lowest of the
/// tetrahedra containing it) and its distance (point_tetrahedron_distance, 0 inside or on
/// the border); {NO_ID, +infinity} for a solid without tetrahedra. `tree` must come from
/// create_aabb_tree on the same solid.
VELTA_BACKGROUND_SURFACE_EXPORT std::tuple<index_t, double>
closest_tetrahedron(const AABBTree<3>& tree, const TetrahedralSolid<3>& mesh,
                    const Point<3>& point);

using AABBTree2D = AABBTree<2>;
using AABBTree3D = AABBTree<3>;

} // namespace velta
