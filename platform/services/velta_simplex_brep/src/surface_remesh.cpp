/*
 * Remeshes one triangulated surface towards a metric's target edge lengths while keeping its
 * lines. SurfaceRemesher loads the input into a WorkingMesh, locks line edges (borders,
 * non-manifold and sharp edges, given features), floods the other edges into patches and marks
 * line and corner vertices. run() plans each line's samples, then repeatedly splits long edges and
 * line edges at those samples, collapses short edges, merges old line vertices away, flips for
 * valence and smooths with projection through PatchProjector. It ends with Delaunay flips on flat
 * patches and reports the old line vertices it could not remove.
 */
#include <velta/simplex_brep/surface_remesh.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <velta/background_surface/aabb_tree.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/cancellation.h>

#include "line_resampling.h"

namespace velta {
namespace {

// Prefix of every error message from the surface remesher.
constexpr char REMESH_FUNCTION[] = "remesh_triangulated_surface";

// A free vertex may move and be collapsed; a line vertex sits on locked edges; a corner stays
// where it is; removed marks a vertex that has been merged away.
enum struct Kind : unsigned char { free, line, corner, removed };

// Order-free key of an edge: (2, 5) and (5, 2) both give 2 shifted into the high 32 bits, or-ed
// with 5.
std::uint64_t edge_key(index_t a, index_t b) {
  return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
}

// Not normalised: its length is twice the triangle's area, which smooth uses as a weight.
Vector3D triangle_normal(const Point3D& a, const Point3D& b, const Point3D& c) {
  return cross(Vector3D{a, b}, Vector3D{a, c});
}

// Closest point of the triangle to p (Ericson, Real-Time Collision Detection, 5.1.5).
Point3D closest_point_on_triangle(const Point3D& p, const Point3D& a, const Point3D& b,
                                  const Point3D& c) {
  // Finds which region of the triangle p projects into, using dot products. A vertex region
  // returns that vertex, an edge region the projection onto that edge, and the inside a
  // barycentric combination.
  const Vector3D ab{a, b};
  const Vector3D ac{a, c};
  const Vector3D ap{a, p};
  const double d1 = ab.dot(ap);
  const double d2 = ac.dot(ap);
  if (d1 <= 0. && d2 <= 0.) return a;
  const Vector3D bp{b, p};
  const double d3 = ab.dot(bp);
  const double d4 = ac.dot(bp);
  if (d3 >= 0. && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0. && d1 >= 0. && d3 <= 0.) return a + ab * (d1 / (d1 - d3));
  const Vector3D cp{c, p};
  const double d5 = ab.dot(cp);
  const double d6 = ac.dot(cp);
  if (d6 >= 0. && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0. && d2 >= 0. && d6 <= 0.) return a + ac * (d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0. && (d4 - d3) >= 0. && (d5 - d6) >= 0.) {
    return b + Vector3D{b, c} * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  }
  const double denominator = 1. / (va + vb + vc);
  return a + ab * (vb * denominator) + ac * (vc * denominator);
}

// Whether d is inside the circle through a, b and c, in the coordinates other than `axis`,
// clearly enough for rounding not to matter (a tie is left alone).
bool inside_circle(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d,
                   index_t axis) {
  // u and v are the two coordinates kept; axis 2, for example, keeps x and y.
  const index_t u = (axis + 1) % 3;
  const index_t v = (axis + 2) % 3;
  const Point3D* corners[3] = {&a, &b, &c};
  std::array<std::array<double, 3>, 3> rows;
  for (index_t r = 0; r < 3; ++r) {
    const double x = corners[r]->value(u) - d.value(u);
    const double y = corners[r]->value(v) - d.value(v);
    // Rows are a, b and c taken relative to d and lifted by their squared distance. The
    // determinant is positive when d is inside the circle through a counter-clockwise a, b, c.
    rows[r] = {x, y, x * x + y * y};
  }
  const double det = rows[0][2] * (rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0]) -
                     rows[1][2] * (rows[0][0] * rows[2][1] - rows[0][1] * rows[2][0]) +
                     rows[2][2] * (rows[0][0] * rows[1][1] - rows[0][1] * rows[1][0]);
  // The same sum with absolute values bounds the rounding in det; a det within 1e-12 of it counts
  // as a tie.
  const double permanent =
      rows[0][2] * (std::abs(rows[1][0] * rows[2][1]) + std::abs(rows[1][1] * rows[2][0])) +
      rows[1][2] * (std::abs(rows[0][0] * rows[2][1]) + std::abs(rows[0][1] * rows[2][0])) +
      rows[2][2] * (std::abs(rows[0][0] * rows[1][1]) + std::abs(rows[0][1] * rows[1][0]));
  // orientation is the winding sign of a, b, c in the plane, so the test works for either winding;
  // collinear a, b, c give false.
  const double orientation = (b.value(u) - a.value(u)) * (c.value(v) - a.value(v)) -
                             (b.value(v) - a.value(v)) * (c.value(u) - a.value(u));
  return orientation != 0. && det * (orientation > 0. ? 1. : -1.) > 1e-12 * permanent;
}

// Nearest point of the input surface within one patch (the part between lines), so that a
// vertex near a sharp line is never pulled onto the other side of it. A flat patch (every box
// face) is a plane, where projecting needs no search.
class PatchProjector {
public:
  // Keeps a reference to the surface, which must outlive the projector; patches gives one patch
  // index per input triangle.
  PatchProjector(const TriangulatedSurface<3>& surface, std::vector<index_t> patches)
      : surface_(surface), patches_(std::move(patches)) {
    std::vector<BoundingBox<3>> boxes;
    boxes.reserve(surface.nb_polygons());
    BoundingBox<3> whole;
    for (index_t triangle = 0; triangle < surface.nb_polygons(); ++triangle) {
      BoundingBox<3> box;
      for (local_index_t corner = 0; corner < 3; ++corner) {
        box.add_point(surface.point(surface.polygon_vertex(triangle, corner)));
      }
      whole.add_box(box);
      boxes.push_back(box);
    }
    tree_ = AABBTree<3>{boxes};
    // The bounding diagonal sets the flatness tolerance used in find_planes.
    find_planes(whole.empty() ? 0. : whole.diagonal().length());
  }

