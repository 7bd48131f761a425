/*
 * Tetrahedralises convex blocks and axis-aligned box lattices with a small incremental mesher
 * built on exact geometric predicates. orientation and in_sphere decide with a floating-point
 * filter and fall back to exact GMP integers or rationals. The Delaunay class keeps tetrahedra
 * with neighbour links, a free list and visit stamps. tetrahedralize_convex_block checks the
 * boundary, adds the given points and an optional body-centred fill, and inserts everything
 * Bowyer–Watson style (start, then insert). It then drops the enclosing tetrahedron, flips hull
 * edges towards the wanted boundary edges with recover_hull, and checks the hull facet by facet.
 * tetrahedralize_box_lattice instead builds a Kuhn subdivision, links it with link_neighbours,
 * hands it to start_from, and adds points with split_insert or move_vertex.
 */
#include <velta/simplex_solid/convex_block_tetrahedralization.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <gmpxx.h>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/cancellation.h>

namespace velta {
namespace {

constexpr char FUNCTION[] = "tetrahedralize_convex_block";

// Facet f is opposite local vertex f and turns counter-clockwise seen from outside a positively
// oriented tetrahedron.
constexpr std::array<std::array<local_index_t, 3>, 4> OUTWARD_FACETS{
    {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}}};

// Sign (−1, 0 or 1) of an exact rational, used by the in_circle fallback.
int sign_of(const mpq_class& value) { return sgn(value); }

// The coordinates of the points as integers, all scaled by one power of two (exact): the
// determinants then need no fractions, whose normalisation would dominate their cost.
template <size_t count>
std::array<std::array<mpz_class, 3>, count>
scaled_integers(const std::array<const Point3D*, count>& points) {
  // Smallest binary exponent among the non-zero coordinates. Zeros are skipped; when every
  // coordinate is zero this value is never used, because every integer is then zero.
  int lowest = std::numeric_limits<int>::max();
  std::array<std::array<std::pair<std::int64_t, int>, 3>, count> parts;
  for (size_t p = 0; p < count; ++p) {
    for (index_t axis = 0; axis < 3; ++axis) {
      int exponent = 0;
      // frexp gives a mantissa in [0.5, 1), negative for negative values. Times 2^53 it is an
      // exact signed integer, and the coordinate equals integer × 2^(exponent − 53). For example,
      // 0.75 gives 3·2^51 × 2^−53.
      const double mantissa = std::frexp(points[p]->value(axis), &exponent);
      const auto integer = static_cast<std::int64_t>(std::ldexp(mantissa, 53));
      parts[p][axis] = {integer, exponent - 53};
      if (integer != 0) lowest = std::min(lowest, exponent - 53);
    }
  }
  std::array<std::array<mpz_class, 3>, count> result;
  for (size_t p = 0; p < count; ++p) {
    for (index_t axis = 0; axis < 3; ++axis) {
      const auto [integer, exponent] = parts[p][axis];
      mpz_class value{static_cast<long>(integer)};
      // Shifting by the exponent's excess over the lowest puts every coordinate over the common
      // factor 2^lowest, which is then dropped. All values scale by one positive power of two, so
      // the signs of determinants of their differences are unchanged. For example, with 0.75 and
      // 1.5 the lowest exponent is −53, and 1.5 = 3·2^51 × 2^−52 shifts by 1 to 3·2^52.
      if (integer != 0) mpz_mul_2exp(value.get_mpz_t(), value.get_mpz_t(), exponent - lowest);
      result[p][axis] = value;
    }
  }
  return result;
}

// Sign of det(b - a, c - a, d - a): positive when (a, b, c, d) is positively oriented, that is
// when d lies beyond the triangle (a, b, c) seen turning counter-clockwise. Floating-point
// filter (bound after Shewchuk), exact rationals when it cannot decide.
int orientation(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d) {
  // Edge vectors from a; det below is their 3×3 determinant expanded along u, six times the signed
  // volume.
  const double ux = b.value(0) - a.value(0), uy = b.value(1) - a.value(1),
               uz = b.value(2) - a.value(2);
  const double vx = c.value(0) - a.value(0), vy = c.value(1) - a.value(1),
               vz = c.value(2) - a.value(2);
  const double wx = d.value(0) - a.value(0), wy = d.value(1) - a.value(1),
               wz = d.value(2) - a.value(2);
  const double m1 = vy * wz - vz * wy;
  const double m2 = vx * wz - vz * wx;
  const double m3 = vx * wy - vy * wx;
  const double det = ux * m1 - uy * m2 + uz * m3;
  // The same expansion with every product in absolute value. The rounding error of det grows with
  // it, so the filter margin is taken proportional to it.
  const double permanent = std::abs(ux) * (std::abs(vy * wz) + std::abs(vz * wy)) +
                           std::abs(uy) * (std::abs(vx * wz) + std::abs(vz * wx)) +
                           std::abs(uz) * (std::abs(vx * wy) + std::abs(vy * wx));
  const double bound = 1e-15 * permanent;
  // Only results clear of the margin are trusted; anything nearer zero, including an exact 0, goes
  // to the exact paths below.
  if (det > bound) return 1;
  if (det < -bound) return -1;
  // Four points on one axis-aligned plane (the sides of box blocks, the most frequent tie) are
  // exactly coplanar: no need for rationals.
  for (index_t axis = 0; axis < 3; ++axis) {
    const double value = a.value(axis);
    if (b.value(axis) == value && c.value(axis) == value && d.value(axis) == value) return 0;
  }
  // Exact fallback: integer coordinates over one common power of two, and exact differences from
  // a, so the sign of the integer determinant is the true sign.
  const auto q = scaled_integers<4>({&a, &b, &c, &d});
  std::array<std::array<mpz_class, 3>, 3> e;
  for (index_t r = 0; r < 3; ++r) {
    for (index_t axis = 0; axis < 3; ++axis) e[r][axis] = q[r + 1][axis] - q[0][axis];
  }
  const mpz_class exact = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                          e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                          e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
  return sgn(exact);
}

// Positive when d is strictly inside the circle through a, b and c, all four in the plane
// where coordinate `axis` is constant.
int in_circle(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d,
              index_t axis) {
  // The plane is spanned by the two other axes, taken cyclically: axis 2 gives u = 0, v = 1.
  const index_t u = (axis + 1) % 3;
  const index_t v = (axis + 2) % 3;
  // Twice the signed area of (a, b, c) in the (u, v) plane; its sign says which way the triangle
  // turns there.
  const double orientation = (b.value(u) - a.value(u)) * (c.value(v) - a.value(v)) -
                             (b.value(v) - a.value(v)) * (c.value(u) - a.value(u));
  const Point3D* corners[3] = {&a, &b, &c};
  std::array<std::array<double, 3>, 3> rows;
  // Rows relative to d with the squared distance lifted into a third column. The determinant is
  // positive for d inside the circle of a counter-clockwise (a, b, c), and multiplying by the
  // triangle's own sign at the end makes the result independent of the corner order.
  for (index_t r = 0; r < 3; ++r) {
    const double x = corners[r]->value(u) - d.value(u);
    const double y = corners[r]->value(v) - d.value(v);
    rows[r] = {x, y, x * x + y * y};
  }
  const double det = rows[0][2] * (rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0]) -
                     rows[1][2] * (rows[0][0] * rows[2][1] - rows[0][1] * rows[2][0]) +
                     rows[2][2] * (rows[0][0] * rows[1][1] - rows[0][1] * rows[1][0]);
  const double permanent =
      rows[0][2] * (std::abs(rows[1][0] * rows[2][1]) + std::abs(rows[1][1] * rows[2][0])) +
      rows[1][2] * (std::abs(rows[0][0] * rows[2][1]) + std::abs(rows[0][1] * rows[2][0])) +
      rows[2][2] * (std::abs(rows[0][0] * rows[1][1]) + std::abs(rows[0][1] * rows[1][0]));
  const double orientation_permanent =
      std::abs((b.value(u) - a.value(u)) * (c.value(v) - a.value(v))) +
      std::abs((b.value(v) - a.value(v)) * (c.value(u) - a.value(u)));
  int det_sign;
  int orientation_sign;
  // Both signs must clear their filters; otherwise both are recomputed with rationals built
  // exactly from the doubles, so the product never mixes an estimated sign with an exact one.
  if (std::abs(det) > 2e-15 * permanent && std::abs(orientation) > 1e-15 * orientation_permanent) {
    det_sign = det > 0. ? 1 : -1;
    orientation_sign = orientation > 0. ? 1 : -1;
  } else {
    std::array<std::array<mpq_class, 3>, 3> exact;
    for (index_t r = 0; r < 3; ++r) {
      const mpq_class x = mpq_class(corners[r]->value(u)) - d.value(u);
      const mpq_class y = mpq_class(corners[r]->value(v)) - d.value(v);
      exact[r] = {x, y, x * x + y * y};
    }
    det_sign = sign_of(exact[0][2] * (exact[1][0] * exact[2][1] - exact[1][1] * exact[2][0]) -
                       exact[1][2] * (exact[0][0] * exact[2][1] - exact[0][1] * exact[2][0]) +
                       exact[2][2] * (exact[0][0] * exact[1][1] - exact[0][1] * exact[1][0]));
    orientation_sign =
        sign_of((mpq_class(b.value(u)) - a.value(u)) * (mpq_class(c.value(v)) - a.value(v)) -
                (mpq_class(b.value(v)) - a.value(v)) * (mpq_class(c.value(u)) - a.value(u)));
  }
  // Zero when d is on the circle or when a, b and c are collinear.
  return det_sign * orientation_sign;
}

