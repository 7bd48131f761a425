#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/background_surface/aabb_tree.h>
#include <velta/mesh/solid_mesh.h>

#include "exact_geometry.h"

namespace velta {
namespace internal {

/// Axis-aligned box in doubles, widened so that it holds the exact points it was made from.
struct Box3 {
  std::array<double, 3> min{};
  std::array<double, 3> max{};

  bool overlaps(const Box3& other) const {
    for (int axis = 0; axis < 3; ++axis) {
      if (max[axis] < other.min[axis] || other.max[axis] < min[axis]) return false;
    }
    return true;
  }
};

/// Box of approximate points (each three doubles), widened by their approximation error.
Box3 widened_box(const std::vector<const double*>& points);

/// A non-degenerate triangle to insert: its corners, its plane and, for each edge i (the
/// one opposite corner i), the plane through that edge perpendicular to the triangle,
/// positive on the triangle's side.
struct TriangleGeometry {
  /// False when the corners are collinear.
  static bool make(const std::array<Point<3>, 3>& corners, TriangleGeometry& geometry);

  std::array<ExactPoint3, 3> exact_corners;
  std::array<HomogeneousPoint, 3> corners;
  HomogeneousPlane plane;
  std::array<HomogeneousPlane, 3> edge_planes;
  Box3 box;
};

/// Where a triangle corner ended up: mesh vertex `vertex` is corner `corner` of the triangle
/// inserted under `geometry`.
struct CornerVertex {
  index_t vertex;
  index_t geometry;
  local_index_t corner;
};

/// The tetrahedra of a solid near the inserted triangles, seen as a complex of convex
/// polyhedra with exact vertices and shared convex faces, which planes cut. A tetrahedron
/// joins the complex the first time a triangle comes near it, and its edge-neighbours join
/// it before it is cut, so that every face and edge a cut changes has all its polyhedra in
/// the complex. Vertex `v` is mesh vertex `v`; created vertices are numbered after the
/// mesh's in creation order. A created vertex is the common point of three planes (the
/// cutting one and two faces around the cut edge), so its integers stay as small as those
/// planes, however many cuts came before.
///
/// A triangle cuts, among the polyhedra meeting it, first by its edge planes those whose section
/// by the triangle plane an edge line crosses, then by its plane those whose section lies in
/// the triangle: the plane cut stays in the triangle's prism, and the edge shared with an
/// inserted neighbour needs no second wall. Corners where the triangle only touches the
/// domain are then made vertices by the three planes through them.
///
/// Each vertex also carries the sorted ids of the record geometries (segments, triangles)
/// holding it. A vertex created on an edge holds the geometries holding both ends: once a
/// geometry is inserted, no edge crosses it, so that is exact.
class CellComplex {
public:
  /// `points` and `memberships` hold the exact position and the geometries of every mesh
  /// vertex; all three must outlive the complex.
  CellComplex(const TetrahedralSolid<3>& mesh, const std::vector<HomogeneousPoint>& points,
              const std::vector<std::vector<index_t>>& memberships);

  /// Cuts the complex so that the triangle's intersection with the domain is a union of faces,
  /// and adds `geometry` to the vertices in the closed triangle. False when the triangle does
  /// not meet the domain. BrevanDataException for a flat tetrahedron or a non-manifold facet.
  bool insert_triangle(const TriangleGeometry& triangle, index_t geometry);

  struct Result {
    /// Exact positions of the created vertices, in order.
    std::vector<HomogeneousPoint> new_points;
    /// Geometries of the created vertices.
    std::vector<std::vector<index_t>> new_memberships;
    /// Geometries gained by mesh vertices.
    std::vector<std::pair<index_t, std::vector<index_t>>> gained_memberships;
    /// Mesh tetrahedra that joined the complex: those replaced and those kept.
    std::vector<index_t> replaced_tetrahedra;
    std::vector<index_t> kept_tetrahedra;
    /// Tetrahedra replacing them, positively oriented.
    std::vector<std::array<index_t, 4>> new_tetrahedra;
    std::vector<CornerVertex> corners;
  };
  /// Triangulates the changed polyhedra: tetrahedra as they are, others as cones over their
  /// faces from one of their vertices when possible, else from an inner point; each face is
  /// triangulated once for both its sides.
  Result finish();

private:
  using VertexId = index_t;
  using FaceId = index_t;
  using PolyId = index_t;
  using PlaneId = index_t;

  struct Face {
    // Counter-clockwise around the plane normal; `flat` marks vertices lying inside the
    // segment joining their two neighbours.
    std::vector<VertexId> cycle;
    std::vector<char> flat;
    PlaneId plane{NO_ID};
    // [0]: the polyhedron on the negative side (the normal points out of it); [1]: the other.
    std::array<PolyId, 2> polyhedra{{NO_ID, NO_ID}};
    bool alive{true};
    // Signs of the current triangle's corners on the face plane.
    std::uint32_t corner_stamp{0};
    std::array<signed char, 3> corner_signs{};
    // Triangulation, made once by finish().
    bool triangulated{false};
    std::vector<std::array<VertexId, 3>> triangles;
  };

