/*
 * Tests the detail functions that split tetrahedral solids, and triangulated surfaces lying on
 * their facets, along isovalues of double vertex attributes. Test solids come from a regular grid
 * converted to tetrahedra, with functions sampled at the vertices. A split modifies the meshes in
 * place and returns a record of the initial vertex count, the edge and parameter of each created
 * vertex, the source tetrahedron of each result, and one cut per isovalue with sides and
 * isosurface triangles. The helpers check conformity and volume, that sides and new vertices agree
 * with the values, and that isosurfaces are closed and oriented; further cases cover multi-mesh
 * calls, tolerance, orientation and rejected requests.
 */
#include <velta/explicit_brep/tetrahedral_isovalue_split.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/mesh/grid_conversion.h>
#include <velta/mesh/light_regular_grid.h>

namespace velta {
namespace {

using Function = std::function<double(const Point3D&)>;

// One sixth of the triple product of the edges from vertex 0. Swapping two vertices flips its
// sign, which NegativeTetrahedraStayNegative relies on.
double signed_volume(const TetrahedralSolid<3>& solid, index_t tetrahedron) {
  const auto tetra = solid.tetrahedron(tetrahedron);
  const auto& p = tetra.vertices();
  return Vector3D{p[0], p[1]}.dot(cross(Vector3D{p[0], p[2]}, Vector3D{p[0], p[3]})) / 6.;
}

// A box [origin, origin + size] cut into n^3 cells of 6 tetrahedra, with `function` sampled
// on its vertices under each name.
std::unique_ptr<TetrahedralSolid<3>> box_solid(const Point3D& origin, double size, index_t n,
                                               const std::map<std::string, Function>& functions) {
  // n cells per axis, each of length size / n. For example, n = 4 and size 1 give a spacing of
  // 0.25, 125 vertices and 4^3 × 6 = 384 tetrahedra.
  const LightRegularGrid3D grid{origin, {n, n, n}, {size / n, size / n, size / n}};
  auto solid = convert_grid_into_tetrahedral_solid(grid);
  for (const auto& [name, function] : functions) {
    // The attribute starts as NaN, and then every vertex is given its sampled value.
    auto attribute = solid->vertex_attribute_manager().find_or_create_attribute<VariableAttribute>(
        name, std::numeric_limits<double>::quiet_NaN());
    for (index_t vertex = 0; vertex < solid->nb_vertices(); ++vertex) {
      attribute->set_value(vertex, function(solid->point(vertex)));
    }
  }
  return solid;
}

// Looks up the double attribute by name on every call.
double value(const VertexSet& mesh, const std::string& name, index_t vertex) {
  return mesh.vertex_attribute_manager().find_attribute<double>(name)->value(vertex);
}

// Every tetrahedron has a positive volume (negative when `negative`), the volumes sum to the
// box, every facet is used by one tetrahedron on the box border and by exactly two inside,
// and the adjacencies say so.
void expect_conforming(const TetrahedralSolid<3>& solid, const Point3D& origin, double size,
                       bool negative = false) {
  double total = 0.;
  // Counts how many tetrahedra use each facet, keyed by its sorted vertex ids.
  std::map<std::array<index_t, 3>, int> uses;
  for (index_t tetrahedron = 0; tetrahedron < solid.nb_polyhedra(); ++tetrahedron) {
    const double volume = signed_volume(solid, tetrahedron) * (negative ? -1. : 1.);
    ASSERT_GT(volume, 0.) << "tetrahedron " << tetrahedron;
    total += volume;
    for (local_index_t facet = 0; facet < 4; ++facet) {
      auto corners = solid.polyhedron_facet_vertices({tetrahedron, facet});
      // Sorting makes the key independent of the facet's orientation, so the two tetrahedra
      // sharing a facet add to the same entry.
      std::sort(corners.begin(), corners.end());
      ++uses[{corners[0], corners[1], corners[2]}];
      // A facet is on the border when all three corners lie within 1e-12 of one of the six box
      // planes.
      const bool on_border = [&] {
        for (index_t axis = 0; axis < 3; ++axis) {
          for (const double plane : {origin.value(axis), origin.value(axis) + size}) {
            if (std::all_of(corners.begin(), corners.end(), [&](index_t v) {
                  return std::abs(solid.point(v).value(axis) - plane) < 1e-12;
                })) {
              return true;
            }
          }
        }
        return false;
      }();
      // Border facets must have no neighbour and inner facets must have one.
      EXPECT_EQ(solid.polyhedron_adjacent({tetrahedron, facet}).has_value(), !on_border);
    }
  }
  // The tolerance scales with the box volume, so it holds for any size.
  EXPECT_NEAR(total, size * size * size, 1e-12 * size * size * size);
  for (const auto& [facet, count] : uses) {
    // At most two tetrahedra may share a facet.
    EXPECT_LE(count, 2);
  }
}

// Takes absolute volumes, so it also works on solids whose tetrahedra are negatively oriented.
double side_volume(const TetrahedralSolid<3>& solid, const IsovalueCut& cut, IsovalueSide side) {
  double total = 0.;
  for (index_t tetrahedron = 0; tetrahedron < solid.nb_polyhedra(); ++tetrahedron) {
    if (cut.tetrahedron_sides[tetrahedron] == side) {
      total += std::abs(signed_volume(solid, tetrahedron));
    }
  }
  return total;
}

// Sides agree with the values, the isosurface vertices are at the isovalue, new vertices exactly,
// and the isosurface triangles face the side above.
void expect_cut(const TetrahedralSolid<3>& solid, const TetrahedralIsovalueSplit& split,
                const IsovalueCut& cut) {
  ASSERT_EQ(cut.tetrahedron_sides.size(), solid.nb_polyhedra());
  for (index_t tetrahedron = 0; tetrahedron < solid.nb_polyhedra(); ++tetrahedron) {
    // Below tetrahedra need every corner at most isovalue + tolerance, and above tetrahedra need
    // every corner at least isovalue - tolerance; the sign turns both into one check.
    const double sign = cut.tetrahedron_sides[tetrahedron] == IsovalueSide::above ? 1. : -1.;
    for (local_index_t corner = 0; corner < 4; ++corner) {
      const index_t vertex = solid.polyhedron_vertex(tetrahedron, corner);
      EXPECT_GE(sign * (value(solid, cut.attribute_name, vertex) - cut.isovalue), -cut.tolerance);
    }
  }
  for (const auto& triangle : cut.isosurface_triangles) {
    for (const auto vertex : triangle) {
      const double at = value(solid, cut.attribute_name, vertex);
      EXPECT_LE(std::abs(at - cut.isovalue), cut.tolerance);
    }
  }
  // Created vertices are numbered from nb_initial_vertices in the order of new_vertices.
  for (index_t created = 0; created < split.new_vertices.size(); ++created) {
    const index_t vertex = split.nb_initial_vertices + created;
    const auto& origin = split.new_vertices[created];
    // The parameter lies strictly inside (0, 1), so a created vertex never coincides with an edge
    // end.
    EXPECT_GT(origin.parameter, 0.);
    EXPECT_LT(origin.parameter, 1.);
    const auto& a = solid.point(origin.edge_vertices[0]);
    const auto& b = solid.point(origin.edge_vertices[1]);
    // The point must be a + (b - a) t. For example, t = 0.4 on an edge from x = 0.5 to 0.75 gives
    // x = 0.6.
    EXPECT_TRUE(solid.point(vertex).inexact_equal(a + (b - a) * origin.parameter, 1e-14));
  }
}

// Each edge of the surface is used once in each direction: closed and consistently oriented.
void expect_closed(const IsovalueCut& cut) {
  // Counts each directed triangle edge. A closed, consistently oriented surface uses each edge
  // once in each direction.
  std::map<std::pair<index_t, index_t>, int> directed;
  for (const auto& t : cut.isosurface_triangles) {
    for (int e = 0; e < 3; ++e) ++directed[{t[e], t[(e + 1) % 3]}];
  }
  for (const auto& [edge, count] : directed) {
    EXPECT_EQ(count, 1);
    EXPECT_EQ(directed.count({edge.second, edge.first}), 1u);
  }
}

const Point3D ORIGIN{{0., 0., 0.}};

double sum_xyz(const Point3D& p) { return p.value(0) + p.value(1) + p.value(2); }

// Volume of {x + y + z <= t} inside the unit cube, for t in [0, 2].
double corner_volume(double t) {
  // For t <= 1 this is the corner simplex t^3 / 6. Beyond 1, the three simplices poking past x, y
  // or z = 1, each of volume (t - 1)^3 / 6, are removed. For example, t = 0.6 gives 0.036 and t =
  // 1.75 gives (5.359375 - 1.265625) / 6 ≈ 0.682.
  return t <= 1. ? t * t * t / 6. : (t * t * t - 3. * (t - 1.) * (t - 1.) * (t - 1.)) / 6.;
}

TEST(TetrahedralIsovalueSplit, LinearFunctionIsSplitExactly) {
  // 0.6 crosses edges only; 0.5 and 1.75 go through grid vertices (multiples of 0.25);
  // the three together check several isovalues of one attribute in one call.
  struct Case {
    std::vector<double> isovalues;
  };
  for (const auto& test : {Case{{0.6}}, Case{{0.5}}, Case{{0.6, 1.75}}}) {
    auto solid = box_solid(ORIGIN, 1., 4, {{"f", sum_xyz}});
    const index_t nb_vertices = solid->nb_vertices();
    // One attribute with its list of isovalues; a request may list several attributes.
    const AttributeIsovalues request[] = {{"f", test.isovalues}};
    const auto split = detail::split_tetrahedral_solid_along_isovalues(*solid, request);
    expect_conforming(*solid, ORIGIN, 1.);
    // One cut per isovalue, in request order.
    ASSERT_EQ(split.cuts.size(), test.isovalues.size());
    EXPECT_EQ(split.nb_initial_vertices, nb_vertices);
    // Vertices are only added, never removed, so the count grows by exactly the created vertices.
    EXPECT_EQ(solid->nb_vertices(), nb_vertices + split.new_vertices.size());
    // initial_tetrahedra holds one source index per final tetrahedron.
    EXPECT_EQ(split.initial_tetrahedra.size(), solid->nb_polyhedra());
    for (const auto& cut : split.cuts) {
      expect_cut(*solid, split, cut);
      EXPECT_FALSE(cut.isosurface_triangles.empty());
      // For example, the volume below 0.6 is 0.216 / 6 = 0.036.
      EXPECT_NEAR(side_volume(*solid, cut, IsovalueSide::below), corner_volume(cut.isovalue),
                  1e-12);
      // Linear in every tetrahedron: the isosurface is the plane itself.
      for (const auto& triangle : cut.isosurface_triangles) {
        for (const auto vertex : triangle) {
          EXPECT_NEAR(sum_xyz(solid->point(vertex)), cut.isovalue, 1e-14);
        }
        const auto& t = triangle;
        const auto normal = cross(Vector3D{solid->point(t[0]), solid->point(t[1])},
                                  Vector3D{solid->point(t[0]), solid->point(t[2])});
        // Facing the above side means the normal points toward increasing x + y + z, that is,
        // along (1, 1, 1).
        EXPECT_GT(normal.dot(Vector3D{{1., 1., 1.}}), 0.);
      }
    }
  }
  // Through grid vertices only: no vertex is created next to them.
  auto solid = box_solid(ORIGIN, 1., 4, {{"f", sum_xyz}});
  // Vertex values are multiples of 0.25, so a crossed edge runs for example from 0.25 to 0.75 and
  // is cut at t = 0.5. A parameter within 0.1 of an end would put a created vertex next to a grid
  // vertex.
  const AttributeIsovalues through[] = {{"f", {0.5}}};
  for (const auto& origin :
       detail::split_tetrahedral_solid_along_isovalues(*solid, through).new_vertices) {
    EXPECT_GT(std::min(origin.parameter, 1. - origin.parameter), 0.1);
  }
}

TEST(TetrahedralIsovalueSplit, CrossingAttributesSplitInOneCall) {
  auto solid = box_solid(ORIGIN, 1., 3,
                         {{"f", [](const Point3D& p) { return p.value(0) + 0.3 * p.value(1); }},
                          {"g", [](const Point3D& p) { return p.value(1) + 0.1 * p.value(2); }}});
  // Both attributes are split in one call, each giving its own cut.
  const AttributeIsovalues request[] = {{"f", {0.55}}, {"g", {0.45}}};
  const auto split = detail::split_tetrahedral_solid_along_isovalues(*solid, request);
  expect_conforming(*solid, ORIGIN, 1.);
  ASSERT_EQ(split.cuts.size(), 2u);
  for (const auto& cut : split.cuts) {
    expect_cut(*solid, split, cut);
    // Both below volumes are 0.4: for f, the integral over y of (0.55 - 0.3 y) is 0.55 - 0.15; for
    // g, the integral over z of (0.45 - 0.1 z) is 0.45 - 0.05.
    EXPECT_NEAR(side_volume(*solid, cut, IsovalueSide::below), 0.4, 1e-12);
  }
  // The second attribute is interpolated on the vertices the first one created, and the two
  // isosurfaces share the vertices of their crossing line.
  std::set<index_t> first;
  for (const auto& t : split.cuts[0].isosurface_triangles) first.insert(t.begin(), t.end());
  index_t shared = 0;
  for (const auto& t : split.cuts[1].isosurface_triangles) {
    for (const auto vertex : t) shared += first.count(vertex);
  }
  EXPECT_GT(shared, 0u);
  // Both functions are linear, so values interpolated on created vertices match the exact function
  // to 1e-14.
  for (index_t vertex = 0; vertex < solid->nb_vertices(); ++vertex) {
    const auto& p = solid->point(vertex);
    EXPECT_NEAR(value(*solid, "g", vertex), p.value(1) + 0.1 * p.value(2), 1e-14);
    EXPECT_NEAR(value(*solid, "f", vertex), p.value(0) + 0.3 * p.value(1), 1e-14);
  }
}

TEST(TetrahedralIsovalueSplit, IsovalueMissingTheSolidChangesNothing) {
  auto solid = box_solid(ORIGIN, 1., 2, {{"f", sum_xyz}});
  const auto nb_tetrahedra = solid->nb_polyhedra();
  const auto nb_vertices = solid->nb_vertices();
  // x + y + z is at most 3 on the unit box, so 5 crosses nothing.
  const AttributeIsovalues request[] = {{"f", {5.}}};
  const auto split = detail::split_tetrahedral_solid_along_isovalues(*solid, request);
  EXPECT_EQ(solid->nb_polyhedra(), nb_tetrahedra);
  EXPECT_EQ(solid->nb_vertices(), nb_vertices);
  EXPECT_TRUE(split.new_vertices.empty());
  // A cut is still returned for the isovalue, with no triangles.
  EXPECT_TRUE(split.cuts[0].isosurface_triangles.empty());
  for (index_t tetrahedron = 0; tetrahedron < nb_tetrahedra; ++tetrahedron) {
    EXPECT_EQ(split.initial_tetrahedra[tetrahedron], tetrahedron);
    // Every value is below 5, so every tetrahedron is on the below side.
    EXPECT_EQ(split.cuts[0].tetrahedron_sides[tetrahedron], IsovalueSide::below);
  }
}

TEST(TetrahedralIsovalueSplit, SphereGivesAClosedSurfaceFacingOut) {
  const Point3D centre{{0.52, 0.47, 0.5}};
  // d is the squared distance, so isovalue 0.09 gives the sphere of radius 0.3. The centre
  // coordinates are not multiples of the spacing 1/8.
  auto solid = box_solid(ORIGIN, 1., 8, {{"d", [&](const Point3D& p) {
                                            return Vector3D{centre, p}.length2();
                                          }}});
  const AttributeIsovalues request[] = {{"d", {0.3 * 0.3}}};
  const auto split = detail::split_tetrahedral_solid_along_isovalues(*solid, request);
  expect_conforming(*solid, ORIGIN, 1.);
  const auto& cut = split.cuts[0];
  expect_cut(*solid, split, cut);
  expect_closed(cut);
  std::vector<index_t> to_solid;
  // Builds a separate surface from the cut and fills to_solid with the solid vertex of each
  // surface vertex.
  const auto surface = detail::isosurface_from_cut(*solid, cut, &to_solid);
  ASSERT_EQ(surface->nb_vertices(), to_solid.size());
  // Euler characteristic of a sphere: V - E + F = 2, with E = 3F/2.
  const auto nb_triangles = static_cast<long>(surface->nb_polygons());
  // Each edge is shared by two triangles, so E = 3F/2, which is exact because F is even on a
  // closed triangulation. For example, an octahedron gives 6 - 12 + 8 = 2.
  EXPECT_EQ(static_cast<long>(surface->nb_vertices()) - 3 * nb_triangles / 2 + nb_triangles, 2);
  double enclosed = 0.;
  for (index_t triangle = 0; triangle < surface->nb_polygons(); ++triangle) {
    const auto corners = surface->triangle(triangle);
    const auto& p = corners.vertices();
    // Summing the signed volumes of the tetrahedra from the origin to each triangle gives the
    // enclosed volume when the triangles face outward.
    enclosed += Vector3D{p[0]}.dot(cross(Vector3D{p[1]}, Vector3D{p[2]})) / 6.;
    // Each surface vertex carries the same d as its solid vertex.
    EXPECT_EQ(value(*solid, "d", to_solid[surface->polygon_vertex(triangle, 0)]),
              surface->vertex_attribute_manager().find_attribute<double>("d")->value(
                  surface->polygon_vertex(triangle, 0)));
  }
  // Facing out, it encloses the volume below; both are close to the ball's.
  EXPECT_NEAR(enclosed, side_volume(*solid, cut, IsovalueSide::below), 1e-12);
  // The ball's volume is 4/3 π 0.3^3 ≈ 0.113; 0.02 allows for the faceted surface.
  EXPECT_NEAR(enclosed, 4. / 3. * M_PI * 0.027, 0.02);
}

TEST(TetrahedralIsovalueSplit, NegativeTetrahedraStayNegative) {
  auto positive = box_solid(ORIGIN, 1., 2, {});
  auto solid = TetrahedralSolid<3>::create();
  auto builder = TetrahedralSolidBuilder<3>::create(*solid);
  auto attribute =
      solid->vertex_attribute_manager().find_or_create_attribute<VariableAttribute>("f", 0.);
  for (index_t vertex = 0; vertex < positive->nb_vertices(); ++vertex) {
    builder->create_point(positive->point(vertex));
    attribute->set_value(vertex, sum_xyz(positive->point(vertex)));
  }
  for (index_t tetrahedron = 0; tetrahedron < positive->nb_polyhedra(); ++tetrahedron) {
    // Swapping the first two corners reverses every tetrahedron, so every volume is negative.
    builder->create_tetrahedron(
        {positive->polyhedron_vertex(tetrahedron, 1), positive->polyhedron_vertex(tetrahedron, 0),
         positive->polyhedron_vertex(tetrahedron, 2), positive->polyhedron_vertex(tetrahedron, 3)});
  }
  const AttributeIsovalues request[] = {{"f", {1.3}}};
  const auto split = detail::split_tetrahedral_solid_along_isovalues(*solid, request);
  // The split must keep the input's orientation: every piece stays negative.
  expect_conforming(*solid, ORIGIN, 1., /* negative */ true);
  expect_cut(*solid, split, split.cuts[0]);
  for (const auto& t : split.cuts[0].isosurface_triangles) {
    const auto normal = cross(Vector3D{solid->point(t[0]), solid->point(t[1])},
                              Vector3D{solid->point(t[0]), solid->point(t[2])});
    // With reversed tetrahedra, the isosurface must still face increasing f.
    EXPECT_GT(normal.dot(Vector3D{{1., 1., 1.}}), 0.);
  }
}

TEST(TetrahedralIsovalueSplit, ValueWithinToleranceIsOnTheSurfaceAndKept) {
  auto solid = box_solid(ORIGIN, 1., 2, {{"f", sum_xyz}});
  // The centre vertex (value 1.5) is nudged just above the isovalue 1.5.
  index_t centre = NO_ID;
  for (index_t vertex = 0; vertex < solid->nb_vertices(); ++vertex) {
    if (solid->point(vertex) == Point3D{{0.5, 0.5, 0.5}}) centre = vertex;
  }
  ASSERT_NE(centre, NO_ID);
  // 1e-12 is within the cut tolerance, so the vertex counts as lying on the isosurface.
  const double nudged = 1.5 + 1e-12;
  solid->vertex_attribute_manager().find_or_create_attribute<VariableAttribute>("f", 0.)->set_value(
      centre, nudged);
  const AttributeIsovalues request[] = {{"f", {1.5}}};
  const auto split = detail::split_tetrahedral_solid_along_isovalues(*solid, request);
  expect_conforming(*solid, ORIGIN, 1.);
  // The value is kept as it was, not snapped to the isovalue.
  EXPECT_EQ(value(*solid, "f", centre), nudged);
  bool centre_on_surface = false;
  for (const auto& t : split.cuts[0].isosurface_triangles) {
    centre_on_surface |= std::find(t.begin(), t.end(), centre) != t.end();
  }
  EXPECT_TRUE(centre_on_surface);
  for (const auto& origin : split.new_vertices) {
    // No created vertex lies on an edge ending at the centre, so no sliver vertex is placed beside
    // it.
    EXPECT_EQ(std::count(origin.edge_vertices.begin(), origin.edge_vertices.end(), centre), 0);
  }
}

// Two boxes sharing the face x = 1, numbered differently, split in one call: the faces they
// share carry the same triangles. The function goes through shared vertices as well.
TEST(TetrahedralIsovalueSplit, SolidsSharingAFaceAreSplitAlike) {
  const Function wavy = [](const Point3D& p) {
    return p.value(0) + 0.5 * std::sin(3. * p.value(1)) + 0.25 * p.value(2);
  };
  auto left = box_solid(ORIGIN, 1., 3, {{"f", wavy}});
  auto right = box_solid(Point3D{{1., 0., 0.}}, 1., 3, {{"f", wavy}});
  // The order differs from the spatial order, and each split lines up with its entry here.
  TetrahedralSolid<3>* const solids[] = {right.get(), left.get()};
  // 1 + 0.5 sin(1) is f at (1, 1/3, 0), a grid vertex on the shared face, since the spacing is
  // 1/3.
  const AttributeIsovalues request[] = {{"f", {1.1, 1.0 + 0.5 * std::sin(1.)}}};
  const auto splits = detail::split_tetrahedral_solids_along_isovalues(solids, request);
  expect_conforming(*left, ORIGIN, 1.);
  expect_conforming(*right, Point3D{{1., 0., 0.}}, 1.);
  // Collects the x = 1 facets as sorted point triples, so the two solids compare by geometry
  // rather than by numbering.
  const auto face_triangles = [](const TetrahedralSolid<3>& solid) {
    std::set<std::array<Point3D, 3>> triangles;
    for (index_t tetrahedron = 0; tetrahedron < solid.nb_polyhedra(); ++tetrahedron) {
      for (local_index_t facet = 0; facet < 4; ++facet) {
        const auto corners = solid.polyhedron_facet_vertices({tetrahedron, facet});
        std::array<Point3D, 3> points{solid.point(corners[0]), solid.point(corners[1]),
                                      solid.point(corners[2])};
        if (std::all_of(points.begin(), points.end(),
                        [](const Point3D& p) { return p.value(0) == 1.; })) {
          std::sort(points.begin(), points.end());
          triangles.insert(points);
        }
      }
    }
    return triangles;
  };
  const auto left_face = face_triangles(*left);
  EXPECT_GT(left_face.size(), 18u); // more than the 2 x 9 triangles before the split
  EXPECT_EQ(left_face, face_triangles(*right));
  for (index_t solid = 0; solid < 2; ++solid) {
    // splits[i] belongs to solids[i].
    for (const auto& cut : splits[solid].cuts) expect_cut(*solids[solid], splits[solid], cut);
  }
}

// A surface made of facets of a solid (inside on x = 0.5, on the border on z = 0), numbered
// its own way, split together with the solid: it is still made of facets of the solid, and its
// isolines join vertices at the isovalue that both meshes hold.
TEST(TetrahedralIsovalueSplit, SurfacesOnFacetsStayOnFacets) {
  const Function wavy = [](const Point3D& p) {
    return p.value(0) + 0.4 * std::sin(4. * p.value(1)) + 0.3 * p.value(2);
  };
  auto solid = box_solid(ORIGIN, 1., 4, {{"f", wavy}});
  auto surface = TriangulatedSurface<3>::create();
  {
    auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
    auto values =
        surface->vertex_attribute_manager().find_or_create_attribute<VariableAttribute>("f", 0.);
    std::map<index_t, index_t> solid_to_surface;
    std::set<std::array<index_t, 3>> seen;
    // Walks the tetrahedra backwards, so the surface's numbering differs from the solid's.
    for (index_t tetrahedron = solid->nb_polyhedra(); tetrahedron-- > 0;) {
      for (local_index_t facet = 0; facet < 4; ++facet) {
        auto corners = solid->polyhedron_facet_vertices({tetrahedron, facet});
        const auto on = [&](index_t axis, double plane) {
          return std::all_of(corners.begin(), corners.end(),
                             [&](index_t v) { return solid->point(v).value(axis) == plane; });
        };
        // Keeps only facets on the inner plane x = 0.5 or on the border z = 0.
        if (!on(0, 0.5) && !on(2, 0.)) continue;
        auto key = std::array<index_t, 3>{corners[0], corners[1], corners[2]};
        std::sort(key.begin(), key.end());
        // An inner facet appears in both tetrahedra sharing it and is added once.
        if (!seen.insert(key).second) continue;
        std::array<index_t, 3> triangle;
        // Creates one surface vertex per solid vertex and copies its f.
        for (index_t k = 0; k < 3; ++k) {
          auto found = solid_to_surface.find(corners[k]);
          if (found == solid_to_surface.end()) {
            const index_t created = builder->create_point(solid->point(corners[k]));
            values->set_value(created, value(*solid, "f", corners[k]));
            found = solid_to_surface.emplace(corners[k], created).first;
          }
          triangle[k] = found->second;
        }
        builder->create_triangle(triangle);
      }
    }
    builder->compute_polygon_adjacencies();
  }
  const index_t nb_triangles = surface->nb_polygons();
  TetrahedralSolid<3>* const solids[] = {solid.get()};
  TriangulatedSurface<3>* const surfaces[] = {surface.get()};
  const AttributeIsovalues request[] = {{"f", {0.7, 1.0}}};
  // Splits the solid and the surface together and returns one split per surface in .surfaces.
  const auto splits = detail::split_meshes_along_isovalues(solids, surfaces, request);
  expect_conforming(*solid, ORIGIN, 1.);
  ASSERT_EQ(splits.surfaces.size(), 1u);
  const auto& split = splits.surfaces[0];
  EXPECT_GT(surface->nb_polygons(), nb_triangles);
  // initial_triangles holds one source triangle per final triangle.
  EXPECT_EQ(split.initial_triangles.size(), surface->nb_polygons());
  std::set<std::array<Point3D, 3>> facets;
  for (index_t tetrahedron = 0; tetrahedron < solid->nb_polyhedra(); ++tetrahedron) {
    for (local_index_t facet = 0; facet < 4; ++facet) {
      const auto corners = solid->polyhedron_facet_vertices({tetrahedron, facet});
      std::array<Point3D, 3> points{solid->point(corners[0]), solid->point(corners[1]),
                                    solid->point(corners[2])};
      std::sort(points.begin(), points.end());
      facets.insert(points);
    }
  }
  // Every surface triangle must match a facet of the split solid by its sorted points.
  for (index_t triangle = 0; triangle < surface->nb_polygons(); ++triangle) {
    std::array<Point3D, 3> points;
    for (local_index_t k = 0; k < 3; ++k) {
      points[k] = surface->point(surface->polygon_vertex(triangle, k));
    }
    std::sort(points.begin(), points.end());
    EXPECT_EQ(facets.count(points), 1u) << triangle;
  }
  ASSERT_EQ(split.cuts.size(), 2u);
  for (const auto& cut : split.cuts) {
    EXPECT_FALSE(cut.isoline_edges.empty());
    for (const auto& edge : cut.isoline_edges) {
      for (const auto vertex : edge) {
        // Both ends of every isoline edge lie within tolerance of the isovalue.
        EXPECT_LE(std::abs(value(*surface, "f", vertex) - cut.isovalue), cut.tolerance);
      }
    }
    for (index_t triangle = 0; triangle < surface->nb_polygons(); ++triangle) {
      // Triangle sides follow the same rule as tetrahedron sides.
      const double sign = cut.triangle_sides[triangle] == IsovalueSide::above ? 1. : -1.;
      for (local_index_t k = 0; k < 3; ++k) {
        const double at = value(*surface, "f", surface->polygon_vertex(triangle, k));
        EXPECT_GE(sign * (at - cut.isovalue), -cut.tolerance);
      }
    }
  }
}

TEST(TetrahedralIsovalueSplit, BadRequestsLeaveTheSolidsAsTheyWere) {
  auto solid = box_solid(ORIGIN, 1., 2, {{"f", sum_xyz}, {"holes", sum_xyz}});
  // One NaN at vertex 3 makes "holes" invalid for splitting.
  solid->vertex_attribute_manager()
      .find_or_create_attribute<VariableAttribute>("holes", 0.)
      ->set_value(3, std::numeric_limits<double>::quiet_NaN());
  // The default 0 is an int, so "count" is not a double attribute.
  solid->vertex_attribute_manager().find_or_create_attribute<VariableAttribute>("count", 0);
  const auto nb_tetrahedra = solid->nb_polyhedra();
  const auto nb_vertices = solid->nb_vertices();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<AttributeIsovalues> request;
    double relative_tolerance;
    std::string message;
  };
  // The first case pairs a valid attribute with a missing one: the whole request is refused before
  // anything is split.
  const std::vector<Case> cases{
      {{{"f", {1.2}}, {"missing", {0.}}}, 1e-6, "no double vertex attribute named \"missing\""},
      {{{"count", {1.}}}, 1e-6, "no double vertex attribute named \"count\""},
      {{{"holes", {1.}}}, 1e-6, "Vertex 3 of solid 0 has no finite value of \"holes\""},
      {{{"f", {1.2, nan}}}, 1e-6, "is not finite"},
      {{{"f", {1.2}}}, -1., "relative tolerance"},
  };
  for (const auto& test : cases) {
    IsovalueSplitOptions options;
    options.relative_tolerance = test.relative_tolerance;
    try {
      detail::split_tetrahedral_solid_along_isovalues(*solid, test.request, options);
      ADD_FAILURE() << test.message;
    } catch (const BrevanDataException& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("[split_tetrahedral_solid_along_isovalues] ", 0), 0u) << message;
      EXPECT_NE(message.find(test.message), std::string::npos) << message;
    }
    // After each refusal the solid has its initial counts.
    EXPECT_EQ(solid->nb_polyhedra(), nb_tetrahedra);
    EXPECT_EQ(solid->nb_vertices(), nb_vertices);
  }
  // The same solid passed twice, and a null solid, are refused too.
  TetrahedralSolid<3>* const twice[] = {solid.get(), solid.get()};
  TetrahedralSolid<3>* const null[] = {nullptr};
  const AttributeIsovalues request[] = {{"f", {1.2}}};
  EXPECT_THROW(detail::split_tetrahedral_solids_along_isovalues(twice, request),
               BrevanDataException);
  EXPECT_THROW(detail::split_tetrahedral_solids_along_isovalues(null, request),
               BrevanDataException);
}

} // namespace
} // namespace velta