  // The axis along which a flat patch is best seen (its normal's largest component); 3 for a
  // curved one.
  index_t flat_axis(index_t patch) const {
    // A patch index beyond planes_, or a curved patch, has no axis.
    if (patch >= planes_.size() || !planes_[patch].flat) return 3;
    const auto& n = planes_[patch].normal;
    index_t axis = 0;
    for (index_t k = 1; k < 3; ++k) {
      if (std::abs(n.value(k)) > std::abs(n.value(axis))) axis = k;
    }
    return axis;
  }

  Point3D project(const Point3D& point, index_t patch) const {
    if (patch < planes_.size() && planes_[patch].flat) {
      const auto& plane = planes_[patch];
      // Orthogonal projection onto the patch plane: the point moves along the unit normal by its
      // signed distance p·n − offset.
      return point - plane.normal * (Vector3D{point}.dot(plane.normal) - plane.offset);
    }
    Point3D best = point;
    const auto closest = [&](const Point3D& query, index_t triangle) {
      // Triangles of other patches report infinite distance, so the search only finds triangles of
      // this patch.
      if (patches_[triangle] != patch) return std::numeric_limits<double>::infinity();
      return Vector3D{query, nearest(query, triangle)}.length();
    };
    const auto [triangle, distance] = tree_.closest_element(point, closest);
    // When no triangle of the patch is found, the point is returned unchanged.
    if (triangle != NO_ID && std::isfinite(distance)) best = nearest(point, triangle);
    return best;
  }

private:
  Point3D nearest(const Point3D& query, index_t triangle) const {
    return closest_point_on_triangle(query, surface_.point(surface_.polygon_vertex(triangle, 0)),
                                     surface_.point(surface_.polygon_vertex(triangle, 1)),
                                     surface_.point(surface_.polygon_vertex(triangle, 2)));
  }

  // The unit normal and offset n·p of one patch. flat turns false for good once a triangle leaves
  // the plane; set records that a plane was taken.
  struct Plane {
    Vector3D normal;
    double offset{0.};
    bool flat{true};
    bool set{false};
  };

  void find_planes(double size) {
    for (index_t triangle = 0; triangle < surface_.nb_polygons(); ++triangle) {
      const index_t patch = patches_[triangle];
      // planes_ grows as patch indices appear, so it ends one longer than the largest patch index.
      if (patch >= planes_.size()) planes_.resize(patch + 1);
      auto& plane = planes_[patch];
      if (!plane.flat) continue;
      std::array<Point3D, 3> corners;
      for (local_index_t k = 0; k < 3; ++k) {
        corners[k] = surface_.point(surface_.polygon_vertex(triangle, k));
      }
      // The first triangle of a patch defines its plane. A degenerate first triangle gives no
      // normal, and the patch then counts as curved.
      if (!plane.set) {
        plane.normal =
            cross(Vector3D{corners[0], corners[1]}, Vector3D{corners[0], corners[2]}).normalize();
        plane.offset = Vector3D{corners[0]}.dot(plane.normal);
        plane.set = plane.normal.length2() > 0.;
        plane.flat = plane.set;
        continue;
      }
      for (const auto& corner : corners) {
        // Every later corner must lie within 1e-12 of the surface's bounding diagonal from the
        // plane; for a diagonal of 10 that is 1e-11.
        plane.flat &= std::abs(Vector3D{corner}.dot(plane.normal) - plane.offset) <= 1e-12 * size;
      }
    }
  }

  const TriangulatedSurface<3>& surface_;
  std::vector<index_t> patches_;
  AABBTree<3> tree_;
  std::vector<Plane> planes_;
};

// A triangle soup with vertex-to-triangle lists: every local operation (split, collapse, flip)
// finds what it needs from the few triangles around a vertex.
class WorkingMesh {
public:
  std::vector<Point3D> points;
  std::vector<Kind> kinds;
  std::vector<bool> kept; // a line vertex that must stay: a corner or a resampled point
  // Input index of each vertex; NO_ID for vertices created by splits.
  std::vector<index_t> input_vertices;
  std::vector<std::array<index_t, 3>> triangles;
  std::vector<index_t> patches;
  // A collapsed triangle is only marked dead, so triangle indices never shift; dead triangles are
  // detached from every vertex.
  std::vector<bool> alive;
  // Live triangles around each vertex.
  std::vector<std::vector<index_t>> vertex_triangles;
  // Keys of line edges. Flips and short-edge collapses leave them alone, and splits and collapses
  // keep the set up to date.
  absl::flat_hash_set<std::uint64_t> locked;

private:
  // Reused neighbour buffer, so valence_and_target, a const method called for every flip
  // candidate, does not allocate on each call.
  mutable std::vector<index_t> scratch_;

public:
  index_t add_vertex(const Point3D& point, Kind kind, index_t input) {
    points.push_back(point);
    kinds.push_back(kind);
    kept.push_back(false);
    input_vertices.push_back(input);
    vertex_triangles.emplace_back();
    return static_cast<index_t>(points.size() - 1);
  }

  index_t add_triangle(const std::array<index_t, 3>& corners, index_t patch) {
    const auto triangle = static_cast<index_t>(triangles.size());
    triangles.push_back(corners);
    patches.push_back(patch);
    alive.push_back(true);
    for (const auto corner : corners) vertex_triangles[corner].push_back(triangle);
    return triangle;
  }

  // The triangle must be in the vertex's list.
  void detach(index_t vertex, index_t triangle) {
    auto& around = vertex_triangles[vertex];
    around.erase(std::find(around.begin(), around.end(), triangle));
  }

  bool is_locked(index_t a, index_t b) const { return locked.contains(edge_key(a, b)); }