// When e and three corners of the tetrahedron lie on one axis-aligned plane (a flat side of a
// box block), the sphere meets that plane in the circle through the three corners: the test is
// that circle's, far cheaper than the rational determinant. Nothing when there is no such plane.
std::optional<int> in_sphere_on_side(const std::array<const Point3D*, 4>& corners,
                                     const Point3D& e) {
  // For each axis, exactly three corners must share e's coordinate there. A fourth on that plane
  // means a flat tetrahedron, and no shortcut answer is given.
  for (index_t axis = 0; axis < 3; ++axis) {
    const double value = e.value(axis);
    std::array<const Point3D*, 3> on;
    index_t nb_on = 0;
    for (const auto* corner : corners) {
      if (corner->value(axis) == value) {
        if (nb_on == 3) return std::nullopt;
        on[nb_on++] = corner;
      }
    }
    // The circumsphere meets the plane through three of its corners in their circumcircle, so for
    // e in that plane, being inside the sphere and being inside the circle coincide.
    if (nb_on == 3) return in_circle(*on[0], *on[1], *on[2], e, axis);
  }
  return std::nullopt;
}

// Positive when e is strictly inside the sphere through the positively oriented (a, b, c, d).
int in_sphere(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d,
              const Point3D& e) {
  // Rows are each corner minus e, with its squared length lifted into a fourth column, so the
  // sphere test is one 4×4 determinant.
  std::array<std::array<double, 4>, 4> rows;
  const Point3D* corners[4] = {&a, &b, &c, &d};
  double permanent_scale = 0.;
  for (index_t r = 0; r < 4; ++r) {
    const double x = corners[r]->value(0) - e.value(0);
    const double y = corners[r]->value(1) - e.value(1);
    const double z = corners[r]->value(2) - e.value(2);
    rows[r] = {x, y, z, x * x + y * y + z * z};
  }
  // 3×3 determinant of three rows with column `skip` left out. With `absolute` set, every entry
  // and term is taken positive, giving the permanent that bounds rounding error.
  const auto det3 = [](const std::array<double, 4>& p, const std::array<double, 4>& q,
                       const std::array<double, 4>& r, int skip, bool absolute) {
    std::array<double, 3> u, v, w;
    for (int k = 0, j = 0; k < 4; ++k) {
      if (k == skip) continue;
      u[j] = absolute ? std::abs(p[k]) : p[k];
      v[j] = absolute ? std::abs(q[k]) : q[k];
      w[j] = absolute ? std::abs(r[k]) : r[k];
      ++j;
    }
    if (absolute) {
      return u[0] * (v[1] * w[2] + v[2] * w[1]) + u[1] * (v[0] * w[2] + v[2] * w[0]) +
             u[2] * (v[0] * w[1] + v[1] * w[0]);
    }
    return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
           u[2] * (v[0] * w[1] - v[1] * w[0]);
  };
  // Expansion along the last column (the lifted one).
  double det = 0.;
  // Cofactor signs along the fourth column: (−1)^(r + 4) for rows 1 to 4.
  const int signs[4] = {-1, 1, -1, 1};
  for (int r = 0; r < 4; ++r) {
    std::array<int, 3> others{};
    for (int k = 0, j = 0; k < 4; ++k) {
      if (k != r) others[j++] = k;
    }
    det +=
        signs[r] * rows[r][3] * det3(rows[others[0]], rows[others[1]], rows[others[2]], 3, false);
    // The same expansion in absolute values; the filter margin below is proportional to it.
    permanent_scale +=
        std::abs(rows[r][3]) * det3(rows[others[0]], rows[others[1]], rows[others[2]], 3, true);
  }
  const double bound = 4e-15 * permanent_scale;
  int result;
  // Cases near cospherical fall through: first the cheap plane test for box sides, then the same
  // expansion over exact integers scaled by one power of two.
  if (det > bound) {
    result = 1;
  } else if (det < -bound) {
    result = -1;
  } else if (const auto on_side = in_sphere_on_side({&a, &b, &c, &d}, e)) {
    return *on_side;
  } else {
    const auto q = scaled_integers<5>({&a, &b, &c, &d, &e});
    std::array<std::array<mpz_class, 4>, 4> exact;
    for (index_t r = 0; r < 4; ++r) {
      const mpz_class x = q[r][0] - q[4][0];
      const mpz_class y = q[r][1] - q[4][1];
      const mpz_class z = q[r][2] - q[4][2];
      exact[r] = {x, y, z, x * x + y * y + z * z};
    }
    mpz_class total = 0;
    for (int r = 0; r < 4; ++r) {
      std::array<int, 3> o{};
      for (int k = 0, j = 0; k < 4; ++k) {
        if (k != r) o[j++] = k;
      }
      const auto& u = exact[o[0]];
      const auto& v = exact[o[1]];
      const auto& w = exact[o[2]];
      const mpz_class minor = u[0] * (v[1] * w[2] - v[2] * w[1]) -
                              u[1] * (v[0] * w[2] - v[2] * w[0]) +
                              u[2] * (v[0] * w[1] - v[1] * w[0]);
      total += signs[r] * exact[r][3] * minor;
    }
    result = sgn(total);
  }
  // With this expansion the determinant is negative for a point inside the sphere of a
  // positively oriented tetrahedron.
  return -result;
}

// Smallest dihedral angle of the tetrahedron, in degrees.
double smallest_dihedral_angle(const Point3D& p0, const Point3D& p1, const Point3D& p2,
                               const Point3D& p3) {
  const std::array<const Point3D*, 4> p{&p0, &p1, &p2, &p3};
  // Each row is an edge (a, b) followed by the two other corners c and d.
  constexpr std::array<std::array<int, 4>, 6> EDGES{
      {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2}, {1, 2, 0, 3}, {1, 3, 0, 2}, {2, 3, 0, 1}}};
  double smallest = 180.;
  for (const auto& [a, b, c, d] : EDGES) {
    const Vector3D edge{*p[a], *p[b]};
    // n1 and n2 are normals of the faces (a, b, c) and (a, b, d), both perpendicular to the edge.
    // The angle between them is the dihedral angle at that edge, about 70.5 degrees for a regular
    // tetrahedron.
    const Vector3D n1 = cross(edge, Vector3D{*p[a], *p[c]});
    const Vector3D n2 = cross(edge, Vector3D{*p[a], *p[d]});
    const double norms = std::sqrt(n1.dot(n1) * n2.dot(n2));
    // A face with no area (or a non-finite product) means the tetrahedron is flat; it returns 0.
    if (!(norms > 0.)) return 0.;
    // Clamping keeps rounding from pushing the cosine past ±1, where acos would give NaN. The
    // factor is 180/π, converting radians to degrees.
    const double cosine = std::clamp(n1.dot(n2) / norms, -1., 1.);
    smallest = std::min(smallest, std::acos(cosine) * 57.29577951308232);
  }
  return smallest;
}

// Working tetrahedron: neighbours[f] is the tetrahedron across the facet opposite vertices[f], or
// NO_ID on the hull. A dead one (alive false) stays in the vector and its slot may be reused.
struct Tetrahedron4 {
  std::array<index_t, 4> vertices;
  std::array<index_t, 4> neighbours;
  bool alive{true};
};

// Incremental tetrahedralisation over indexed points. Tetrahedra live in one vector with neighbour
// links; removed ones are marked dead and their slots queued in free_. Searches mark visited
// tetrahedra with the current stamp_, so marks_ never needs clearing, and each walk starts from
// last_. It is used either from an enclosing tetrahedron (start, then insert, drop_enclosing,
// recover_hull) or from a ready mesh (start_from, then split_insert and move_vertex).
class Delaunay {
public:
  explicit Delaunay(std::vector<Point3D> points) : points_(std::move(points)) {}

  // Starts from a huge tetrahedron around the box: its four vertices are appended to the points.
  void start(const BoundingBox<3>& box) {
    const auto centre = box.center();
    // At least 1, so a box of zero size still gets an enclosing tetrahedron of nonzero size.
    const double size = std::max(box.diagonal().length(), 1.);
    const double far = 1e3 * size;
    // Four alternate corners of a cube form a regular tetrahedron around the centre. Placing them
    // 1000 box diagonals out leaves every point of the box well inside.
    const std::array<std::array<double, 3>, 4> directions{
        {{1., 1., 1.}, {1., -1., -1.}, {-1., 1., -1.}, {-1., -1., 1.}}};
    // Vertices from this index on are enclosing ones; is_super, and through it drop_enclosing,
    // rely on it.
    first_super_ = static_cast<index_t>(points_.size());
    for (const auto& direction : directions) {
      points_.push_back(
          Point3D{{centre.value(0) + far * direction[0], centre.value(1) + far * direction[1],
                   centre.value(2) + far * direction[2]}});
    }
    std::array<index_t, 4> corners{first_super_, first_super_ + 1, first_super_ + 2,
                                   first_super_ + 3};
    // The sign test fixes the first tetrahedron's orientation to positive, as every later step
    // assumes.
    if (orientation(points_[corners[0]], points_[corners[1]], points_[corners[2]],
                    points_[corners[3]]) < 0) {
      std::swap(corners[2], corners[3]);
    }
    tetrahedra_.push_back({corners, {NO_ID, NO_ID, NO_ID, NO_ID}, true});
    last_ = 0;
  }

