/*
 * Checks insertion of surface triangles into a BackgroundSolid built over a tetrahedral mesh of
 * one box cell, against exact rational geometry computed with GMP. Cell builds the box as six or
 * five tetrahedra and tags its 8 corners and 12 edges through BackgroundSolidBuilder. Each
 * insertion goes through a fresh builder, modifier and inserter, and the inserted triangles are
 * kept in history. check_cell rebuilds from the mesh and exact_coordinates what every record must
 * be and checks conformity, volumes, orientation, adjacency and coverage, while nb_pieces counts
 * the regions that recorded facets separate. Parametrized cases cover planes, touching and
 * coplanar triangles, wavy sheets in batches, random triangles and rejected input, and Snapshot
 * compares whole states around calls that must change nothing.
 */
#include <velta/background_solid/background_solid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

#include "support/background_traits.h"

namespace velta {
namespace {

// The build fails unless the support trait accepts these three types, and the builder must be move
// assignable without throwing.
static_assert(test::background_moves_without_copies<BackgroundSolid, BackgroundSolidInserter,
                                                    BackgroundSolidModifier>());
static_assert(std::is_nothrow_move_assignable_v<BackgroundSolidBuilder>);

using Exact = std::array<mpq_class, 3>;
using Triple = std::array<index_t, 3>;

Exact exact(const Point<3>& point) {
  // Building an mpq_class from a double is exact, so these rationals hold the stored doubles with
  // no rounding.
  return {mpq_class(point.value(0)), mpq_class(point.value(1)), mpq_class(point.value(2))};
}

Exact minus(const Exact& a, const Exact& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Exact cross(const Exact& u, const Exact& v) {
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

mpq_class dot(const Exact& u, const Exact& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

// Six times the signed volume of (a, b, c, d).
mpq_class volume6(const Exact& a, const Exact& b, const Exact& c, const Exact& d) {
  // This is the determinant of b-a, c-a and d-a. For (0,0,0), (1,0,0), (0,1,0), (0,0,1) it gives
  // 1, and it is negative when two vertices are swapped.
  return dot(minus(b, a), cross(minus(c, a), minus(d, a)));
}

// A grid cell; bit a of corner k is its offset along axis a.
struct Box {
  std::array<double, 3> low;
  std::array<double, 3> high;

  Exact corner(index_t k) const {
    Exact point;
    // Corner 5, bits 101, is (high x, low y, high z), which is (3, 2, 1) for CELL.
    for (int axis = 0; axis < 3; ++axis) point[axis] = (k >> axis) & 1 ? high[axis] : low[axis];
    return point;
  }

  bool contains(const Exact& p) const {
    for (int axis = 0; axis < 3; ++axis) {
      // The box is closed: a point on a face counts as inside.
      if (p[axis] < low[axis] || p[axis] > high[axis]) return false;
    }
    return true;
  }

  // Whether all the points lie on one side of the box.
  bool on_side(const std::vector<Exact>& points) const {
    for (int face = 0; face < 6; ++face) {
      // Faces 2a and 2a + 1 are the low and high sides of axis a. A facet lies on the border when
      // all its points share one face's coordinate.
      const int axis = face / 2;
      const double value = face % 2 ? high[axis] : low[axis];
      if (std::all_of(points.begin(), points.end(),
                      [&](const Exact& p) { return p[axis] == value; })) {
        return true;
      }
    }
    return false;
  }

  // The point at these fractions of the box along each axis, rounded to doubles.
  std::array<double, 3> at(double u, double v, double w) const {
    const std::array<double, 3> fractions{u, v, w};
    std::array<double, 3> point;
    for (int axis = 0; axis < 3; ++axis) {
      // Computed in doubles, so the result is rounded; the exact checks later use whatever the
      // mesh stores.
      point[axis] = low[axis] + fractions[axis] * (high[axis] - low[axis]);
    }
    return point;
  }
};

// The cell [1, 3] x [2, 3] x [-1, 1] of most tests, and one with the coordinates and sizes of a
// seismic survey, where doubles carry few fraction bits.
constexpr Box CELL{{1., 2., -1.}, {3., 3., 1.}};
// Near 7.8e6 doubles are spaced 2^-30 apart, so cut points in this 125 x 125 x 47 cell are rounded
// far more coarsely relative to their size than in CELL.
constexpr Box SURVEY_CELL{{550464., 7817886., -9102.}, {550589., 7818011., -9055.}};

// Box edge e joins corner k (bit e / 4 clear) and k + (1 << e / 4), k from the other two bits.
std::array<index_t, 2> box_edge_corners(index_t edge) {
  // Example: edge 5 has axis 1 and others = 1. Bit 0 of others goes to axis 0, so k = 1 and the
  // corners are {1, 3}.
  const index_t axis = edge / 4;
  index_t others = edge % 4;
  index_t k = 0;
  for (index_t a = 0, used = 0; a < 3; ++a) {
    if (a == axis) continue;
    if ((others >> used) & 1) k |= 1u << a;
    ++used;
  }
  return {k, k | (1u << axis)};
}

bool on_segment(const Exact& p, const Exact& a, const Exact& b) {
  const auto ab = minus(b, a);
  const auto ap = minus(p, a);
  const auto c = cross(ab, ap);
  // A nonzero cross product means p is off the line through a and b.
  if (c[0] != 0 || c[1] != 0 || c[2] != 0) return false;
  // t is the dot product of ap with ab, so t in [0, |ab|^2] means p lies between a and b, both
  // ends included.
  const mpq_class t = dot(ab, ap);
  return t >= 0 && t <= dot(ab, ab);
}

bool in_triangle(const Exact& p, const std::array<Exact, 3>& t) {
  for (int axis = 0; axis < 3; ++axis) {
    // A cheap rejection: p lies beyond all three corners along some axis.
    if ((p[axis] < t[0][axis] && p[axis] < t[1][axis] && p[axis] < t[2][axis]) ||
        (p[axis] > t[0][axis] && p[axis] > t[1][axis] && p[axis] > t[2][axis])) {
      return false;
    }
  }
  const auto normal = cross(minus(t[1], t[0]), minus(t[2], t[0]));
  // p is off the triangle's plane.
  if (dot(normal, minus(p, t[0])) != 0) return false;
  for (int i = 0; i < 3; ++i) {
    const auto& a = t[i];
    const auto& b = t[(i + 1) % 3];
    // p must not be right of any edge seen along the normal. Zero is allowed, so edges and corners
    // count as inside, and computing the normal from t itself makes either winding work.
    if (dot(cross(minus(b, a), minus(p, a)), normal) < 0) return false;
  }
  return true;
}

// Twice the area of the polygon projected along the dominant axis of `normal`.
mpq_class projected_area2(const std::vector<Exact>& polygon, const Exact& normal) {
  // Dropping the axis with the largest |normal| component keeps the projection from collapsing.
  // Coplanar pieces projected the same way scale alike, so their sums compare exactly.
  int drop = 0;
  for (int axis = 1; axis < 3; ++axis) {
    if (abs(normal[axis]) > abs(normal[drop])) drop = axis;
  }
  const int i = (drop + 1) % 3;
  const int j = (drop + 2) % 3;
  mpq_class area = 0;
  for (std::size_t k = 0; k < polygon.size(); ++k) {
    const auto& p = polygon[k];
    const auto& q = polygon[(k + 1) % polygon.size()];
    // The shoelace sum over the edges, which is twice the signed area of the projection.
    area += p[i] * q[j] - p[j] * q[i];
  }
  return abs(area);
}

// The triangle clipped to the closed box (Sutherland-Hodgman in rationals).
std::vector<Exact> clip_to_box(const Box& box, const std::array<Exact, 3>& triangle) {
  std::vector<Exact> polygon(triangle.begin(), triangle.end());
  // The loop stops once the polygon is empty, so a triangle wholly outside gives no points and an
  // area of 0.
  for (int face = 0; face < 6 && !polygon.empty(); ++face) {
    const int axis = face / 2;
    const mpq_class bound = face % 2 ? box.high[axis] : box.low[axis];
    const auto inside = [&](const Exact& p) {
      // Points on the bound count as inside, matching the closed box.
      return face % 2 ? p[axis] <= bound : p[axis] >= bound;
    };
    std::vector<Exact> clipped;
    for (std::size_t k = 0; k < polygon.size(); ++k) {
      const auto& p = polygon[k];
      const auto& q = polygon[(k + 1) % polygon.size()];
      if (inside(p)) clipped.push_back(p);
      if (inside(p) != inside(q)) {
        // Exactly one of p and q is inside, so at most one lies on the bound and the denominator
        // is nonzero; t is in [0, 1] and the crossing is exact.
        const mpq_class t = (bound - p[axis]) / (q[axis] - p[axis]);
        Exact crossing;
        for (int a = 0; a < 3; ++a) crossing[a] = p[a] + t * (q[a] - p[a]);
        clipped.push_back(crossing);
      }
    }
    polygon = std::move(clipped);
  }
  return polygon;
}

enum class Split { SIX, FIVE };

std::unique_ptr<TetrahedralSolid<3>> make_box(const Box& box, Split split) {
  auto mesh = TetrahedralSolid<3>::create();
  auto builder = TetrahedralSolidBuilder<3>::create(*mesh);
  for (index_t k = 0; k < 8; ++k) {
    const auto corner = box.corner(k);
    // get_d gives back the exact double, since the corner was built from doubles.
    builder->create_point(Point<3>{{corner[0].get_d(), corner[1].get_d(), corner[2].get_d()}});
  }
  std::vector<std::array<index_t, 4>> tetrahedra;
  if (split == Split::SIX) {
    // Around the diagonal 0-7: one tetrahedron per order of the three axes.
    const std::array<std::array<index_t, 3>, 6> orders{
        {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
    for (const auto& order : orders) {
      // Example: order {0, 1, 2} has first = 1 and then 1 | 2 = 3, giving {0, 1, 3, 7}. All six
      // tetrahedra share the 0-7 diagonal.
      const index_t first = 1u << order[0];
      tetrahedra.push_back({0, first, first | (1u << order[1]), 7});
    }
  } else {
    // Four corner tetrahedra at 0, 3, 5 and 6 surround the central one {1, 2, 4, 7}.
    tetrahedra = {{1, 2, 4, 7}, {0, 1, 2, 4}, {3, 1, 2, 7}, {5, 1, 4, 7}, {6, 2, 4, 7}};
  }
  for (auto tetrahedron : tetrahedra) {
    // Swapping two vertices flips the sign, so every tetrahedron is created with positive volume
    // whatever its listed order; check_cell requires this.
    if (volume6(box.corner(tetrahedron[0]), box.corner(tetrahedron[1]), box.corner(tetrahedron[2]),
                box.corner(tetrahedron[3])) < 0) {
      std::swap(tetrahedron[2], tetrahedron[3]);
    }
    builder->create_tetrahedron(tetrahedron);
  }
  // check_cell and nb_pieces read the neighbours through polyhedron_adjacent.
  builder->compute_polyhedron_adjacencies();
  return mesh;
}

struct SurfaceData {
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<index_t, 3>> triangles;
};

std::unique_ptr<TriangulatedSurface<3>> make_surface(const SurfaceData& data) {
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (const auto& point : data.points) builder->create_point(Point<3>{point});
  for (const auto& triangle : data.triangles) builder->create_triangle(triangle);
  return surface;
}

SurfaceData triangle(const std::array<double, 3>& a, const std::array<double, 3>& b,
                     const std::array<double, 3>& c) {
  return {{a, b, c}, {{0, 1, 2}}};
}

// The plane z = z0 + sx (x - 2) + sy (y - 2.5) over [-1, 5] x [0, 5], as two triangles.
SurfaceData tilted_plane(double z0, double sx, double sy) {
  // tilted_plane(0.1, 0.2, -0.3) over CELL has z between -0.25 and 0.45, strictly inside [-1, 1].
  const auto z = [&](double x, double y) { return z0 + sx * (x - 2.) + sy * (y - 2.5); };
  return {{{-1., 0., z(-1., 0.)}, {5., 0., z(5., 0.)}, {5., 5., z(5., 5.)}, {-1., 5., z(-1., 5.)}},
          {{0, 1, 2}, {0, 2, 3}}};
}

// A vertical plane a x + b y = c over z in [-2, 2], as two triangles; (a, b) != 0.
SurfaceData vertical_plane(double x0, double y0, double x1, double y1) {
  // The vertical quad runs from (x0, y0) to (x1, y1), and the corners listed in this order give
  // two triangles sharing the diagonal 0-2.
  return {{{x0, y0, -2.}, {x1, y1, -2.}, {x1, y1, 2.}, {x0, y0, 2.}}, {{0, 1, 2}, {0, 2, 3}}};
}

struct InsertedTriangle {
  uuid surface;
  index_t triangle;
  std::array<index_t, 3> vertices;
  std::array<Exact, 3> corners;
};

// One box cell, its corners and sides tagged through the builder.
struct Cell {
  // Macro vertex k gets the record (corner_id, k), and macro edge e the record (edge_id, e)
  // between its two box corners.
  explicit Cell(Split split, const Box& cell_box = CELL) : box(cell_box) {
    mesh = make_box(box, split);
    background = std::make_unique<BackgroundSolid>(*mesh);
    BackgroundSolidBuilder builder{*background};
    for (index_t k = 0; k < 8; ++k) builder.add_macro_vertex_info(MeshVertex{corner_id, k}, k);
    for (index_t e = 0; e < 12; ++e) {
      const auto corners = box_edge_corners(e);
      builder.add_macro_edge_info(MeshEdge{edge_id, e}, corners[0], corners[1]);
    }
  }

  ElementInsertionInfo insert(const TriangulatedSurface<3>& surface,
                              const std::vector<index_t>& triangles) {
    // A fresh builder, modifier and inserter serve each call; only the mesh and the background
    // carry state between calls.
    auto mesh_builder = TetrahedralSolidBuilder<3>::create(*mesh);
    BackgroundSolidBuilder builder{*background};
    BackgroundSolidModifier modifier{*background, builder, *mesh_builder};
    BackgroundSolidInserter inserter{modifier,
                                     compute_constant_metric_from_maximal_edge_length(*mesh)};
    const auto info = inserter.insert_surface_triangles(surface, triangles);
    // clean returns the old-to-new vertex numbering. Requiring the identity means insertion left
    // no vertex to drop, so the indices checked later are still valid.
    const auto old_to_new = modifier.clean();
    for (index_t v = 0; v < old_to_new.size(); ++v) EXPECT_EQ(old_to_new[v], v);
    for (const auto t : triangles) record(surface, t);
    return info;
  }

  // Every triangle of every surface in one call.
  ElementInsertionInfo
  insert_together(const std::vector<std::unique_ptr<TriangulatedSurface<3>>>& surfaces) {
    auto mesh_builder = TetrahedralSolidBuilder<3>::create(*mesh);
    BackgroundSolidBuilder builder{*background};
    BackgroundSolidModifier modifier{*background, builder, *mesh_builder};
    // This path uses the default metric and does not call clean.
    BackgroundSolidInserter inserter{modifier, BackgroundConstantMetric3D{}};
    std::vector<std::vector<index_t>> triangles;
    for (const auto& surface : surfaces) {
      triangles.emplace_back(surface->nb_polygons());
      // Surface s contributes all its triangles, 0 to nb_polygons - 1.
      for (index_t t = 0; t < triangles.back().size(); ++t) triangles.back()[t] = t;
    }
    std::vector<SurfaceTriangles> batches;
    for (index_t s = 0; s < surfaces.size(); ++s) {
      batches.push_back({surfaces[s].get(), triangles[s]});
    }
    const auto info = inserter.insert_surfaces_triangles(batches);
    for (index_t s = 0; s < surfaces.size(); ++s) {
      for (const auto t : triangles[s]) record(*surfaces[s], t);
    }
    return info;
  }

  // Remembers an inserted triangle for check_cell, unless it is one the inserter skips.
  void record(const TriangulatedSurface<3>& surface, index_t t) {
    InsertedTriangle inserted{surface.id(), t, {}, {}};
    for (local_index_t k = 0; k < 3; ++k) {
      inserted.vertices[k] = surface.polygon_vertex(t, k);
      const auto& point = surface.point(inserted.vertices[k]);
      for (index_t axis = 0; axis < 3; ++axis) {
        // Leaving before push_back keeps a triangle with a non-finite coordinate out of history.
        if (!std::isfinite(point.value(axis))) return;
      }
      inserted.corners[k] = exact(point);
    }
    const auto normal = cross(minus(inserted.corners[1], inserted.corners[0]),
                              minus(inserted.corners[2], inserted.corners[0]));
    // A zero normal means collinear or repeated corners, and such a triangle is not kept either.
    if (normal == Exact{0, 0, 0}) return;
    history.push_back(inserted);
  }

  Exact exact_point(index_t vertex) const {
    // The text coordinates are parsed by mpq_class, so they carry the exact rational position.
    const auto text = background->exact_coordinates(vertex);
    return {mpq_class(text[0]), mpq_class(text[1]), mpq_class(text[2])};
  }

  Box box;
  std::unique_ptr<TetrahedralSolid<3>> mesh;
  std::unique_ptr<BackgroundSolid> background;
  uuid corner_id;
  uuid edge_id;
  std::vector<InsertedTriangle> history;
};

template <typename Record>
void expect_same_records(const std::vector<Record>& actual, const std::vector<Record>& expected,
                         const std::string& where) {
  const absl::flat_hash_set<Record> unique(actual.begin(), actual.end());
  EXPECT_EQ(unique.size(), actual.size()) << "duplicated record at " << where;
  const absl::flat_hash_set<Record> wanted(expected.begin(), expected.end());
  EXPECT_TRUE(unique == wanted) << "records at " << where << ": " << actual.size() << " found, "
                                << wanted.size() << " expected";
}

std::string name(const Triple& key) {
  return std::to_string(key[0]) + "-" + std::to_string(key[1]) + "-" + std::to_string(key[2]);
}

// Checks every promise of an insertion on the cell: an exact conforming tetrahedral mesh
// of the box, and records matching exactly the geometry of the corners, sides and triangles.
void check_cell(const Cell& cell) {
  const auto& box = cell.box;
  const auto& mesh = *cell.mesh;
  const auto& background = *cell.background;
  const auto& inserted = cell.history;
  const index_t nb_vertices = mesh.nb_vertices();
  std::vector<Exact> points;
  // 2^-53 is half the relative spacing of doubles. A stored coordinate within |p| 2^-53 of the
  // exact one is therefore its rounding to the nearest double, up to ties.
  const mpq_class half_ulp = mpq_class(std::ldexp(1., -53));
  for (index_t v = 0; v < nb_vertices; ++v) {
    points.push_back(cell.exact_point(v));
    const auto& p = points.back();
    EXPECT_TRUE(box.contains(p)) << "vertex " << v;
    for (int axis = 0; axis < 3; ++axis) {
      const mpq_class error = abs(mpq_class(p[axis] - mesh.point(v).value(axis)));
      EXPECT_LE(error, abs(p[axis]) * half_ulp) << "vertex " << v << " is not rounded";
    }
  }
  // Insertion must keep the first eight vertices as the exact box corners.
  for (index_t k = 0; k < 8; ++k) EXPECT_EQ(points[k], box.corner(k)) << "corner " << k;
  // inside[v][i]: vertex v lies in the closed triangle inserted[i].
  std::vector<std::vector<bool>> inside(nb_vertices);
  for (index_t v = 0; v < nb_vertices; ++v) {
    for (const auto& t : inserted) inside[v].push_back(in_triangle(points[v], t.corners));
  }
  std::vector<index_t> order(nb_vertices);
  for (index_t v = 0; v < nb_vertices; ++v) order[v] = v;
  // Sorting by exact coordinates places equal points next to each other, so comparing neighbours
  // finds any two coinciding vertices.
  std::sort(order.begin(), order.end(),
            [&](index_t a, index_t b) { return points[a] < points[b]; });
  for (index_t i = 1; i < nb_vertices; ++i) {
    EXPECT_NE(points[order[i - 1]], points[order[i]])
        << "vertices " << order[i - 1] << " and " << order[i] << " coincide";
  }

  // Tetrahedra: positive exact volumes adding up to the box; facets paired with opposite
  // orientations inside, alone on the border, adjacencies matching.
  mpq_class total = 0;
  // facets maps each sorted vertex triple to every tetrahedron using it, with the orientation that
  // tetrahedron gives it; edges collects every mesh edge once.
  std::map<Triple, std::vector<std::pair<index_t, Triple>>> facets;
  std::map<std::pair<index_t, index_t>, bool> edges;
  for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
    ASSERT_EQ(mesh.nb_polyhedron_vertices(t), 4);
    std::array<index_t, 4> v;
    for (local_index_t k = 0; k < 4; ++k) v[k] = mesh.polyhedron_vertex(t, k);
    const mpq_class volume = volume6(points[v[0]], points[v[1]], points[v[2]], points[v[3]]);
    EXPECT_GT(sgn(volume), 0) << "tetrahedron " << t;
    total += volume;
    for (local_index_t f = 0; f < 4; ++f) {
      const auto facet = mesh.polyhedron_facet_vertices({t, f});
      Triple key{facet[0], facet[1], facet[2]};
      std::sort(key.begin(), key.end());
      facets[key].push_back({t, Triple{facet[0], facet[1], facet[2]}});
    }
    for (local_index_t a = 0; a < 4; ++a) {
      for (local_index_t b = a + 1; b < 4; ++b) {
        edges[{std::min(v[a], v[b]), std::max(v[a], v[b])}] = true;
      }
    }
  }
  // This is six times the box volume, to match the volume6 sum: 6 * 2 * 1 * 2 = 24 for CELL.
  mpq_class box_volume = 6;
  for (int axis = 0; axis < 3; ++axis) box_volume *= box.high[axis] - box.low[axis];
  EXPECT_EQ(total, box_volume);
  for (const auto& [key, uses] : facets) {
    const bool border = box.on_side({points[key[0]], points[key[1]], points[key[2]]});
    // A facet on a box face has one tetrahedron and any other has two, so a third use or a missing
    // one stops the check.
    ASSERT_EQ(uses.size(), border ? 1u : 2u) << "facet " << name(key);
    for (const auto& [t, oriented] : uses) {
      for (local_index_t f = 0; f < 4; ++f) {
        const auto facet = mesh.polyhedron_facet_vertices({t, f});
        // Finds the local facet f of t that produced this use.
        if (Triple{facet[0], facet[1], facet[2]} != oriented) continue;
        const auto adjacent = mesh.polyhedron_adjacent({t, f});
        EXPECT_EQ(adjacent.has_value(), !border) << "facet " << name(key);
        if (adjacent) {
          // The neighbour across this facet must be the other tetrahedron sharing it.
          EXPECT_EQ(*adjacent, uses[0].first == t ? uses[1].first : uses[0].first);
        }
      }
    }
    if (!border) {
      // Opposite orientations: the second use is a rotation of the first one reversed.
      const auto& a = uses[0].second;
      const auto& b = uses[1].second;
      // Rotations of a reversed triple describe the same facet seen from the other side.
      const Triple reversed{a[0], a[2], a[1]};
      const bool opposite = b == reversed || b == Triple{reversed[1], reversed[2], reversed[0]} ||
                            b == Triple{reversed[2], reversed[0], reversed[1]};
      EXPECT_TRUE(opposite) << "facet " << name(key) << " has the same orientation twice";
    }
  }

  // Records: exactly those of the geometry each element lies on.
  for (const auto& [key, unused] : edges) {
    const auto& a = points[key.first];
    const auto& b = points[key.second];
    std::vector<MeshEdge> expected;
    for (index_t e = 0; e < 12; ++e) {
      const auto corners = box_edge_corners(e);
      const auto p = box.corner(corners[0]);
      const auto q = box.corner(corners[1]);
      // An edge carries a box-edge record when both its ends lie on that box edge, and a triangle
      // record when both lie in that closed triangle, and it carries no other record.
      if (on_segment(a, p, q) && on_segment(b, p, q)) expected.emplace_back(cell.edge_id, e);
    }
    for (std::size_t i = 0; i < inserted.size(); ++i) {
      if (inside[key.first][i] && inside[key.second][i]) {
        expected.emplace_back(inserted[i].surface, inserted[i].triangle);
      }
    }
    expect_same_records(background.macro_edges(key.first, key.second), expected,
                        "edge " + std::to_string(key.first) + "-" + std::to_string(key.second));
  }
  for (const auto& [key, uses] : facets) {
    std::vector<MeshPolygon> expected;
    for (std::size_t i = 0; i < inserted.size(); ++i) {
      if (inside[key[0]][i] && inside[key[1]][i] && inside[key[2]][i]) {
        expected.emplace_back(inserted[i].surface, inserted[i].triangle);
      }
    }
    // The key is passed rotated to check that the lookup does not depend on the starting vertex.
    expect_same_records(background.macro_facets({key[2], key[0], key[1]}), expected,
                        "facet " + name(key));
  }
  for (index_t v = 0; v < nb_vertices; ++v) {
    std::vector<MeshVertex> expected;
    // The first eight vertices carry their corner records, and a vertex at a triangle corner
    // carries that surface vertex.
    if (v < 8) expected.emplace_back(cell.corner_id, v);
    for (const auto& t : inserted) {
      for (int k = 0; k < 3; ++k) {
        if (t.corners[k] == points[v]) expected.emplace_back(t.surface, t.vertices[k]);
      }
    }
    expect_same_records(background.macro_vertices(v), expected, "vertex " + std::to_string(v));
  }
  // Coverage: the facets recorded for a triangle add up to its intersection with the box.
  for (const auto& t : inserted) {
    const auto normal = cross(minus(t.corners[1], t.corners[0]), minus(t.corners[2], t.corners[0]));
    mpq_class area = 0;
    for (const auto& [key, uses] : facets) {
      const auto& records = background.macro_facets(key);
      if (std::find(records.begin(), records.end(), MeshPolygon{t.surface, t.triangle}) ==
          records.end()) {
        continue;
      }
      // Every recorded facet lies in the triangle, as checked above. Equal area sums therefore
      // mean its facets tile the part of the triangle inside the box.
      area += projected_area2({points[key[0]], points[key[1]], points[key[2]]}, normal);
    }
    EXPECT_EQ(area, projected_area2(clip_to_box(box, t.corners), normal))
        << "triangle " << t.triangle << " is not covered by its facets";
  }
  // Every triangle vertex in the box is a mesh vertex.
  for (const auto& t : inserted) {
    for (int k = 0; k < 3; ++k) {
      if (!box.contains(t.corners[k])) continue;
      EXPECT_TRUE(std::find(points.begin(), points.end(), t.corners[k]) != points.end())
          << "triangle " << t.triangle << " vertex " << k << " is no mesh vertex";
    }
  }
}

// Number of groups of tetrahedra joined through facets carrying no record.
index_t nb_pieces(const Cell& cell) {
  const auto& mesh = *cell.mesh;
  // NO_ID marks an unvisited tetrahedron; each seed starts a depth-first fill with an explicit
  // stack.
  std::vector<index_t> group(mesh.nb_polyhedra(), NO_ID);
  index_t nb = 0;
  for (index_t seed = 0; seed < mesh.nb_polyhedra(); ++seed) {
    if (group[seed] != NO_ID) continue;
    std::vector<index_t> stack{seed};
    group[seed] = nb;
    while (!stack.empty()) {
      const auto t = stack.back();
      stack.pop_back();
      for (local_index_t f = 0; f < 4; ++f) {
        const auto adjacent = mesh.polyhedron_adjacent({t, f});
        // Border facets have no neighbour, and visited neighbours are skipped.
        if (!adjacent || group[*adjacent] != NO_ID) continue;
        const auto facet = mesh.polyhedron_facet_vertices({t, f});
        // A facet carrying any record acts as a wall between pieces.
        if (!cell.background->macro_facets({facet[0], facet[1], facet[2]}).empty()) continue;
        group[*adjacent] = nb;
        stack.push_back(*adjacent);
      }
    }
    ++nb;
  }
  return nb;
}

struct InsertionCase {
  std::string name;
  // Each surface is inserted whole, in its own call.
  std::vector<SurfaceData> surfaces;
  // The expected number of regions after all surfaces are inserted.
  index_t nb_pieces;
};

// Lets gtest print a parameter by its case name.
void PrintTo(const InsertionCase& test, std::ostream* out) { *out << test.name; }

class InsertionTest : public testing::TestWithParam<std::tuple<InsertionCase, Split>> {};

TEST_P(InsertionTest, KeepsAnExactConformingMeshWithRecords) {
  const auto& [test, split] = GetParam();
  Cell cell{split};
  for (const auto& data : test.surfaces) {
    const auto surface = make_surface(data);
    std::vector<index_t> all(surface->nb_polygons());
    for (index_t t = 0; t < all.size(); ++t) all[t] = t;
    const auto info = cell.insert(*surface, all);
    // None of these inputs may cause a degenerate element.
    EXPECT_EQ(info.issues.count(insertion_issue::DEGENERATE_ELEMENT), 0u);
    SCOPED_TRACE("after " + std::to_string(cell.history.size()) + " triangles");
    check_cell(cell);
    // Stops here after an ASSERT failure in check_cell, since the later checks depend on what it
    // verified.
    if (HasFatalFailure()) return;
  }
  // Pieces are counted only after the last surface.
  EXPECT_EQ(nb_pieces(cell), test.nb_pieces);
}

TEST_P(InsertionTest, AllSurfacesInOneCallGiveTheSameCut) {
  const auto& [test, split] = GetParam();
  Cell cell{split};
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> surfaces;
  for (const auto& data : test.surfaces) surfaces.push_back(make_surface(data));
  const auto info = cell.insert_together(surfaces);
  EXPECT_EQ(info.issues.count(insertion_issue::DEGENERATE_ELEMENT), 0u);
  check_cell(cell);
  if (HasFatalFailure()) return;
  EXPECT_EQ(nb_pieces(cell), test.nb_pieces);
}

std::vector<InsertionCase> insertion_cases() {
  const double tiny = 1e-12;
  return {
      {"plane_between_bottom_and_top_corners", {tilted_plane(0.1, 0.2, -0.3)}, 2},
      // x + y - z = 4 through corner 0, corners 4 and 7 on either side.
      {"plane_through_a_corner", {triangle({-1., 1., -4.}, {7., 1., 4.}, {-1., 7., 2.})}, 2},
      // x + y + z = 2 touches the box at corner 0 only.
      {"plane_touching_a_corner", {triangle({-1., 1., 2.}, {7., 1., -6.}, {-1., 7., -4.})}, 1},
      {"edge_along_a_box_edge", {triangle({-2., 2., -1.}, {6., 2., -1.}, {2., 3.5, 0.5})}, 2},
      {"inside_a_box_face", {triangle({1.5, 2.2, -1.}, {2.8, 2.5, -1.}, {1.2, 2.9, -1.})}, 1},
      {"covering_a_box_face", {triangle({0., 1., 1.}, {6., 1., 1.}, {0., 6., 1.})}, 1},
      {"tip_inside", {triangle({0., 2.5, -2.}, {0., 2.5, 2.}, {2.2, 2.6, 0.1})}, 1},
      {"whole_triangle_inside", {triangle({1.2, 2.1, -0.8}, {2.9, 2.4, 0.3}, {1.7, 2.8, 0.9})}, 1},
      {"two_crossing_planes", {tilted_plane(0., 0.1, 0.2), vertical_plane(2., 0., 2.2, 5.)}, 4},
      {"second_plane_through_cut_vertices",
       {tilted_plane(0., 0., 0.), vertical_plane(1., 2., 3., 3.), vertical_plane(3., 2., 1., 3.)},
       8},
      {"overlapping_coplanar_triangles",
       {triangle({0., 2.5, 0.}, {4., 2.5, 0.}, {2., 4., 0.}),
        triangle({1.5, 2.1, 0.}, {2.5, 2.1, 0.}, {2., 3.5, 0.})},
       1},
      {"nearly_coplanar_pair", {tilted_plane(0., 0.1, 0.), tilted_plane(tiny, 0.1, 0.)}, 3},
      {"sliver_crossing_pair", {tilted_plane(0., 0.1, 0.), tilted_plane(0., 0.1 + tiny, tiny)}, 4},
      {"entirely_outside", {triangle({4., 4., 4.}, {5., 4., 4.}, {4., 5., 4.})}, 1},
      {"touching_a_corner_from_outside",
       {triangle({1., 2., -1.}, {0., 2.5, -1.5}, {0.5, 1., -0.5})},
       1},
  };
}

// Every case runs with both splits, and the test name gets a _six or _five suffix.
INSTANTIATE_TEST_SUITE_P(Cases, InsertionTest,
                         testing::Combine(testing::ValuesIn(insertion_cases()),
                                          testing::Values(Split::SIX, Split::FIVE)),
                         [](const testing::TestParamInfo<std::tuple<InsertionCase, Split>>& info) {
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) == Split::SIX ? "_six" : "_five");
                         });

// Everything a caller can observe of a cell, to check that a call changed nothing.
struct Snapshot {
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<index_t, 4>> tetrahedra;
  std::vector<std::vector<MeshVertex>> vertex_records;
  std::map<std::pair<index_t, index_t>, std::vector<MeshEdge>> edge_records;
  std::map<Triple, std::vector<MeshPolygon>> facet_records;

  // Points are captured as doubles, and records through the vertex, edge and facet queries.
  explicit Snapshot(const Cell& cell) {
    const auto& mesh = *cell.mesh;
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      points.push_back(mesh.point(v).values());
      vertex_records.push_back(cell.background->macro_vertices(v));
    }
    for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
      std::array<index_t, 4> v;
      for (local_index_t k = 0; k < 4; ++k) v[k] = mesh.polyhedron_vertex(t, k);
      tetrahedra.push_back(v);
      for (local_index_t a = 0; a < 4; ++a) {
        for (local_index_t b = a + 1; b < 4; ++b) {
          edge_records[{std::min(v[a], v[b]), std::max(v[a], v[b])}] =
              cell.background->macro_edges(v[a], v[b]);
        }
        Triple facet;
        for (local_index_t k = 0, i = 0; k < 4; ++k) {
          if (k != a) facet[i++] = v[k];
        }
        // Facet keys are sorted so that equal facets from different tetrahedra share an entry.
        std::sort(facet.begin(), facet.end());
        facet_records[facet] = cell.background->macro_facets(facet);
      }
    }
  }

  bool operator==(const Snapshot& other) const {
    return points == other.points && tetrahedra == other.tetrahedra &&
           vertex_records == other.vertex_records && edge_records == other.edge_records &&
           facet_records == other.facet_records;
  }
};

// A folded sheet spanning the box, overhanging it a little, as n x n quads split in two.
SurfaceData wavy_sheet(const Box& box, index_t n) {
  SurfaceData data;
  for (index_t j = 0; j <= n; ++j) {
    for (index_t i = 0; i <= n; ++i) {
      // u and v run from -0.1 to 1.1, so the sheet overhangs the box by a tenth on each side. w
      // stays between about 0.34 and 0.76, so the sheet always separates bottom from top.
      const double u = -0.1 + 1.2 * i / n;
      const double v = -0.1 + 1.2 * j / n;
      const double w = 0.5 + 0.15 * std::sin(4.2 * u + 0.4) * std::cos(3.4 * v) + 0.1 * u;
      data.points.push_back(box.at(u, v, w));
    }
  }
  for (index_t j = 0; j < n; ++j) {
    for (index_t i = 0; i < n; ++i) {
      const index_t v = j * (n + 1) + i;
      // Vertex (i, j) is v = j(n + 1) + i, and each quad is split along v to v + n + 2. For n = 2
      // and v = 0 this gives {0, 1, 4} and {0, 4, 3}.
      data.triangles.push_back({v, v + 1, v + n + 2});
      data.triangles.push_back({v, v + n + 2, v + n + 1});
    }
  }
  return data;
}

std::vector<index_t> all_triangles(const TriangulatedSurface<3>& surface) {
  std::vector<index_t> all(surface.nb_polygons());
  for (index_t t = 0; t < all.size(); ++t) all[t] = t;
  return all;
}

struct SheetCase {
  std::string name;
  Box box;
  index_t nb_quads_per_side;
  // Triangles per call; 0 for all in one call.
  index_t batch;
};

void PrintTo(const SheetCase& test, std::ostream* out) { *out << test.name; }

class SheetTest : public testing::TestWithParam<SheetCase> {};

TEST_P(SheetTest, SplitsTheCellInTwo) {
  const auto& test = GetParam();
  Cell cell{Split::SIX, test.box};
  const auto surface = make_surface(wavy_sheet(test.box, test.nb_quads_per_side));
  const auto all = all_triangles(*surface);
  // A batch of 0 means all triangles at once. The survey case has 4 x 4 quads, 32 triangles, sent
  // in calls of 7, 7, 7, 7 and 4.
  const std::size_t batch = test.batch == 0 ? all.size() : test.batch;
  for (std::size_t first = 0; first < all.size(); first += batch) {
    const auto last = std::min(all.size(), first + batch);
    const auto info = cell.insert(*surface, {all.begin() + first, all.begin() + last});
    EXPECT_EQ(info.issues.count(insertion_issue::DEGENERATE_ELEMENT), 0u);
  }
  check_cell(cell);
  EXPECT_EQ(nb_pieces(cell), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SheetTest,
                         testing::Values(SheetCase{"one_call", CELL, 5, 0},
                                         SheetCase{"one_call_per_triangle", CELL, 3, 1},
                                         SheetCase{"survey_coordinates", SURVEY_CELL, 4, 7}),
                         [](const testing::TestParamInfo<SheetCase>& info) {
                           return info.param.name;
                         });

TEST(BackgroundSolidTest, InsertingAgainChangesNothing) {
  Cell cell{Split::FIVE};
  const auto surface = make_surface(wavy_sheet(CELL, 3));
  const auto all = all_triangles(*surface);
  // A second insertion of the same triangles must leave points, tetrahedra and every record as
  // they were.
  cell.insert(*surface, all);
  const Snapshot before{cell};
  const auto info = cell.insert(*surface, all);
  EXPECT_EQ(info.issues.count(insertion_issue::DEGENERATE_ELEMENT), 0u);
  EXPECT_TRUE(Snapshot{cell} == before);
  check_cell(cell);
}

std::vector<std::array<index_t, 4>> tetrahedra(const TetrahedralSolid<3>& mesh) {
  std::vector<std::array<index_t, 4>> result;
  for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
    result.push_back({mesh.polyhedron_vertex(t, 0), mesh.polyhedron_vertex(t, 1),
                      mesh.polyhedron_vertex(t, 2), mesh.polyhedron_vertex(t, 3)});
  }
  return result;
}

TEST(BackgroundSolidTest, LeavesTetrahedraAwayFromTheTriangleAlone) {
  Cell cell{Split::SIX};
  const auto sheet = make_surface(wavy_sheet(CELL, 4));
  cell.insert(*sheet, all_triangles(*sheet));
  const auto before = tetrahedra(*cell.mesh);
  const auto data =
      triangle(CELL.at(0.8, 0.8, 0.9), CELL.at(0.95, 0.85, 0.9), CELL.at(0.85, 0.95, 0.95));
  // Cuts stay in the tetrahedra whose box meets the triangle's and in their neighbours.
  std::vector<bool> near(cell.mesh->nb_vertices(), false);
  // Marks the vertices of each tetrahedron whose bounding box meets the triangle's.
  for (const auto& tetrahedron : before) {
    bool overlaps = true;
    for (int axis = 0; axis < 3; ++axis) {
      double low = std::numeric_limits<double>::infinity();
      double high = -low;
      for (const auto v : tetrahedron) {
        low = std::min(low, cell.mesh->point(v).value(axis));
        high = std::max(high, cell.mesh->point(v).value(axis));
      }
      const auto corners = {data.points[0][axis], data.points[1][axis], data.points[2][axis]};
      overlaps = overlaps && high >= std::min(corners) && low <= std::max(corners);
    }
    if (!overlaps) continue;
    for (const auto v : tetrahedron) near[v] = true;
  }
  const auto small = make_surface(data);
  cell.insert(*small, {0});
  check_cell(cell);
  const auto after = tetrahedra(*cell.mesh);
  // The kept tetrahedra come first, in their order, and include all those away from the cuts.
  std::size_t nb_kept = 0;
  for (const auto& tetrahedron : before) {
    const bool away = std::none_of(tetrahedron.begin(), tetrahedron.end(),
                                   [&near](index_t v) { return near[v]; });
    // The kept tetrahedra must appear at the front of the new list in their old order; each match
    // advances nb_kept.
    const bool kept = nb_kept < after.size() && after[nb_kept] == tetrahedron;
    if (kept) ++nb_kept;
    if (away) {
      EXPECT_TRUE(kept);
    }
  }
  // Integer division: with 100 tetrahedra before, more than 90 must be kept.
  EXPECT_GT(nb_kept, before.size() * 9 / 10);
}

// Triangles with random corners around the box, some coordinates snapped to the box sides or
// midplanes so that the triangles also meet the mesh at its corners, edges and faces.
class RandomTrianglesTest : public testing::TestWithParam<std::uint32_t> {};

TEST_P(RandomTrianglesTest, KeepAnExactConformingMeshWithRecords) {
  std::uint32_t state = GetParam();
  const auto next = [&state] {
    // A linear congruential step modulo 2^32 through unsigned wrap. The shift drops the low bits,
    // which have short periods.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  const auto fraction = [&] {
    const auto draw = next() % 16;
    // Draws 0, 1 and 2 out of 16 snap to 0, 0.5 and 1; the rest fall on a 4096-step grid over
    // [-0.4, 1.4).
    if (draw < 3) return static_cast<double>(draw) / 2.;
    return -0.4 + 1.8 * static_cast<double>(next() % 4096) / 4096.;
  };
  // Odd seeds use six tetrahedra and even seeds five.
  Cell cell{GetParam() % 2 ? Split::SIX : Split::FIVE};
  for (int call = 0; call < 2; ++call) {
    SurfaceData data;
    for (int t = 0; t < 3; ++t) {
      for (int k = 0; k < 3; ++k)
        data.points.push_back(CELL.at(fraction(), fraction(), fraction()));
      const auto v = static_cast<index_t>(3 * t);
      data.triangles.push_back({v, v + 1, v + 2});
    }
    const auto surface = make_surface(data);
    // A random triangle may come out flat; record then leaves it out of history.
    cell.insert(*surface, all_triangles(*surface));
  }
  check_cell(cell);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomTrianglesTest, testing::Range(1u, 9u));

TEST(BackgroundSolidTest, CornerOnTheSurfaceHasASurfaceEdge) {
  Cell cell{Split::FIVE};
  // x + y - z = 4 through corner 0 = (1, 2, -1), cutting into the box.
  const auto surface = make_surface(triangle({-1., 1., -4.}, {7., 1., 4.}, {-1., 7., 2.}));
  cell.insert(*surface, {0});
  // For a surface record the edge field holds the triangle index, so only triangle 0 of this
  // surface may show up at corner 0.
  const auto incident = cell.background->incident_macro_edges(0);
  EXPECT_TRUE(std::any_of(incident.begin(), incident.end(), [&](const MeshEdge& record) {
    return record.mesh_id == surface->id() && record.edge == 0;
  }));
  EXPECT_FALSE(std::any_of(incident.begin(), incident.end(), [&](const MeshEdge& record) {
    return record.mesh_id == surface->id() && record.edge != 0;
  }));
}

struct RejectedCase {
  std::string name;
  SurfaceData surface;
  std::vector<index_t> triangles;
  std::uint32_t issue;
};

void PrintTo(const RejectedCase& test, std::ostream* out) { *out << test.name; }

class RejectedTest : public testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedTest, IsReportedAndChangesNothing) {
  const auto& test = GetParam();
  Cell cell{Split::SIX};
  const auto surface = make_surface(tilted_plane(0., 0.1, 0.2));
  // A first cut gives the rejected call a mesh that already carries records.
  cell.insert(*surface, {0, 1});
  const Snapshot before{cell};
  const auto rejected = make_surface(test.surface);
  const auto info = cell.insert(*rejected, test.triangles);
  // Each case must report exactly its one issue code and leave everything unchanged.
  EXPECT_EQ(info.issues, absl::flat_hash_set<std::uint32_t>{test.issue});
  EXPECT_TRUE(Snapshot{cell} == before);
}

std::vector<RejectedCase> rejected_cases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {"collinear", triangle({0., 2.5, 0.}, {2., 2.5, 0.2}, {4., 2.5, 0.4}), {0}, 5},
      {"repeated_vertex", triangle({1.5, 2.5, 0.}, {2.5, 2.6, 0.}, {1.5, 2.5, 0.}), {0}, 5},
      {"nan", triangle({1.5, 2.5, nan}, {2.5, 2.6, 0.}, {1.5, 2.9, 0.}), {0}, 6},
      {"infinite", triangle({1.5, 2.5, 0.}, {inf, 2.6, 0.}, {1.5, 2.9, 0.}), {0}, 6},
      {"outside", triangle({4., 4., 4.}, {5., 4., 4.}, {4., 5., 4.}), {0}, 1},
      {"listed_twice_and_outside", triangle({4., 4., 4.}, {5., 4., 4.}, {4., 5., 4.}), {0, 0}, 1},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, RejectedTest, testing::ValuesIn(rejected_cases()),
                         [](const testing::TestParamInfo<RejectedCase>& info) {
                           return info.param.name;
                         });