  // Live triangles holding edge (a, b), found from a's list; the result is empty when the edge no
  // longer exists.
  std::vector<index_t> edge_triangles(index_t a, index_t b) const {
    std::vector<index_t> result;
    for (const auto triangle : vertex_triangles[a]) {
      const auto& corners = triangles[triangle];
      if (std::find(corners.begin(), corners.end(), b) != corners.end()) {
        result.push_back(triangle);
      }
    }
    return result;
  }

  // Sorted and without repeats, as the set_intersection in can_collapse needs.
  std::vector<index_t> neighbours(index_t vertex) const {
    std::vector<index_t> result;
    for (const auto triangle : vertex_triangles[vertex]) {
      for (const auto corner : triangles[triangle]) {
        if (corner != vertex) result.push_back(corner);
      }
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
  }

  // A vertex of a manifold fan has as many neighbours as triangles, one more on a border.
  bool on_border(index_t vertex) const {
    return neighbours(vertex).size() > vertex_triangles[vertex].size();
  }

  Vector3D normal(index_t triangle) const {
    const auto& c = triangles[triangle];
    return triangle_normal(points[c[0]], points[c[1]], points[c[2]]);
  }

  Vector3D normal_if_moved(index_t triangle, index_t vertex, const Point3D& to) const {
    std::array<Point3D, 3> corners;
    for (local_index_t k = 0; k < 3; ++k) {
      const index_t corner = triangles[triangle][k];
      corners[k] = corner == vertex ? to : points[corner];
    }
    return triangle_normal(corners[0], corners[1], corners[2]);
  }

  // The new normal must keep a length above 1e-12 of the old one and turn by less than the angle
  // whose cosine is 0.2, about 78 degrees.
  static bool keeps_facing(const Vector3D& before, const Vector3D& after) {
    const double before_length = before.length();
    const double after_length = after.length();
    return after_length > 1e-12 * before_length &&
           after.dot(before) > 0.2 * before_length * after_length;
  }

  // Moving the vertex turns none of its triangles over nor flattens it.
  bool can_move(index_t vertex, const Point3D& to) const {
    for (const auto triangle : vertex_triangles[vertex]) {
      if (!keeps_facing(normal(triangle), normal_if_moved(triangle, vertex, to))) return false;
    }
    return true;
  }

  // Inserts a vertex at `at` on edge (a, b) and splits every triangle on that edge; the new vertex
  // starts neither kept nor tied to an input vertex.
  index_t split(index_t a, index_t b, const Point3D& at) {
    const bool line = is_locked(a, b);
    const index_t middle = add_vertex(at, line ? Kind::line : Kind::free, NO_ID);
    // Triangle (a, b, c) becomes (a, m, c), and a copy (m, b, c) is added, keeping orientation and
    // patch. The triangle list is taken before the loop, so the copies are not visited.
    for (const auto triangle : edge_triangles(a, b)) {
      auto other = triangles[triangle];
      std::replace(other.begin(), other.end(), a, middle);
      add_triangle(other, patches[triangle]);
      std::replace(triangles[triangle].begin(), triangles[triangle].end(), b, middle);
      detach(b, triangle);
      vertex_triangles[middle].push_back(triangle);
    }
    // The two halves of a locked edge stay locked, so the line runs on through the new vertex.
    if (line) {
      locked.erase(edge_key(a, b));
      locked.insert(edge_key(a, middle));
      locked.insert(edge_key(middle, b));
    }
    return middle;
  }

  // Whether `removed` can merge into `target` (which keeps its position): the two share exactly
  // the neighbours of their edge's triangles (else the surface would pinch), no triangle turns
  // over, and no new edge gets longer than `longest` (when positive).
  bool can_collapse(index_t removed, index_t target, double longest) const {
    const auto shared = edge_triangles(removed, target);
    // An edge with no triangles left cannot be collapsed.
    if (shared.empty()) return false;
    std::vector<index_t> opposite;
    for (const auto triangle : shared) {
      for (const auto corner : triangles[triangle]) {
        if (corner != removed && corner != target) opposite.push_back(corner);
      }
    }
    std::sort(opposite.begin(), opposite.end());
    const auto around_removed = neighbours(removed);
    const auto around_target = neighbours(target);
    std::vector<index_t> common;
    std::set_intersection(around_removed.begin(), around_removed.end(), around_target.begin(),
                          around_target.end(), std::back_inserter(common));
    // Link condition: the common neighbours of the two ends must be exactly the apexes of the
    // shared triangles.
    if (common != opposite) return false;
    // Afterwards the target holds both lists minus the shared triangles, which are counted in
    // each. With 2 shared triangles, the two lists together must hold at least 5 triangles.
    if (vertex_triangles[target].size() + vertex_triangles[removed].size() <
        2 * shared.size() + 1) {
      return false; // nothing would be left around the target
    }
    // Shared triangles vanish, so only the remaining ones are checked for turning over.
    for (const auto triangle : vertex_triangles[removed]) {
      if (std::find(shared.begin(), shared.end(), triangle) != shared.end()) continue;
      if (!keeps_facing(normal(triangle), normal_if_moved(triangle, removed, points[target]))) {
        return false;
      }
    }
    // Every neighbour of the removed vertex becomes a neighbour of the target, so these distances
    // are the new edge lengths.
    if (longest > 0.) {
      for (const auto neighbour : around_removed) {
        if (Vector3D{points[target], points[neighbour]}.length() > longest) return false;
      }
    }
    return true;
  }

  void collapse(index_t removed, index_t target) {
    const auto around = neighbours(removed);
    // Shared triangles die and are detached from all their corners first, so the removed vertex's
    // list then holds only triangles that survive.
    for (const auto triangle : edge_triangles(removed, target)) {
      alive[triangle] = false;
      for (const auto corner : triangles[triangle]) detach(corner, triangle);
    }
    for (const auto triangle : vertex_triangles[removed]) {
      std::replace(triangles[triangle].begin(), triangles[triangle].end(), removed, target);
      vertex_triangles[target].push_back(triangle);
    }
    vertex_triangles[removed].clear();
    // A locked edge to the removed vertex moves to the target, keeping the line joined; the
    // collapsed edge itself just disappears.
    for (const auto neighbour : around) {
      if (locked.erase(edge_key(removed, neighbour)) > 0 && neighbour != target) {
        locked.insert(edge_key(target, neighbour));
      }
    }
    // Its point stays in points, but no triangle uses it any more.
    kinds[removed] = Kind::removed;
  }

  // Number of neighbours and the valence aimed at: 6 inside, 4 on a border (where a manifold
  // fan has one more neighbour than triangles).
  std::pair<int, int> valence_and_target(index_t vertex) const {
    // A free vertex is never on a border (borders are lines): a closed fan.
    if (kinds[vertex] == Kind::free) {
      return {static_cast<int>(vertex_triangles[vertex].size()), 6};
    }
    scratch_.clear();
    for (const auto triangle : vertex_triangles[vertex]) {
      for (const auto corner : triangles[triangle]) {
        if (corner != vertex) scratch_.push_back(corner);
      }
    }
    std::sort(scratch_.begin(), scratch_.end());
    const auto valence =
        static_cast<int>(std::unique(scratch_.begin(), scratch_.end()) - scratch_.begin());
    // A line vertex with more neighbours than triangles has an open fan, so it lies on a border
    // and aims at valence 4.
    return {valence, valence > static_cast<int>(vertex_triangles[vertex].size()) ? 4 : 6};
  }

  // Replaces the edge (a, b) by the other diagonal of its two triangles when that brings the
  // four valences closer to their targets and the two new triangles face as the old ones did.
  // `delaunay_axis` < 3: flips instead when the two triangles, seen along that axis, are not
  // Delaunay (the fourth corner strictly inside the circle of the other three).
  bool flip_if_better(index_t a, index_t b, index_t delaunay_axis = 3) {
    if (is_locked(a, b)) return false;
    const auto shared = edge_triangles(a, b);
    if (shared.size() != 2) return false;
    // One triangle runs (a, b, c), the other (b, a, d); anything else is not flipped.
    index_t c = NO_ID;
    index_t d = NO_ID;
    for (const auto triangle : shared) {
      const auto& corners = triangles[triangle];
      for (local_index_t k = 0; k < 3; ++k) {
        if (corners[k] == a && corners[(k + 1) % 3] == b) c = corners[(k + 2) % 3];
        if (corners[k] == b && corners[(k + 1) % 3] == a) d = corners[(k + 2) % 3];
      }
    }
    if (c == NO_ID || d == NO_ID) return false;
    // c equal to d, or an existing edge (c, d), would leave a repeated edge after the flip.
    if (c == d || !edge_triangles(c, d).empty()) return false;
    if (delaunay_axis < 3) {
      // Delaunay flips stay inside one patch, so no flip crosses a line between patches.
      if (patches[shared[0]] != patches[shared[1]] ||
          !inside_circle(points[a], points[b], points[c], points[d], delaunay_axis)) {
        return false;
      }
    } else {
      int before = 0;
      int after = 0;
      // Compares the squared distance to target before and after: the flip takes a neighbour from
      // a and b and gives one to c and d. With a and b at 7, c and d at 5 and target 6, this is 4
      // before and 0 after.
      for (const auto& [vertex, change] : {std::pair{a, -1}, {b, -1}, {c, 1}, {d, 1}}) {
        const auto [valence, wanted] = valence_and_target(vertex);
        before += (valence - wanted) * (valence - wanted);
        after += (valence + change - wanted) * (valence + change - wanted);
      }
      if (after >= before) return false;
    }
    // Both new triangles must face like the old pair and like each other, so that no fold appears.
    const auto old_normal = normal(shared[0]) + normal(shared[1]);
    const auto normal_cad = triangle_normal(points[c], points[a], points[d]);
    const auto normal_dbc = triangle_normal(points[d], points[b], points[c]);
    if (!keeps_facing(old_normal, normal_cad) || !keeps_facing(old_normal, normal_dbc) ||
        !keeps_facing(normal_cad, normal_dbc)) {
      return false;
    }
    // Whichever of the two held (a, b, c) becomes (c, a, d), the other (d, b, c).
    const bool first_is_abc = std::find(triangles[shared[0]].begin(), triangles[shared[0]].end(),
                                        c) != triangles[shared[0]].end();
    const index_t abc = first_is_abc ? shared[0] : shared[1];
    const index_t bad = first_is_abc ? shared[1] : shared[0];
    triangles[abc] = {c, a, d};
    triangles[bad] = {d, b, c};
    // b has left (c, a, d) and a has left (d, b, c); d and c each gain the triangle they joined.
    detach(b, abc);
    detach(a, bad);
    vertex_triangles[d].push_back(abc);
    vertex_triangles[c].push_back(bad);
    return true;
  }

  // Each edge of a live triangle once, in the order first met. Callers loop over this copy while
  // the mesh changes, so an entry may no longer exist when it is reached.
  std::vector<std::pair<index_t, index_t>> edges() const {
    absl::flat_hash_set<std::uint64_t> seen;
    std::vector<std::pair<index_t, index_t>> result;
    for (index_t triangle = 0; triangle < triangles.size(); ++triangle) {
      if (!alive[triangle]) continue;
      const auto& c = triangles[triangle];
      for (local_index_t k = 0; k < 3; ++k) {
        const index_t a = c[k];
        const index_t b = c[(k + 1) % 3];
        if (seen.insert(edge_key(a, b)).second) result.emplace_back(a, b);
      }
    }
    return result;
  }
};

class SurfaceRemesher {
public:
  SurfaceRemesher(const TriangulatedSurface<3>& surface, const Metric<3>& metric,
                  absl::Span<const std::array<index_t, 2>> feature_edges,
                  absl::Span<const index_t> corners, const SurfaceRemeshOptions& options)
      : input_(surface), metric_(metric), options_(options) {
    // check runs first, so load and find_lines only see valid indices.
    check(feature_edges, corners);
    load();
    find_lines(feature_edges, corners);
  }

