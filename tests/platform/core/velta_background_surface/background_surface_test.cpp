/*
 * Tests that inserting curve edges into a background surface built over one rectangular cell keeps
 * an exact, conforming triangulation with correct records. The Cell fixture meshes the cell by
 * grid conversion and tags its corners and sides as macro vertices and edges under two uuids.
 * Cell::insert then runs a modifier and inserter and cleans the result. After each curve,
 * check_cell rechecks everything in GMP rationals: vertex coordinates, triangle orientation and
 * total area, edge sharing, T-junctions, macro edge records, coverage against a Liang-Barsky clip,
 * and macro vertex records. Separate tests cover renumbering by clean, rejection of bad input, and
 * hashing of records.
 */
#include <velta/background_surface/background_surface.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/mesh/grid_conversion.h>
#include <velta/mesh/light_regular_grid.h>

#include "support/background_traits.h"

namespace velta {
namespace {

// Compile-time check from the support header on the surface, inserter and modifier types; if it
// fails, the whole test file stops building.
static_assert(test::background_moves_without_copies<BackgroundSurface, BackgroundSurfaceInserter,
                                                    BackgroundSurfaceModifier>());

// The cell [1, 3] x [2, 3]; its corner k is at offset (k & 1, k >> 1).
constexpr double X_MIN = 1.;
constexpr double X_MAX = 3.;
constexpr double Y_MIN = 2.;
constexpr double Y_MAX = 3.;
// Cell edges as corner pairs: 0 (0,1), 1 (0,2), 2 (2,3), 3 (1,3).
constexpr std::array<std::array<index_t, 2>, 4> CELL_EDGE_CORNERS{{{0, 1}, {0, 2}, {2, 3}, {1, 3}}};

// Rational point, so equality and collinearity tests in check_cell are exact rather than subject
// to double rounding.
struct Exact {
  mpq_class x;
  mpq_class y;
  bool operator==(const Exact& other) const { return x == other.x && y == other.y; }
};

// Twice the signed area of triangle abc, positive when counterclockwise; e.g. a=(0,0), b=(1,0),
// c=(0,1) gives 1*1-0*0 = 1.
mpq_class orientation(const Exact& a, const Exact& b, const Exact& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Inclusive range test that ignores the order of the bounds; e.g. v=2, a=3, b=1 is true.
bool between(const mpq_class& v, const mpq_class& a, const mpq_class& b) {
  return a <= b ? (a <= v && v <= b) : (b <= v && v <= a);
}

// Collinear and inside the bounding box of a and b, so both endpoints count as lying on the
// segment.
bool on_segment(const Exact& p, const Exact& a, const Exact& b) {
  return orientation(a, b, p) == 0 && between(p.x, a.x, b.x) && between(p.y, a.y, b.y);
}

// mpq_class built from a double takes the exact binary value, so 0.1 becomes that binary fraction,
// not 1/10; curve points and mesh points therefore compare consistently.
Exact exact_point(const Point<2>& point) {
  return {mpq_class(point.value(0)), mpq_class(point.value(1))};
}

// Cell side holding the whole segment [a, b], or NO_ID.
index_t box_side(const Exact& a, const Exact& b) {
  // Sides are numbered as in CELL_EDGE_CORNERS: 0 bottom, 1 left, 2 top, 3 right; a degenerate
  // segment on corner (1,2) matches the bottom test first and returns 0.
  if (a.y == Y_MIN && b.y == Y_MIN) return 0;
  if (a.x == X_MIN && b.x == X_MIN) return 1;
  if (a.y == Y_MAX && b.y == Y_MAX) return 2;
  if (a.x == X_MAX && b.x == X_MAX) return 3;
  return NO_ID;
}

// Closed cell: points on the border count as inside.
bool in_cell(const Exact& p) {
  return X_MIN <= p.x && p.x <= X_MAX && Y_MIN <= p.y && p.y <= Y_MAX;
}

// Part of [a, b] inside the closed cell (Liang-Barsky in rationals); nothing when empty.
std::optional<std::array<Exact, 2>> clip(const Exact& a, const Exact& b) {
  // Parameters along a + t*(b-a); [t0, t1] shrinks from [0, 1] to the part inside the cell.
  mpq_class t0 = 0;
  mpq_class t1 = 1;
  const mpq_class dx = b.x - a.x;
  const mpq_class dy = b.y - a.y;
  // Each pair (p, q) encodes p*t <= q for one side; e.g. the left side x >= X_MIN gives -dx*t <=
  // a.x - X_MIN.
  const std::array<std::pair<mpq_class, mpq_class>, 4> constraints{
      {{-dx, a.x - X_MIN}, {dx, X_MAX - a.x}, {-dy, a.y - Y_MIN}, {dy, Y_MAX - a.y}}};
  for (const auto& [p, q] : constraints) {
    // p == 0 means the segment is parallel to that side, so it is either wholly outside that side
    // (q < 0) or that side gives no limit.
    if (p == 0) {
      if (q < 0) return std::nullopt;
      continue;
    }
    // r is where the line meets the side; p < 0 means entering and raises t0, p > 0 means leaving
    // and lowers t1. For (0.5,2.5)-(3.5,2.5), the left side gives r = -0.5/-3 = 1/6 and the right
    // side gives 2.5/3 = 5/6, so the clipped part is (1,2.5)-(3,2.5).
    const mpq_class r = q / p;
    if (p < 0) {
      t0 = std::max(t0, r);
    } else {
      t1 = std::min(t1, r);
    }
  }
  // t0 == t1 still returns a degenerate pair, e.g. a segment that only touches a corner from
  // outside.
  if (t0 > t1) return std::nullopt;
  return std::array<Exact, 2>{Exact{a.x + t0 * dx, a.y + t0 * dy},
                              Exact{a.x + t1 * dx, a.y + t1 * dy}};
}

// edges index into points; inserted lists the curve edges handed to the inserter and may repeat
// one.
struct CurveCase {
  std::vector<std::array<double, 2>> points;
  std::vector<std::array<index_t, 2>> edges;
  std::vector<index_t> inserted;
};

struct InsertionCase {
  std::string name;
  std::vector<CurveCase> curves;
};

// Makes gtest print the case by its name instead of dumping its bytes.
void PrintTo(const InsertionCase& test, std::ostream* out) { *out << test.name; }

// Single-edge curve: edge 0 joins point 0 to point 1 and is inserted.
CurveCase segment(double x0, double y0, double x1, double y1) {
  return {{{x0, y0}, {x1, y1}}, {{0, 1}}, {0}};
}

// Points are created in order, so the index pairs in data.edges refer to positions in data.points.
std::unique_ptr<EdgedCurve<2>> make_curve(const CurveCase& data) {
  auto curve = EdgedCurve<2>::create();
  auto builder = EdgedCurveBuilder<2>::create(*curve);
  for (const auto& point : data.points) builder->create_point(Point<2>{point});
  for (const auto& edge : data.edges) builder->create_edge(edge[0], edge[1]);
  return curve;
}

// One cell meshed by the grid conversion, its corners and sides tagged.
struct Cell {
  // One-by-one grid spanning the cell; corner k is tagged on mesh vertex k and side e on its
  // corner pair, which assumes the conversion numbers vertices as in the comment above X_MIN.
  Cell() {
    LightRegularGrid<2> grid{Point<2>{{X_MIN, Y_MIN}}, {1, 1}, {X_MAX - X_MIN, Y_MAX - Y_MIN}};
    mesh = convert_grid_into_triangulated_surface(grid);
    background = std::make_unique<BackgroundSurface>(*mesh);
    BackgroundSurfaceBuilder builder{*background};
    for (index_t k = 0; k < 4; ++k) builder.add_macro_vertex_info(MeshVertex{corner_id, k}, k);
    for (index_t e = 0; e < 4; ++e) {
      builder.add_macro_edge_info(MeshEdge{edge_id, e}, CELL_EDGE_CORNERS[e][0],
                                  CELL_EDGE_CORNERS[e][1]);
    }
  }

  // Fresh builders are made for each call; clean runs after every insertion so check_cell sees the
  // renumbered mesh, and the old-to-new map is dropped here.
  void insert(const EdgedCurve<2>& curve, const std::vector<index_t>& edges) {
    auto mesh_builder = TriangulatedSurfaceBuilder<2>::create(*mesh);
    BackgroundSurfaceBuilder builder{*background};
    BackgroundSurfaceModifier modifier{*background, builder, *mesh_builder};
    BackgroundSurfaceInserter inserter{modifier};
    inserter.insert_curve_edges(curve, edges);
    modifier.clean();
  }

  // Coordinates come back as text and are parsed into rationals; check_cell requires the mesh's
  // doubles to equal their rounding.
  Exact exact(index_t vertex) const {
    const auto text = background->exact_coordinates(vertex);
    return {mpq_class(text[0]), mpq_class(text[1])};
  }

  std::unique_ptr<TriangulatedSurface<2>> mesh;
  std::unique_ptr<BackgroundSurface> background;
  // Default-constructed; the hashing test expects two default uuids to differ, so corner and side
  // records cannot collide.
  uuid corner_id;
  uuid edge_id;
};

// Expected record for a whole curve edge with its unclipped exact endpoints.
struct InsertedEdge {
  uuid curve;
  index_t edge;
  Exact a;
  Exact b;
};

struct InsertedVertex {
  uuid curve;
  index_t vertex;
  Exact point;
};

// Compared as sets, so order does not matter; duplicates in actual shrink the set and are
// reported, while duplicates in expected simply collapse.
template <typename Record>
void expect_same_records(std::vector<Record> actual, std::vector<Record> expected,
                         const std::string& where) {
  const absl::flat_hash_set<Record> unique(actual.begin(), actual.end());
  EXPECT_EQ(unique.size(), actual.size()) << "duplicated record at " << where;
  const absl::flat_hash_set<Record> wanted(expected.begin(), expected.end());
  EXPECT_TRUE(unique == wanted) << "records at " << where << ": " << actual.size() << " found, "
                                << wanted.size() << " expected";
}

// Checks the invariants of a cell after insertions.
void check_cell(const Cell& cell, const std::vector<InsertedEdge>& edges,
                const std::vector<InsertedVertex>& vertices) {
  // Each vertex must round to its mesh point, lie in the cell and differ from all earlier
  // vertices; the pairwise check is quadratic.
  const auto& mesh = *cell.mesh;
  const auto nb_vertices = mesh.nb_vertices();
  std::vector<Exact> points;
  for (index_t v = 0; v < nb_vertices; ++v) {
    points.push_back(cell.exact(v));
    EXPECT_EQ(mesh.point(v).value(0), points.back().x.get_d()) << "vertex " << v;
    EXPECT_EQ(mesh.point(v).value(1), points.back().y.get_d()) << "vertex " << v;
    EXPECT_TRUE(in_cell(points.back())) << "vertex " << v;
    for (index_t w = 0; w < v; ++w) EXPECT_FALSE(points[w] == points[v]) << v << " " << w;
  }
  // Triangles: positive exact areas adding up to the cell area.
  mpq_class twice_area = 0;
  std::map<std::pair<index_t, index_t>, index_t> edge_use;
  for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
    std::array<index_t, 3> v{mesh.polygon_vertex(t, 0), mesh.polygon_vertex(t, 1),
                             mesh.polygon_vertex(t, 2)};
    const mpq_class area = orientation(points[v[0]], points[v[1]], points[v[2]]);
    // A positive sign rules out both flipped and flat triangles.
    EXPECT_GT(sgn(area), 0) << "triangle " << t;
    twice_area += area;
    for (local_index_t e = 0; e < 3; ++e) {
      const auto x = v[e];
      const auto y = v[(e + 1) % 3];
      // Key puts the smaller index first, so both triangles sharing an edge count under one entry.
      ++edge_use[{std::min(x, y), std::max(x, y)}];
      const bool border = box_side(points[x], points[y]) != NO_ID;
      // A triangle has a neighbour across exactly those edges that do not lie on a cell side.
      EXPECT_EQ(mesh.polygon_adjacent(t, e).has_value(), !border) << "triangle " << t;
    }
  }
  // 2 * 2 * 1 = 4 for the cell [1, 3] x [2, 3].
  EXPECT_EQ(twice_area, mpq_class(2 * (X_MAX - X_MIN) * (Y_MAX - Y_MIN)));
  // Edges: conforming, and carrying exactly the expected records.
  for (const auto& [key, count] : edge_use) {
    const auto& a = points[key.first];
    const auto& b = points[key.second];
    const auto side = box_side(a, b);
    const std::string where =
        "edge " + std::to_string(key.first) + "-" + std::to_string(key.second);
    // Interior edges must be shared by two triangles and border edges used by one.
    EXPECT_EQ(count, side == NO_ID ? 2u : 1u) << where;
    for (index_t v = 0; v < nb_vertices; ++v) {
      if (v == key.first || v == key.second) continue;
      EXPECT_FALSE(on_segment(points[v], a, b)) << "T-junction of vertex " << v << " on " << where;
    }
    std::vector<MeshEdge> expected;
    // A piece of a cell side carries the side record, plus one record per inserted edge it lies on
    // entirely.
    if (side != NO_ID) expected.emplace_back(cell.edge_id, side);
    for (const auto& inserted : edges) {
      if (on_segment(a, inserted.a, inserted.b) && on_segment(b, inserted.a, inserted.b)) {
        expected.emplace_back(inserted.curve, inserted.edge);
      }
    }
    expect_same_records(cell.background->macro_edges(key.first, key.second), expected, where);
  }
  // Both orders are checked, so records must not exist between vertices that share no triangle
  // edge.
  for (index_t v = 0; v < nb_vertices; ++v) {
    for (index_t w = 0; w < nb_vertices; ++w) {
      if (edge_use.count({std::min(v, w), std::max(v, w)}) == 0) {
        EXPECT_TRUE(cell.background->macro_edges(v, w).empty()) << "not an edge: " << v << "-" << w;
      }
    }
  }
  // Coverage: the recorded edges of each inserted edge add up to its clipped part.
  for (const auto& inserted : edges) {
    // Projection is on y for vertical edges and on x otherwise, so pieces never project to zero;
    // the exact sum must equal the clipped extent, e.g. x pieces summing to 2 for (1,2.5)-(3,2.5).
    const auto clipped = clip(inserted.a, inserted.b);
    const bool vertical = inserted.a.x == inserted.b.x;
    mpq_class projected = 0;
    double length = 0.;
    for (const auto& [key, count] : edge_use) {
      const auto& records = cell.background->macro_edges(key.first, key.second);
      if (std::find(records.begin(), records.end(), MeshEdge{inserted.curve, inserted.edge}) ==
          records.end()) {
        continue;
      }
      const auto& a = points[key.first];
      const auto& b = points[key.second];
      projected += abs(vertical ? mpq_class(b.y - a.y) : mpq_class(b.x - a.x));
      length += Vector<2>{mesh.point(key.first), mesh.point(key.second)}.length();
    }
    // An edge missing the cell must have no recorded piece.
    if (!clipped) {
      EXPECT_EQ(projected, 0) << "edge " << inserted.edge;
      continue;
    }
    const auto& [p, q] = *clipped;
    EXPECT_EQ(projected, abs(vertical ? mpq_class(q.y - p.y) : mpq_class(q.x - p.x)))
        << "edge " << inserted.edge;
    const double clipped_length =
        std::hypot(mpq_class(q.x - p.x).get_d(), mpq_class(q.y - p.y).get_d());
    // Lengths are summed in doubles, so only a tolerance check is possible here.
    EXPECT_NEAR(length, clipped_length, 1e-12) << "edge " << inserted.edge;
  }
  // Vertex records: corners and the curve vertices inside the cell, nothing else.
  for (const auto& inserted : vertices) {
    // Curve vertices outside the cell are not required to appear in the mesh.
    if (!in_cell(inserted.point)) continue;
    EXPECT_TRUE(std::find(points.begin(), points.end(), inserted.point) != points.end())
        << "curve vertex " << inserted.vertex << " is no mesh vertex";
  }
  for (index_t v = 0; v < nb_vertices; ++v) {
    std::vector<MeshVertex> expected;
    for (index_t k = 0; k < 4; ++k) {
      // Corner k at offset (k & 1, k >> 1) from (X_MIN, Y_MIN).
      const Exact corner{mpq_class(k & 1 ? X_MAX : X_MIN), mpq_class(k >> 1 ? Y_MAX : Y_MIN)};
      if (points[v] == corner) expected.emplace_back(cell.corner_id, k);
    }
    for (const auto& inserted : vertices) {
      // A point shared by several curves expects one record per curve; the same vertex pushed
      // twice for adjacent edges collapses in the set comparison.
      if (inserted.point == points[v]) expected.emplace_back(inserted.curve, inserted.vertex);
    }
    expect_same_records(cell.background->macro_vertices(v), expected,
                        "vertex " + std::to_string(v));
  }
}

class InsertionTest : public testing::TestWithParam<InsertionCase> {};

// Records from earlier curves accumulate, so each check also confirms that later insertions keep
// earlier records intact.
TEST_P(InsertionTest, KeepsAnExactConformingTriangulationWithRecords) {
  Cell cell;
  std::vector<InsertedEdge> edges;
  std::vector<InsertedVertex> vertices;
  for (const auto& data : GetParam().curves) {
    const auto curve = make_curve(data);
    cell.insert(*curve, data.inserted);
    for (const auto edge : data.inserted) {
      std::array<index_t, 2> ends{curve->edge_vertex(edge, 0), curve->edge_vertex(edge, 1)};
      edges.push_back({curve->id(), edge, exact_point(curve->point(ends[0])),
                       exact_point(curve->point(ends[1]))});
      for (const auto end : ends) {
        vertices.push_back({curve->id(), end, exact_point(curve->point(end))});
      }
    }
    // Labels failures with how many edges were inserted so far.
    SCOPED_TRACE("after " + std::to_string(edges.size()) + " inserted edges");
    check_cell(cell, edges, vertices);
  }
}

std::vector<InsertionCase> insertion_cases() {
  // Offsets of a few multiples of tiny give segments that doubles barely separate, testing the
  // exact predicates.
  const double tiny = 1e-12;
  return {
      {"crossing_left_to_right", {segment(0.5, 2.5, 3.5, 2.5)}},
      {"along_existing_diagonal_through_two_corners", {segment(-1., 1., 5., 4.)}},
      {"through_two_corners_across_the_diagonal", {segment(5., 1., -1., 4.)}},
      {"touching_a_corner_from_outside", {segment(0., 3., 2., 1.)}},
      {"from_a_corner_to_inside", {segment(1., 2., 2.5, 2.9)}},
      {"from_inside_the_diagonal_to_a_corner", {segment(2., 2.5, 3., 3.)}},
      {"along_the_bottom_side", {segment(0., 2., 4., 2.)}},
      {"partly_along_a_side", {segment(2., 2., 5., 2.)}},
      {"inside_the_top_side", {segment(1.5, 3., 2.5, 3.)}},
      {"along_the_left_side_downwards", {segment(1., 3.5, 1., 1.5)}},
      {"ending_inside", {segment(0.5, 2.3, 2.2, 2.7)}},
      {"both_ends_inside", {segment(1.3, 2.1, 2.9, 2.95)}},
      {"both_ends_on_the_border", {segment(1., 2.25, 3., 2.75)}},
      {"one_end_on_the_border_one_inside", {segment(2., 2., 2.5, 2.5)}},
      {"entirely_outside", {segment(4., 4., 5., 5.)}},
      {"polyline_subset_of_edges",
       {{{{0.5, 2.2}, {1.5, 2.8}, {2.5, 2.2}, {3.5, 2.8}}, {{0, 1}, {1, 2}, {2, 3}}, {0, 2}}}},
      {"polyline_all_edges",
       {{{{0.5, 2.2}, {1.5, 2.8}, {2.5, 2.2}, {3.5, 2.8}}, {{0, 1}, {1, 2}, {2, 3}}, {0, 1, 2}}}},
      {"same_edge_listed_twice", {{{{0.5, 2.2}, {3.5, 2.7}}, {{0, 1}}, {0, 0}}}},
      {"two_curves_crossing_inside", {segment(1., 2.1, 3., 2.9), segment(1.2, 3., 2.7, 2.)}},
      {"curves_through_a_vertex_made_by_an_earlier_curve",
       {segment(2., 1.5, 2., 3.5), segment(1., 3., 3., 2.), segment(0., 2.5, 4., 2.5)}},
      {"overlapping_collinear_curves", {segment(1.5, 2.5, 2.5, 2.5), segment(2., 2.5, 4., 2.5)}},
      {"same_segment_from_two_curves", {segment(1.2, 2.3, 2.8, 2.6), segment(2.8, 2.6, 1.2, 2.3)}},
      {"nearly_parallel_apart", {segment(0., 2.5, 4., 2.5), segment(0., 2.5, 4., 2.5 + 4 * tiny)}},
      {"nearly_parallel_crossing_inside",
       {segment(0., 2.5, 4., 2.5), segment(0., 2.5 - 2 * tiny, 4., 2.5 + 2 * tiny)}},
      {"nearly_parallel_to_the_diagonal",
       {segment(1., 2., 3., 3. - tiny), segment(1. + tiny, 2., 3., 3.)}},
      {"star_through_one_point",
       {segment(0., 2.5, 4., 2.5), segment(2., 1., 2., 4.), segment(1., 2.25, 3., 2.75),
        segment(1., 2.75, 3., 2.25), segment(1.5, 2., 2.5, 3.), segment(1., 2., 3., 3.)}},
      {"grid_of_curves",
       {segment(0., 2.3, 4., 2.3), segment(0., 2.7, 4., 2.7), segment(1.3, 1., 1.3, 4.),
        segment(2.1, 1., 2.1, 4.), segment(2.7, 1., 2.7, 4.), segment(0.7, 1.9, 3.3, 3.1)}},
  };
}

// Test names come from the case names, so these must be unique valid identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, InsertionTest, testing::ValuesIn(insertion_cases()),
                         [](const testing::TestParamInfo<InsertionCase>& info) {
                           return info.param.name;
                         });

TEST(BackgroundSurfaceTest, RecordsFollowTheCleanedNumbering) {
  Cell cell;
  {
    auto mesh_builder = TriangulatedSurfaceBuilder<2>::create(*cell.mesh);
    // Scoped so this builder is destroyed before the next one is made on the same mesh.
    mesh_builder->create_point(Point<2>{{10., 10.}}); // isolated vertex 4
  }
  const auto curve = make_curve(segment(1.5, 2.5, 2.5, 2.75));
  auto mesh_builder = TriangulatedSurfaceBuilder<2>::create(*cell.mesh);
  BackgroundSurfaceBuilder builder{*cell.background};
  BackgroundSurfaceModifier modifier{*cell.background, builder, *mesh_builder};
  BackgroundSurfaceInserter inserter{modifier};
  inserter.insert_curve_edges(*curve, std::vector<index_t>{0});
  // Four corners, the isolated vertex and two new vertices for the interior segment ends.
  EXPECT_EQ(cell.mesh->nb_vertices(), 7u);
  // Clean drops isolated vertex 4 and shifts the later ones down, so old 5 becomes 4 and old 6
  // becomes 5.
  const auto old_to_new = modifier.clean();
  ASSERT_EQ(old_to_new.size(), 7u);
  EXPECT_EQ(old_to_new[4], NO_ID);
  EXPECT_EQ(old_to_new[5], 4u);
  EXPECT_EQ(cell.mesh->nb_vertices(), 6u);
  const Exact a{mpq_class(1.5), mpq_class(2.5)};
  const Exact b{mpq_class(2.5), mpq_class(2.75)};
  check_cell(cell, {{curve->id(), 0, a, b}}, {{curve->id(), 0, a}, {curve->id(), 1, b}});
  EXPECT_EQ(cell.background->macro_edges(4, 5), std::vector<MeshEdge>{MeshEdge(curve->id(), 0)});
  const auto incident = cell.background->incident_macro_edges(4);
  EXPECT_EQ(incident, std::vector<MeshEdge>{MeshEdge(curve->id(), 0)});
}

TEST(BackgroundSurfaceTest, RejectsBadElements) {
  Cell cell;
  BackgroundSurfaceBuilder builder{*cell.background};
  // The cell mesh has vertices 0 to 3 only, so vertex 4 is rejected.
  EXPECT_THROW(builder.add_macro_vertex_info(MeshVertex{}, 4), BrevanDataException);
  // Corners 1 and 2 share no mesh edge, while 3-0 is the triangulation's diagonal and is accepted
  // in reverse order.
  EXPECT_THROW(builder.add_macro_edge_info(MeshEdge{}, 1, 2), BrevanDataException);
  EXPECT_NO_THROW(builder.add_macro_edge_info(MeshEdge{}, 3, 0));
  EXPECT_THROW(cell.background->exact_coordinates(4), BrevanDataException);
  const auto curve = make_curve(segment(1.5, 2.5, 2.5, 2.75));
  auto mesh_builder = TriangulatedSurfaceBuilder<2>::create(*cell.mesh);
  BackgroundSurfaceModifier modifier{*cell.background, builder, *mesh_builder};
  BackgroundSurfaceInserter inserter{modifier};
  // The curve has only edge 0; the throw leaves the mesh at its four corners.
  EXPECT_THROW(inserter.insert_curve_edges(*curve, std::vector<index_t>{1}), BrevanDataException);
  EXPECT_EQ(cell.mesh->nb_vertices(), 4u);
}

TEST(BackgroundSurfaceTest, RecordsAreComparableAndHashable) {
  const uuid id;
  // Equal uuid and index collapse into one entry, while a second default uuid counts as distinct,
  // so three entries remain.
  const absl::flat_hash_set<MeshVertex> vertices{MeshVertex{id, 1}, MeshVertex{id, 1},
                                                 MeshVertex{id, 2}, MeshVertex{uuid{}, 1}};
  EXPECT_EQ(vertices.size(), 3u);
  const absl::flat_hash_set<MeshEdge> edges{MeshEdge{id, 0}, MeshEdge{id, 0}, MeshEdge{id, 3}};
  EXPECT_EQ(edges.size(), 2u);
  EXPECT_NE(MeshEdge(id, 0), MeshEdge(uuid{}, 0));
  EXPECT_EQ(MeshVertex(id, 7), MeshVertex(id, 7));
}

} // namespace
} // namespace velta
