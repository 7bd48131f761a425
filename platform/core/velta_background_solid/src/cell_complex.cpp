/*
 * Lazily turns tetrahedra of a background mesh into convex polyhedra and cuts them with the plane
 * of each inserted triangle and the three planes through its edges, so that the closed triangle
 * becomes a union of faces of the complex. insert_triangle is the driver: it stores the triangle
 * plane and edge planes in slots 0 to 3, gathers candidate polyhedra, splits them, and records
 * which vertices lie on the triangle. Faces are shared between the two polyhedra on either side of
 * them, and split inserts new vertices into every face around a cut edge, so neighbours stay
 * conforming. Per-slot sign caches and per-face corner signs are valid only for the current
 * stamp_, which each insert_triangle call advances. finish runs after all insertions: it
 * triangulates every changed tetrahedron's pieces into tetrahedra and moves the created points and
 * memberships out into the result.
 */
#include "cell_complex.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace internal {
namespace {

// Tetrahedron facet f leaves out local vertex f (the SolidMesh convention).
constexpr std::array<std::array<local_index_t, 3>, 4> TETRAHEDRON_FACETS{
    {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}}};

// Reports a broken adjacency or orientation invariant inside the complex, as opposed to
// BrevanDataException, which is used for bad input meshes.
[[noreturn]] void inconsistent(const char* what) {
  throw BrevanException("[BackgroundSolidInserter::insert_surface_triangles] Inconsistent cell "
                        "complex: ",
                        what, ".");
}

// Approximations are within 2 ulps; the margin also absorbs the rounding of the mesh points.
double widened_down(double value) { return value - (std::fabs(value) * 1e-15 + 1e-300); }
// Together with widened_down this pushes a coordinate outward by a relative margin plus a tiny
// absolute one, so a zero coordinate is widened too; for example 1.0 becomes 1.0 + 1e-15 + 1e-300
// here and 1.0 - 1e-15 - 1e-300 below.
double widened_up(double value) { return value + (std::fabs(value) * 1e-15 + 1e-300); }

// Both inputs must already be sorted, which the membership lists are kept by insert_sorted; the
// result is sorted and empty when either input is.
std::vector<index_t> sorted_intersection(const std::vector<index_t>& a,
                                         const std::vector<index_t>& b) {
  std::vector<index_t> result;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(result));
  return result;
}

// +1 or -1 when the whole box is strictly on that side of the plane, 0 when it may not be.
int box_side(const Box3& box, const HomogeneousPlane& plane) {
  // An approximation outside the filter's range gives no certainty, so the box is treated as
  // possibly crossing the plane.
  if (!plane.approx.safe) return 0;
  const auto& n = plane.approx.v;
  // low and high are the smallest and largest values of the plane function over the box: for each
  // axis the corner coordinate is chosen by the sign of the normal component.
  double low = n[3];
  double high = n[3];
  double magnitude = std::fabs(n[3]);
  for (int axis = 0; axis < 3; ++axis) {
    const double below = box.min[axis];
    const double above = box.max[axis];
    low += n[axis] * (n[axis] > 0 ? below : above);
    high += n[axis] * (n[axis] > 0 ? above : below);
    // magnitude bounds the absolute size of every term summed above and drives the rounding-error
    // bound.
    magnitude += std::fabs(n[axis]) * std::max(std::fabs(below), std::fabs(above));
  }
  const double error = 4e-15 * magnitude + FILTER_FLOOR;
  // Example: normal (1, 0, 0) with offset -5 and a box with x in [6, 7] gives low = 1, so the box
  // is certainly on the positive side.
  if (low > error) return 1;
  if (high < -error) return -1;
  return 0;
}

// Keeps the list sorted and free of duplicates; inserting a value already present leaves the list
// unchanged.
void insert_sorted(std::vector<index_t>& values, index_t value) {
  const auto position = std::lower_bound(values.begin(), values.end(), value);
  if (position == values.end() || *position != value) values.insert(position, value);
}

