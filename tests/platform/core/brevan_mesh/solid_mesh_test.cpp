/*
 * Tests the tetrahedral and hybrid solid meshes through their builders: the order of facets and
 * their outward orientation, facet adjacencies computed or copied, deletion of polyhedra and
 * vertices with renumbering, lookups by vertex and by facet vertices, facet normals, and
 * BrevanDataException on bad input. Free helpers read a polyhedron's vertices in local order and
 * compute a centroid and an unnormalized triangle normal from the mesh points. The fixture builds
 * two tetrahedra glued on one triangle and tags them through a polyhedron attribute. It computes
 * adjacencies only after both exist, so every test starts from a mesh whose adjacencies are
 * already set.
 */
#include <velta/mesh/solid_mesh.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

using Indices = std::vector<index_t>;

// Cross product of the edges from the first vertex to the second and third, not normalized. Its
// length is twice the triangle's area, and it turns with the vertex order by the right-hand rule.
// Only the first three vertices are read.
Vector3D facet_normal(const SolidMesh3D& mesh, const Indices& vertices) {
  const auto& p0 = mesh.point(vertices[0]);
  return cross(Vector3D{p0, mesh.point(vertices[1])}, Vector3D{p0, mesh.point(vertices[2])});
}

// Plain mean of the points, summed and then divided by the count, so callers pass at least one
// vertex.
Point3D centroid(const SolidMesh3D& mesh, const Indices& vertices) {
  Point3D sum;
  for (const auto v : vertices) sum += mesh.point(v);
  return sum / static_cast<double>(vertices.size());
}

// Position k of the result is local vertex k, which lets tests pair facet f with the vertex it
// leaves out.
Indices polyhedron_vertices(const SolidMesh3D& mesh, index_t polyhedron) {
  Indices result;
  for (local_index_t v = 0; v < mesh.nb_polyhedron_vertices(polyhedron); ++v) {
    result.push_back(mesh.polyhedron_vertex(polyhedron, v));
  }
  return result;
}

// Two tetrahedra glued on the triangle 1-2-3: t0 = (0 1 2 3) and t1 = (1 2 3 4), with 4 on the
// far side of that triangle from 0, both positively oriented. Polyhedron t is tagged 10 + t.
class TetrahedralSolidTest : public ::testing::Test {
protected:
  // Point 4 at (1, 1, 1) has x+y+z = 3, beyond the plane x+y+z = 1 through points 1, 2 and 3,
  // while point 0 has sum 0, so the two tetrahedra lie on opposite sides of their shared triangle.
  TetrahedralSolidTest()
      : solid_(TetrahedralSolid3D::create()), builder_(TetrahedralSolidBuilder3D::create(*solid_)) {
    for (const auto& p :
         std::vector<Point3D>{Point3D{{0., 0., 0.}}, Point3D{{1., 0., 0.}}, Point3D{{0., 1., 0.}},
                              Point3D{{0., 0., 1.}}, Point3D{{1., 1., 1.}}}) {
      builder_->create_point(p);
    }
    // Polyhedra never given a value read -1; the vertex-deletion test relies on this.
    tags_ = solid_->polyhedron_attribute_manager().find_or_create_attribute<VariableAttribute, int>(
        "tag", -1);
    tags_->set_value(builder_->create_tetrahedron({0, 1, 2, 3}), 10);
    tags_->set_value(builder_->create_tetrahedron({1, 2, 3, 4}), 11);
    builder_->compute_polyhedron_adjacencies();
  }

  std::unique_ptr<TetrahedralSolid3D> solid_;
  std::unique_ptr<TetrahedralSolidBuilder3D> builder_;
  std::shared_ptr<VariableAttribute<int>> tags_;
};