  // Starts from a ready tetrahedralisation of the hull, positively oriented, with its
  // neighbours (NO_ID across the hull): no enclosing tetrahedron.
  void start_from(std::vector<Tetrahedron4> tetrahedra) {
    tetrahedra_ = std::move(tetrahedra);
    // No existing vertex counts as enclosing, so drop_enclosing would keep everything. marks_ is
    // sized here because split_insert marks tetrahedra before any resize.
    first_super_ = static_cast<index_t>(points_.size());
    marks_.assign(tetrahedra_.size(), 0);
    last_ = 0;
  }

  // Whether the walk to a point may start from this tetrahedron.
  bool is_alive(index_t tetrahedron) const {
    // Hints may be stale: an index past the end, or a tetrahedron removed since, is ignored, and
    // the walk starts from last_.
    return tetrahedron < tetrahedra_.size() && tetrahedra_[tetrahedron].alive;
  }

  // Inserts the point, the walk to it starting from `hint` (a live tetrahedron near it) when
  // there is one; returns the vertex now at its position (an earlier one if equal).
  index_t insert(index_t vertex, index_t hint = NO_ID) {
    if (hint != NO_ID && is_alive(hint)) last_ = hint;
    const auto& point = points_[vertex];
    // A point exactly at a corner of the found tetrahedron is not inserted. For example, inserting
    // one position twice returns the first index the second time.
    const index_t found = locate(point);
    for (const auto corner : tetrahedra_[found].vertices) {
      if (points_[corner] == point) return corner;
    }
    carve(vertex, found);
    return vertex;
  }

  // Inserts the point by cutting the tetrahedra holding it (one when it is inside, two on a
  // facet, all those around an edge) into cones from it: no Delaunay criterion, for a
  // tetrahedralisation whose vertices have moved. Returns the vertex now at its position.
  index_t split_insert(index_t vertex, index_t hint = NO_ID) {
    if (hint != NO_ID && is_alive(hint)) last_ = hint;
    const auto& point = points_[vertex];
    const index_t found = locate(point);
    for (const auto corner : tetrahedra_[found].vertices) {
      if (points_[corner] == point) return corner;
    }
    // Orientation of the point against a facet of t: 0 on the facet's plane, negative on its inner
    // side.
    const auto side = [&](index_t t, local_index_t facet) {
      const auto& local = OUTWARD_FACETS[facet];
      const auto& v = tetrahedra_[t].vertices;
      return orientation(points_[v[local[0]]], points_[v[local[1]]], points_[v[local[2]]], point);
    };
    // Collects every tetrahedron whose closure holds the point. Starting from the located one, it
    // crosses only facets whose plane holds the point, and keeps a neighbour when the point is on
    // or inside all four of its facets.
    ++stamp_;
    std::vector<index_t> holding{found};
    marks_[found] = stamp_;
    for (size_t k = 0; k < holding.size(); ++k) {
      for (local_index_t facet = 0; facet < 4; ++facet) {
        const index_t neighbour = tetrahedra_[holding[k]].neighbours[facet];
        if (neighbour == NO_ID || marks_[neighbour] == stamp_ || side(holding[k], facet) != 0) {
          continue;
        }
        marks_[neighbour] = stamp_;
        bool holds = true;
        for (local_index_t f = 0; f < 4 && holds; ++f) holds = side(neighbour, f) <= 0;
        if (holds) holding.push_back(neighbour);
      }
    }
    std::vector<Tetrahedron4> created;
    // Each holding tetrahedron becomes cones from the point over its facets that do not contain
    // it; putting the new vertex in place of the opposite corner keeps the orientation positive.
    // Inside one tetrahedron this gives 4 cones, on a facet 3 per tetrahedron, and on an edge 2
    // per tetrahedron around it.
    for (const auto t : holding) {
      for (local_index_t corner = 0; corner < 4; ++corner) {
        if (side(t, corner) == 0) continue;
        auto cone = tetrahedra_[t];
        cone.vertices[corner] = vertex;
        cone.neighbours.fill(NO_ID);
        created.push_back(cone);
      }
    }
    // replace links the cones to each other and to the tetrahedra bordering the holding region.
    replace(holding, created);
    return vertex;
  }

  // Moves a vertex when the tetrahedra around it (`around`) stay positively oriented and do
  // not get flatter than `smallest_angle` degrees (or than they were); otherwise leaves it.
  bool move_vertex(index_t vertex, const Point3D& to, absl::Span<const index_t> around,
                   double smallest_angle) {
    // Smallest dihedral angle over `around`, or −1 as soon as one of them is flat or inverted.
    const auto flattest = [&] {
      double result = 180.;
      for (const auto t : around) {
        const auto& v = tetrahedra_[t].vertices;
        if (orientation(points_[v[0]], points_[v[1]], points_[v[2]], points_[v[3]]) <= 0) {
          return -1.;
        }
        result = std::min(result, smallest_dihedral_angle(points_[v[0]], points_[v[1]],
                                                          points_[v[2]], points_[v[3]]));
      }
      return result;
    };
    const double before = flattest();
    const Point3D from = points_[vertex];
    points_[vertex] = to;
    const double after = flattest();
    // Accepted when nothing inverts or goes flat and the worst angle is at least the limit, or at
    // least the old worst when that was already below the limit. With limit 8: before 30 and after
    // 9 passes; before 5 and after 6 passes; before 30 and after 7 fails, and the vertex goes
    // back.
    if (after >= std::min(smallest_angle, before) && after > 0.) return true;
    points_[vertex] = from;
    return false;
  }

  bool is_super(index_t vertex) const { return vertex >= first_super_; }
  const std::vector<Point3D>& points() const { return points_; }
  const std::vector<Tetrahedron4>& tetrahedra() const { return tetrahedra_; }

  // Drops the tetrahedra using an enclosing vertex: what is left fills the hull of the points,
  // and its border facets have no neighbour.
  void drop_enclosing() {
    // Tetrahedra with an enclosing corner die; they are not put in free_, so their slots stay
    // dead.
    for (auto& tetrahedron : tetrahedra_) {
      if (tetrahedron.alive && std::any_of(tetrahedron.vertices.begin(), tetrahedron.vertices.end(),
                                           [&](index_t v) { return is_super(v); })) {
        tetrahedron.alive = false;
      }
    }
    // Cleared links to dead tetrahedra make every hull facet read NO_ID, which recover_hull and
    // the hull check use to find the border.
    for (auto& tetrahedron : tetrahedra_) {
      if (!tetrahedron.alive) continue;
      for (auto& neighbour : tetrahedron.neighbours) {
        if (neighbour != NO_ID && !tetrahedra_[neighbour].alive) neighbour = NO_ID;
      }
    }
  }

  // On flat sides, the hull is the Delaunay triangulation of the side's points, which may differ
  // from the wanted triangles (cocircular points, or triangles that are not Delaunay). A hull edge
  // that is not wanted, between two coplanar hull triangles forming a convex quad whose other
  // diagonal is wanted, is flipped by removing it: the tetrahedra around it are replaced by cones
  // from its two ends over a triangulation of their link.
  void recover_hull(const absl::flat_hash_set<std::uint64_t>& wanted) {
    // At most 256 rounds; each round rebuilds the hull edge map from scratch, because flips change
    // the hull.
    for (index_t round = 0; round < 256; ++round) {
      struct HullFacet {
        index_t tetrahedron;
        index_t opposite; // the third corner
      };
      absl::flat_hash_map<std::uint64_t, std::vector<HullFacet>> around;
      for (index_t t = 0; t < tetrahedra_.size(); ++t) {
        const auto& tetrahedron = tetrahedra_[t];
        if (!tetrahedron.alive) continue;
        for (local_index_t facet = 0; facet < 4; ++facet) {
          // Only facets with no neighbour are on the hull.
          if (tetrahedron.neighbours[facet] != NO_ID) continue;
          const auto& local = OUTWARD_FACETS[facet];
          for (local_index_t k = 0; k < 3; ++k) {
            const index_t from = tetrahedron.vertices[local[k]];
            const index_t to = tetrahedron.vertices[local[(k + 1) % 3]];
            // Keyed by the directed edge: each hull facet holds its edges one way.
            around[(static_cast<std::uint64_t>(from) << 32) | to].push_back(
                {t, tetrahedron.vertices[local[(k + 2) % 3]]});
          }
        }
      }
      bool changed = false;
      // Each unwanted undirected edge is visited once (a < b), and only when exactly one hull
      // facet runs it in each direction.
      for (const auto& [key, facets] : around) {
        const auto a = static_cast<index_t>(key >> 32);
        const auto b = static_cast<index_t>(key & 0xffffffffu);
        if (a > b || facets.size() != 1 || wanted.contains(edge_key(a, b))) continue;
        const auto other = around.find((static_cast<std::uint64_t>(b) << 32) | a);
        if (other == around.end() || other->second.size() != 1) continue;
        const auto [first, c] = facets.front();
        const auto [second, d] = other->second.front();
        // A flip is tried only when it brings a wanted edge c–d, and only if neither tetrahedron
        // was removed by an earlier flip in this same round.
        if (!wanted.contains(edge_key(c, d)) || !tetrahedra_[first].alive ||
            !tetrahedra_[second].alive) {
          continue;
        }
        // The four points must be coplanar, so that both hull triangles lie on one flat side.
        if (orientation(points_[a], points_[b], points_[c], points_[d]) != 0) continue;
        changed |= remove_hull_edge(a, b, first, c, d);
      }
      // Flips toward missing edges happen only in rounds with no direct flip. A round with neither
      // stops the recovery, leaving any mismatch to the caller's hull check.
      if (!changed) changed = flip_towards_missing_edges(around, wanted);
      if (!changed) return;
    }
  }