// Exact rational cross product, used for the triangle normal and the edge-plane normals so that no
// rounding enters the plane coefficients.
std::array<mpq_class, 3> cross(const std::array<mpq_class, 3>& u,
                               const std::array<mpq_class, 3>& v) {
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

mpq_class dot(const std::array<mpq_class, 3>& u, const std::array<mpq_class, 3>& v) {
  return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

} // namespace

// Widened bounding box of the given double coordinates; with no points it stays inverted, with min
// at +infinity and max at -infinity.
Box3 widened_box(const std::vector<const double*>& points) {
  Box3 box;
  box.min.fill(std::numeric_limits<double>::infinity());
  box.max.fill(-std::numeric_limits<double>::infinity());
  for (const auto* point : points) {
    for (int axis = 0; axis < 3; ++axis) {
      box.min[axis] = std::min(box.min[axis], widened_down(point[axis]));
      box.max[axis] = std::max(box.max[axis], widened_up(point[axis]));
    }
  }
  return box;
}

// Builds the exact plane of the triangle and three edge planes, each containing one edge and
// perpendicular to the triangle; returns false for collinear or repeated corners, leaving geometry
// partly filled.
bool TriangleGeometry::make(const std::array<Point<3>, 3>& corners, TriangleGeometry& geometry) {
  std::vector<const double*> values;
  std::array<std::array<mpq_class, 3>, 3> exact;
  for (int i = 0; i < 3; ++i) {
    geometry.exact_corners[i] = ExactPoint3{corners[i]};
    geometry.corners[i] = HomogeneousPoint{geometry.exact_corners[i]};
    exact[i] = geometry.exact_corners[i].c;
    values.push_back(corners[i].values().data());
  }
  // Edge vectors from corner 0; their cross product is the normal, with exact rationals so a
  // nearly flat triangle is still detected exactly.
  const std::array<mpq_class, 3> u{exact[1][0] - exact[0][0], exact[1][1] - exact[0][1],
                                   exact[1][2] - exact[0][2]};
  const std::array<mpq_class, 3> v{exact[2][0] - exact[0][0], exact[2][1] - exact[0][1],
                                   exact[2][2] - exact[0][2]};
  const auto normal = cross(u, v);
  // A zero normal means the three corners are collinear or coincide, so no plane exists.
  if (sgn(normal[0]) == 0 && sgn(normal[1]) == 0 && sgn(normal[2]) == 0) return false;
  // The offset is -normal·corner0, so every corner gives zero on the plane.
  geometry.plane = HomogeneousPlane::from_rational(normal, -dot(normal, exact[0]));
  for (int i = 0; i < 3; ++i) {
    const auto& p = exact[(i + 1) % 3];
    const auto& q = exact[(i + 2) % 3];
    // edge_planes[i] holds the edge from corner i+1 to corner i+2, the edge opposite corner i; its
    // normal lies in the triangle plane and is perpendicular to that edge.
    auto edge_normal = cross(normal, {q[0] - p[0], q[1] - p[1], q[2] - p[2]});
    mpq_class offset = -dot(edge_normal, p);
    // The plane is flipped when needed so that corner i, which is off the edge line, is strictly
    // positive; the closed triangle is then where all three edge planes are non-negative.
    if (sgn(mpq_class(dot(edge_normal, exact[i]) + offset)) < 0) {
      for (auto& coefficient : edge_normal) coefficient = -coefficient;
      offset = -offset;
    }
    geometry.edge_planes[i] = HomogeneousPlane::from_rational(edge_normal, offset);
  }
  // The box comes from the double input coordinates, widened so it contains the exact corners.
  geometry.box = widened_box(values);
  return true;
}

// Precomputes a widened box per mesh tetrahedron and an AABB tree over them; no tetrahedron is
// converted yet.
CellComplex::CellComplex(const TetrahedralSolid<3>& mesh,
                         const std::vector<HomogeneousPoint>& points,
                         const std::vector<std::vector<index_t>>& memberships)
    : mesh_(mesh), points_(points), mesh_memberships_(memberships),
      nb_mesh_vertices_(mesh.nb_vertices()) {
  // Each of the NB_SLOTS planes has its own sign cache indexed by vertex id, grown by
  // create_vertex for created vertices.
  for (int slot = 0; slot < NB_SLOTS; ++slot) {
    sign_stamps_[slot].assign(nb_mesh_vertices_, 0);
    signs_[slot].assign(nb_mesh_vertices_, 0);
  }
  vertex_marks_.assign(nb_mesh_vertices_, 0);
  const auto nb_tetrahedra = mesh.nb_polyhedra();
  tetrahedron_boxes_.reserve(nb_tetrahedra);
  std::vector<const double*> corners(4);
  for (index_t tetrahedron = 0; tetrahedron < nb_tetrahedra; ++tetrahedron) {
    for (local_index_t v = 0; v < 4; ++v) {
      corners[v] = mesh.point(mesh.polyhedron_vertex(tetrahedron, v)).values().data();
    }
    tetrahedron_boxes_.push_back(widened_box(corners));
  }
  std::vector<BoundingBox<3>> boxes;
  boxes.reserve(nb_tetrahedra);
  for (const auto& box : tetrahedron_boxes_) {
    boxes.emplace_back(Point<3>{box.min}, Point<3>{box.max});
  }
  // The tree is queried in candidates with the triangle box, so only tetrahedra near the triangle
  // are ever converted.
  tetrahedron_tree_ = AABBTree<3>{boxes};
  // converted_ and neighbourhood_converted_ are per-tetrahedron flags; pieces_ lists the polyhedra
  // a tetrahedron has been cut into, starting with one after convert.
  converted_.assign(nb_tetrahedra, 0);
  neighbourhood_converted_.assign(nb_tetrahedra, 0);
  pieces_.resize(nb_tetrahedra);
}

// Vertex ids below nb_mesh_vertices_ are mesh vertices; larger ids index created_ and
// created_memberships_ at id - nb_mesh_vertices_.
CellComplex::VertexId CellComplex::create_vertex(HomogeneousPoint point,
                                                 std::vector<index_t> memberships) {
  const VertexId vertex = nb_vertices();
  created_.push_back(std::move(point));
  created_memberships_.push_back(std::move(memberships));
  // Every per-vertex cache is grown here so any vertex id can index them; stamp 0 marks the new
  // vertex's signs as not yet known for this triangle.
  for (int slot = 0; slot < NB_SLOTS; ++slot) {
    sign_stamps_[slot].push_back(0);
    signs_[slot].push_back(0);
  }
  vertex_marks_.push_back(0);
  return vertex;
}

// Exact centroid of the canonical coordinates; for (0, 0, 0), (1, 0, 0) and (0, 1, 0) the result
// is (1/3, 1/3, 0).
HomogeneousPoint CellComplex::vertex_average(const std::vector<VertexId>& vertices) const {
  ExactPoint3 sum{0, 0, 0};
  for (const auto vertex : vertices) {
    const auto canonical = point(vertex).canonical();
    for (int axis = 0; axis < 3; ++axis) sum.c[axis] += canonical.c[axis];
  }
  for (auto& coordinate : sum.c) coordinate /= static_cast<unsigned long>(vertices.size());
  return HomogeneousPoint{sum};
}

HomogeneousPoint CellComplex::inner_point(PolyId polyhedron,
                                          const std::vector<VertexId>& vertices) const {
  // The vertex average rounded to doubles keeps later arithmetic on this vertex cheap; it is
  // kept when it is strictly inside every face, as it is but in the thinnest polyhedra.
  std::array<double, 3> average{};
  bool safe = true;
  for (const auto vertex : vertices) {
    const auto& approx = point(vertex).approx;
    // A single unsafe approximation makes the double average meaningless, so the exact average is
    // used instead.
    safe = safe && approx.safe;
    for (int axis = 0; axis < 3; ++axis) average[axis] += approx.v[axis];
  }
  if (safe) {
    for (auto& coordinate : average) coordinate /= static_cast<double>(vertices.size());
    // The rounded average is tested exactly against every face plane, so the candidate is only
    // kept when it is truly interior.
    HomogeneousPoint candidate{ExactPoint3{Point<3>{average}}};
    const bool inside = std::all_of(
        polyhedra_[polyhedron].faces.begin(), polyhedra_[polyhedron].faces.end(), [&](FaceId face) {
          // The inside of a face is the negative side of its plane for polyhedra[0] and the
          // positive side for polyhedra[1].
          const int inner_side = outward_cycle_is_stored_cycle(face, polyhedron) ? -1 : 1;
          return plane_sign(planes_[faces_[face].plane], candidate) == inner_side;
        });
    if (inside) return candidate;
  }
  return vertex_average(vertices);
}

// Created vertices keep their own list; a mesh vertex reads its gained list once it has one,
// otherwise the input list, or an empty list when the input has no entry for it.
const std::vector<index_t>& CellComplex::memberships(VertexId vertex) const {
  // A static empty list lets the function return a reference in every case.
  static const std::vector<index_t> none;
  if (vertex >= nb_mesh_vertices_) return created_memberships_[vertex - nb_mesh_vertices_];
  const auto gained = gained_memberships_.find(vertex);
  if (gained != gained_memberships_.end()) return gained->second;
  return vertex < mesh_memberships_.size() ? mesh_memberships_[vertex] : none;
}

// Mesh memberships are never modified: the first gain for a mesh vertex copies its current list
// into gained_memberships_ and later gains edit that copy.
void CellComplex::add_membership(VertexId vertex, index_t geometry) {
  if (vertex >= nb_mesh_vertices_) {
    insert_sorted(created_memberships_[vertex - nb_mesh_vertices_], geometry);
    return;
  }
  auto found = gained_memberships_.find(vertex);
  if (found == gained_memberships_.end()) {
    found = gained_memberships_.emplace(vertex, memberships(vertex)).first;
  }
  insert_sorted(found->second, geometry);
}

// Returns the exact side of the vertex relative to the plane of the slot for the current triangle,
// computing it once per stamp and caching it.
int CellComplex::sign(int slot, VertexId vertex) {
  if (sign_stamps_[slot][vertex] == stamp_) return signs_[slot][vertex];
  const int value = plane_sign(planes_[slot_planes_[slot]], point(vertex));
  set_sign(slot, vertex, value);
  return value;
}

// True when the sign for this slot was computed or set during the current insertion.
bool CellComplex::sign_known(int slot, VertexId vertex) const {
  return sign_stamps_[slot][vertex] == stamp_;
}

// Lets split record signs it derived for new vertices without evaluating the plane exactly.
void CellComplex::set_sign(int slot, VertexId vertex, int sign) {
  sign_stamps_[slot][vertex] = stamp_;
  signs_[slot][vertex] = static_cast<signed char>(sign);
}

// Turns a mesh tetrahedron into a polyhedron with four triangular faces, sharing each face with an
// already converted neighbour when one exists; converting twice does nothing.
void CellComplex::convert(index_t tetrahedron) {
  if (converted_[tetrahedron]) return;
  std::array<index_t, 4> vertices;
  for (local_index_t v = 0; v < 4; ++v) {
    vertices[v] = mesh_.polyhedron_vertex(tetrahedron, v);
    // A vertex id must index both the mesh and the exact points array.
    if (vertices[v] >= nb_mesh_vertices_ || vertices[v] >= points_.size()) {
      inconsistent("a tetrahedron uses an unknown vertex");
    }
  }
  const PolyId polyhedron = static_cast<PolyId>(polyhedra_.size());
  polyhedra_.emplace_back();
  polyhedra_[polyhedron].origin = tetrahedron;
  for (local_index_t facet = 0; facet < 4; ++facet) {
    // Face corners in the local order of TETRAHEDRON_FACETS; apex is the tetrahedron's fourth
    // vertex, used to find which side of the face plane the tetrahedron lies on.
    const std::array<index_t, 3> corners{vertices[TETRAHEDRON_FACETS[facet][0]],
                                         vertices[TETRAHEDRON_FACETS[facet][1]],
                                         vertices[TETRAHEDRON_FACETS[facet][2]]};
    const auto apex = vertices[facet];
    auto key = corners;
    std::sort(key.begin(), key.end());
    FaceId face;
    // The sorted corner triple identifies a facet independently of its orientation, so two
    // tetrahedra sharing a facet find the same face.
    const auto found = mesh_faces_.find(key);
    if (found != mesh_faces_.end()) {
      face = found->second;
      // The existing face keeps the plane built by its first owner, so the apex side picks which
      // of the two polyhedra slots this tetrahedron takes.
      const int side = plane_sign(planes_[faces_[face].plane], point(apex));
      if (side == 0) {
        throw BrevanDataException("[BackgroundSolidInserter::insert_surface_triangles] "
                                  "Tetrahedron ",
                                  tetrahedron, " is flat.");
      }
      auto& slot = faces_[face].polyhedra[side < 0 ? 0 : 1];
      // A face that has been split is no longer alive, and an occupied slot means two tetrahedra
      // claim the same side; both are rejected as bad input.
      if (!faces_[face].alive || slot != NO_ID) {
        throw BrevanDataException("[BackgroundSolidInserter::insert_surface_triangles] The facet "
                                  "of tetrahedron ",
                                  tetrahedron, " opposite its vertex ", apex,
                                  " is shared by more than two tetrahedra or overlaps another "
                                  "one.");
      }
      slot = polyhedron;
    } else {
      // For a new face the plane is built through its corners in stored order, and the apex side
      // decides whether the tetrahedron is polyhedra[0] (negative side) or polyhedra[1].
      auto plane =
          HomogeneousPlane::through(point(corners[0]), point(corners[1]), point(corners[2]));
      const int side = plane_sign(plane, point(apex));
      if (side == 0) {
        throw BrevanDataException("[BackgroundSolidInserter::insert_surface_triangles] "
                                  "Tetrahedron ",
                                  tetrahedron, " is flat.");
      }
      face = static_cast<FaceId>(faces_.size());
      faces_.emplace_back();
      faces_[face].cycle.assign(corners.begin(), corners.end());
      faces_[face].flat.assign(3, 0);
      faces_[face].plane = static_cast<PlaneId>(planes_.size());
      faces_[face].polyhedra[side < 0 ? 0 : 1] = polyhedron;
      planes_.push_back(std::move(plane));
      mesh_faces_.emplace(key, face);
    }
    polyhedra_[polyhedron].faces.push_back(face);
  }
  // The polyhedron box must be set before candidates tests it with may_meet_triangle.
  update_box(polyhedron);
  pieces_[tetrahedron].push_back(polyhedron);
  converted_[tetrahedron] = 1;
  // converted_order_ fixes the order in which finish reports kept and replaced tetrahedra.
  converted_order_.push_back(tetrahedron);
}

// Converts every unconverted tetrahedron sharing at least an edge with the given one, so that
// faces_around_edge can turn around any edge a split may cut and the new vertex reaches every face
// on that edge.
void CellComplex::ensure_splittable(index_t tetrahedron) {
  if (neighbourhood_converted_[tetrahedron]) return;
  std::array<index_t, 4> vertices;
  for (local_index_t v = 0; v < 4; ++v) vertices[v] = mesh_.polyhedron_vertex(tetrahedron, v);
  for (const auto vertex : vertices) {
    for (const auto neighbour : mesh_.polyhedra_around_vertex(vertex)) {
      if (converted_[neighbour]) continue;
      int shared = 0;
      for (local_index_t v = 0; v < 4; ++v) {
        const auto other = mesh_.polyhedron_vertex(neighbour, v);
        shared += std::find(vertices.begin(), vertices.end(), other) != vertices.end() ? 1 : 0;
      }
      // A neighbour converted after one of its faces was cut would find that face dead in convert
      // and throw, so edge and face neighbours are converted before any split.
      if (shared >= 2) convert(neighbour);
    }
  }
  neighbourhood_converted_[tetrahedron] = 1;
}

// A conservative filter: false only when the box is certainly disjoint from the triangle box,
// entirely on one side of the triangle plane, or entirely outside one edge plane.
bool CellComplex::may_meet_triangle(const Box3& box) const {
  if (!box.overlaps(triangle_->box)) return false;
  if (box_side(box, triangle_->plane) != 0) return false;
  return std::none_of(triangle_->edge_planes.begin(), triangle_->edge_planes.end(),
                      [&box](const HomogeneousPlane& plane) { return box_side(box, plane) < 0; });
}

// Collects the polyhedra that may meet the current triangle, converting the mesh tetrahedra that
// pass the box and plane filters.
std::vector<CellComplex::PolyId> CellComplex::candidates() {
  std::vector<PolyId> result;
  const BoundingBox<3> triangle_box{Point<3>{triangle_->box.min}, Point<3>{triangle_->box.max}};
  for (const auto tetrahedron : tetrahedron_tree_.intersecting_elements(triangle_box)) {
    // The tetrahedron's precomputed box is tested first so that tetrahedra certainly missing the
    // triangle are never converted.
    if (!may_meet_triangle(tetrahedron_boxes_[tetrahedron])) continue;
    convert(tetrahedron);
    // A converted tetrahedron may already be cut into several pieces by earlier triangles; each
    // piece is filtered by its own box.
    for (const auto piece : pieces_[tetrahedron]) {
      if (may_meet_triangle(polyhedra_[piece].box)) result.push_back(piece);
    }
  }
  return result;
}

// Lists each vertex of the polyhedron once, in order of first appearance over its faces; the
// incremented mark_ avoids clearing vertex_marks_ between calls.
void CellComplex::polyhedron_vertices(PolyId polyhedron, std::vector<VertexId>& vertices) const {
  vertices.clear();
  ++mark_;
  for (const auto face : polyhedra_[polyhedron].faces) {
    for (const auto vertex : faces_[face].cycle) {
      if (vertex_marks_[vertex] == mark_) continue;
      vertex_marks_[vertex] = mark_;
      vertices.push_back(vertex);
    }
  }
}

// Recomputes the widened box of the polyhedron from the double approximations of its vertices.
void CellComplex::update_box(PolyId polyhedron) {
  std::vector<VertexId> vertices;
  polyhedron_vertices(polyhedron, vertices);
  std::vector<const double*> values;
  values.reserve(vertices.size());
  for (const auto vertex : vertices) {
    const auto& approximation = point(vertex).approx;
    if (!approximation.safe) {
      // Out of the filters' range: a box that overlaps everything keeps the search exact.
      polyhedra_[polyhedron].box.min.fill(-std::numeric_limits<double>::infinity());
      polyhedra_[polyhedron].box.max.fill(std::numeric_limits<double>::infinity());
      return;
    }
    values.push_back(approximation.v.data());
  }
  polyhedra_[polyhedron].box = widened_box(values);
}

// Returns the polyhedron on the other side of the face, or NO_ID when the face is on the border of
// the converted domain.
CellComplex::PolyId CellComplex::other_side(FaceId face, PolyId polyhedron) const {
  const auto& sides = faces_[face].polyhedra;
  return sides[0] == polyhedron ? sides[1] : sides[0];
}

// The stored cycle is oriented outward for polyhedra[0], whose outside is the positive side of the
// face plane; polyhedra[1] sees the reversed cycle.
bool CellComplex::outward_cycle_is_stored_cycle(FaceId face, PolyId polyhedron) const {
  return faces_[face].polyhedra[0] == polyhedron;
}

// Signs of the three triangle corners against the face plane, cached on the face for the current
// stamp because several polyhedra share the face.
const std::array<signed char, 3>& CellComplex::corner_signs(FaceId face_id) {
  auto& face = faces_[face_id];
  if (face.corner_stamp != stamp_) {
    for (int corner = 0; corner < 3; ++corner) {
      face.corner_signs[corner] =
          static_cast<signed char>(plane_sign(planes_[face.plane], triangle_->corners[corner]));
    }
    face.corner_stamp = stamp_;
  }
  return face.corner_signs;
}

// When all three corners are strictly outside one face, that face plane separates the triangle
// from the convex polyhedron.
bool CellComplex::corners_outside_face(FaceId face, PolyId polyhedron) {
  const auto& signs = corner_signs(face);
  const signed char outside = outward_cycle_is_stored_cycle(face, polyhedron) ? 1 : -1;
  return signs[0] == outside && signs[1] == outside && signs[2] == outside;
}

// The corner is in the closed polyhedron when it is strictly outside none of its faces; a corner
// on a face counts as held.
bool CellComplex::holds_corner(PolyId polyhedron, int corner) {
  return std::none_of(
      polyhedra_[polyhedron].faces.begin(), polyhedra_[polyhedron].faces.end(), [&](FaceId face) {
        const signed char outside = outward_cycle_is_stored_cycle(face, polyhedron) ? 1 : -1;
        return corner_signs(face)[corner] == outside;
      });
}

// True when the slot plane has vertices strictly on both sides, that is, when it cuts the
// polyhedron's interior; all-zero or one-sided polyhedra are not crossed.
bool CellComplex::crossed(PolyId polyhedron, int slot) {
  bool has_positive = false;
  bool has_negative = false;
  for (const auto face : polyhedra_[polyhedron].faces) {
    for (const auto vertex : faces_[face].cycle) {
      const int value = sign(slot, vertex);
      has_positive = has_positive || value > 0;
      has_negative = has_negative || value < 0;
    }
    // Stops at the first face after which both signs have been seen.
    if (has_positive && has_negative) return true;
  }
  return false;
}

// Signs, against each edge plane, of the point where edge x-y crosses the triangle plane; callers
// only pass edges whose endpoints are strictly on opposite sides of slot 0.
const std::array<signed char, 3>& CellComplex::crossing_signs(VertexId x, VertexId y) {
  // The key is the unordered pair: swapping x and y flips both the numerator and base_sign below,
  // so the cached signs hold for either order.
  const std::pair<VertexId, VertexId> key{std::min(x, y), std::max(x, y)};
  const auto [found, inserted] = crossing_signs_.try_emplace(key);
  auto& signs = found->second;
  // The cache is cleared by insert_triangle, so an entry is only reused within one triangle.
  if (!inserted) return signs;
  const auto& base = planes_[slot_planes_[0]];
  const auto& px = point(x);
  const auto& py = point(y);
  const int base_sign = sign(0, x);
  // The crossing point is (bx y - by x) / (bx - by) with b the values on the base plane.
  const Filtered base_x = filtered_value(base, px);
  const Filtered base_y = filtered_value(base, py);
  mpz_class exact_x;
  mpz_class exact_y;
  for (int edge = 0; edge < 3; ++edge) {
    const int sx = sign(1 + edge, x);
    const int sy = sign(1 + edge, y);
    // The crossing point lies strictly inside the segment.
    if (sx * sy >= 0) {
      signs[edge] = static_cast<signed char>(sx != 0 ? sx : sy);
      continue;
    }
    const auto& plane = planes_[slot_planes_[1 + edge]];
    // The crossing point's value on the plane is numerator / (bx - by); since bx and by have
    // opposite signs, bx - by has the sign of bx, hence the final product with base_sign. Example:
    // bx = 2, by = -1, plane values -1 at x and 3 at y give numerator 6 - 1 = 5, a positive sign.
    int numerator =
        certain_sign(filtered_difference(filtered_product(base_x, filtered_value(plane, py)),
                                         filtered_product(base_y, filtered_value(plane, px))));
    if (numerator == 0) {
      // Values scaled by the weights of x and y: both products get the same positive factor.
      if (sgn(exact_x) == 0) {
        exact_x = base.scaled_value(px);
        exact_y = base.scaled_value(py);
      }
      numerator =
          sgn(mpz_class(exact_x * plane.scaled_value(py) - exact_y * plane.scaled_value(px)));
    }
    signs[edge] = static_cast<signed char>(numerator * base_sign);
  }
  return signs;
}

// For each edge plane, a bit set of the sign classes (SECTION_POSITIVE, SECTION_NEGATIVE,
// SECTION_ZERO) seen among the section points; an empty section gives all zero.
std::array<int, 3> CellComplex::section_signs(PolyId polyhedron) {
  // The section of the polyhedron by the triangle plane is the hull of its vertices there and,
  // when the plane crosses it, of the points where edges cross the plane.
  std::array<int, 3> signs{};
  // Or-ing the bits makes repeated visits harmless: each edge is seen from both its faces and each
  // vertex from several faces.
  const auto add = [&signs](int edge, int value) {
    signs[edge] |= value > 0 ? SECTION_POSITIVE : value < 0 ? SECTION_NEGATIVE : SECTION_ZERO;
  };
  for (const auto face : polyhedra_[polyhedron].faces) {
    const auto& cycle = faces_[face].cycle;
    for (std::size_t i = 0; i < cycle.size(); ++i) {
      const auto a = cycle[i];
      const int sa = sign(0, a);
      // A vertex on the triangle plane is itself a section point, so its own edge-plane signs are
      // added.
      if (sa == 0) {
        for (int edge = 0; edge < 3; ++edge) add(edge, sign(1 + edge, a));
        continue;
      }
      const auto b = cycle[(i + 1) % cycle.size()];
      // Only edges whose endpoints are strictly on opposite sides cross the plane at an interior
      // point; an edge touching the plane at b is handled when b is visited.
      if (sa * sign(0, b) >= 0) continue;
      const auto& crossing = crossing_signs(a, b);
      for (int edge = 0; edge < 3; ++edge) add(edge, crossing[edge]);
    }
  }
  return signs;
}

// Exact test of whether the closed polyhedron meets the closed triangle, for a polyhedron that
// touches the triangle plane.
bool CellComplex::meets_triangle(PolyId polyhedron) {
  for (const auto face : polyhedra_[polyhedron].faces) {
    if (corners_outside_face(face, polyhedron)) return false;
  }
  // The section misses the triangle exactly when an edge line of the
  // triangle or a face plane of the polyhedron separates them.
  const auto signs = section_signs(polyhedron);
  // A set of only SECTION_NEGATIVE bits means the whole section is strictly outside that edge
  // plane.
  return std::none_of(signs.begin(), signs.end(),
                      [](int edge_signs) { return edge_signs == SECTION_NEGATIVE; });
}

// Faces of the polyhedron whose cycle holds a and b as consecutive vertices, in either direction;
// a face is listed once.
void CellComplex::faces_with_edge(PolyId polyhedron, VertexId a, VertexId b,
                                  std::vector<FaceId>& faces) const {
  faces.clear();
  for (const auto face : polyhedra_[polyhedron].faces) {
    const auto& cycle = faces_[face].cycle;
    const auto n = cycle.size();
    for (std::size_t i = 0; i < n; ++i) {
      const auto x = cycle[i];
      const auto y = cycle[(i + 1) % n];
      if ((x == a && y == b) || (x == b && y == a)) {
        faces.push_back(face);
        break;
      }
    }
  }
}

// Gathers, without duplicates, every face containing edge a-b across all polyhedra around it,
// crossing from polyhedron to polyhedron through the shared faces.
void CellComplex::faces_around_edge(PolyId polyhedron, VertexId a, VertexId b,
                                    std::vector<FaceId>& around) {
  // Turning around the edge from polyhedron to polyhedron; both ways on the border.
  around.clear();
  std::vector<FaceId> start;
  std::vector<FaceId> found;
  faces_with_edge(polyhedron, a, b, start);
  // A convex polyhedron has exactly two faces at each of its edges.
  if (start.size() != 2) inconsistent("an edge is not shared by two faces of a polyhedron");
  const auto walk = [&](FaceId first) {
    FaceId face = first;
    PolyId current = polyhedron;
    // Each step visits a new face, so more than faces_.size() steps means the walk cannot end.
    for (std::size_t step = 0; step <= faces_.size(); ++step) {
      if (std::find(around.begin(), around.end(), face) == around.end()) around.push_back(face);
      const PolyId next = other_side(face, current);
      // Reaching the border stops this direction; the caller then walks from the other starting
      // face.
      if (next == NO_ID) return false;
      // Returning to the start polyhedron means the edge is interior and the ring is complete, so
      // the second walk is skipped.
      if (next == polyhedron) return true;
      faces_with_edge(next, a, b, found);
      // The face just crossed must be one of the next polyhedron's two faces at the edge; the walk
      // continues through the other one.
      if (found.size() != 2 || (found[0] != face && found[1] != face)) {
        inconsistent("the faces around an edge do not close up");
      }
      face = found[0] == face ? found[1] : found[0];
      current = next;
    }
    inconsistent("turning around an edge does not end");
  };
  if (!walk(start[0])) walk(start[1]);
}

// Cuts the polyhedron by the slot plane, which must cross it: the id keeps the negative part and
// the returned new id is the positive part; neighbouring faces get the new vertices too.
CellComplex::PolyId CellComplex::split(PolyId polyhedron, int slot) {
  const auto origin = polyhedra_[polyhedron].origin;
  // Converting the edge neighbours first lets faces_around_edge reach every face around the cut
  // edges.
  ensure_splittable(origin);
  const auto& plane = planes_[slot_planes_[slot]];

  // 1. A vertex where each edge crosses the plane.
  std::vector<std::pair<VertexId, VertexId>> crossing;
  for (const auto face : polyhedra_[polyhedron].faces) {
    const auto& cycle = faces_[face].cycle;
    for (std::size_t i = 0; i < cycle.size(); ++i) {
      const auto a = cycle[i];
      const auto b = cycle[(i + 1) % cycle.size()];
      // Only edges with endpoints strictly on opposite sides cross the plane; an edge with a zero
      // endpoint already has its vertex on the plane.
      if (sign(slot, a) * sign(slot, b) >= 0) continue;
      // Each edge appears in two faces, so it is stored once under its ordered pair.
      const std::pair<VertexId, VertexId> edge{std::min(a, b), std::max(a, b)};
      if (std::find(crossing.begin(), crossing.end(), edge) == crossing.end()) {
        crossing.push_back(edge);
      }
    }
  }
  std::vector<FaceId> around;
  for (const auto& [a, b] : crossing) {
    // The crossing point is common to the plane and to two faces around the edge lying on
    // different planes: Cramer's rule on three small planes, whatever the depth of the cut.
    faces_around_edge(polyhedron, a, b, around);
    HomogeneousPoint middle;
    bool found = false;
    for (std::size_t i = 0; !found && i < around.size(); ++i) {
      for (std::size_t j = i + 1; !found && j < around.size(); ++j) {
        // Two faces on one plane give a singular system, so only pairs on different planes are
        // tried.
        if (faces_[around[i]].plane == faces_[around[j]].plane) continue;
        middle =
            intersection(plane, planes_[faces_[around[i]].plane], planes_[faces_[around[j]].plane]);
        // A zero homogeneous weight means the three planes have no single common point, so another
        // pair is tried.
        found = sgn(middle.h[3]) != 0;
      }
    }
    if (!found) inconsistent("all faces around an edge are coplanar");
    // The new vertex belongs to every geometry both endpoints belong to.
    const VertexId vertex =
        create_vertex(std::move(middle), sorted_intersection(memberships(a), memberships(b)));
    // The vertex is on the cutting plane by construction, so its sign is set instead of computed.
    set_sign(slot, vertex, 0);
    for (int other = 0; other < NB_SLOTS; ++other) {
      if (other == slot || !sign_known(other, a) || !sign_known(other, b)) continue;
      const int sa = signs_[other][a];
      const int sb = signs_[other][b];
      // For any other slot whose endpoint signs are known and not opposite, the interior point
      // takes the nonzero endpoint sign, or zero when both are zero; opposite signs leave it to be
      // computed exactly later.
      if (sa * sb < 0) continue;
      set_sign(other, vertex, sa != 0 ? sa : sb);
    }
    // The vertex goes into every face around the edge, including faces of neighbouring polyhedra,
    // so they keep sharing the same vertices.
    for (const auto face_id : around) {
      auto& face = faces_[face_id];
      const auto n = face.cycle.size();
      for (std::size_t i = 0; i < n; ++i) {
        const auto x = face.cycle[i];
        const auto y = face.cycle[(i + 1) % n];
        if ((x == a && y == b) || (x == b && y == a)) {
          face.cycle.insert(face.cycle.begin() + static_cast<std::ptrdiff_t>(i + 1), vertex);
          // flat 1 marks a vertex lying inside a straight side of the face, not a corner; fan_from
          // relies on this to avoid flat triangles.
          face.flat.insert(face.flat.begin() + static_cast<std::ptrdiff_t>(i + 1), 1);
          break;
        }
      }
    }
  }

  // 2. Faces go to one side or are cut in two along their chord on the plane.
  const auto positive_polyhedron = static_cast<PolyId>(polyhedra_.size());
  polyhedra_.emplace_back();
  polyhedra_[positive_polyhedron].origin = origin;
  std::vector<FaceId> negative_faces;
  std::vector<FaceId> positive_faces;
  // The face list and cycles are copied because the loop appends to faces_, which may move the
  // stored faces.
  const auto faces = polyhedra_[polyhedron].faces;
  for (const auto face_id : faces) {
    const auto cycle = faces_[face_id].cycle;
    const auto n = cycle.size();
    std::vector<int> signs(n);
    bool has_positive = false;
    bool has_negative = false;
    for (std::size_t i = 0; i < n; ++i) {
      signs[i] = sign(slot, cycle[i]);
      has_positive = has_positive || signs[i] > 0;
      has_negative = has_negative || signs[i] < 0;
    }
    auto& sides = faces_[face_id].polyhedra;
    // The cut polyhedron's side of the face is the one reassigned to a half.
    const int own_side = sides[0] == polyhedron ? 0 : 1;
    // Every vertex on the cutting plane would mean the face lies on it, which cannot happen for a
    // plane crossing the interior of a convex polyhedron.
    if (!has_positive && !has_negative) inconsistent("a face lies on the cutting plane");
    // A face with no negative vertex belongs entirely to the positive part and is only moved to
    // it.
    if (!has_negative) {
      sides[own_side] = positive_polyhedron;
      positive_faces.push_back(face_id);
      continue;
    }
    if (!has_positive) {
      negative_faces.push_back(face_id);
      continue;
    }
    std::size_t first = n;
    for (std::size_t i = 0; i < n; ++i) {
      // first is the chord vertex where the cycle leaves the plane into the positive side; in a
      // convex face there is exactly one.
      if (signs[i] == 0 && signs[(i + 1) % n] > 0) first = i;
    }
    if (first == n) inconsistent("a cut face has no chord start");
    // last is the first zero after the positive run, the other end of the chord.
    std::size_t last = (first + 1) % n;
    while (signs[last] > 0) last = (last + 1) % n;
    if (signs[last] != 0) inconsistent("a cut face has no chord end");
    // Everything between last and first must be strictly negative, since a convex face meets a
    // crossing plane in one chord.
    for (std::size_t i = (last + 1) % n; i != first; i = (i + 1) % n) {
      if (signs[i] >= 0) inconsistent("a cut face is crossed twice");
    }
    if ((last + 1) % n == first) inconsistent("a cut face has no negative side");
    const auto flat = faces_[face_id].flat;
    const auto make_half = [&](std::size_t from, std::size_t to, PolyId side_polyhedron) {
      Face half;
      for (std::size_t i = from;; i = (i + 1) % n) {
        half.cycle.push_back(cycle[i]);
        // Chord ends become corners of each half, so their flat mark is reset; other vertices keep
        // theirs.
        half.flat.push_back(i == from || i == to ? 0 : flat[i]);
        if (i == to) break;
      }
      half.plane = faces_[face_id].plane;
      half.polyhedra = faces_[face_id].polyhedra;
      half.polyhedra[own_side] = side_polyhedron;
      const auto id = static_cast<FaceId>(faces_.size());
      faces_.push_back(std::move(half));
      return id;
    };
    const FaceId positive_half = make_half(first, last, positive_polyhedron);
    // The negative half runs from last back to first, so both halves share the chord in opposite
    // directions.
    const FaceId negative_half = make_half(last, first, polyhedron);
    faces_[face_id].alive = false;
    positive_faces.push_back(positive_half);
    negative_faces.push_back(negative_half);
    // The neighbour across the old face must list both halves instead, otherwise its face list
    // would keep a dead face.
    const PolyId neighbour = faces_[face_id].polyhedra[1 - own_side];
    if (neighbour != NO_ID) {
      auto& neighbour_faces = polyhedra_[neighbour].faces;
      auto position = std::find(neighbour_faces.begin(), neighbour_faces.end(), face_id);
      if (position == neighbour_faces.end()) inconsistent("a face is missing from its neighbour");
      *position = positive_half;
      neighbour_faces.push_back(negative_half);
    }
  }

  // 3. The cut face, bounded by the edges of the positive side lying on the plane; seen
  // from the positive side it turns against those faces' outward cycles.
  struct Directed {
    VertexId from;
    VertexId to;
    PlaneId plane;
  };
  // Each edge on the plane of a positive face, stored against the face's outward direction
  // together with that face's plane.
  std::vector<Directed> boundary;
  for (const auto face_id : positive_faces) {
    const auto& face = faces_[face_id];
    const bool outward = outward_cycle_is_stored_cycle(face_id, positive_polyhedron);
    const auto n = face.cycle.size();
    for (std::size_t i = 0; i < n; ++i) {
      auto x = face.cycle[i];
      auto y = face.cycle[(i + 1) % n];
      if (!outward) std::swap(x, y);
      // An edge whose two endpoints are on the plane bounds the cut face; its reverse is the
      // direction the cut face takes along it.
      if (sign(slot, x) == 0 && sign(slot, y) == 0) boundary.push_back({y, x, face.plane});
    }
  }
  if (boundary.size() < 3) inconsistent("a cut face has fewer than three sides");
  // The sides are chained end to start; a search that returns to the start before all sides are
  // used means they form more than one loop.
  std::vector<Directed> ordered{boundary.front()};
  ordered.reserve(boundary.size());
  while (ordered.size() < boundary.size()) {
    const auto to = ordered.back().to;
    const auto next = std::find_if(boundary.begin(), boundary.end(),
                                   [to](const Directed& edge) { return edge.from == to; });
    if (next == boundary.end() || next->from == ordered.front().from) {
      inconsistent("the sides of a cut face do not chain");
    }
    ordered.push_back(*next);
  }
  if (ordered.back().to != ordered.front().from) inconsistent("a cut face does not close");
  Face cut;
  const auto nb_sides = ordered.size();
  // The chain is the cut face's outward cycle for the positive part, so it is read backward to
  // store it outward for the negative part, which is polyhedra[0] below.
  for (std::size_t k = nb_sides; k-- > 0;) {
    cut.cycle.push_back(ordered[k].from);
    const auto& incoming = ordered[(k + nb_sides - 1) % nb_sides];
    // A vertex whose incoming and outgoing sides lie on the same face plane is inside a straight
    // side of the cut face, so it is marked flat.
    cut.flat.push_back(incoming.plane == ordered[k].plane ? 1 : 0);
  }
  cut.plane = slot_planes_[slot];
  // The negative part is on the negative side of the slot plane, matching the convention that the
  // plane's positive side is outside polyhedra[0].
  cut.polyhedra = {polyhedron, positive_polyhedron};
  const auto cut_id = static_cast<FaceId>(faces_.size());
  faces_.push_back(std::move(cut));
  negative_faces.push_back(cut_id);
  positive_faces.push_back(cut_id);

  polyhedra_[polyhedron].faces = std::move(negative_faces);
  polyhedra_[positive_polyhedron].faces = std::move(positive_faces);
  update_box(polyhedron);
  update_box(positive_polyhedron);
  // Both parts keep the same origin, so finish triangulates them when replacing that tetrahedron.
  pieces_[origin].push_back(positive_polyhedron);
  return positive_polyhedron;
}

// Inserts one triangle: cuts the pieces it meets until the closed triangle is a union of their
// faces and records its vertices; returns false when no piece meets the triangle.
bool CellComplex::insert_triangle(const TriangleGeometry& triangle, index_t geometry) {
  triangle_ = &triangle;
  // Advancing the stamp invalidates all per-vertex sign caches and face corner signs from the
  // previous triangle, whose planes the slots no longer hold.
  ++stamp_;
  crossing_signs_.clear();
  // The four planes are appended to planes_ so faces created by cuts can refer to them by PlaneId
  // after this call.
  slot_planes_[0] = static_cast<PlaneId>(planes_.size());
  planes_.push_back(triangle.plane);
  for (int edge = 0; edge < 3; ++edge) {
    slot_planes_[1 + edge] = static_cast<PlaneId>(planes_.size());
    planes_.push_back(triangle.edge_planes[edge]);
  }

  // The polyhedra meeting the closed triangle.
  std::vector<PolyId> touching;
  std::vector<VertexId> vertices;
  for (const auto polyhedron : candidates()) {
    polyhedron_vertices(polyhedron, vertices);
    bool has_positive = false;
    bool has_negative = false;
    bool has_zero = false;
    for (const auto vertex : vertices) {
      const int value = sign(0, vertex);
      has_positive = has_positive || value > 0;
      has_negative = has_negative || value < 0;
      has_zero = has_zero || value == 0;
    }
    // A polyhedron with no vertex on the plane and all its vertices on one side cannot meet the
    // triangle plane.
    if (!has_zero && !(has_positive && has_negative)) continue;
    if (meets_triangle(polyhedron)) touching.push_back(polyhedron);
  }
  if (touching.empty()) return false;

  // Cut by each edge plane the polyhedra whose section by the triangle plane it crosses, then by
  // the triangle plane the ones whose section lies in the triangle: the plane cut stays inside
  // the triangle's prism, and an edge shared with an inserted triangle needs no second cut.
  for (int slot = 1; slot < NB_SLOTS; ++slot) {
    std::vector<PolyId> next;
    for (const auto polyhedron : touching) {
      // Both bits set means the edge plane crosses the section, so the piece is cut; other pieces
      // pass to the next slot unchanged.
      const int signs = section_signs(polyhedron)[slot - 1];
      if ((signs & SECTION_POSITIVE) == 0 || (signs & SECTION_NEGATIVE) == 0) {
        next.push_back(polyhedron);
        continue;
      }
      const auto positive_half = split(polyhedron, slot);
      // Halves that no longer meet the triangle are dropped from the remaining cuts.
      for (const auto half : {polyhedron, positive_half}) {
        if (meets_triangle(half)) next.push_back(half);
      }
    }
    touching = std::move(next);
  }
  std::vector<PolyId> cut;
  for (const auto polyhedron : touching) {
    cut.push_back(polyhedron);
    const auto signs = section_signs(polyhedron);
    // A section reaching outside any edge plane is only partly in the triangle, so it is not cut
    // by the triangle plane; the edge-plane cuts above make this the case only for pieces outside
    // the triangle's prism.
    if (std::any_of(signs.begin(), signs.end(),
                    [](int edge_signs) { return (edge_signs & SECTION_NEGATIVE) != 0; })) {
      continue;
    }
    // The triangle plane is only cut when it crosses the interior; a piece merely touching it
    // already has its section as a face or edge.
    if (crossed(polyhedron, 0)) cut.push_back(split(polyhedron, 0));
  }
  touching = std::move(cut);

  // A corner where the triangle only touches the domain may still lie inside an edge, a face
  // or a polyhedron; the three planes through it make it a vertex of every piece holding it.
  for (int corner = 0; corner < 3; ++corner) {
    // The triangle plane and the two edge planes through the corner meet only at that corner.
    const std::array<int, 3> slots{0, 1 + (corner + 1) % 3, 1 + (corner + 2) % 3};
    const auto is_corner = [&](VertexId vertex) {
      return std::all_of(slots.begin(), slots.end(),
                         [&](int slot) { return sign(slot, vertex) == 0; });
    };
    std::vector<PolyId> holding;
    for (const auto polyhedron : touching) {
      if (!holds_corner(polyhedron, corner)) continue;
      polyhedron_vertices(polyhedron, vertices);
      // Only pieces holding the corner but not yet having it as a vertex are cut.
      if (std::none_of(vertices.begin(), vertices.end(), is_corner)) holding.push_back(polyhedron);
    }
    for (const int slot : slots) {
      const auto nb_holding = holding.size();
      // nb_holding is fixed before the loop, so halves created by this slot are only cut by the
      // following slots.
      for (std::size_t k = 0; k < nb_holding; ++k) {
        if (!crossed(holding[k], slot)) continue;
        const auto positive_half = split(holding[k], slot);
        holding.push_back(positive_half);
        touching.push_back(positive_half);
      }
    }
  }

  // Every vertex in the closed triangle belongs to one of the polyhedra meeting it.
  std::vector<VertexId> seen;
  for (const auto polyhedron : touching) {
    polyhedron_vertices(polyhedron, vertices);
    for (const auto vertex : vertices) {
      // A vertex is in the closed triangle when it is on the triangle plane and no edge plane has
      // it strictly negative.
      if (sign(0, vertex) != 0) continue;
      std::array<int, 3> edge_signs;
      for (int edge = 0; edge < 3; ++edge) edge_signs[edge] = sign(1 + edge, vertex);
      if (std::any_of(edge_signs.begin(), edge_signs.end(), [](int s) { return s < 0; })) continue;
      if (std::find(seen.begin(), seen.end(), vertex) != seen.end()) continue;
      seen.push_back(vertex);
      add_membership(vertex, geometry);
      // A vertex on both edge planes through a corner is that corner, recorded with the geometry
      // and local corner index.
      for (local_index_t corner = 0; corner < 3; ++corner) {
        if (edge_signs[(corner + 1) % 3] == 0 && edge_signs[(corner + 2) % 3] == 0) {
          corners_.push_back({vertex, geometry, corner});
        }
      }
    }
  }
  return true;
}

// True for a piece still bounded by four faces of three vertices each, which finish keeps as the
// original tetrahedron.
bool CellComplex::is_plain_tetrahedron(PolyId polyhedron) const {
  const auto& faces = polyhedra_[polyhedron].faces;
  return faces.size() == 4 && std::all_of(faces.begin(), faces.end(), [this](FaceId face) {
           return faces_[face].cycle.size() == 3;
         });
}

// Checks, and with assign also builds, a fan triangulation of the face from apex; a face already
// triangulated or a triangle only qualifies when every triangle holds apex.
bool CellComplex::fan_from(FaceId id, VertexId apex, bool assign) {
  auto& face = faces_[id];
  const auto n = face.cycle.size();
  if (face.triangulated || n == 3) {
    return std::all_of(face_triangles(id).begin(), face_triangles(id).end(),
                       [apex](const std::array<VertexId, 3>& triangle) {
                         return std::find(triangle.begin(), triangle.end(), apex) != triangle.end();
                       });
  }
  const auto k = static_cast<std::size_t>(std::find(face.cycle.begin(), face.cycle.end(), apex) -
                                          face.cycle.begin());
  // A fan has a flat triangle when a neighbour of its apex lies inside a side.
  if (k == n || face.flat[(k + n - 1) % n] || face.flat[(k + 1) % n]) return false;
  // With assign false the face is left untouched, which lets cone_apex test vertices without
  // committing.
  if (!assign) return true;
  // For cycle a, b, c, d with apex a this gives triangles (a, b, c) and (a, c, d), keeping the
  // cycle's orientation.
  for (std::size_t i = 1; i + 1 < n; ++i) {
    face.triangles.push_back({face.cycle[k], face.cycle[(k + i) % n], face.cycle[(k + i + 1) % n]});
  }
  face.triangulated = true;
  return true;
}

// Triangles of the face, cached on it so both polyhedra sharing the face use the same
// triangulation and the output stays conforming.
const std::vector<std::array<CellComplex::VertexId, 3>>& CellComplex::face_triangles(FaceId id) {
  if (faces_[id].triangulated) return faces_[id].triangles;
  const auto n = faces_[id].cycle.size();
  if (n == 3) {
    const auto& cycle = faces_[id].cycle;
    faces_[id].triangles = {{cycle[0], cycle[1], cycle[2]}};
    faces_[id].triangulated = true;
    return faces_[id].triangles;
  }
  // A fan from a corner whose two neighbours are corners too, else from the vertex average,
  // which lies inside the face.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < n; ++k) {
      if (pass == 0 && faces_[id].flat[k]) continue;
      if (fan_from(id, faces_[id].cycle[k], true)) return faces_[id].triangles;
    }
  }
  // No vertex works as a fan apex, so a new centre vertex is created and fanned to every side,
  // giving n triangles.
  const auto cycle = faces_[id].cycle;
  // The centre gets only the geometries common to every vertex of the face.
  std::vector<index_t> shared = memberships(cycle[0]);
  for (const auto vertex : cycle) shared = sorted_intersection(shared, memberships(vertex));
  const auto centre = create_vertex(vertex_average(cycle), std::move(shared));
  auto& face = faces_[id];
  for (std::size_t i = 0; i < n; ++i)
    face.triangles.push_back({centre, cycle[i], cycle[(i + 1) % n]});
  face.triangulated = true;
  return face.triangles;
}