// For each tetrahedron, facet f must leave out local vertex f and face outwards. For example,
// facet 0 of t0 is 1-2-3, whose normal points toward point 4 and away from point 0.
TEST_F(TetrahedralSolidTest, FacetOppositeVertexAndOutwards) {
  for (index_t t = 0; t < 2; ++t) {
    ASSERT_EQ(solid_->nb_polyhedron_facets(t), 4);
    const auto vertices = polyhedron_vertices(*solid_, t);
    const auto center = centroid(*solid_, vertices);
    for (local_index_t f = 0; f < 4; ++f) {
      const auto facet = solid_->polyhedron_facet_vertices({t, f});
      ASSERT_EQ(facet.size(), 3u);
      EXPECT_EQ(std::count(facet.begin(), facet.end(), vertices[f]), 0) << t << " " << int(f);
      // For a convex tetrahedron, the direction from its centroid to a facet's centroid leaves
      // through that facet.
      const Vector3D outwards{center, centroid(*solid_, facet)};
      EXPECT_GT(facet_normal(*solid_, facet).dot(outwards), 0.) << t << " " << int(f);
    }
  }
}

TEST_F(TetrahedralSolidTest, AdjacencyAcrossSharedFacetOnly) {
  struct Case {
    PolyhedronFacet facet;
    std::optional<PolyhedronFacet> adjacent;
  };
  // Facet 0 of t0 leaves out vertex 0, and facet 3 of t1 leaves out vertex 4, so both are the
  // triangle 1-2-3. The pairing holds both ways, and facets on the outer boundary have no
  // neighbour.
  const std::vector<Case> cases{{{0, 0}, PolyhedronFacet{1, 3}}, {{1, 3}, PolyhedronFacet{0, 0}},
                                {{0, 1}, std::nullopt},          {{0, 3}, std::nullopt},
                                {{1, 0}, std::nullopt},          {{1, 2}, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(solid_->polyhedron_adjacent_facet(c.facet), c.adjacent) << c.facet.string();
    // polyhedron_adjacent should give only the polyhedron id of the facet that
    // polyhedron_adjacent_facet returns.
    const auto expected =
        c.adjacent ? std::optional<index_t>{c.adjacent->polyhedron_id} : std::nullopt;
    EXPECT_EQ(solid_->polyhedron_adjacent(c.facet), expected) << c.facet.string();
  }
  EXPECT_EQ(PolyhedronFacet(7, 2).string(), "(polyhedron 7, facet 2)");
}

TEST_F(TetrahedralSolidTest, AdjacenciesCopiedOnlyFromTheSamePolyhedra) {
  // Builds a mesh with the same points and the given tetrahedra and returns it together with its
  // builder, so the caller can still edit it.
  const auto copy_of = [this](const std::vector<std::array<index_t, 4>>& tetrahedra) {
    auto copy = TetrahedralSolid3D::create();
    auto builder = TetrahedralSolidBuilder3D::create(*copy);
    for (index_t v = 0; v < solid_->nb_vertices(); ++v) builder->create_point(solid_->point(v));
    for (const auto& tetrahedron : tetrahedra) builder->create_tetrahedron(tetrahedron);
    return std::make_pair(std::move(copy), std::move(builder));
  };
  auto [same, same_builder] = copy_of({{0, 1, 2, 3}, {1, 2, 3, 4}});
  same_builder->copy_polyhedron_adjacencies(*solid_);
  EXPECT_EQ(same->polyhedron_adjacent_facet({0, 0}), PolyhedronFacet(1, 3));
  EXPECT_EQ(same->polyhedron_adjacent_facet({1, 3}), PolyhedronFacet(0, 0));
  // Same vertices in another order: another mesh, whose adjacencies would be wrong.
  auto [other, other_builder] = copy_of({{0, 1, 2, 3}, {4, 2, 3, 1}});
  EXPECT_THROW(other_builder->copy_polyhedron_adjacencies(*solid_), BrevanDataException);
  EXPECT_FALSE(other->polyhedron_adjacent({0, 0}));
}

TEST_F(TetrahedralSolidTest, BadInputThrowsAndChangesNothing) {
  // Vertex 5 does not exist because there are only points 0 to 4. The next line repeats vertex 1,
  // and the deletion mask has one entry for two polyhedra.
  EXPECT_THROW(builder_->create_tetrahedron({0, 1, 2, 5}), BrevanDataException);
  EXPECT_THROW(builder_->create_tetrahedron({0, 1, 2, 1}), BrevanDataException);
  EXPECT_THROW(builder_->delete_polyhedra({true}), BrevanDataException);
  // After the failed calls, the polyhedra, their attribute rows and the per-vertex lookup must all
  // be unchanged.
  EXPECT_EQ(solid_->nb_polyhedra(), 2u);
  EXPECT_EQ(solid_->polyhedron_attribute_manager().nb_elements(), 2u);
  EXPECT_EQ(solid_->polyhedra_around_vertex(1), (Indices{0, 1}));
  EXPECT_THROW(solid_->polyhedron_vertex(2, 0), BrevanDataException);
  EXPECT_THROW(solid_->polyhedron_vertex(0, 4), BrevanDataException);
  EXPECT_THROW(solid_->polyhedron_adjacent(PolyhedronFacet{0, 4}), BrevanDataException);
  EXPECT_THROW(solid_->polyhedron_facet_vertices({0, 4}), BrevanDataException);
}

TEST_F(TetrahedralSolidTest, DeletingPolyhedraThenIsolatedVertices) {
  // The result maps old ids to new ones: t0 is removed, and t1 becomes 0 and keeps its tag 11. Its
  // neighbour is gone, so all of its facets become borders.
  EXPECT_EQ(builder_->delete_polyhedra({true, false}), (Indices{NO_ID, 0}));
  ASSERT_EQ(solid_->nb_polyhedra(), 1u);
  EXPECT_EQ(tags_->value(0), 11);
  for (local_index_t f = 0; f < 4; ++f) EXPECT_FALSE(solid_->polyhedron_adjacent({0, f}));
  EXPECT_EQ(solid_->polyhedra_around_vertex(0), Indices{});
  // Only vertex 0 is left unused. Vertices 1 to 4 shift down to 0 to 3, so the remaining
  // tetrahedron reads (0 1 2 3) and its last point is the old point 4.
  EXPECT_EQ(builder_->delete_isolated_vertices(), (Indices{NO_ID, 0, 1, 2, 3}));
  EXPECT_EQ(solid_->nb_vertices(), 4u);
  EXPECT_EQ(polyhedron_vertices(*solid_, 0), (Indices{0, 1, 2, 3}));
  EXPECT_EQ(solid_->point(3), (Point3D{{1., 1., 1.}}));
}

TEST_F(TetrahedralSolidTest, DeletingVertexDeletesItsPolyhedraAndKeepsAdjacencyNumbering) {
  builder_->create_point(Point3D{{5., 5., 5.}});
  builder_->create_tetrahedron({0, 1, 2, 5});
  builder_->compute_polyhedron_adjacencies();
  // t2 shares facet 0-1-2 with t0 (t0 facet 3, t2 facet 3).
  ASSERT_EQ(solid_->polyhedron_adjacent_facet({0, 3}), PolyhedronFacet(2, 3));
  // One entry per vertex, six now that point 5 exists. Deleting vertex 4 removes t1, which uses
  // it, so t2 becomes polyhedron 1 and vertex 5 becomes 4.
  std::vector<bool> to_delete(6, false);
  to_delete[4] = true;
  builder_->delete_vertices(to_delete);
  ASSERT_EQ(solid_->nb_polyhedra(), 2u);
  EXPECT_EQ(polyhedron_vertices(*solid_, 1), (Indices{0, 1, 2, 4}));
  // The adjacency between t0 and the old t2 follows the renumbering. Facet 0 of t0 loses its
  // neighbour with t1.
  EXPECT_EQ(solid_->polyhedron_adjacent_facet({0, 3}), PolyhedronFacet(1, 3));
  EXPECT_EQ(solid_->polyhedron_adjacent_facet({1, 3}), PolyhedronFacet(0, 3));
  EXPECT_FALSE(solid_->polyhedron_adjacent({0, 0}));
  // The moved polyhedron keeps its own tag, the default -1, not the 11 of the deleted t1.
  EXPECT_EQ(tags_->value(1), -1);
}

TEST_F(TetrahedralSolidTest, PolyhedronAroundVertexIsTheLowestUsingIt) {
  const index_t isolated = builder_->create_point(Point3D{{5., 5., 5.}});
  const std::vector<std::pair<index_t, std::optional<index_t>>> cases{
      {0, 0}, {1, 0}, {3, 0}, {4, 1}, {isolated, std::nullopt}};
  for (const auto& [vertex, expected] : cases) {
    EXPECT_EQ(solid_->polyhedron_around_vertex(vertex), expected) << vertex;
  }
  // Old t1 becomes polyhedron 0, so vertex 1 now maps to 0 and vertex 0 to none. The point after
  // the isolated one does not exist, so the lookup throws.
  builder_->delete_polyhedra({true, false});
  EXPECT_EQ(solid_->polyhedron_around_vertex(1), 0u);
  EXPECT_EQ(solid_->polyhedron_around_vertex(0), std::nullopt);
  EXPECT_THROW(solid_->polyhedron_around_vertex(isolated + 1), BrevanDataException);
}

TEST_F(TetrahedralSolidTest, PolyhedraFromFacetVerticesInAnyOrder) {
  using Facets = std::vector<PolyhedronFacet>;
  // Each result pairs a polyhedron with its facet whose vertex set equals the query in any order,
  // listed by polyhedron id. For example, 4-3-2 is facet 0 of t1, which leaves out its vertex 1.
  const std::vector<std::pair<Indices, Facets>> cases{
      {{1, 2, 3}, {{0, 0}, {1, 3}}},
      {{3, 1, 2}, {{0, 0}, {1, 3}}},
      {{2, 1, 3}, {{0, 0}, {1, 3}}},
      {{0, 1, 2}, {{0, 3}}},
      {{4, 3, 2}, {{1, 0}}},
      {{0, 1, 4}, {}},    // every pair is an edge, but no polyhedron has all three
      {{1, 2}, {}},       // an edge, not a facet
      {{0, 1, 2, 3}, {}}, // a whole tetrahedron
      {{1, 1, 2}, {}},    // a vertex twice
      {{}, {}},
  };
  for (const auto& [vertices, expected] : cases) {
    EXPECT_EQ(solid_->polyhedra_from_facet_vertices(vertices), expected)
        << ::testing::PrintToString(vertices);
  }
  // A vertex that does not exist is an error, not an empty result.
  EXPECT_THROW(solid_->polyhedra_from_facet_vertices(Indices{1, 2, 5}), BrevanDataException);
}

TEST_F(TetrahedralSolidTest, TetrahedronGivesTheCornersInLocalOrder) {
  // The corners come out as points in local vertex order. Polyhedron 2 does not exist.
  const auto corners = solid_->tetrahedron(1).vertices();
  for (local_index_t k = 0; k < 4; ++k) {
    EXPECT_EQ(corners[k], solid_->point(solid_->polyhedron_vertex(1, k))) << int(k);
  }
  EXPECT_THROW(solid_->tetrahedron(2), BrevanDataException);
}

// Unit normals pointing away from the vertex opposite each facet, whichever way the
// tetrahedron turns.
TEST(SolidMeshNormalTest, TetrahedronFacetNormalsPointAwayFromTheOppositeVertex) {
  // Tetrahedra 0 and 1 have the same corners with local vertices 1 and 2 swapped, so they turn
  // opposite ways; tetrahedra 2 and 3 do the same far from the origin.
  auto solid = TetrahedralSolid3D::create();
  auto builder = TetrahedralSolidBuilder3D::create(*solid);
  for (const auto& p : std::vector<Point3D>{
           Point3D{{0., 0., 0.}}, Point3D{{1., 0., 0.}}, Point3D{{0., 1., 0.}},
           Point3D{{0., 0., 1.}}, Point3D{{550464., 7817886., -8833.}},
           Point3D{{550564., 7817890., -8830.}}, Point3D{{550470., 7817990., -8800.}},
           Point3D{{550500., 7817900., -9900.}}}) {
    builder->create_point(p);
  }
  builder->create_tetrahedron({0, 1, 2, 3}); // positive
  builder->create_tetrahedron({0, 2, 1, 3}); // the same, negative
  builder->create_tetrahedron({4, 5, 6, 7}); // far from the origin
  builder->create_tetrahedron({5, 4, 6, 7});
  for (index_t t = 0; t < solid->nb_polyhedra(); ++t) {
    for (local_index_t f = 0; f < 4; ++f) {
      const auto normal = solid->polyhedron_facet_normal({t, f});
      // Each normal must have unit length, point away from the vertex its facet leaves out, and be
      // perpendicular to both facet edges leaving facet[0].
      EXPECT_NEAR(normal.length(), 1., 1e-12) << t << " " << int(f);
      const auto facet = solid->polyhedron_facet_vertices({t, f});
      // Goes from the facet's first vertex to local vertex f, the one vertex the facet does not
      // contain.
      const Vector3D to_opposite{solid->point(facet[0]),
                                 solid->point(solid->polyhedron_vertex(t, f))};
      EXPECT_LT(normal.dot(to_opposite.normalize()), -0.1) << t << " " << int(f);
      for (local_index_t k = 1; k < 3; ++k) {
        const Vector3D side{solid->point(facet[0]), solid->point(facet[k])};
        EXPECT_NEAR(normal.dot(side.normalize()), 0., 1e-12) << t << " " << int(f);
      }
    }
  }
  // The slanted facet 1-2-3 lies in the plane x+y+z = 1, whose unit normal is (1, 1, 1) / sqrt(3).
  const double third = 1. / std::sqrt(3.);
  for (const index_t t : {0u, 1u}) {
    // Facet f leaves out local vertex f: vertex 0 of the positive tetrahedron, and vertex 0,
    // 2, 1, 3 of the negative one for f = 0, 1, 2, 3.
    const std::vector<Vector3D> expected =
        t == 0 ? std::vector<Vector3D>{Vector3D{{third, third, third}}, Vector3D{{-1., 0., 0.}},
                                       Vector3D{{0., -1., 0.}}, Vector3D{{0., 0., -1.}}}
               : std::vector<Vector3D>{Vector3D{{third, third, third}}, Vector3D{{0., -1., 0.}},
                                       Vector3D{{-1., 0., 0.}}, Vector3D{{0., 0., -1.}}};
    for (local_index_t f = 0; f < 4; ++f) {
      EXPECT_TRUE(solid->polyhedron_facet_normal({t, f}).inexact_equal(expected[f], 1e-15))
          << t << " " << int(f) << ": " << solid->polyhedron_facet_normal({t, f}).string();
    }
  }
  // Only polyhedra 0 to 3 exist, and a tetrahedron has facets 0 to 3.
  EXPECT_THROW(solid->polyhedron_facet_normal({4, 0}), BrevanDataException);
  EXPECT_THROW(solid->polyhedron_facet_normal({0, 4}), BrevanDataException);
}

TEST(SolidMeshNormalTest, FacetWithoutAreaHasAZeroNormal) {
  auto solid = TetrahedralSolid3D::create();
  auto builder = TetrahedralSolidBuilder3D::create(*solid);
  // The first three points are collinear on the x axis, so facet 3, which leaves out point 3, has
  // zero area and must give the zero vector.
  for (const double x : {0., 1., 2.}) builder->create_point(Point3D{{x, 0., 0.}});
  builder->create_point(Point3D{{0., 1., 0.}});
  builder->create_tetrahedron({0, 1, 2, 3});
  EXPECT_EQ(solid->polyhedron_facet_normal({0, 3}), Vector3D{});
}

// A unit cube as one hexahedron, vertex i at (bit 0, bit 1, bit 2) of i.
TEST(HybridSolidTest, HexahedronFacetsAreTheCubeSidesOutwards) {
  auto solid = HybridSolid3D::create();
  auto builder = HybridSolidBuilder3D::create(*solid);
  for (index_t i = 0; i < 8; ++i) {
    // For example, i = 5 gives (1, 0, 1).
    builder->create_point(Point3D{{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)}});
  }
  builder->create_hexahedron({0, 1, 2, 3, 4, 5, 6, 7});
  ASSERT_EQ(solid->nb_polyhedron_vertices(0), 8);
  ASSERT_EQ(solid->nb_polyhedron_facets(0), 6);
  for (local_index_t f = 0; f < 6; ++f) {
    const auto facet = solid->polyhedron_facet_vertices({0, f});
    ASSERT_EQ(facet.size(), 4u);
    // Facet f lies on the plane where coordinate f / 2 equals f % 2. For example, facet 3 is y = 1
    // with normal +y.
    const index_t axis = f / 2;
    const double side = f % 2;
    Vector3D expected_normal;
    expected_normal.set_value(axis, side == 0. ? -1. : 1.);
    for (index_t k = 0; k < 4; ++k) {
      EXPECT_EQ(solid->point(facet[k]).value(axis), side) << int(f);
      // The sides are perpendicular unit edges, so each cross product of consecutive edges is
      // exactly a unit axis vector. Checking it at all four corners shows that the quad winds the
      // same way all round, counterclockwise seen from outside.
      const Vector3D normal =
          cross(Vector3D{solid->point(facet[k]), solid->point(facet[(k + 1) % 4])},
                Vector3D{solid->point(facet[(k + 1) % 4]), solid->point(facet[(k + 2) % 4])});
      EXPECT_EQ(normal, expected_normal) << int(f);
    }
  }
  // A repeated vertex is rejected, and no polyhedron is added.
  EXPECT_THROW(builder->create_hexahedron({0, 1, 2, 3, 4, 5, 6, 6}), BrevanDataException);
  EXPECT_EQ(solid->nb_polyhedra(), 1u);
}