  // When no single flip brings a wanted edge, flips the unwanted hull edges crossing a missing
  // one (in their common plane), as edge insertion in a planar triangulation does: each flip
  // leaves fewer edges across it.
  template <typename Around>
  bool flip_towards_missing_edges(const Around& around,
                                  const absl::flat_hash_set<std::uint64_t>& wanted) {
    // Wanted edges that are a hull edge in neither direction.
    std::vector<std::pair<index_t, index_t>> missing;
    for (const auto key : wanted) {
      const auto u = static_cast<index_t>(key >> 32);
      const auto v = static_cast<index_t>(key & 0xffffffffu);
      if (!around.contains((static_cast<std::uint64_t>(u) << 32) | v) &&
          !around.contains((static_cast<std::uint64_t>(v) << 32) | u)) {
        missing.emplace_back(u, v);
      }
    }
    if (missing.empty()) return false;
    bool changed = false;
    for (const auto& [key, facets] : around) {
      const auto a = static_cast<index_t>(key >> 32);
      const auto b = static_cast<index_t>(key & 0xffffffffu);
      if (a > b || facets.size() != 1 || wanted.contains(edge_key(a, b))) continue;
      const auto other = around.find((static_cast<std::uint64_t>(b) << 32) | a);
      if (other == around.end() || other->second.size() != 1) continue;
      const auto [first, c] = facets.front();
      const auto [second, d] = other->second.front();
      if (!tetrahedra_[first].alive || !tetrahedra_[second].alive) continue;
      const auto& pa = points_[a];
      const auto& pb = points_[b];
      const auto& pc = points_[c];
      const auto& pd = points_[d];
      if (orientation(pa, pb, pc, pd) != 0) continue;
      // A point off the plane: the sign of orientation(p, q, x, off) tells the side of the line
      // (p, q) that x lies on, for x in the plane.
      const Point3D off = pa + cross(Vector3D{pa, pb}, Vector3D{pa, pc});
      const auto side = [&](const Point3D& p, const Point3D& q, const Point3D& x) {
        return orientation(p, q, x, off);
      };
      // Convex quadrilateral test: c and d must lie strictly on opposite sides of line a–b, and a
      // and b on opposite sides of line c–d. A collinear case (side 0) skips the edge as well.
      if (side(pa, pb, pc) * side(pa, pb, pd) >= 0 || side(pc, pd, pa) * side(pc, pd, pb) >= 0) {
        continue; // not a convex quadrilateral
      }
      // Flipped when some missing edge lies in the same plane and properly crosses a–b, each
      // segment's ends being strictly on opposite sides of the other's line.
      const bool crosses = std::any_of(missing.begin(), missing.end(), [&](const auto& edge) {
        const auto& pu = points_[edge.first];
        const auto& pv = points_[edge.second];
        return orientation(pa, pb, pc, pu) == 0 && orientation(pa, pb, pc, pv) == 0 &&
               side(pa, pb, pu) * side(pa, pb, pv) < 0 && side(pu, pv, pa) * side(pu, pv, pb) < 0;
      });
      if (crosses) changed |= remove_hull_edge(a, b, first, c, d);
    }
    return changed;
  }

private:
  // Visibility walk: from the current tetrahedron it moves across the first facet the point lies
  // beyond. The facet tried first rotates with each step, so the walk does not keep favouring one
  // facet. It returns the tetrahedron whose closure holds the point, and throws when it steps off
  // the mesh.
  index_t locate(const Point3D& point) {
    index_t current = last_;
    index_t turn = 0;
    while (true) {
      bool moved = false;
      for (index_t k = 0; k < 4; ++k) {
        const index_t facet = (k + turn) % 4;
        const auto& tetrahedron = tetrahedra_[current];
        const auto& local = OUTWARD_FACETS[facet];
        if (orientation(points_[tetrahedron.vertices[local[0]]],
                        points_[tetrahedron.vertices[local[1]]],
                        points_[tetrahedron.vertices[local[2]]], point) > 0) {
          current = tetrahedron.neighbours[facet];
          moved = true;
          break;
        }
      }
      ++turn;
      if (!moved) return current;
      if (current == NO_ID) {
        throw BrevanException("[", FUNCTION, "] A point lies outside the enclosing tetrahedron.");
      }
    }
  }