  RemeshedSurface run() {
    // Built before any split, while the working triangles still match the input triangles one for
    // one, so the patch list indexes the input's triangles.
    projector_ = std::make_unique<PatchProjector>(input_, mesh_.patches);
    plan_line_samples();
    for (index_t iteration = 0; iteration < options_.nb_iterations; ++iteration) {
      check_cancellation(REMESH_FUNCTION);
      split_long_edges();
      check_cancellation(REMESH_FUNCTION);
      collapse_short_edges();
      // Old line vertices are removed each round as samples come in, and once more after the last
      // round.
      remove_old_line_vertices();
      check_cancellation(REMESH_FUNCTION);
      flip_edges();
      smooth();
    }
    check_cancellation(REMESH_FUNCTION);
    remove_old_line_vertices();
    // Coming after the loop, these flips are not undone by later valence flips or smoothing.
    make_flat_patches_delaunay();
    return output();
  }

private:
  void check(absl::Span<const std::array<index_t, 2>> feature_edges,
             absl::Span<const index_t> corners) const {
    for (const auto& edge : feature_edges) {
      bool found = false;
      // A feature edge is valid when both ends are in range, differ, and share a polygon.
      if (edge[0] < input_.nb_vertices() && edge[1] < input_.nb_vertices()) {
        for (const auto polygon : input_.polygons_around_vertex(edge[0])) {
          for (local_index_t k = 0; k < 3; ++k) {
            found |= input_.polygon_vertex(polygon, k) == edge[1] && edge[0] != edge[1];
          }
        }
      }
      if (!found) {
        throw BrevanDataException("[", REMESH_FUNCTION, "] The feature edge (", edge[0], ", ",
                                  edge[1], ") is not an edge of the surface.");
      }
    }
    for (const auto corner : corners) {
      if (corner >= input_.nb_vertices()) {
        throw BrevanDataException("[", REMESH_FUNCTION, "] The corner ", corner,
                                  " is not a vertex of the surface (", input_.nb_vertices(),
                                  " vertices).");
      }
    }
  }