// Returns NO_ID when no vertex qualifies; otherwise the valid vertex with the smallest count of
// triangles on faces away from it.
CellComplex::VertexId CellComplex::cone_apex(PolyId polyhedron) {
  // A vertex can be the apex of a cone over the faces away from it when no such face lies on
  // a plane through it and the faces at it are (or can be) fans from it. The best one leaves
  // the most triangles out of the cone.
  const auto& faces = polyhedra_[polyhedron].faces;
  std::vector<VertexId> vertices;
  polyhedron_vertices(polyhedron, vertices);
  VertexId best = NO_ID;
  std::size_t best_count = 0;
  std::vector<PlaneId> planes_at_apex;
  for (const auto apex : vertices) {
    planes_at_apex.clear();
    bool valid = true;
    for (const auto face : faces) {
      const auto& cycle = faces_[face].cycle;
      if (std::find(cycle.begin(), cycle.end(), apex) == cycle.end()) continue;
      planes_at_apex.push_back(faces_[face].plane);
      // Every face at the apex must be fan-able from it so its triangles all contain the apex and
      // add no tetrahedra.
      valid = valid && fan_from(face, apex, false);
    }
    std::size_t count = 0;
    for (const auto face : faces) {
      if (!valid) break;
      const auto& cycle = faces_[face].cycle;
      if (std::find(cycle.begin(), cycle.end(), apex) != cycle.end()) continue;
      // A face away from the apex on a plane through the apex would give flat tetrahedra.
      valid = std::find(planes_at_apex.begin(), planes_at_apex.end(), faces_[face].plane) ==
              planes_at_apex.end();
      // Faces not yet triangulated count as a fan, n - 2 triangles.
      count += faces_[face].triangulated ? faces_[face].triangles.size() : cycle.size() - 2;
    }
    if (valid && (best == NO_ID || count < best_count)) {
      best = apex;
      best_count = count;
    }
  }
  return best;
}

