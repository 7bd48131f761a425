/*
 * Tests detail::tetrahedralize_convex_block on a subdivided icosahedron and on a cube, both plain
 * and remeshed, and tests detail::tetrahedralize_box_lattice on a rectilinear lattice with extra
 * points. expect_fills checks that the tetrahedra are positive, that their volumes add up to the
 * volume enclosed by the boundary, and that the border facets are exactly the boundary triangles.
 * The lattice test checks how points snap to nodes, the vertex count, the volume and the border
 * facets. The refusal tests require the function's tag at the start of the message and the block
 * name inside it.
 */
#include <velta/simplex_solid/convex_block_tetrahedralization.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/simplex_brep/surface_remesh.h>

#include "support/unit_cube_surface.h"

namespace velta {
namespace {

// An icosahedron subdivided `levels` times and pushed onto the unit sphere: convex, no two
// triangles coplanar, triangles counter-clockwise seen from outside.
std::unique_ptr<TriangulatedSurface<3>> icosphere(index_t levels) {
  // t is the golden ratio. The 12 points (±1, ±t, 0), (0, ±1, ±t) and (±t, 0, ±1) are the vertices
  // of a regular icosahedron.
  const double t = (1. + std::sqrt(5.)) / 2.;
  std::vector<Point3D> points{Point3D{{-1, t, 0}},  Point3D{{1, t, 0}},   Point3D{{-1, -t, 0}},
                              Point3D{{1, -t, 0}},  Point3D{{0, -1, t}},  Point3D{{0, 1, t}},
                              Point3D{{0, -1, -t}}, Point3D{{0, 1, -t}},  Point3D{{t, 0, -1}},
                              Point3D{{t, 0, 1}},   Point3D{{-t, 0, -1}}, Point3D{{-t, 0, 1}}};
  std::vector<std::array<index_t, 3>> triangles{
      {0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
      {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
      {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  // The vertices are normalised onto the unit sphere before subdividing, so each level only adds
  // midpoints pushed outwards.
  for (auto& point : points) point = Vector3D{point}.normalize();
  for (index_t level = 0; level < levels; ++level) {
    std::map<std::pair<index_t, index_t>, index_t> middles;
    // One midpoint per unordered edge, shared by both adjacent triangles and projected onto the
    // sphere.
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
      finer.push_back({a, ab, ca});
      finer.push_back({b, bc, ab});
      finer.push_back({c, ca, bc});
      finer.push_back({ab, bc, ca});
    }
    triangles = finer;
  }
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (const auto& point : points) builder->create_point(point);
  for (const auto& triangle : triangles) builder->create_triangle(triangle);
  return surface;
}

double signed_volume(const TetrahedralSolid<3>& solid, index_t tetrahedron) {
  const auto t = solid.tetrahedron(tetrahedron);
  const auto& p = t.vertices();
  // Scalar triple product divided by 6: the signed volume, positive for the winding the mesher is
  // expected to produce.
  return Vector3D{p[0], p[1]}.dot(cross(Vector3D{p[0], p[2]}, Vector3D{p[0], p[3]})) / 6.;
}

// Positive tetrahedra filling the enclosed volume, every inner facet shared by two of them, the
// border facets exactly the boundary triangles.
void expect_fills(const TriangulatedSurface<3>& boundary, const BlockTetrahedralization& mesh) {
  const auto& solid = *mesh.solid;
  double total = 0.;
  std::map<std::array<index_t, 3>, int> uses;
  for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
    const double volume = signed_volume(solid, t);
    EXPECT_GT(volume, 0.) << t;
    total += volume;
    for (local_index_t f = 0; f < 4; ++f) {
      auto corners = solid.polyhedron_facet_vertices({t, f});
      std::sort(corners.begin(), corners.end());
      ++uses[{corners[0], corners[1], corners[2]}];
    }
  }
  double enclosed = 0.;
  std::set<std::array<index_t, 3>> border;
  for (index_t triangle = 0; triangle < boundary.nb_polygons(); ++triangle) {
    const auto t = boundary.triangle(triangle);
    const auto& p = t.vertices();
    // Summing the signed volumes of the tetrahedra from the origin to each boundary triangle gives
    // the enclosed volume of a closed, outward-wound surface, wherever the origin lies.
    enclosed += Vector3D{p[0]}.dot(cross(Vector3D{p[1]}, Vector3D{p[2]})) / 6.;
    std::array<index_t, 3> corners;
    for (local_index_t k = 0; k < 3; ++k) {
      const index_t vertex = mesh.boundary_vertices[boundary.polygon_vertex(triangle, k)];
      EXPECT_EQ(solid.point(vertex), boundary.point(boundary.polygon_vertex(triangle, k)));
      corners[k] = vertex;
    }
    std::sort(corners.begin(), corners.end());
    border.insert(corners);
  }
  // The tolerance is relative to the enclosed volume.
  EXPECT_NEAR(total, enclosed, 1e-12 * enclosed);
  for (const auto& [facet, count] : uses) {
    // A facet on the boundary belongs to one tetrahedron; any other facet belongs to two.
    EXPECT_EQ(count, border.count(facet) ? 1 : 2);
  }
}

TEST(ConvexBlockTetrahedralization, BallWithPointsAndFill) {
  const auto ball = icosphere(2);
  std::vector<Point3D> points;
  for (index_t k = 0; k < 50; ++k) {
    // A spiral of points inside, one of them given twice.
    const double r = 0.8 * (k + 1) / 50.;
    points.push_back(Point3D{{r * std::cos(0.7 * k), r * std::sin(0.7 * k), 0.5 * r - 0.2}});
  }
  // Point 10 is repeated at the end, so its vertex must match the last entry.
  points.push_back(points[10]);
  for (const double spacing : {0., 0.2}) {
    const auto mesh = detail::tetrahedralize_convex_block("ball", *ball, points, spacing);
    expect_fills(*ball, mesh);
    ASSERT_EQ(mesh.point_vertices.size(), points.size());
    for (index_t point = 0; point < points.size(); ++point) {
      EXPECT_EQ(mesh.solid->point(mesh.point_vertices[point]), points[point]);
    }
    EXPECT_EQ(mesh.point_vertices[10], mesh.point_vertices.back());
    if (spacing > 0.) {
      // With a spacing of 0.2, more than 100 vertices must be added beyond the boundary vertices
      // and the given points.
      EXPECT_GT(mesh.solid->nb_vertices(), ball->nb_vertices() + points.size() + 100);
    }
  }
}

// Flat sides whose points are cocircular (the cube's squares) or whose triangles are not
// Delaunay (a remeshed cube): the tetrahedra still keep the given triangles.
TEST(ConvexBlockTetrahedralization, BoxKeepsItsSideTriangles) {
  const auto cube = testing::unit_cube_surface();
  const auto remeshed = detail::remesh_triangulated_surface(*cube, ConstantMetric3D{0.15});
  std::vector<Point3D> horizon;
  for (index_t i = 0; i < 6; ++i) {
    for (index_t j = 0; j < 6; ++j) {
      // A 6×6 grid of cell centres at heights between 0.4 and 0.6 gives a wavy sheet of points
      // inside the box.
      const double x = (i + 0.5) / 6.;
      const double y = (j + 0.5) / 6.;
      horizon.push_back(Point3D{{x, y, 0.5 + 0.1 * std::sin(6. * x)}});
    }
  }
  for (const auto* boundary : {cube.get(), remeshed.surface.get()}) {
    for (const double spacing : {0., 0.15}) {
      const auto mesh = detail::tetrahedralize_convex_block("box", *boundary, horizon, spacing);
      expect_fills(*boundary, mesh);
    }
  }
}

TEST(ConvexBlockTetrahedralization, BadBlocksAreRefusedNamingTheBlock) {
  const auto ball = icosphere(1);
  // Inwards: every triangle reversed.
  auto inwards = TriangulatedSurface<3>::create();
  {
    auto builder = TriangulatedSurfaceBuilder<3>::create(*inwards);
    for (index_t v = 0; v < ball->nb_vertices(); ++v) builder->create_point(ball->point(v));
    for (index_t t = 0; t < ball->nb_polygons(); ++t) {
      // Swapping the last two corners reverses each triangle's winding.
      builder->create_triangle(
          {ball->polygon_vertex(t, 0), ball->polygon_vertex(t, 2), ball->polygon_vertex(t, 1)});
    }
  }
  // Open: one triangle less.
  auto open = TriangulatedSurface<3>::create();
  {
    auto builder = TriangulatedSurfaceBuilder<3>::create(*open);
    for (index_t v = 0; v < ball->nb_vertices(); ++v) builder->create_point(ball->point(v));
    // Starting at 1 leaves out triangle 0 and opens the surface.
    for (index_t t = 1; t < ball->nb_polygons(); ++t) {
      builder->create_triangle(
          {ball->polygon_vertex(t, 0), ball->polygon_vertex(t, 1), ball->polygon_vertex(t, 2)});
    }
  }
  // This point lies at distance 3 from the centre, outside the unit ball.
  const std::vector<Point3D> outside{Point3D{{0., 0., 3.}}};
  struct Case {
    const TriangulatedSurface<3>* boundary;
    std::vector<Point3D> points;
    double spacing;
  };
  for (const auto& test : {Case{inwards.get(), {}, 0.}, Case{open.get(), {}, 0.},
                           Case{ball.get(), outside, 0.}, Case{ball.get(), {}, -1.}}) {
    try {
      detail::tetrahedralize_convex_block("block 7", *test.boundary, test.points, test.spacing);
      ADD_FAILURE();
    } catch (const BrevanException& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("[tetrahedralize_convex_block] ", 0), 0u) << message;
      EXPECT_NE(message.find("block 7"), std::string::npos) << message;
    }
  }
}

TEST(BoxLatticeTetrahedralization, KuhnCellsCutAtThePointsAndNodesMovedOntoNearOnes) {
  const std::array<std::vector<double>, 3> lattice{
      {{0., 0.5, 1., 1.5}, {0., 1., 2.}, {0., 0.7, 1.4, 2.}}};
  const std::vector<Point3D> points{
      Point3D{{0.75, 1., 0.7}},  // middle of a lattice edge
      Point3D{{0.55, 1., 0.7}},  // next to the interior node (0.5, 1, 0.7): the node moves there
      Point3D{{1.2, 0.3, 1.1}},  // inside a cell
      Point3D{{1., 1., 1.4}},    // on an interior node
      Point3D{{0.75, 1., 0.7}},  // given twice
      Point3D{{0.5, 1.9, 0.7}}}; // next to a node on the box side: that node stays
  const auto mesh = detail::tetrahedralize_box_lattice("box 3", lattice, points);
  const auto& solid = *mesh.solid;
  ASSERT_EQ(mesh.point_vertices.size(), points.size());
  for (index_t point = 0; point < points.size(); ++point) {
    EXPECT_EQ(solid.point(mesh.point_vertices[point]), points[point]) << point;
  }
  EXPECT_EQ(mesh.point_vertices[4], mesh.point_vertices[0]);
  // The lattice's 48 nodes (one moved, none lost) and the three points that are not on or next
  // to an interior node.
  EXPECT_EQ(solid.nb_vertices(), 48u + 3u);
  // Nodes are numbered with x fastest, then y, then z. Node (1, 1, 1.4) has indices (2, 1, 2), so
  // its number is 2 + 4·(1 + 3·2) = 30.
  EXPECT_EQ(mesh.point_vertices[3], 2u + 4u * (1u + 3u * 2u));
  double total = 0.;
  index_t nb_border = 0;
  std::map<std::array<index_t, 3>, int> uses;
  for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
    const double volume = signed_volume(solid, t);
    // Each tetrahedron must be positive with some margin above zero.
    EXPECT_GT(volume, 1e-3) << t;
    total += volume;
    for (local_index_t f = 0; f < 4; ++f) {
      auto corners = solid.polyhedron_facet_vertices({t, f});
      std::sort(corners.begin(), corners.end());
      ++uses[{corners[0], corners[1], corners[2]}];
      // A facet with no adjacent tetrahedron lies on the border.
      if (solid.polyhedron_adjacent({t, f})) continue;
      ++nb_border;
      // A border facet lies on a side of the box.
      bool on_side = false;
      for (index_t axis = 0; axis < 3; ++axis) {
        for (const double side : {lattice[axis].front(), lattice[axis].back()}) {
          on_side = on_side || std::all_of(corners.begin(), corners.end(), [&](index_t v) {
                      // Exact equality is used, so border vertices must sit exactly on the
                      // lattice's end coordinates.
                      return solid.point(v).value(axis) == side;
                    });
        }
      }
      EXPECT_TRUE(on_side) << t << " " << static_cast<int>(f);
    }
  }
  EXPECT_NEAR(total, 1.5 * 2. * 2., 1e-12);
  // Two triangles per lattice square on the sides: 2 x (3x2 + 2x3 + 3x3) squares.
  EXPECT_EQ(nb_border, 2u * 2u * (6u + 6u + 9u));
  // No facet may be shared by more than two tetrahedra.
  for (const auto& [facet, count] : uses) EXPECT_LE(count, 2);
}

TEST(BoxLatticeTetrahedralization, BadLatticesAndPointsAreRefusedNamingTheBlock) {
  const std::array<std::vector<double>, 3> good{{{0., 1.}, {0., 1.}, {0., 1.}}};
  struct Case {
    std::array<std::vector<double>, 3> lattice;
    std::vector<Point3D> points;
  };
  // In order, these are: a single z coordinate, decreasing y values, a NaN coordinate, a point on
  // the z = 1 side, a point beyond y = 1, and a point with a NaN coordinate.
  const std::vector<Case> cases{
      {{{{0., 1.}, {0., 1.}, {0.}}}, {}},      {{{{0., 1.}, {1., 0.}, {0., 1.}}}, {}},
      {{{{0., NAN}, {0., 1.}, {0., 1.}}}, {}}, {good, {Point3D{{0.5, 0.5, 1.}}}}, // on a side
      {good, {Point3D{{0.5, 1.5, 0.5}}}},      {good, {Point3D{{0.5, NAN, 0.5}}}}};
  for (const auto& test : cases) {
    try {
      detail::tetrahedralize_box_lattice("block 7", test.lattice, test.points);
      ADD_FAILURE();
    } catch (const BrevanDataException& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("[tetrahedralize_box_lattice] ", 0), 0u) << message;
      EXPECT_NE(message.find("block 7"), std::string::npos) << message;
    }
  }
}

} // namespace
} // namespace velta
