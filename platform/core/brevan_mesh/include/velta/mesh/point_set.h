#pragma once

#include <memory>

#include <velta/geometry/bounding_box.h>
#include <velta/geometry/point.h>
#include <velta/mesh/vertex_set.h>

namespace velta {

/// Vertices with a position each, and nothing joining them.
template <index_t dimension>
class BREVAN_MESH_EXPORT PointSet : public VertexSet {
public:
  static constexpr index_t dim = dimension;

  ~PointSet() override;
  PointSet(PointSet&&) noexcept;
  PointSet& operator=(PointSet&&) noexcept;

  /// A new empty point set.
  static std::unique_ptr<PointSet> create();

  /// Position of the vertex; BrevanDataException for a vertex that does not exist.
  const Point<dimension>& point(index_t vertex) const;
  /// Smallest box holding every point; an empty box when there is none.
  BoundingBox<dimension> bounding_box() const;

protected:
  PointSet();

  void vertices_created(index_t nb_vertices) override;
  void vertices_deleted(const std::vector<index_t>& old_to_new) override;

private:
  template <index_t>
  friend class PointSetBuilder;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Adds, moves and deletes the points of a PointSet.
template <index_t dimension>
class BREVAN_MESH_EXPORT PointSetBuilder : public VertexSetBuilder {
public:
  ~PointSetBuilder() override;

  /// A builder of `point_set`, which must outlive it.
  static std::unique_ptr<PointSetBuilder> create(PointSet<dimension>& point_set);

  /// Adds a vertex at `point` and returns its index (0 for the first one, then counting up).
  index_t create_point(const Point<dimension>& point);
  /// Moves the vertex; BrevanDataException for a vertex that does not exist.
  void set_point(index_t vertex, const Point<dimension>& point);

protected:
  explicit PointSetBuilder(PointSet<dimension>& point_set);

private:
  PointSet<dimension>& point_set_;
};

using PointSet2D = PointSet<2>;
using PointSet3D = PointSet<3>;
using PointSetBuilder2D = PointSetBuilder<2>;
using PointSetBuilder3D = PointSetBuilder<3>;

} // namespace velta