  // Bowyer–Watson step: the cavity is every tetrahedron reachable from `start` whose circumsphere
  // strictly holds the point, gathered breadth-first with the stamp as the visited mark. `start`
  // is included whatever its sphere test gives.
  void carve(index_t vertex, index_t start) {
    const auto& point = points_[vertex];
    ++stamp_;
    // Slots appended since the last resize need a mark before they are tested.
    if (marks_.size() < tetrahedra_.size()) marks_.resize(tetrahedra_.size(), 0);
    std::vector<index_t> cavity{start};
    marks_[start] = stamp_;
    for (size_t k = 0; k < cavity.size(); ++k) {
      for (const auto neighbour : tetrahedra_[cavity[k]].neighbours) {
        if (neighbour == NO_ID || marks_[neighbour] == stamp_) continue;
        const auto& v = tetrahedra_[neighbour].vertices;
        if (in_sphere(points_[v[0]], points_[v[1]], points_[v[2]], points_[v[3]], point) > 0) {
          marks_[neighbour] = stamp_;
          cavity.push_back(neighbour);
        }
      }
    }
    // Every facet of the cavity must see the point from inside; a facet the point is on the
    // plane of (possible when points are cospherical) takes the tetrahedron behind it in.
    struct Face {
      std::array<index_t, 3> corners;
      index_t outside;
    };
    std::vector<Face> faces;
    // Each pass rebuilds the cavity's border faces. When one does not have the point strictly on
    // its inner side, the tetrahedron behind it joins and the pass restarts; reaching the hull
    // this way throws.
    while (true) {
      faces.clear();
      index_t grown = NO_ID;
      for (const auto tetrahedron : cavity) {
        const auto& t = tetrahedra_[tetrahedron];
        for (local_index_t facet = 0; facet < 4 && grown == NO_ID; ++facet) {
          const index_t outside = t.neighbours[facet];
          if (outside != NO_ID && marks_[outside] == stamp_) continue;
          const auto& local = OUTWARD_FACETS[facet];
          const std::array<index_t, 3> corners{t.vertices[local[0]], t.vertices[local[1]],
                                               t.vertices[local[2]]};
          if (orientation(points_[corners[0]], points_[corners[1]], points_[corners[2]], point) >=
              0) {
            if (outside == NO_ID) {
              throw BrevanException("[", FUNCTION, "] The cavity of a point reached the hull.");
            }
            grown = outside;
          } else {
            faces.push_back({corners, outside});
          }
        }
        if (grown != NO_ID) break;
      }
      if (grown == NO_ID) break;
      marks_[grown] = stamp_;
      cavity.push_back(grown);
    }
    // Cavity slots are freed before the new tetrahedra are made, so the new ones reuse them first.
    for (const auto tetrahedron : cavity) {
      tetrahedra_[tetrahedron].alive = false;
      free_.push_back(tetrahedron);
    }
    absl::flat_hash_map<std::uint64_t, std::pair<index_t, local_index_t>> open_edges;
    for (const auto& face : faces) {
      // (a, c, b, point) is positive for the outward (a, b, c).
      Tetrahedron4 created{{face.corners[0], face.corners[2], face.corners[1], vertex},
                           {NO_ID, NO_ID, NO_ID, face.outside},
                           true};
      index_t index;
      if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
        tetrahedra_[index] = created;
      } else {
        index = static_cast<index_t>(tetrahedra_.size());
        tetrahedra_.push_back(created);
      }
      // The tetrahedron outside the face is pointed back at the new one across the same three
      // corners.
      if (face.outside != NO_ID) replace_neighbour(face.outside, face.corners, index);
      // Facets through the new vertex, opposite corners 0, 1 and 2, are keyed by the edge they
      // hold besides the new vertex.
      const auto& v = tetrahedra_[index].vertices;
      for (local_index_t facet = 0; facet < 3; ++facet) {
        const index_t p = v[(facet + 1) % 3];
        const index_t q = v[(facet + 2) % 3];
        const auto key = (static_cast<std::uint64_t>(std::min(p, q)) << 32) | std::max(p, q);
        // Each edge of the cavity border is shared by exactly two border faces, so the second new
        // tetrahedron on an edge finds the first here; both are linked and the entry is dropped.
        const auto [slot, inserted] = open_edges.try_emplace(key, index, facet);
        if (!inserted) {
          tetrahedra_[index].neighbours[facet] = slot->second.first;
          tetrahedra_[slot->second.first].neighbours[slot->second.second] = index;
          open_edges.erase(slot);
        }
      }
      // The next walk starts from the newest tetrahedron, which touches the point just inserted.
      last_ = index;
    }
    // Covers the slots appended above, so later stamp tests stay in range.
    if (marks_.size() < tetrahedra_.size()) marks_.resize(tetrahedra_.size(), 0);
  }

  // Undirected key with the smaller index in the high 32 bits; `wanted` uses the same layout.
  static std::uint64_t edge_key(index_t a, index_t b) {
    return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
  }

  // Walks the fan of tetrahedra around a–b from `first`. In each tetrahedron, `behind` is the link
  // vertex already reached and `ahead` the fourth corner; the next tetrahedron is across the facet
  // opposite `behind`, which holds a, b and ahead. The walk ends at a hull facet, and gives up
  // after 64 tetrahedra, on a dead tetrahedron, or when corners do not match.
  bool remove_hull_edge(index_t a, index_t b, index_t first, index_t c, index_t d) {
    // The tetrahedra around the edge, from the hull facet (a, b, c) to the one through d.
    std::vector<index_t> fan;
    std::vector<index_t> link{c};
    index_t current = first;
    index_t behind = c;
    while (fan.size() < 64) {
      const auto& tetrahedron = tetrahedra_[current];
      if (!tetrahedron.alive) return false;
      index_t ahead = NO_ID;
      local_index_t behind_local = 4;
      for (local_index_t k = 0; k < 4; ++k) {
        const index_t v = tetrahedron.vertices[k];
        if (v == behind) behind_local = k;
        if (v != a && v != b && v != behind) ahead = v;
      }
      if (ahead == NO_ID || behind_local == 4) return false;
      fan.push_back(current);
      link.push_back(ahead);
      const index_t next = tetrahedron.neighbours[behind_local];
      if (next == NO_ID) break;
      current = next;
      behind = ahead;
    }
    // The fan must end at the other hull triangle, the one through d; otherwise nothing changes.
    if (link.back() != d) return false;
    const auto nb = static_cast<index_t>(link.size());
    // The link c, …, d closed by the new hull edge d–c is a polygon. It is triangulated as a fan
    // from each apex in turn until one works: every triangle must separate a from b, all with a on
    // the same side, and each triangle then makes one positive tetrahedron with a and one with b.
    // For example, two tetrahedra give the link c, x, d, producing (c, x, d, a) and (c, d, x, b),
    // which trades edge a–b for c–d.
    for (index_t apex = 0; apex < nb; ++apex) {
      std::vector<Tetrahedron4> created;
      int side = 0;
      bool valid = true;
      for (index_t m = 1; m + 1 < nb && valid; ++m) {
        const index_t p = link[apex];
        const index_t q = link[(apex + m) % nb];
        const index_t r = link[(apex + m + 1) % nb];
        const int side_a = orientation(points_[p], points_[q], points_[r], points_[a]);
        const int side_b = orientation(points_[p], points_[q], points_[r], points_[b]);
        valid = side_a != 0 && side_b == -side_a && (side == 0 || side == side_a);
        side = side_a;
        if (!valid) break;
        if (side_a > 0) {
          created.push_back({{p, q, r, a}, {NO_ID, NO_ID, NO_ID, NO_ID}, true});
          created.push_back({{p, r, q, b}, {NO_ID, NO_ID, NO_ID, NO_ID}, true});
        } else {
          created.push_back({{p, r, q, a}, {NO_ID, NO_ID, NO_ID, NO_ID}, true});
          created.push_back({{p, q, r, b}, {NO_ID, NO_ID, NO_ID, NO_ID}, true});
        }
      }
      if (valid) {
        replace(fan, created);
        return true;
      }
    }
    // No apex gave a valid fan, so the tetrahedra stay as they were.
    return false;
  }

  // Replaces tetrahedra by others filling the same region, relinking neighbours.
  void replace(const std::vector<index_t>& removed, const std::vector<Tetrahedron4>& added) {
    using Key = std::array<index_t, 3>;
    // Facet identity independent of corner order: the three corners, sorted.
    const auto facet_key = [](const Tetrahedron4& t, local_index_t facet) {
      Key key{t.vertices[OUTWARD_FACETS[facet][0]], t.vertices[OUTWARD_FACETS[facet][1]],
              t.vertices[OUTWARD_FACETS[facet][2]]};
      std::sort(key.begin(), key.end());
      return key;
    };
    // Border of the removed region: each facet whose neighbour is not removed, mapped to that
    // neighbour, or to NO_ID on the hull.
    absl::flat_hash_map<Key, index_t> outside;
    for (const auto t : removed) {
      for (local_index_t facet = 0; facet < 4; ++facet) {
        const index_t neighbour = tetrahedra_[t].neighbours[facet];
        if (std::find(removed.begin(), removed.end(), neighbour) != removed.end()) continue;
        outside[facet_key(tetrahedra_[t], facet)] = neighbour;
      }
    }
    for (const auto t : removed) {
      tetrahedra_[t].alive = false;
      free_.push_back(t);
    }
    // Facets of added tetrahedra still waiting for a partner. An added facet matches another added
    // one first, then the region's border, and otherwise waits here; the added set must fill the
    // removed region exactly for every facet to be matched.
    absl::flat_hash_map<Key, std::pair<index_t, local_index_t>> open;
    for (const auto& tetrahedron : added) {
      index_t index;
      if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
        tetrahedra_[index] = tetrahedron;
      } else {
        index = static_cast<index_t>(tetrahedra_.size());
        tetrahedra_.push_back(tetrahedron);
      }
      // The next walk starts from the latest added tetrahedron.
      last_ = index;
      for (local_index_t facet = 0; facet < 4; ++facet) {
        const auto key = facet_key(tetrahedra_[index], facet);
        const auto inside = open.find(key);
        if (inside != open.end()) {
          tetrahedra_[index].neighbours[facet] = inside->second.first;
          tetrahedra_[inside->second.first].neighbours[inside->second.second] = index;
          open.erase(inside);
          continue;
        }
        const auto found = outside.find(key);
        if (found != outside.end()) {
          tetrahedra_[index].neighbours[facet] = found->second;
          // The outside tetrahedron is pointed back at the new one.
          if (found->second != NO_ID) replace_neighbour(found->second, key, index);
        } else {
          open.emplace(key, std::make_pair(index, facet));
        }
      }
    }
    if (marks_.size() < tetrahedra_.size()) marks_.resize(tetrahedra_.size(), 0);
  }

  // The neighbour of `tetrahedron` across the facet made of `corners` becomes `replacement`.
  void replace_neighbour(index_t tetrahedron, const std::array<index_t, 3>& corners,
                         index_t replacement) {
    // The facet made of `corners` is the one whose opposite vertex is not among them.
    auto& t = tetrahedra_[tetrahedron];
    for (local_index_t facet = 0; facet < 4; ++facet) {
      const index_t opposite = t.vertices[facet];
      if (std::find(corners.begin(), corners.end(), opposite) == corners.end()) {
        t.neighbours[facet] = replacement;
        return;
      }
    }
  }

  // Input points, followed by the four enclosing vertices when started with start.
  std::vector<Point3D> points_;
  std::vector<Tetrahedron4> tetrahedra_;
  // Dead slots, reused last in, first out, by carve and replace.
  std::vector<index_t> free_;
  // Per-tetrahedron stamp; a value equal to stamp_ means visited in the current search.
  std::vector<std::uint64_t> marks_;
  std::uint64_t stamp_{0};
  index_t first_super_{0};
  // Tetrahedron where the next locate walk starts.
  index_t last_{0};
};

// The distinct planes of the boundary triangles, as (unit outward normal, offset).
std::vector<std::pair<Vector3D, double>> boundary_planes(const TriangulatedSurface<3>& boundary) {
  // One plane per group of triangles whose unit normals and offsets agree within small tolerances,
  // so a flat side made of many triangles gives one plane. With the outward orientation already
  // checked, the block lies where n·p − offset ≤ 0. Each triangle is compared with every plane
  // found so far.
  std::vector<std::pair<Vector3D, double>> planes;
  for (index_t triangle = 0; triangle < boundary.nb_polygons(); ++triangle) {
    const auto t = boundary.triangle(triangle);
    const auto& p = t.vertices();
    const auto normal = cross(Vector3D{p[0], p[1]}, Vector3D{p[0], p[2]}).normalize();
    const double offset = Vector3D{p[0]}.dot(normal);
    const bool known = std::any_of(planes.begin(), planes.end(), [&](const auto& plane) {
      return plane.first.inexact_equal(normal, 1e-12) &&
             std::abs(plane.second - offset) <= 1e-12 * (1. + std::abs(offset));
    });
    if (!known) planes.emplace_back(normal, offset);
  }
  return planes;
}