TEST(BackgroundSolidTest, ReportsSkippedTrianglesAndInsertsTheOthers) {
  Cell cell{Split::SIX};
  SurfaceData data = tilted_plane(0.2, 0., 0.);
  // Point 4 has a NaN coordinate, and triangle 2 = {0, 1, 4} uses it.
  data.points.push_back({2., 2.5, std::numeric_limits<double>::quiet_NaN()});
  data.triangles.push_back({0, 1, 4});
  const auto surface = make_surface(data);
  // Triangles are passed out of order. The NaN one is reported and the others are inserted, so the
  // plane z = 0.2 still splits the cell in two.
  const auto info = cell.insert(*surface, {0, 2, 1});
  EXPECT_EQ(info.issues, absl::flat_hash_set<std::uint32_t>{6});
  check_cell(cell);
  EXPECT_EQ(nb_pieces(cell), 2u);
}

TEST(BackgroundSolidTest, RejectsBadCallerData) {
  Cell cell{Split::SIX};
  const Snapshot before{cell};
  BackgroundSolidBuilder builder{*cell.background};
  // 8 is past the last of the eight vertices, and the edge 3-3 has equal ends.
  EXPECT_THROW(builder.add_macro_vertex_info(MeshVertex{}, 8), BrevanDataException);
  EXPECT_THROW(builder.add_macro_edge_info(MeshEdge{}, 0, 8), BrevanDataException);
  EXPECT_THROW(builder.add_macro_edge_info(MeshEdge{}, 3, 3), BrevanDataException);
  EXPECT_THROW(cell.background->exact_coordinates(8), BrevanDataException);
  const auto surface = make_surface(tilted_plane(0., 0.1, 0.2));
  auto mesh_builder = TetrahedralSolidBuilder<3>::create(*cell.mesh);
  BackgroundSolidModifier modifier{*cell.background, builder, *mesh_builder};
  BackgroundSolidInserter inserter{modifier, BackgroundConstantMetric3D{1.}};
  // tilted_plane has only triangles 0 and 1, so index 2 is out of range. Both this call and the
  // batch holding a null surface throw without changing the cell.
  EXPECT_THROW(inserter.insert_surface_triangles(*surface, std::vector<index_t>{0, 2}),
               BrevanDataException);
  const std::vector<index_t> first{0};
  const std::vector<SurfaceTriangles> with_null{{surface.get(), first}, {nullptr, first}};
  EXPECT_THROW(inserter.insert_surfaces_triangles(with_null), BrevanDataException);
  EXPECT_TRUE(Snapshot{cell} == before);
}

