/*
 * Exercises detail::remesh_triangulated_surface on small surfaces built by hand: a unit cube, two
 * sheets that share a border polyline, a fan-shaped disc and a subdivided sphere. The tests check
 * that corners and sharp edges survive, that a border shared by two surfaces is resampled to the
 * same positions, that new vertices stay on the input triangles, that orientation and closedness
 * are kept, and that bad constraints or metrics throw BrevanDataException. make_surface turns
 * point and index lists into a surface. edge_uses counts directed edges, and the tests read
 * closedness and consistent winding from those counts.
 */
#include <velta/simplex_brep/surface_remesh.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/background_surface/geometric_queries.h>
#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

// Points are created in list order, so the triangle index triples refer to positions in `points`.
// Adjacencies are computed only after every triangle exists, so neighbours across shared edges can
// be found.
std::unique_ptr<TriangulatedSurface<3>>
make_surface(const std::vector<Point3D>& points,
             const std::vector<std::array<index_t, 3>>& triangles) {
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (const auto& point : points) builder->create_point(point);
  for (const auto& triangle : triangles) builder->create_triangle(triangle);
  builder->compute_polygon_adjacencies();
  return surface;
}

// The unit cube's boundary in 12 triangles turning counter-clockwise seen from outside.
std::unique_ptr<TriangulatedSurface<3>> unit_cube() {
  std::vector<Point3D> corners;
  for (index_t i = 0; i < 8; ++i) {
    // The bits of i give the coordinates: bit 0 is x, bit 1 is y and bit 2 is z. For example, i =
    // 6 (binary 110) gives (0, 1, 1).
    corners.push_back(Point3D{{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)}});
  }
  // Each quad lists the four corners of one face in cyclic order. For example, {0, 4, 6, 2} is
  // (0,0,0), (0,0,1), (0,1,1), (0,1,0), which is the x = 0 face.
  const std::array<std::array<index_t, 4>, 6> quads{
      {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}}};
  std::vector<std::array<index_t, 3>> triangles;
  for (const auto& q : quads) {
    // Both halves are cut along the q[0]–q[2] diagonal and keep the quad's winding, so the
    // triangles stay oriented like their face.
    triangles.push_back({q[0], q[1], q[2]});
    triangles.push_back({q[2], q[3], q[0]});
  }
  return make_surface(corners, triangles);
}

// A quad grid over the given abscissas and ordinates, each quad in two triangles, placed in 3D.
std::unique_ptr<TriangulatedSurface<3>> sheet(const std::vector<double>& us,
                                              const std::vector<double>& vs,
                                              Point3D (*place)(double, double)) {
  // Points are stored row by row with v outermost, so grid node (i, j) gets index j * n + i.
  std::vector<Point3D> points;
  for (const double v : vs) {
    for (const double u : us) points.push_back(place(u, v));
  }
  std::vector<std::array<index_t, 3>> triangles;
  const auto n = static_cast<index_t>(us.size());
  for (index_t j = 0; j + 1 < vs.size(); ++j) {
    for (index_t i = 0; i + 1 < n; ++i) {
      // v is the lower-left node of cell (i, j). v + 1 is to its right, v + n is above it, and v +
      // n + 1 is the opposite corner, so both triangles share the diagonal from v to v + n + 1 and
      // wind the same way in (u, v).
      const index_t v = j * n + i;
      triangles.push_back({v, v + 1, v + n + 1});
      triangles.push_back({v, v + n + 1, v + n});
    }
  }
  return make_surface(points, triangles);
}

// Maps each directed edge (a, b) to the number of triangles that traverse it from a to b. count
// uses find rather than operator[], so asking about an absent edge returns 0 and adds nothing.
struct EdgeUses {
  std::map<std::pair<index_t, index_t>, int> directed;
  int count(index_t a, index_t b) const {
    const auto found = directed.find({a, b});
    return found == directed.end() ? 0 : found->second;
  }
};