void check_boundary(std::string_view name, const TriangulatedSurface<3>& boundary) {
  // A closed surface needs at least four triangles, as a tetrahedron has.
  if (boundary.nb_polygons() < 4) {
    throw BrevanDataException("[", FUNCTION, "] The boundary of block ", name,
                              " has fewer than 4 triangles.");
  }
  absl::flat_hash_map<std::uint64_t, index_t> directed;
  const auto key = [](index_t a, index_t b) { return (static_cast<std::uint64_t>(a) << 32) | b; };
  for (index_t vertex = 0; vertex < boundary.nb_vertices(); ++vertex) {
    for (const double coordinate : boundary.point(vertex).values()) {
      if (!std::isfinite(coordinate)) {
        throw BrevanDataException("[", FUNCTION, "] Vertex ", vertex, " of the boundary of block ",
                                  name, " is not at a finite position.");
      }
    }
  }
  // Each directed edge may appear once. A second use means two triangles run it the same way,
  // which also happens whenever three or more triangles share an edge.
  for (index_t triangle = 0; triangle < boundary.nb_polygons(); ++triangle) {
    for (local_index_t k = 0; k < 3; ++k) {
      const auto [slot, inserted] = directed.try_emplace(
          key(boundary.polygon_vertex(triangle, k), boundary.polygon_vertex(triangle, (k + 1) % 3)),
          triangle);
      if (!inserted) {
        throw BrevanDataException("[", FUNCTION, "] The boundary of block ", name,
                                  " is not a consistently oriented manifold (triangles ",
                                  slot->second, " and ", triangle, ").");
      }
    }
  }
  for (index_t triangle = 0; triangle < boundary.nb_polygons(); ++triangle) {
    const auto t = boundary.triangle(triangle);
    const auto& p = t.vertices();
    for (local_index_t k = 0; k < 3; ++k) {
      const index_t a = boundary.polygon_vertex(triangle, k);
      const index_t b = boundary.polygon_vertex(triangle, (k + 1) % 3);
      // Its reverse must belong to another triangle; otherwise the edge borders an opening.
      const auto other = directed.find(key(b, a));
      if (other == directed.end()) {
        throw BrevanDataException("[", FUNCTION, "] The boundary of block ", name,
                                  " is not closed (edge ", a, "-", b, ").");
      }
      // Checks convexity and outward orientation at once: no corner of the neighbouring triangle
      // may lie strictly beyond this triangle's plane, by the exact orientation test.
      for (local_index_t j = 0; j < 3; ++j) {
        const index_t d = boundary.polygon_vertex(other->second, j);
        if (orientation(p[0], p[1], p[2], boundary.point(d)) > 0) {
          throw BrevanDataException("[", FUNCTION, "] The boundary of block ", name,
                                    " is not convex or not oriented outwards (triangles ", triangle,
                                    " and ", other->second, ").");
        }
      }
    }
  }
}

} // namespace

namespace detail {

BlockTetrahedralization tetrahedralize_convex_block(std::string_view block_name,
                                                    const TriangulatedSurface<3>& boundary,
                                                    absl::Span<const Point3D> points,
                                                    double fill_spacing) {
  check_boundary(block_name, boundary);
  // Signed volume from the first vertex; a closed outward surface gives its enclosed volume. Zero,
  // negative or NaN fails the test below.
  const double volume = [&] {
    double total = 0.;
    const auto origin = boundary.point(0);
    for (index_t triangle = 0; triangle < boundary.nb_polygons(); ++triangle) {
      const auto t = boundary.triangle(triangle);
      const auto& p = t.vertices();
      total += Vector3D{origin, p[0]}.dot(cross(Vector3D{origin, p[1]}, Vector3D{origin, p[2]}));
    }
    return total / 6.;
  }();
  if (!(volume > 0.)) {
    throw BrevanDataException("[", FUNCTION, "] The boundary of block ", block_name,
                              " encloses no volume or is oriented inwards.");
  }
  if (!std::isfinite(fill_spacing) || fill_spacing < 0.) {
    throw BrevanDataException("[", FUNCTION, "] The fill spacing of block ", block_name, " (",
                              fill_spacing, ") should be finite and not negative.");
  }
  // Point order: boundary vertices first, so boundary vertex v is point v, then the given points,
  // then fill points. The box covers only the boundary.
  std::vector<Point3D> all;
  BoundingBox<3> box;
  for (index_t vertex = 0; vertex < boundary.nb_vertices(); ++vertex) {
    all.push_back(boundary.point(vertex));
    box.add_point(all.back());
  }
  for (index_t point = 0; point < points.size(); ++point) {
    for (const double coordinate : points[point].values()) {
      if (!std::isfinite(coordinate)) {
        throw BrevanDataException("[", FUNCTION, "] Point ", point, " given for block ", block_name,
                                  " is not at a finite position.");
      }
    }
    all.push_back(points[point]);
  }
  const auto nb_given = static_cast<index_t>(all.size());
  if (fill_spacing > 0.) {
    const auto planes = boundary_planes(boundary);
    // Fill points keep at least this distance from every boundary plane and every given point.
    const double margin = 0.4 * fill_spacing;
    // Given points by lattice cell, to keep the fill away from them.
    const auto cell_of = [&](const Point3D& p) {
      std::array<long, 3> cell;
      for (index_t axis = 0; axis < 3; ++axis) {
        cell[axis] =
            static_cast<long>(std::floor((p.value(axis) - box.min().value(axis)) / fill_spacing));
      }
      return cell;
    };
    absl::flat_hash_map<std::array<long, 3>, std::vector<index_t>> given;
    for (index_t point = boundary.nb_vertices(); point < nb_given; ++point) {
      given[cell_of(all[point])].push_back(point);
    }
    // Lattice indices run from 0 to counts on each axis. For example, a 10 × 10 × 10 box with
    // spacing 1 gives counts of 10, 11³ = 1331 nodes, and up to 2662 candidates with the centred
    // points. The product is a double so it cannot overflow before the limit check.
    std::array<long, 3> counts;
    double nb_lattice = 1.;
    for (index_t axis = 0; axis < 3; ++axis) {
      counts[axis] = static_cast<long>(
          std::floor((box.max().value(axis) - box.min().value(axis)) / fill_spacing));
      nb_lattice *= static_cast<double>(counts[axis] + 1);
    }
    if (nb_lattice > 1e8) {
      throw BrevanDataException("[", FUNCTION, "] The fill spacing of block ", block_name, " (",
                                fill_spacing, ") asks for more than 100,000,000 points.");
    }
    // A body-centred cubic lattice: its Delaunay tetrahedra are all congruent and well shaped
    // (a cubic lattice would give flat slivers in every cube).
    for (long k = 0; k <= counts[2]; ++k) {
      for (long j = 0; j <= counts[1]; ++j) {
        for (long i = 0; i <= counts[0]; ++i) {
          // Each node, together with the cube centre half a step further on every axis, forms the
          // body-centred lattice; centres beyond the box fail the plane test.
          for (const double shift : {0., 0.5}) {
            const std::array<long, 3> index{i, j, k};
            Point3D p;
            for (index_t axis = 0; axis < 3; ++axis) {
              p.set_value(axis, box.min().value(axis) + (index[axis] + shift) * fill_spacing);
            }
            // Must lie inside every side by at least the margin. The normals are unit, so the
            // left-hand side is the signed distance.
            const bool inside = std::all_of(planes.begin(), planes.end(), [&](const auto& plane) {
              return Vector3D{p}.dot(plane.first) - plane.second <= -margin;
            });
            if (!inside) continue;
            bool crowded = false;
            const auto cell = cell_of(p);
            for (long dk = -1; dk <= 1 && !crowded; ++dk) {
              for (long dj = -1; dj <= 1 && !crowded; ++dj) {
                for (long di = -1; di <= 1 && !crowded; ++di) {
                  const auto found =
                      given.find(std::array<long, 3>{cell[0] + di, cell[1] + dj, cell[2] + dk});
                  if (found == given.end()) continue;
                  for (const auto point : found->second) {
                    crowded |= Vector3D{p, all[point]}.length() < margin;
                  }
                }
              }
            }
            if (!crowded) all.push_back(p);
          }
        }
      }
    }
  }
  const auto nb_points = static_cast<index_t>(all.size());
  // Works on a copy of all points; the enclosing vertices are appended after them.
  Delaunay delaunay{all};
  delaunay.start(box);
  std::vector<index_t> vertex_of(nb_points);
  for (index_t point = 0; point < nb_points; ++point) {
    // Cancellation is polled every 1024 insertions.
    if (point % 1024 == 0) check_cancellation(FUNCTION);
    // vertex_of maps each point to the vertex at its position: itself, or the first earlier point
    // at the same place.
    vertex_of[point] = delaunay.insert(point);
  }

  BlockTetrahedralization result;
  result.solid = TetrahedralSolid<3>::create();
  auto builder = TetrahedralSolidBuilder<3>::create(*result.solid);
  std::vector<index_t> solid_vertex(nb_points, NO_ID);
  for (index_t point = 0; point < nb_points; ++point) {
    // Solid vertices are made only for points that kept their own index, in point order, so
    // duplicates share one solid vertex. Enclosing vertices get none, and drop_enclosing removes
    // every tetrahedron that uses them.
    if (vertex_of[point] == point) solid_vertex[point] = builder->create_point(all[point]);
  }
  delaunay.drop_enclosing();
  // Boundary edges in Delaunay vertex indices, keyed like Delaunay::edge_key.
  absl::flat_hash_set<std::uint64_t> wanted;
  for (index_t triangle = 0; triangle < boundary.nb_polygons(); ++triangle) {
    for (local_index_t k = 0; k < 3; ++k) {
      const index_t a = vertex_of[boundary.polygon_vertex(triangle, k)];
      const index_t b = vertex_of[boundary.polygon_vertex(triangle, (k + 1) % 3)];
      wanted.insert((static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b));
    }
  }
  delaunay.recover_hull(wanted);
  const auto& tetrahedra = delaunay.tetrahedra();
  std::vector<bool> kept(tetrahedra.size(), false);
  for (index_t t = 0; t < tetrahedra.size(); ++t) {
    const auto& tetrahedron = tetrahedra[t];
    if (!tetrahedron.alive) continue;
    kept[t] = true;
    builder->create_tetrahedron(
        {solid_vertex[tetrahedron.vertices[0]], solid_vertex[tetrahedron.vertices[1]],
         solid_vertex[tetrahedron.vertices[2]], solid_vertex[tetrahedron.vertices[3]]});
  }
  // The hull must be the boundary, triangle for triangle.
  absl::flat_hash_map<std::array<index_t, 3>, bool> hull;
  for (index_t t = 0; t < tetrahedra.size(); ++t) {
    if (!kept[t]) continue;
    for (local_index_t facet = 0; facet < 4; ++facet) {
      const index_t neighbour = tetrahedra[t].neighbours[facet];
      // Border facets are those with no neighbour or a dead one.
      if (neighbour != NO_ID && kept[neighbour]) continue;
      std::array<index_t, 3> corners;
      for (local_index_t k = 0; k < 3; ++k) {
        corners[k] = solid_vertex[tetrahedra[t].vertices[OUTWARD_FACETS[facet][k]]];
      }
      std::sort(corners.begin(), corners.end());
      // Keys are sorted solid indices, so boundary triangles match whatever their corner order.
      hull.emplace(corners, false);
    }
  }
  // Each boundary triangle must be a border facet; its flag marks it found.
  for (index_t triangle = 0; triangle < boundary.nb_polygons(); ++triangle) {
    std::array<index_t, 3> corners;
    for (local_index_t k = 0; k < 3; ++k) {
      corners[k] = solid_vertex[vertex_of[boundary.polygon_vertex(triangle, k)]];
    }
    std::sort(corners.begin(), corners.end());
    const auto found = hull.find(corners);
    if (found == hull.end()) {
      throw BrevanException("[", FUNCTION, "] The tetrahedra of block ", block_name,
                            " do not keep boundary triangle ", triangle,
                            " (a point outside the block, or a flat side whose triangles are not "
                            "Delaunay).");
    }
    found->second = true;
  }
  // With every boundary triangle found, equal counts mean there is no extra border facet, so the
  // hull is exactly the boundary.
  if (hull.size() != boundary.nb_polygons()) {
    throw BrevanException("[", FUNCTION, "] The tetrahedra of block ", block_name, " have ",
                          hull.size(), " border facets for ", boundary.nb_polygons(),
                          " boundary triangles (a point outside the block?).");
  }
  builder->compute_polyhedron_adjacencies();
  for (index_t vertex = 0; vertex < boundary.nb_vertices(); ++vertex) {
    result.boundary_vertices.push_back(solid_vertex[vertex_of[vertex]]);
  }
  for (index_t point = boundary.nb_vertices(); point < nb_given; ++point) {
    result.point_vertices.push_back(solid_vertex[vertex_of[point]]);
  }
  return result;
}

} // namespace detail