TEST(BackgroundSolidTest, RejectsAFlatTetrahedronUnchanged) {
  auto mesh = TetrahedralSolid<3>::create();
  {
    auto builder = TetrahedralSolidBuilder<3>::create(*mesh);
    builder->create_point(Point<3>{{0., 0., 0.}});
    builder->create_point(Point<3>{{1., 0., 0.}});
    builder->create_point(Point<3>{{0., 1., 0.}});
    builder->create_point(Point<3>{{1., 1., 0.}});
    // Four points in the plane z = 0 make a tetrahedron of zero volume.
    builder->create_tetrahedron({0, 1, 2, 3});
  }
  BackgroundSolid background{*mesh};
  auto mesh_builder = TetrahedralSolidBuilder<3>::create(*mesh);
  BackgroundSolidBuilder builder{background};
  BackgroundSolidModifier modifier{background, builder, *mesh_builder};
  BackgroundSolidInserter inserter{modifier, BackgroundConstantMetric3D{}};
  const auto surface = make_surface(triangle({0., 0., -1.}, {1., 0., 1.}, {0., 1., 1.}));
  EXPECT_THROW(inserter.insert_surface_triangles(*surface, std::vector<index_t>{0}),
               BrevanDataException);
  EXPECT_EQ(mesh->nb_vertices(), 4u);
  EXPECT_EQ(mesh->nb_polyhedra(), 1u);
}