// Appends tetrahedra filling the polyhedron: a cone from an existing vertex when cone_apex finds
// one, otherwise from a new interior point.
void CellComplex::triangulate(PolyId polyhedron, std::vector<std::array<index_t, 4>>& tetrahedra) {
  const auto faces = polyhedra_[polyhedron].faces;
  VertexId apex = cone_apex(polyhedron);
  if (apex != NO_ID) {
    for (const auto face : faces) {
      const auto& cycle = faces_[face].cycle;
      if (std::find(cycle.begin(), cycle.end(), apex) != cycle.end()) fan_from(face, apex, true);
    }
  } else {
    std::vector<VertexId> vertices;
    polyhedron_vertices(polyhedron, vertices);
    // The interior point belongs to no geometry since it lies strictly inside the polyhedron.
    apex = create_vertex(inner_point(polyhedron, vertices), {});
  }
  for (const auto face : faces) {
    const auto& cycle = faces_[face].cycle;
    if (std::find(cycle.begin(), cycle.end(), apex) != cycle.end()) continue;
    // Triangles follow the stored cycle, so for polyhedra[1] two vertices are swapped to keep each
    // tetrahedron's triangle in the face's outward order.
    const bool outward = outward_cycle_is_stored_cycle(face, polyhedron);
    for (const auto& triangle : face_triangles(face)) {
      if (outward) {
        tetrahedra.push_back({apex, triangle[0], triangle[1], triangle[2]});
      } else {
        tetrahedra.push_back({apex, triangle[0], triangle[2], triangle[1]});
      }
    }
  }
}