TEST(HybridSolidTest, QuadFacetsFoundByVerticesAndNormalsOutwardsForBothOrientations) {
  auto solid = HybridSolid3D::create();
  auto builder = HybridSolidBuilder3D::create(*solid);
  for (index_t i = 0; i < 12; ++i) {
    // i >> 2 runs from 0 to 2, so the twelve points stack two unit cubes along z, sharing the
    // square of points 4 to 7 at z = 1.
    builder->create_point(Point3D{{double(i & 1), double((i >> 1) & 1), double(i >> 2)}});
  }
  builder->create_hexahedron({0, 1, 2, 3, 4, 5, 6, 7});
  // The cube above, mirrored along x: a negatively oriented hexahedron.
  builder->create_hexahedron({5, 4, 7, 6, 9, 8, 11, 10});
  builder->compute_polyhedron_adjacencies();
  // The shared square is the top (facet 5) of the first cube and the local bottom (facet 4) of the
  // second. Three corners of a quad match no facet.
  EXPECT_EQ(solid->polyhedra_from_facet_vertices(Indices{6, 4, 7, 5}),
            (std::vector<PolyhedronFacet>{{0, 5}, {1, 4}}));
  EXPECT_EQ(solid->polyhedra_from_facet_vertices(Indices{2, 0, 6, 4}),
            (std::vector<PolyhedronFacet>{{0, 0}}));
  EXPECT_EQ(solid->polyhedra_from_facet_vertices(Indices{0, 2, 4}), std::vector<PolyhedronFacet>{});
  for (index_t h = 0; h < 2; ++h) {
    const bool mirrored = h == 1;
    for (local_index_t f = 0; f < 6; ++f) {
      const index_t axis = f / 2;
      // The second cube's local x runs backwards: its local vertex 0 is point 5 at x = 1. Its x
      // facets therefore swap sides; for example, h = 1, f = 0 gives +x.
      const bool far_side = (f % 2 == 1) != (mirrored && axis == 0);
      Vector3D expected;
      expected.set_value(axis, far_side ? 1. : -1.);
      EXPECT_EQ(solid->polyhedron_facet_normal({h, f}), expected) << h << " " << int(f);
    }
  }
}

TEST(HybridSolidTest, MixedTetrahedronAndHexahedronShareNoQuadWithTriangle) {
  auto solid = HybridSolid3D::create();
  auto builder = HybridSolidBuilder3D::create(*solid);
  for (index_t i = 0; i < 8; ++i) {
    builder->create_point(Point3D{{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)}});
  }
  // Point 8 at (2, 0, 0) puts the tetrahedron outside the cube. Its triangle 1-3-5 lies on the
  // cube's x = 1 square, made of points 1, 3, 5 and 7.
  builder->create_point(Point3D{{2., 0., 0.}});
  builder->create_hexahedron({0, 1, 2, 3, 4, 5, 6, 7});
  // Its facet 1-3-5 is part of a quad, not a whole facet: no adjacency.
  builder->create_tetrahedron({1, 8, 3, 5});
  builder->compute_polyhedron_adjacencies();
  for (local_index_t f = 0; f < 6; ++f) EXPECT_FALSE(solid->polyhedron_adjacent({0, f}));
  for (local_index_t f = 0; f < 4; ++f) EXPECT_FALSE(solid->polyhedron_adjacent({1, f}));
  EXPECT_EQ(solid->nb_polyhedron_facets(1), 4);
}

} // namespace
} // namespace velta