namespace {

// Neighbours of tetrahedra given by their corners: every facet filed under its smallest vertex,
// matched within its bucket (linear in the number of tetrahedra).
void link_neighbours(std::vector<Tetrahedron4>& tetrahedra, index_t nb_vertices) {
  struct Use {
    std::array<index_t, 2> rest;
    index_t tetrahedron;
    local_index_t facet;
  };
  const auto sorted_facet = [&](index_t t, local_index_t facet) {
    std::array<index_t, 3> key;
    for (local_index_t k = 0; k < 3; ++k) {
      key[k] = tetrahedra[t].vertices[OUTWARD_FACETS[facet][k]];
    }
    std::sort(key.begin(), key.end());
    return key;
  };
  // Counting sort by smallest corner: start[v + 1] first counts the facets filed under v, then
  // prefix sums make [start[v], start[v + 1]) the bucket of v. nb_vertices must exceed every
  // corner index.
  std::vector<index_t> start(static_cast<size_t>(nb_vertices) + 1, 0);
  for (index_t t = 0; t < tetrahedra.size(); ++t) {
    for (local_index_t facet = 0; facet < 4; ++facet) ++start[sorted_facet(t, facet)[0] + 1];
  }
  for (size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
  std::vector<Use> uses(start.back());
  {
    // Write position within each bucket.
    std::vector<index_t> next(start.begin(), start.end() - 1);
    for (index_t t = 0; t < tetrahedra.size(); ++t) {
      for (local_index_t facet = 0; facet < 4; ++facet) {
        const auto key = sorted_facet(t, facet);
        uses[next[key[0]]++] = Use{{key[1], key[2]}, t, facet};
      }
    }
  }
  for (auto& tetrahedron : tetrahedra) tetrahedron.neighbours.fill(NO_ID);
  for (size_t v = 0; v + 1 < start.size(); ++v) {
    const auto first = uses.begin() + start[v];
    const auto last = uses.begin() + start[v + 1];
    // Within a bucket, equal remaining corners mean the same facet of two tetrahedra. After
    // sorting they sit side by side, are linked both ways, and the pair is skipped. Unpaired
    // facets are the hull and keep NO_ID.
    std::sort(first, last, [](const Use& a, const Use& b) { return a.rest < b.rest; });
    for (auto it = first; it + 1 < last; ++it) {
      if (it->rest != (it + 1)->rest) continue;
      tetrahedra[it->tetrahedron].neighbours[it->facet] = (it + 1)->tetrahedron;
      tetrahedra[(it + 1)->tetrahedron].neighbours[(it + 1)->facet] = it->tetrahedron;
      ++it;
    }
  }
}

} // namespace

namespace detail {

BlockTetrahedralization
tetrahedralize_box_lattice(std::string_view block_name,
                           const std::array<std::vector<double>, 3>& coordinates,
                           absl::Span<const Point3D> points) {
  std::array<index_t, 3> nodes;
  // The node count is a double, so the product of three axis sizes cannot overflow before the size
  // check.
  double nb_nodes = 1.;
  for (index_t axis = 0; axis < 3; ++axis) {
    const auto& values = coordinates[axis];
    bool increasing = values.size() >= 2;
    // NaN and infinities fail isfinite; a repeated or decreasing value fails the order test.
    for (index_t i = 0; increasing && i < values.size(); ++i) {
      increasing = std::isfinite(values[i]) && (i == 0 || values[i - 1] < values[i]);
    }
    if (!increasing) {
      throw BrevanDataException("[tetrahedralize_box_lattice] The lattice coordinates along axis ",
                                axis, " of block ", block_name,
                                " should be finite and strictly increasing, at least two.");
    }
    nodes[axis] = static_cast<index_t>(values.size());
    nb_nodes *= values.size();
  }
  if (nb_nodes + points.size() > 4e8) {
    throw BrevanDataException("[tetrahedralize_box_lattice] The lattice of block ", block_name,
                              " has too many nodes (", nb_nodes, ").");
  }
  for (index_t point = 0; point < points.size(); ++point) {
    for (index_t axis = 0; axis < 3; ++axis) {
      const double value = points[point].value(axis);
      // Strictly inside on every axis: a point on a box face is refused, so the face triangles
      // stay as the lattice made them. NaN fails the comparison as well.
      if (!(value > coordinates[axis].front() && value < coordinates[axis].back())) {
        throw BrevanDataException("[tetrahedralize_box_lattice] Point ", point, " given for block ",
                                  block_name, " is not strictly inside the box.");
      }
    }
  }
  // Lattice index with the first axis fastest. With 3 nodes per axis, node(1, 2, 0) = 1 + 3·(2 +
  // 3·0) = 7.
  const auto node = [&](index_t i, index_t j, index_t k) {
    return i + nodes[0] * (j + nodes[1] * k);
  };
  std::vector<Point3D> all;
  all.reserve(static_cast<size_t>(nb_nodes) + points.size());
  for (index_t k = 0; k < nodes[2]; ++k) {
    for (index_t j = 0; j < nodes[1]; ++j) {
      for (index_t i = 0; i < nodes[0]; ++i) {
        all.push_back(Point3D{{coordinates[0][i], coordinates[1][j], coordinates[2][k]}});
      }
    }
  }
  const auto nb_lattice = static_cast<index_t>(all.size());
  // Given point p is Delaunay vertex nb_lattice + p.
  all.insert(all.end(), points.begin(), points.end());

  // Kuhn subdivision: one tetrahedron per order of the three axes, walking from the lowest
  // corner to the highest one. An odd order gives a negative tetrahedron: two corners swap.
  constexpr std::array<std::array<index_t, 3>, 6> ORDERS{
      {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}}};
  // Each cell adds six tetrahedra in ORDERS order, so cell c's first tetrahedron has index 6c,
  // which cell_of relies on.
  const index_t nb_cells = (nodes[0] - 1) * (nodes[1] - 1) * (nodes[2] - 1);
  std::vector<Tetrahedron4> tetrahedra;
  tetrahedra.reserve(static_cast<size_t>(nb_cells) * 6);
  for (index_t k = 0; k + 1 < nodes[2]; ++k) {
    for (index_t j = 0; j + 1 < nodes[1]; ++j) {
      for (index_t i = 0; i + 1 < nodes[0]; ++i) {
        for (index_t order = 0; order < 6; ++order) {
          std::array<index_t, 3> at{i, j, k};
          std::array<index_t, 4> corners;
          // For the unit cube, order (0, 1, 2) visits (0,0,0), (1,0,0), (1,1,0), (1,1,1), with
          // determinant 1. Order (0, 2, 1) gives determinant −1 before the swap below.
          corners[0] = node(at[0], at[1], at[2]);
          for (index_t step = 0; step < 3; ++step) {
            ++at[ORDERS[order][step]];
            corners[step + 1] = node(at[0], at[1], at[2]);
          }
          if (order >= 3) std::swap(corners[2], corners[3]);
          tetrahedra.push_back({corners, {NO_ID, NO_ID, NO_ID, NO_ID}, true});
        }
      }
    }
  }
  // Only lattice nodes are corners so far, so nb_lattice bounds every vertex index.
  link_neighbours(tetrahedra, nb_lattice);