  void load() {
    for (index_t vertex = 0; vertex < input_.nb_vertices(); ++vertex) {
      // Working vertex indices equal the input ones, which feature edges and corners rely on.
      mesh_.add_vertex(input_.point(vertex), Kind::free, vertex);
    }
    // Patch 0 is a placeholder until find_lines floods the patches.
    for (index_t polygon = 0; polygon < input_.nb_polygons(); ++polygon) {
      mesh_.add_triangle({input_.polygon_vertex(polygon, 0), input_.polygon_vertex(polygon, 1),
                          input_.polygon_vertex(polygon, 2)},
                         0);
    }
  }

  void find_lines(absl::Span<const std::array<index_t, 2>> feature_edges,
                  absl::Span<const index_t> corners) {
    const double pi = std::acos(-1.);
    const double sharp_cosine = std::cos(options_.feature_angle_degrees * pi / 180.);
    // A feature angle of 180 turns detection off: only borders, non-manifold edges and given
    // features become lines.
    const bool detect = options_.feature_angle_degrees < 180.;
    for (const auto& [a, b] : mesh_.edges()) {
      const auto around = mesh_.edge_triangles(a, b);
      // Borders and non-manifold edges (not exactly two triangles) always become lines.
      bool line = around.size() != 2;
      if (!line && detect) {
        const auto n0 = mesh_.normal(around[0]).normalize();
        const auto n1 = mesh_.normal(around[1]).normalize();
        // An edge is sharp when its normals differ by more than the feature angle. At 30 degrees
        // the cosine is about 0.866, so perpendicular faces (dot 0) are cut.
        line = n0.dot(n1) < sharp_cosine;
      }
      if (line) mesh_.locked.insert(edge_key(a, b));
    }
    for (const auto& edge : feature_edges) mesh_.locked.insert(edge_key(edge[0], edge[1]));
    // Patches: triangles joined across edges that are not lines.
    const index_t nb_triangles = static_cast<index_t>(mesh_.triangles.size());
    std::vector<index_t> patch(nb_triangles, NO_ID);
    index_t nb_patches = 0;
    // Flood fill: each unvisited triangle seeds a patch that grows across unlocked edges only, so
    // lines bound the patches.
    for (index_t seed = 0; seed < nb_triangles; ++seed) {
      if (patch[seed] != NO_ID) continue;
      std::vector<index_t> stack{seed};
      patch[seed] = nb_patches;
      while (!stack.empty()) {
        const index_t triangle = stack.back();
        stack.pop_back();
        const auto& c = mesh_.triangles[triangle];
        for (local_index_t k = 0; k < 3; ++k) {
          if (mesh_.is_locked(c[k], c[(k + 1) % 3])) continue;
          for (const auto next : mesh_.edge_triangles(c[k], c[(k + 1) % 3])) {
            if (patch[next] == NO_ID) {
              patch[next] = nb_patches;
              stack.push_back(next);
            }
          }
        }
      }
      ++nb_patches;
    }
    mesh_.patches = patch;
    // Line vertices and corners.
    line_neighbours_.assign(mesh_.points.size(), {});
    for (const auto& [a, b] : mesh_.edges()) {
      if (!mesh_.is_locked(a, b)) continue;
      line_neighbours_[a].push_back(b);
      line_neighbours_[b].push_back(a);
    }
    for (index_t vertex = 0; vertex < mesh_.points.size(); ++vertex) {
      const auto& around = line_neighbours_[vertex];
      if (around.empty()) continue;
      // Ends and junctions (not exactly two line neighbours) are corners; with detection on, sharp
      // turns are too.
      bool corner = around.size() != 2;
      if (!corner && detect) {
        const auto in = Vector3D{mesh_.points[around[0]], mesh_.points[vertex]}.normalize();
        const auto out = Vector3D{mesh_.points[vertex], mesh_.points[around[1]]}.normalize();
        corner = in.dot(out) < sharp_cosine;
      }
      mesh_.kinds[vertex] = corner ? Kind::corner : Kind::line;
    }
    // Given corners are corners whatever their line neighbours.
    for (const auto corner : corners) mesh_.kinds[corner] = Kind::corner;
    for (index_t vertex = 0; vertex < mesh_.points.size(); ++vertex) {
      // Corners are kept from the start; other line vertices become kept only when a planned
      // sample lands on them.
      mesh_.kept[vertex] = mesh_.kinds[vertex] == Kind::corner;
    }
  }