EdgeUses edge_uses(const TriangulatedSurface<3>& surface) {
  EdgeUses uses;
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    for (local_index_t k = 0; k < 3; ++k) {
      // A triangle (a, b, c) adds a→b, b→c and c→a. On a closed surface with consistent winding,
      // each directed edge then appears once and its reverse also appears once.
      ++uses.directed[{surface.polygon_vertex(t, k), surface.polygon_vertex(t, (k + 1) % 3)}];
    }
  }
  return uses;
}

// At each corner k, the angle between the unit vectors towards the other two corners comes from
// acos of their dot product. The clamp keeps rounding from pushing the dot product past ±1, where
// acos would give NaN.
double smallest_angle_degrees(const Triangle<3>& triangle) {
  const auto& p = triangle.vertices();
  double smallest = 180.;
  for (index_t k = 0; k < 3; ++k) {
    const auto u = Vector3D{p[k], p[(k + 1) % 3]}.normalize();
    const auto v = Vector3D{p[k], p[(k + 2) % 3]}.normalize();
    smallest = std::min(smallest, std::acos(std::clamp(u.dot(v), -1., 1.)) * 180. / M_PI);
  }
  return smallest;
}

// Returns true when a coordinate lies within 1e-12 of 0 or of 1, that is, on one of the cube's two
// planes for that axis.
bool on_plane(double value) { return std::abs(value) < 1e-12 || std::abs(value - 1.) < 1e-12; }

TEST(SurfaceRemesh, BoxKeepsItsEdgesAndCorners) {
  const auto cube = unit_cube();
  const double h = 0.1;
  const auto result = detail::remesh_triangulated_surface(*cube, ConstantMetric3D{h});
  const auto& surface = *result.surface;
  // input_vertices has one entry per output vertex, holding the input vertex it came from or
  // NO_ID.
  ASSERT_EQ(result.input_vertices.size(), surface.nb_vertices());
  EXPECT_EQ(result.nb_line_vertices_left, 0u);
  // The corners stay where they were, as the same vertices.
  std::set<index_t> corners;
  index_t on_edges = 0;
  for (index_t vertex = 0; vertex < surface.nb_vertices(); ++vertex) {
    const auto& p = surface.point(vertex);
    int nb_on_planes = 0;
    for (index_t axis = 0; axis < 3; ++axis) {
      EXPECT_GE(p.value(axis), -1e-12);
      EXPECT_LE(p.value(axis), 1. + 1e-12);
      nb_on_planes += on_plane(p.value(axis));
    }
    // Every output vertex must stay on the cube's boundary, so at least one coordinate must sit on
    // a plane.
    EXPECT_GE(nb_on_planes, 1) << p.string();
    // A vertex on all three planes is a cube corner, and it must be one of the input vertices, not
    // a new one.
    if (nb_on_planes == 3) {
      EXPECT_NE(result.input_vertices[vertex], NO_ID);
      corners.insert(result.input_vertices[vertex]);
    }
    // Two or more planes means the vertex lies on a cube edge; corners are counted here too.
    on_edges += nb_on_planes >= 2;
  }
  EXPECT_EQ(corners.size(), 8u);
  // Each of the 12 edges resampled into 10 equal segments.
  EXPECT_EQ(on_edges, 8u + 12u * 9u);
  // Every triangle lies in one face, faces outwards, and is of decent shape.
  const auto uses = edge_uses(surface);
  double smallest = 180.;
  double total_length = 0.;
  index_t nb_edges = 0;
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    const auto triangle = surface.triangle(t);
    const auto& p = triangle.vertices();
    bool in_a_face = false;
    for (index_t axis = 0; axis < 3; ++axis) {
      for (const double plane : {0., 1.}) {
        // A triangle lies in a face when all three of its vertices share the same plane on one
        // axis.
        if (std::all_of(p.begin(), p.end(), [&](const Point3D& q) {
              return std::abs(q.value(axis) - plane) < 1e-12;
            })) {
          in_a_face = true;
          const auto normal = cross(Vector3D{p[0], p[1]}, Vector3D{p[0], p[2]});
          // The outward normal points towards −axis on the 0 plane and towards +axis on the 1
          // plane, so the cross product's component, with its sign adjusted, must be positive.
          EXPECT_GT(normal.value(axis) * (plane == 0. ? -1. : 1.), 0.);
        }
      }
    }
    EXPECT_TRUE(in_a_face) << t;
    smallest = std::min(smallest, smallest_angle_degrees(triangle));
    for (local_index_t k = 0; k < 3; ++k) {
      total_length += Vector3D{p[k], p[(k + 1) % 3]}.length();
      ++nb_edges;
      // Closed and consistently oriented: each edge once each way.
      EXPECT_EQ(uses.count(surface.polygon_vertex(t, (k + 1) % 3), surface.polygon_vertex(t, k)),
                1);
    }
  }
  EXPECT_GT(smallest, 20.);
  // Each interior edge is added once per triangle that uses it, so this is the mean over
  // half-edges. That mean must be within 20% of h.
  EXPECT_NEAR(total_length / nb_edges, h, 0.2 * h);
}