TEST(BackgroundSolidTest, CloneIsIndependent) {
  Cell cell{Split::FIVE};
  const auto first = make_surface(tilted_plane(0.1, 0.2, -0.3));
  cell.insert(*first, {0, 1});
  const Snapshot before{cell};
  // The clone brings its own mesh and a background bound to that mesh.
  auto clone = cell.background->clone();
  ASSERT_NE(clone.mesh.get(), cell.mesh.get());
  EXPECT_EQ(&clone.background->mesh(), clone.mesh.get());
  // A Cell is built and then given the clone's parts, ids and history, so that check_cell and
  // insert work on the copy.
  Cell copy{Split::FIVE};
  copy.mesh = std::move(clone.mesh);
  copy.background = std::move(clone.background);
  copy.corner_id = cell.corner_id;
  copy.edge_id = cell.edge_id;
  copy.history = cell.history;
  EXPECT_TRUE(Snapshot{copy} == before);
  for (index_t v = 0; v < cell.mesh->nb_vertices(); ++v) {
    EXPECT_EQ(copy.background->exact_coordinates(v), cell.background->exact_coordinates(v));
  }
  const auto second = make_surface(vertical_plane(2., 0., 2.2, 5.));
  copy.insert(*second, {0, 1});
  check_cell(copy);
  // Tilted and vertical planes together cut the cell into 4 pieces.
  EXPECT_EQ(nb_pieces(copy), 4u);
  // Inserting into the copy must leave the original untouched.
  EXPECT_TRUE(Snapshot{cell} == before);
  check_cell(cell);
}