  // The chains of line edges, each from a corner to a corner, or closed loops anchored at
  // their smallest vertex (made a corner). Each is oriented from its smaller end.
  std::vector<std::vector<index_t>> line_chains() {
    std::vector<std::vector<index_t>> chains;
    absl::flat_hash_set<std::uint64_t> visited;
    // Walks from start along the line through vertices with exactly two line neighbours until it
    // reaches a corner, marking every edge it passes as visited.
    const auto walk = [&](index_t start, index_t next) {
      std::vector<index_t> chain{start};
      index_t previous = start;
      index_t current = next;
      visited.insert(edge_key(start, next));
      while (true) {
        chain.push_back(current);
        if (mesh_.kinds[current] == Kind::corner) break;
        const auto& around = line_neighbours_[current];
        const index_t following = around[0] == previous ? around[1] : around[0];
        visited.insert(edge_key(current, following));
        previous = current;
        current = following;
      }
      std::vector<Point3D> points;
      for (const auto vertex : chain) points.push_back(mesh_.points[vertex]);
      // Same orientation rule that line_chain applies to the model's lines.
      const bool backwards = internal::chain_runs_backwards(points, chain.front() == chain.back());
      if (backwards) std::reverse(chain.begin(), chain.end());
      chains.push_back(std::move(chain));
    };
    const auto walk_from_corners = [&] {
      for (index_t vertex = 0; vertex < line_neighbours_.size(); ++vertex) {
        if (mesh_.kinds[vertex] != Kind::corner) continue;
        for (const auto next : line_neighbours_[vertex]) {
          // A chain between two corners is walked once: seen from its other end, its first edge is
          // already visited.
          if (!visited.contains(edge_key(vertex, next))) walk(vertex, next);
        }
      }
    };
    walk_from_corners();
    // Any loops left have no corner at all.
    while (true) {
      // A loop without corners: anchor it at its smallest vertex, walking to its smaller
      // neighbour first.
      index_t anchor = NO_ID;
      for (index_t vertex = 0; vertex < line_neighbours_.size(); ++vertex) {
        for (const auto next : line_neighbours_[vertex]) {
          if (!visited.contains(edge_key(vertex, next))) {
            anchor = vertex;
            break;
          }
        }
        if (anchor != NO_ID) break;
      }
      // No unvisited edge left means every chain is done.
      if (anchor == NO_ID) break;
      // Find the smallest vertex of this loop.
      index_t previous = anchor;
      index_t current = line_neighbours_[anchor][0];
      index_t smallest = anchor;
      // Going once round the loop finds its smallest position, so the anchor does not depend on
      // vertex indices.
      while (current != anchor) {
        if (mesh_.points[current] < mesh_.points[smallest]) smallest = current;
        const auto& around = line_neighbours_[current];
        const index_t following = around[0] == previous ? around[1] : around[0];
        previous = current;
        current = following;
      }
      // The anchor becomes a kept corner, so the walk stops there after one turn, and the loop's
      // chain repeats it at both ends.
      mesh_.kinds[smallest] = Kind::corner;
      mesh_.kept[smallest] = true;
      const auto& around = line_neighbours_[smallest];
      const index_t first =
          mesh_.points[around[0]] < mesh_.points[around[1]] ? around[0] : around[1];
      walk(smallest, first);
    }
    return chains;
  }

  // Plans the resampling of every line: its new vertices at equal arc lengths, from the input
  // polyline alone. They are inserted later, while the rest is refined, so that no fan of
  // slivers forms next to a long line edge.
  void plan_line_samples() {
    for (const auto& chain : line_chains()) {
      std::vector<Point3D> points;
      for (const auto vertex : chain) points.push_back(mesh_.points[vertex]);
      std::vector<double> lengths;
      // Target lengths are read at edge midpoints, as they are for the model's lines.
      const auto planned = internal::resample_chain(
          points, chain.front() == chain.back(),
          [this](const Point3D& a, const Point3D& b) { return target(a, b); }, lengths);
      // A chain of zero length is left as it is.
      if (!(lengths.back() > 0.)) continue;
      const auto chain_index = static_cast<index_t>(samples_.size());
      samples_.emplace_back();
      auto& samples = samples_.back();
      for (const auto& sample : planned) {
        // A sample landing on a chain vertex keeps that vertex. Other samples are stored by arc
        // length, in increasing order.
        if (sample.chain_index != NO_ID) {
          mesh_.kept[chain[sample.chain_index]] = true;
        } else {
          samples.push_back({sample.length, sample.point});
        }
      }
      // Each chain edge records its chain, its earlier vertex and the arc lengths at both ends, so
      // split_line_edge can find the samples that fall between them.
      for (index_t k = 0; k + 1 < chain.size(); ++k) {
        line_ranges_[edge_key(chain[k], chain[k + 1])] = {chain_index, chain[k], lengths[k],
                                                          lengths[k + 1]};
      }
    }
    // Line vertices that no sample kept are pending and are to be merged away.
    for (index_t vertex = 0; vertex < mesh_.points.size(); ++vertex) {
      if (mesh_.kinds[vertex] == Kind::line && !mesh_.kept[vertex]) pending_.push_back(vertex);
    }
  }