// Two sheets meeting along y = z = 0 with the same uneven polyline there, triangulated
// differently elsewhere and running along it in opposite directions: their remeshed borders
// along it are the same vertices and edges.
TEST(SurfaceRemesh, SharedBorderIsRemeshedIdentically) {
  const std::vector<double> xs{0., 0.1, 0.35, 0.5, 0.9, 1.3};
  // The floor lies in z = 0 and the wall in y = 0 below it. Both place their first row, v = 0, on
  // the line y = z = 0, with the same abscissas.
  const auto floor = sheet(xs, {0., 0.5, 1.}, [](double u, double v) {
    return Point3D{{u, v, 0.}};
  });
  // Numbered from the other end, so that its line walks start there.
  const std::vector<double> reversed(xs.rbegin(), xs.rend());
  const auto wall = sheet(reversed, {0., 0.2, 0.45, 0.7}, [](double u, double v) {
    return Point3D{{u, 0., -v}};
  });
  const double h = 0.12;
  const auto floor_result = detail::remesh_triangulated_surface(*floor, ConstantMetric3D{h});
  const auto wall_result = detail::remesh_triangulated_surface(*wall, ConstantMetric3D{h});
  EXPECT_EQ(floor_result.nb_line_vertices_left, 0u);
  EXPECT_EQ(wall_result.nb_line_vertices_left, 0u);
  // Collects the vertices exactly on y = z = 0 and the edges between two such vertices, both by
  // position rather than by index, so the two remeshed surfaces can be compared directly. The
  // exact == tests require line vertices to land exactly on the line.
  const auto shared_border = [](const TriangulatedSurface<3>& surface) {
    std::set<std::array<double, 3>> points;
    std::set<std::pair<double, double>> edges;
    const auto on_line = [&](index_t v) {
      return surface.point(v).value(1) == 0. && surface.point(v).value(2) == 0.;
    };
    for (index_t v = 0; v < surface.nb_vertices(); ++v) {
      if (on_line(v)) points.insert(surface.point(v).values());
    }
    for (index_t t = 0; t < surface.nb_polygons(); ++t) {
      for (local_index_t k = 0; k < 3; ++k) {
        const index_t a = surface.polygon_vertex(t, k);
        const index_t b = surface.polygon_vertex(t, (k + 1) % 3);
        if (on_line(a) && on_line(b)) {
          // minmax makes the edge key ignore direction, so edges walked in opposite directions on
          // the two sheets compare equal.
          edges.insert(std::minmax(surface.point(a).value(0), surface.point(b).value(0)));
        }
      }
    }
    return std::make_pair(points, edges);
  };
  const auto [floor_points, floor_edges] = shared_border(*floor_result.surface);
  const auto [wall_points, wall_edges] = shared_border(*wall_result.surface);
  // 1.3 / 0.12 rounds to 11 segments of equal length.
  ASSERT_EQ(floor_points.size(), 12u);
  EXPECT_EQ(floor_points, wall_points);
  EXPECT_EQ(floor_edges, wall_edges);
  index_t k = 0;
  for (const auto& point : floor_points) {
    // A set of arrays is ordered lexicographically, and y and z are all 0, so the points come in
    // ascending x. The kth point must sit at 1.3·k/11.
    EXPECT_NEAR(point[0], 1.3 * k++ / 11., 1e-15);
  }
  EXPECT_EQ(floor_edges.size(), 11u);
  // The inside stays flat and in the sheet.
  for (index_t v = 0; v < floor_result.surface->nb_vertices(); ++v) {
    // The floor is flat, so its remeshed vertices must keep z exactly 0.
    EXPECT_EQ(floor_result.surface->point(v).value(2), 0.);
  }
}