// Turns the complex into the result: converted tetrahedra are kept or replaced by the
// triangulation of their pieces; created points, memberships and corners are moved out, so it is
// meant to be called once.
CellComplex::Result CellComplex::finish() {
  Result result;
  for (const auto tetrahedron : converted_order_) {
    const auto& pieces = pieces_[tetrahedron];
    // A tetrahedron that gained vertices on its faces from a neighbour's cut is no longer plain
    // and is replaced too, keeping the result conforming.
    if (pieces.size() == 1 && is_plain_tetrahedron(pieces.front())) {
      result.kept_tetrahedra.push_back(tetrahedron);
      continue;
    }
    result.replaced_tetrahedra.push_back(tetrahedron);
    for (const auto piece : pieces) triangulate(piece, result.new_tetrahedra);
  }
  // Kept points get their smallest integers, which every later cut through them works with.
  for (auto& point : created_) remove_content(point.h);
  result.new_points = std::move(created_);
  result.new_memberships = std::move(created_memberships_);
  // Gained memberships are listed as vertex and list pairs, sorted by vertex id.
  for (auto& [vertex, geometries] : gained_memberships_) {
    result.gained_memberships.emplace_back(vertex, std::move(geometries));
  }
  std::sort(result.gained_memberships.begin(), result.gained_memberships.end());
  result.corners = std::move(corners_);
  return result;
}

} // namespace internal
} // namespace velta