  // Splits a line edge at the planned sample nearest its middle, if one lies inside it.
  bool split_line_edge(index_t a, index_t b) {
    const auto found = line_ranges_.find(edge_key(a, b));
    if (found == line_ranges_.end()) return false;
    const auto range = found->second;
    const auto& samples = samples_[range.chain];
    const double low = std::min(range.from_length, range.to_length);
    const double high = std::max(range.from_length, range.to_length);
    // Selects samples strictly between the edge's two arc lengths: upper_bound skips a sample at
    // low, lower_bound stops before one at high.
    const auto first = std::upper_bound(
        samples.begin(), samples.end(), low,
        [](double length, const LineSample& sample) { return length < sample.length; });
    const auto last = std::lower_bound(
        samples.begin(), samples.end(), high,
        [](const LineSample& sample, double length) { return sample.length < length; });
    if (first >= last) return false;
    const double middle = 0.5 * (low + high);
    auto chosen = first;
    for (auto sample = first; sample != last; ++sample) {
      // For lengths 2 to 5 with samples at 3 and 4.5, the middle is 3.5, so 3 is used and the edge
      // becomes 2–3 and 3–5.
      if (std::abs(sample->length - middle) < std::abs(chosen->length - middle)) chosen = sample;
    }
    const index_t other = range.from_vertex == a ? b : a;
    // The sample's point is used unchanged, and the new vertex is a line vertex because the edge
    // is locked.
    const index_t created = mesh_.split(a, b, chosen->point);
    mesh_.kept[created] = true;
    line_ranges_.erase(found);
    // The half starting at from_vertex keeps the lower arc lengths, the other half the upper ones.
    line_ranges_[edge_key(range.from_vertex, created)] = {range.chain, range.from_vertex,
                                                          range.from_length, chosen->length};
    line_ranges_[edge_key(created, other)] = {range.chain, created, chosen->length,
                                              range.to_length};
    return true;
  }

  // Target length at the edge's midpoint, the same rule as for resampling the model's lines.
  double target(const Point3D& a, const Point3D& b) const {
    const auto middle = (a + b) * 0.5;
    const double length = metric_.target_length(middle);
    if (!std::isfinite(length) || length <= 0.) {
      // Refining towards it would never end.
      throw BrevanDataException("[", REMESH_FUNCTION, "] The metric asks for edges of length ",
                                length, " at ", middle.string(),
                                ": it should be positive and finite.");
    }
    return length;
  }

  // Splits until no edge is too long, so that the first round already reaches the target
  // resolution and the later ones only improve shapes.
  void split_long_edges() {
    // Capped at 64 rounds, and each round needs at least one split to go on.
    for (index_t round = 0; round < 64 && split_long_edges_once(); ++round) {
      check_cancellation(REMESH_FUNCTION);
    }
  }

  // Longest edges first, and an edge only where it is the longest of its triangles (longest-edge
  // bisection): splitting shorter edges first leaves slivers that keep being split.
  bool split_long_edges_once() {
    bool split = false;
    std::vector<std::tuple<double, index_t, index_t>> long_edges;
    for (const auto& [a, b] : mesh_.edges()) {
      // Line edges are split only at their planned samples, never because of their length.
      if (mesh_.is_locked(a, b)) {
        split |= split_line_edge(a, b);
        continue;
      }
      const auto& pa = mesh_.points[a];
      const auto& pb = mesh_.points[b];
      const double length = Vector3D{pa, pb}.length();
      // An edge longer than 4/3 of the target is split: with target 1, an edge of 1.5 becomes two
      // of 0.75.
      if (length > 4. / 3. * target(pa, pb)) long_edges.emplace_back(length, a, b);
    }
    std::sort(long_edges.begin(), long_edges.end(),
              [](const auto& x, const auto& y) { return std::get<0>(x) > std::get<0>(y); });
    for (const auto& [length, a, b] : long_edges) {
      const auto around = mesh_.edge_triangles(a, b);
      // An edge already split earlier in this pass has no triangles left.
      if (around.empty()) continue;
      bool longest = true;
      for (const auto triangle : around) {
        const auto& c = mesh_.triangles[triangle];
        for (local_index_t k = 0; k < 3; ++k) {
          // The 1e-12 margin lets edges of equal length each count as longest.
          longest &= Vector3D{mesh_.points[c[k]], mesh_.points[c[(k + 1) % 3]]}.length() <=
                     length * (1. + 1e-12);
        }
      }
      if (!longest) continue;
      mesh_.split(a, b, (mesh_.points[a] + mesh_.points[b]) * 0.5);
      split = true;
    }
    return split;
  }

  void collapse_short_edges() {
    for (const auto& [a, b] : mesh_.edges()) {
      // Earlier collapses in this pass may have removed an end or the edge itself.
      if (mesh_.kinds[a] == Kind::removed || mesh_.kinds[b] == Kind::removed) continue;
      if (mesh_.is_locked(a, b) || mesh_.edge_triangles(a, b).empty()) continue;
      const auto& pa = mesh_.points[a];
      const auto& pb = mesh_.points[b];
      const double wanted = target(pa, pb);
      // Edges shorter than 0.8 of the target are merged: with target 1, those under 0.8, while no
      // new edge may exceed 4/3.
      if (Vector3D{pa, pb}.length() >= 0.8 * wanted) continue;
      const double longest = 4. / 3. * wanted;
      // Only a free vertex is removed, into the other end, which keeps its position; line vertices
      // and corners stay.
      if (mesh_.kinds[a] == Kind::free && mesh_.can_collapse(a, b, longest)) {
        mesh_.collapse(a, b);
      } else if (mesh_.kinds[b] == Kind::free && mesh_.can_collapse(b, a, longest)) {
        mesh_.collapse(b, a);
      }
    }
  }

  // Input line vertices between the resampled points merge into a line neighbour.
  void remove_old_line_vertices() {
    std::vector<index_t> left;
    for (const auto vertex : pending_) {
      bool done = false;
      for (const auto neighbour : mesh_.neighbours(vertex)) {
        // Merging along a locked edge keeps the line continuous, since the vertex's locked edges
        // pass to the neighbour.
        if (!mesh_.is_locked(vertex, neighbour)) continue;
        // No length cap here: the old vertex must go whatever edges result.
        if (mesh_.can_collapse(vertex, neighbour, 0.)) {
          mesh_.collapse(vertex, neighbour);
          done = true;
          break;
        }
      }
      // A vertex that could not merge is retried on the next call.
      if (!done) left.push_back(vertex);
    }
    pending_ = std::move(left);
  }