  Delaunay delaunay{std::move(all)};
  delaunay.start_from(std::move(tetrahedra));
  // The walk to each point starts in the lattice cell holding it, when its first tetrahedron is
  // still there.
  const auto cell_of = [&](const Point3D& p) {
    std::array<index_t, 3> cell;
    for (index_t axis = 0; axis < 3; ++axis) {
      const auto& values = coordinates[axis];
      // Cell holding the coordinate: the index of the last node not above it, clamped to a valid
      // cell. For example, nodes {0, 1, 2} and 1.5 give cell 1. The result is six times the cell's
      // index, its first tetrahedron.
      const auto above = std::upper_bound(values.begin(), values.end(), p.value(axis));
      cell[axis] = static_cast<index_t>(
          std::clamp<std::ptrdiff_t>(above - values.begin() - 1, 0, values.size() - 2));
    }
    return 6 * (cell[0] + (nodes[0] - 1) * (cell[1] + (nodes[1] - 1) * cell[2]));
  };
  // A point close to an interior lattice node takes the node's place instead of being added
  // beside it: the node moves onto the point. A point inserted next to a node would leave flat
  // tetrahedra between them, and so would an isosurface cutting the edges there (the node
  // taking the isovalue, the surface goes through it). Only the nearest point moves a node.
  double smallest_step = std::numeric_limits<double>::infinity();
  for (const auto& values : coordinates) {
    for (index_t i = 1; i < values.size(); ++i) {
      smallest_step = std::min(smallest_step, values[i] - values[i - 1]);
    }
  }
  // Nodes move only for points closer than 0.3 of the smallest step on any axis.
  const double snap_distance = 0.3 * smallest_step;
  absl::flat_hash_map<Point3D, index_t> first_at;
  std::vector<index_t> same_as(points.size());
  absl::flat_hash_map<index_t, std::pair<index_t, double>> claims; // node: point, distance
  for (index_t point = 0; point < points.size(); ++point) {
    // Points at one position are handled once, through their first occurrence, which same_as
    // records.
    const auto [slot, created] = first_at.emplace(points[point], point);
    same_as[point] = slot->second;
    if (!created) continue;
    std::array<index_t, 3> nearest;
    bool interior = true;
    double squared = 0.;
    for (index_t axis = 0; axis < 3; ++axis) {
      const auto& values = coordinates[axis];
      const double value = points[point].value(axis);
      auto above = static_cast<index_t>(std::upper_bound(values.begin(), values.end(), value) -
                                        values.begin());
      above = std::clamp<index_t>(above, 1, static_cast<index_t>(values.size()) - 1);
      // Nearest node on each axis, with ties going to the lower one. For example, nodes {0, 1, 2,
      // 3} and 1.2: upper_bound gives 2, and 0.2 ≤ 0.8 picks node 1.
      nearest[axis] = value - values[above - 1] <= values[above] - value ? above - 1 : above;
      // Nodes on the box faces never move, so the faces keep their lattice triangles.
      interior = interior && nearest[axis] > 0 && nearest[axis] + 1 < values.size();
      squared += (value - values[nearest[axis]]) * (value - values[nearest[axis]]);
    }
    const double distance = std::sqrt(squared);
    if (!interior || distance >= snap_distance) continue;
    const index_t lattice_node = node(nearest[0], nearest[1], nearest[2]);
    const auto [claim, claimed] = claims.try_emplace(lattice_node, point, distance);
    // The closest claimant keeps the node; on an equal distance the earlier point keeps it.
    if (!claimed && distance < claim->second.second) claim->second = {point, distance};
  }
  std::vector<bool> moves_a_node(points.size(), false);
  for (const auto& [lattice_node, claim] : claims) moves_a_node[claim.first] = true;

  BlockTetrahedralization result;
  result.point_vertices.assign(points.size(), NO_ID);
  // First the points away from nodes, each cutting the tetrahedra holding it: on the lattice's
  // edges (where explicitation points lie when the lattice follows the grid) this cuts the
  // tetrahedra around the edge in two, none flatter than the point's distance to the nodes
  // allows, where a Delaunay insertion would join nearly coplanar points into slivers.
  for (index_t point = 0; point < points.size(); ++point) {
    if (point % 1024 == 0) check_cancellation("tetrahedralize_box_lattice");
    // Duplicates and points that move a node wait. Each other point splits the tetrahedra holding
    // it, with the walk starting in its lattice cell.
    if (same_as[point] != point || moves_a_node[point]) continue;
    result.point_vertices[point] =
        delaunay.split_insert(nb_lattice + point, cell_of(points[point]));
  }
  // Then the nodes move, each checked against the tetrahedra around it.
  std::vector<std::pair<index_t, index_t>> incidences; // node, tetrahedron
  {
    const auto& tetrahedra_now = delaunay.tetrahedra();
    for (index_t t = 0; t < tetrahedra_now.size(); ++t) {
      if (!tetrahedra_now[t].alive) continue;
      for (const auto vertex : tetrahedra_now[t].vertices) {
        if (vertex < nb_lattice && claims.contains(vertex)) incidences.emplace_back(vertex, t);
      }
    }
  }
  // Sorting by node puts each node's tetrahedra in one run.
  std::sort(incidences.begin(), incidences.end());
  std::vector<index_t> not_moved;
  std::vector<index_t> around;
  for (size_t begin = 0; begin < incidences.size();) {
    size_t end = begin;
    around.clear();
    while (end < incidences.size() && incidences[end].first == incidences[begin].first) {
      around.push_back(incidences[end++].second);
    }
    const index_t lattice_node = incidences[begin].first;
    const index_t point = claims.at(lattice_node).first;
    // The node jumps onto its point when move_vertex's 8-degree rule holds; the node's index then
    // stands for the point.
    if (delaunay.move_vertex(lattice_node, points[point], around, 8.)) {
      result.point_vertices[point] = lattice_node;
    } else {
      not_moved.push_back(point);
    }
    begin = end;
  }
  // A point whose node could not move is added beside it.
  std::sort(not_moved.begin(), not_moved.end());
  for (const auto point : not_moved) {
    result.point_vertices[point] =
        delaunay.split_insert(nb_lattice + point, cell_of(points[point]));
  }
  // Duplicates take the vertex of their first occurrence.
  for (index_t point = 0; point < points.size(); ++point) {
    result.point_vertices[point] = result.point_vertices[same_as[point]];
  }
  const auto& vertices = delaunay.points();
  result.solid = TetrahedralSolid<3>::create();
  auto builder = TetrahedralSolidBuilder<3>::create(*result.solid);
  std::vector<index_t> solid_vertex(vertices.size(), NO_ID);
  // Lattice nodes become solid vertices 0 to nb_lattice − 1 in lattice order, moved nodes at their
  // new positions.
  for (index_t v = 0; v < nb_lattice; ++v) solid_vertex[v] = builder->create_point(vertices[v]);
  for (index_t point = 0; point < points.size(); ++point) {
    // Inserted points get solid vertices in point order; a vertex already made for an earlier
    // point, or a lattice node, is reused.
    const index_t vertex = result.point_vertices[point];
    if (solid_vertex[vertex] == NO_ID)
      solid_vertex[vertex] = builder->create_point(vertices[vertex]);
    result.point_vertices[point] = solid_vertex[vertex];
  }
  // Only live tetrahedra are kept; each of their corners is a lattice node or a point vertex made
  // above.
  for (const auto& tetrahedron : delaunay.tetrahedra()) {
    if (!tetrahedron.alive) continue;
    builder->create_tetrahedron(
        {solid_vertex[tetrahedron.vertices[0]], solid_vertex[tetrahedron.vertices[1]],
         solid_vertex[tetrahedron.vertices[2]], solid_vertex[tetrahedron.vertices[3]]});
  }
  builder->compute_polyhedron_adjacencies();
  return result;
}

} // namespace detail
} // namespace velta