  struct Polyhedron {
    std::vector<FaceId> faces;
    index_t origin{NO_ID};
    Box3 box;
  };

  static constexpr int NB_SLOTS = 4; // the triangle plane, then its three edge planes

  // Vertices.
  index_t nb_vertices() const { return nb_mesh_vertices_ + static_cast<index_t>(created_.size()); }
  const HomogeneousPoint& point(VertexId vertex) const {
    return vertex < nb_mesh_vertices_ ? points_[vertex] : created_[vertex - nb_mesh_vertices_];
  }
  VertexId create_vertex(HomogeneousPoint point, std::vector<index_t> memberships);
  HomogeneousPoint vertex_average(const std::vector<VertexId>& vertices) const;
  HomogeneousPoint inner_point(PolyId polyhedron, const std::vector<VertexId>& vertices) const;
  const std::vector<index_t>& memberships(VertexId vertex) const;
  void add_membership(VertexId vertex, index_t geometry);

  // Signs of vertices on the current triangle's planes, cached until the next triangle.
  int sign(int slot, VertexId vertex);
  bool sign_known(int slot, VertexId vertex) const;
  void set_sign(int slot, VertexId vertex, int sign);

  // Complex structure.
  void convert(index_t tetrahedron);
  void ensure_splittable(index_t tetrahedron);
  bool may_meet_triangle(const Box3& box) const;
  std::vector<PolyId> candidates();
  void polyhedron_vertices(PolyId polyhedron, std::vector<VertexId>& vertices) const;
  void update_box(PolyId polyhedron);
  PolyId other_side(FaceId face, PolyId polyhedron) const;
  bool outward_cycle_is_stored_cycle(FaceId face, PolyId polyhedron) const;

  // Tests against the current triangle.
  const std::array<signed char, 3>& corner_signs(FaceId face);
  bool corners_outside_face(FaceId face, PolyId polyhedron);
  bool holds_corner(PolyId polyhedron, int corner);
  bool crossed(PolyId polyhedron, int slot);
  // Signs on the edge planes of the point where the triangle plane crosses the edge xy, whose
  // ends are strictly on either side of it.
  const std::array<signed char, 3>& crossing_signs(VertexId x, VertexId y);
  // Signs met on the polyhedron's section by the triangle plane, for each edge plane.
  static constexpr int SECTION_POSITIVE = 1;
  static constexpr int SECTION_ZERO = 2;
  static constexpr int SECTION_NEGATIVE = 4;
  std::array<int, 3> section_signs(PolyId polyhedron);
  bool meets_triangle(PolyId polyhedron);

  // Cutting.
  PolyId split(PolyId polyhedron, int slot);
  void faces_around_edge(PolyId polyhedron, VertexId a, VertexId b, std::vector<FaceId>& around);
  void faces_with_edge(PolyId polyhedron, VertexId a, VertexId b, std::vector<FaceId>& faces) const;

  // Output.
  bool is_plain_tetrahedron(PolyId polyhedron) const;
  const std::vector<std::array<VertexId, 3>>& face_triangles(FaceId face);
  bool fan_from(FaceId face, VertexId apex, bool assign);
  VertexId cone_apex(PolyId polyhedron);
  void triangulate(PolyId polyhedron, std::vector<std::array<index_t, 4>>& tetrahedra);

  const TetrahedralSolid<3>& mesh_;
  const std::vector<HomogeneousPoint>& points_;
  const std::vector<std::vector<index_t>>& mesh_memberships_;
  index_t nb_mesh_vertices_;

  std::vector<HomogeneousPoint> created_;
  mutable std::vector<std::uint32_t> vertex_marks_;
  mutable std::uint32_t mark_{0};
  std::vector<std::vector<index_t>> created_memberships_;
  absl::flat_hash_map<VertexId, std::vector<index_t>> gained_memberships_;
  std::array<std::vector<std::uint32_t>, NB_SLOTS> sign_stamps_;
  std::array<std::vector<signed char>, NB_SLOTS> signs_;

  std::vector<HomogeneousPlane> planes_;
  std::vector<Face> faces_;
  std::vector<Polyhedron> polyhedra_;
  absl::flat_hash_map<std::array<index_t, 3>, FaceId> mesh_faces_;

  std::vector<Box3> tetrahedron_boxes_;
  // Over tetrahedron_boxes_: a triangle only visits the tetrahedra near it, so a whole solid
  // costs as much per triangle as the background of one cell.
  AABBTree<3> tetrahedron_tree_;
  std::vector<char> converted_;
  std::vector<char> neighbourhood_converted_;
  std::vector<std::vector<PolyId>> pieces_;
  std::vector<index_t> converted_order_;

  // The triangle being inserted.
  const TriangleGeometry* triangle_{nullptr};
  std::uint32_t stamp_{0};
  std::array<PlaneId, NB_SLOTS> slot_planes_{};
  std::vector<CornerVertex> corners_;
  absl::flat_hash_map<std::pair<VertexId, VertexId>, std::array<signed char, 3>> crossing_signs_;
};

} // namespace internal
} // namespace velta