  // Flat patches end Delaunay: a block mesher keeping them as they are then meets them as its
  // own faces (and the smallest angles only grow).
  void make_flat_patches_delaunay() {
    // At most 100 passes, stopping at the first pass with no flip.
    for (index_t round = 0; round < 100; ++round) {
      check_cancellation(REMESH_FUNCTION);
      bool flipped = false;
      for (const auto& [a, b] : mesh_.edges()) {
        const auto around = mesh_.edge_triangles(a, b);
        if (around.size() != 2) continue;
        // The axis comes from one triangle's patch; flip_if_better also requires both triangles to
        // be in that patch.
        const index_t axis = projector_->flat_axis(mesh_.patches[around[0]]);
        if (axis < 3) flipped |= mesh_.flip_if_better(a, b, axis);
      }
      if (!flipped) return;
    }
  }

  void flip_edges() {
    // One pass over the edges as they stand, flipping for valence only.
    for (const auto& [a, b] : mesh_.edges()) mesh_.flip_if_better(a, b);
  }

  void smooth() {
    for (index_t vertex = 0; vertex < mesh_.points.size(); ++vertex) {
      // Only free vertices move; line vertices and corners keep their positions.
      if (mesh_.kinds[vertex] != Kind::free || mesh_.vertex_triangles[vertex].empty()) continue;
      // Area-weighted centre of the surrounding triangles: it evens out triangle sizes better
      // than the plain mean of the neighbours.
      Point3D centre;
      Vector3D normal;
      double total_area = 0.;
      for (const auto triangle : mesh_.vertex_triangles[vertex]) {
        const auto& c = mesh_.triangles[triangle];
        const auto triangle_normal = mesh_.normal(triangle);
        const double area = triangle_normal.length();
        centre += (mesh_.points[c[0]] + mesh_.points[c[1]] + mesh_.points[c[2]]) * (area / 3.);
        total_area += area;
        normal = normal + triangle_normal;
      }
      if (!(total_area > 0.)) continue;
      // The area used is twice the true area (the normal's length); the factor cancels in the
      // division.
      centre /= total_area;
      normal = normal.normalize();
      const auto& point = mesh_.points[vertex];
      Vector3D move{point, centre};
      // Removing the normal part of the move makes the vertex slide along the surface; projection
      // then puts it back on the input.
      move = move - normal * move.dot(normal);
      // A free vertex has no locked edge, so all its triangles lie in one patch and the first
      // triangle gives it.
      const index_t patch = mesh_.patches[mesh_.vertex_triangles[vertex].front()];
      const auto moved = projector_->project(point + move, patch);
      // The move is dropped when it would turn a triangle over or flatten one.
      if (mesh_.can_move(vertex, moved)) mesh_.points[vertex] = moved;
    }
  }

  RemeshedSurface output() const {
    RemeshedSurface result;
    result.surface = TriangulatedSurface<3>::create();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*result.surface);
    // Removed and isolated vertices are skipped; new_index maps the other vertices to output
    // indices.
    std::vector<index_t> new_index(mesh_.points.size(), NO_ID);
    for (index_t vertex = 0; vertex < mesh_.points.size(); ++vertex) {
      if (mesh_.kinds[vertex] == Kind::removed || mesh_.vertex_triangles[vertex].empty()) continue;
      new_index[vertex] = builder->create_point(mesh_.points[vertex]);
      const index_t input = mesh_.input_vertices[vertex];
      // An output vertex is tied to its input vertex only when it came from it and still stands
      // exactly at its position; moved or created vertices get NO_ID.
      result.input_vertices.push_back(
          input != NO_ID && mesh_.points[vertex] == input_.point(input) ? input : NO_ID);
    }
    for (index_t triangle = 0; triangle < mesh_.triangles.size(); ++triangle) {
      if (!mesh_.alive[triangle]) continue;
      const auto& c = mesh_.triangles[triangle];
      builder->create_triangle({new_index[c[0]], new_index[c[1]], new_index[c[2]]});
    }
    builder->compute_polygon_adjacencies();
    // Counts pending vertices still in place, so the caller can refuse a surface that keeps old
    // line vertices.
    result.nb_line_vertices_left = static_cast<index_t>(pending_.size());
    return result;
  }

  const TriangulatedSurface<3>& input_;
  const Metric<3>& metric_;
  SurfaceRemeshOptions options_;
  WorkingMesh mesh_;
  // Line edge neighbours of each input vertex.
  std::vector<std::vector<index_t>> line_neighbours_;
  // Input line vertices still to be merged away.
  std::vector<index_t> pending_;
  std::unique_ptr<PatchProjector> projector_;
  // The planned new vertices of each line, by arc length from its first vertex, and the arc
  // lengths at the ends of every line edge not yet split at them.
  struct LineSample {
    double length;
    Point3D point;
  };
  struct LineRange {
    index_t chain;
    index_t from_vertex;
    double from_length;
    double to_length;
  };
  std::vector<std::vector<LineSample>> samples_;
  absl::flat_hash_map<std::uint64_t, LineRange> line_ranges_;
};

} // namespace

namespace detail {

RemeshedSurface remesh_triangulated_surface(const TriangulatedSurface<3>& surface,
                                            const Metric<3>& metric,
                                            absl::Span<const std::array<index_t, 2>> feature_edges,
                                            absl::Span<const index_t> corners,
                                            const SurfaceRemeshOptions& options) {
  // Builds the remesher, which validates and prepares in its constructor, and runs it once.
  return SurfaceRemesher{surface, metric, feature_edges, corners, options}.run();
}

} // namespace detail
} // namespace velta