TEST(BackgroundSolidTest, RecordsFollowTheCleanedNumbering) {
  Cell cell{Split::SIX};
  {
    // The scope ends this builder before another one is created on the same mesh.
    auto mesh_builder = TetrahedralSolidBuilder<3>::create(*cell.mesh);
    mesh_builder->create_point(Point<3>{{10., 10., 10.}}); // isolated vertex 8
  }
  const auto surface = make_surface(tilted_plane(0.1, 0.2, -0.3));
  auto mesh_builder = TetrahedralSolidBuilder<3>::create(*cell.mesh);
  BackgroundSolidBuilder builder{*cell.background};
  BackgroundSolidModifier modifier{*cell.background, builder, *mesh_builder};
  BackgroundSolidInserter inserter{modifier, BackgroundConstantMetric3D{}};
  inserter.insert_surface_triangles(*surface, std::vector<index_t>{0, 1});
  // Triangles are recorded by hand because Cell::insert expects clean to keep the numbering, which
  // this test does not.
  for (const auto t : {0u, 1u}) cell.record(*surface, t);
  const auto nb_before = cell.mesh->nb_vertices();
  ASSERT_GT(nb_before, 9u);
  // Vertex 9 is the first one added by the insertion; its records are kept to compare after
  // renumbering.
  const auto tagged = cell.background->incident_macro_edges(9);
  const auto old_to_new = modifier.clean();
  ASSERT_EQ(old_to_new.size(), nb_before);
  // The isolated vertex 8 is dropped and every later vertex moves down by one.
  EXPECT_EQ(old_to_new[8], NO_ID);
  EXPECT_EQ(old_to_new[9], 8u);
  EXPECT_EQ(cell.mesh->nb_vertices(), nb_before - 1);
  EXPECT_EQ(cell.background->incident_macro_edges(8), tagged);
  check_cell(cell);
}