// A disc whose border is a closed loop with no corner: anchored at its smallest vertex and
// resampled evenly, every border vertex on the input polygon.
TEST(SurfaceRemesh, ClosedBorderWithoutCornersIsResampled) {
  // The centre is vertex 0, and the 24 rim points on the unit circle follow it as vertices 1 to
  // 24.
  std::vector<Point3D> points{Point3D{{0., 0., 0.}}};
  std::vector<std::array<index_t, 3>> triangles;
  const index_t n = 24;
  for (index_t k = 0; k < n; ++k) {
    const double angle = 2. * M_PI * k / n;
    points.push_back(Point3D{{std::cos(angle), std::sin(angle), 0.}});
    // The modulo closes the fan: the last triangle joins rim vertex 24 back to rim vertex 1.
    triangles.push_back({0, 1 + k, 1 + (k + 1) % n});
  }
  const auto disc = make_surface(points, triangles);
  SurfaceRemeshOptions options;
  // The test assumes a border with no corner, and the feature angle is raised to 180 degrees for
  // that.
  options.feature_angle_degrees = 180.;
  const auto result =
      detail::remesh_triangulated_surface(*disc, ConstantMetric3D{0.25}, {}, {}, options);
  const auto uses = edge_uses(*result.surface);
  index_t nb_border_edges = 0;
  for (const auto& [edge, count] : uses.directed) {
    // A directed edge with no reverse is used by only one triangle, so it lies on the border.
    if (uses.count(edge.second, edge.first) == 0) ++nb_border_edges;
  }
  // Each side of the inscribed 24-gon has length 2·sin(π/24), so the perimeter is about 6.265.
  // Dividing by 0.25 gives 25.06, which rounds to 25 border edges.
  const double perimeter = n * 2. * std::sin(M_PI / n);
  EXPECT_EQ(nb_border_edges, static_cast<index_t>(std::lround(perimeter / 0.25)));
  EXPECT_EQ(result.nb_line_vertices_left, 0u);
  for (index_t v = 0; v < result.surface->nb_vertices(); ++v) {
    // The input polygon is inscribed in the unit circle, so any vertex lying on the input
    // triangles is at most 1 from the origin.
    EXPECT_LE(Vector3D{result.surface->point(v)}.length(), 1. + 1e-12);
  }
}