TEST(BackgroundSolidTest, RecordsAreComparableAndHashable) {
  const uuid id;
  // The duplicate {id, 1} collapses. The test relies on a default-constructed uuid differing from
  // id, which gives 3 entries.
  const absl::flat_hash_set<MeshPolygon> polygons{MeshPolygon{id, 1}, MeshPolygon{id, 1},
                                                  MeshPolygon{id, 2}, MeshPolygon{uuid{}, 1}};
  EXPECT_EQ(polygons.size(), 3u);
  EXPECT_NE(MeshPolygon(id, 0), MeshPolygon(uuid{}, 0));
  EXPECT_EQ(MeshPolygon(id, 7), MeshPolygon(id, 7));
  EXPECT_EQ(MeshPolygon{}.polygon, NO_ID);
}

TEST(BackgroundSolidTest, MetricIsTheLongestEdge) {
  Cell cell{Split::SIX};
  // The longest edge of the six tetrahedra is the box diagonal 0-7.
  EXPECT_DOUBLE_EQ(compute_constant_metric_from_maximal_edge_length(*cell.mesh).length, 3.);
  auto hybrid = HybridSolid<3>::create();
  auto builder = HybridSolidBuilder<3>::create(*hybrid);
  for (index_t k = 0; k < 8; ++k) {
    builder->create_point(Point<3>{{double(k & 1), 2. * ((k >> 1) & 1), 0.5 * (k >> 2)}});
  }
  builder->create_hexahedron({0, 1, 2, 3, 4, 5, 6, 7});
  // The hexahedron's edges have lengths 1, 2 and 0.5. Face and body diagonals are not edges, so
  // the longest is 2.
  EXPECT_DOUBLE_EQ(compute_constant_metric_from_maximal_edge_length(*hybrid).length, 2.);
  // A mesh with no edges gives a length of 0.
  EXPECT_EQ(compute_constant_metric_from_maximal_edge_length(*TetrahedralSolid<3>::create()).length,
            0.);
}

} // namespace
} // namespace velta