// A curved closed surface: every new vertex lands on the input triangles, and the triangles keep
// facing outwards.
TEST(SurfaceRemesh, CurvedSurfaceIsFollowed) {
  // An octahedron refined three times and pushed onto the unit sphere.
  std::vector<Point3D> points{Point3D{{1, 0, 0}},  Point3D{{-1, 0, 0}}, Point3D{{0, 1, 0}},
                              Point3D{{0, -1, 0}}, Point3D{{0, 0, 1}},  Point3D{{0, 0, -1}}};
  std::vector<std::array<index_t, 3>> triangles{{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                                {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  // Each level splits every triangle into four: 8 triangles become 32, then 128, then 512.
  for (index_t level = 0; level < 3; ++level) {
    std::map<std::pair<index_t, index_t>, index_t> middles;
    // Midpoints are cached per unordered edge, so the two triangles on an edge share one new
    // vertex and the surface stays conforming. Each midpoint is pushed out onto the unit sphere.
    const auto middle = [&](index_t a, index_t b) {
      const auto key = std::minmax(a, b);
      const auto found = middles.find(key);
      if (found != middles.end()) return found->second;
      points.push_back(Vector3D{(points[a] + points[b]) * 0.5}.normalize());
      return middles[key] = static_cast<index_t>(points.size() - 1);
    };
    std::vector<std::array<index_t, 3>> finer;
    for (const auto& [a, b, c] : triangles) {
      const index_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
      // Three corner triangles and the middle one, each keeping the parent's winding.
      finer.insert(finer.end(), {{a, ab, ca}, {b, bc, ab}, {c, ca, bc}, {ab, bc, ca}});
    }
    triangles = finer;
  }
  const auto sphere = make_surface(points, triangles);
  const double h = 0.2;
  const auto result = detail::remesh_triangulated_surface(*sphere, ConstantMetric3D{h});
  const auto& surface = *result.surface;
  const auto uses = edge_uses(surface);
  double total_length = 0.;
  for (const auto& [edge, count] : uses.directed) {
    // Each directed edge used once and its reverse once means the surface is closed, manifold and
    // consistently wound.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(uses.count(edge.second, edge.first), 1);
    total_length += Vector3D{surface.point(edge.first), surface.point(edge.second)}.length();
  }
  EXPECT_NEAR(total_length / uses.directed.size(), h, 0.2 * h);
  for (index_t vertex = 0; vertex < surface.nb_vertices(); ++vertex) {
    // The distance starts at 1 only as a cap. The loop keeps the smallest distance to any of the
    // 512 input triangles.
    double distance = 1.;
    for (index_t t = 0; t < sphere->nb_polygons(); ++t) {
      distance =
          std::min(distance, point_triangle_distance(surface.point(vertex), sphere->triangle(t)));
    }
    EXPECT_LT(distance, 1e-12) << vertex;
  }
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    const auto triangle = surface.triangle(t);
    const auto& p = triangle.vertices();
    const auto normal = cross(Vector3D{p[0], p[1]}, Vector3D{p[0], p[2]});
    // On a sphere centred at the origin, a triangle faces outwards when its normal has a positive
    // dot product with a vertex position.
    EXPECT_GT(normal.dot(Vector3D{p[0]}), 0.);
  }
}

TEST(SurfaceRemesh, BadConstraintsAreRefused) {
  const auto cube = unit_cube();
  const ConstantMetric3D metric{0.5};
  // Vertices 0 and 7 are the opposite corners (0,0,0) and (1,1,1). The face diagonals are 0–6,
  // 1–7, 0–5, 2–7, 0–3 and 4–7, so no triangle joins 0 and 7.
  const std::array<index_t, 2> not_an_edge[] = {{0, 7}};
  // The cube has vertices 0 to 7, so 8 names no vertex.
  const index_t no_vertex[] = {8};
  EXPECT_THROW(detail::remesh_triangulated_surface(*cube, metric, not_an_edge),
               BrevanDataException);
  EXPECT_THROW(detail::remesh_triangulated_surface(*cube, metric, {}, no_vertex),
               BrevanDataException);
  // Zero, negative and NaN lengths must already be rejected when the metric is constructed.
  for (const double bad : {0., -1., std::nan("")}) {
    EXPECT_THROW(ConstantMetric3D{bad}, BrevanDataException);
  }
  // A metric of its own that asks for nothing sensible somewhere is refused, not followed.
  struct Shrinking final : Metric<3> {
    double target_length(const Point3D& point) const override {
      // Returns a length of 0 on the half of the cube where x > 0.5.
      return point.value(0) > 0.5 ? 0. : 0.25;
    }
  };
  EXPECT_THROW(detail::remesh_triangulated_surface(*cube, Shrinking{}), BrevanDataException);
}

} // namespace
} // namespace velta
