/*
 * Tests tetrahedral and hybrid solids built through their builders. It checks the facet layout,
 * where facet f of a tetrahedron leaves out local vertex f and every facet's vertex order points
 * its normal outwards. It checks that adjacency exists only across wholly shared facets, and that
 * bad input throws BrevanDataException with the mesh unchanged. It also checks that deletions
 * return old-to-new id maps with NO_ID for removed items, renumber adjacencies, and carry
 * polyhedron attributes along.
 */
#include <velta/mesh/solid_mesh.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

using Indices = std::vector<index_t>;

// Unnormalised normal from the first three vertices: the cross product of edges 0-1 and 0-2,
// pointing by the right-hand rule of that order.
Vector3D facet_normal(const SolidMesh3D& mesh, const Indices& vertices) {
  const auto& p0 = mesh.point(vertices[0]);
  return cross(Vector3D{p0, mesh.point(vertices[1])}, Vector3D{p0, mesh.point(vertices[2])});
}

// Plain average of the listed points.
Point3D centroid(const SolidMesh3D& mesh, const Indices& vertices) {
  Point3D sum;
  for (const auto v : vertices) sum += mesh.point(v);
  return sum / static_cast<double>(vertices.size());
}

// Vertex ids of the polyhedron in local order, the order used for facet numbering.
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
  // solid_ is declared before builder_, so it exists when the builder is bound to it.
  TetrahedralSolidTest()
      : solid_(TetrahedralSolid3D::create()), builder_(TetrahedralSolidBuilder3D::create(*solid_)) {
    for (const auto& p :
         std::vector<Point3D>{Point3D{{0., 0., 0.}}, Point3D{{1., 0., 0.}}, Point3D{{0., 1., 0.}},
                              Point3D{{0., 0., 1.}}, Point3D{{1., 1., 1.}}}) {
      builder_->create_point(p);
    }
    // The default tag -1 is what polyhedra created later without a value read back.
    tags_ = solid_->polyhedron_attribute_manager().find_or_create_attribute<VariableAttribute, int>(
        "tag", -1);
    tags_->set_value(builder_->create_tetrahedron({0, 1, 2, 3}), 10);
    tags_->set_value(builder_->create_tetrahedron({1, 2, 3, 4}), 11);
    // Adjacencies are computed once, after both tetrahedra exist.
    builder_->compute_polyhedron_adjacencies();
  }

  std::unique_ptr<TetrahedralSolid3D> solid_;
  std::unique_ptr<TetrahedralSolidBuilder3D> builder_;
  std::shared_ptr<VariableAttribute<int>> tags_;
};

TEST_F(TetrahedralSolidTest, FacetOppositeVertexAndOutwards) {
  for (index_t t = 0; t < 2; ++t) {
    ASSERT_EQ(solid_->nb_polyhedron_facets(t), 4);
    const auto vertices = polyhedron_vertices(*solid_, t);
    const auto center = centroid(*solid_, vertices);
    for (local_index_t f = 0; f < 4; ++f) {
      const auto facet = solid_->polyhedron_facet_vertices({t, f});
      ASSERT_EQ(facet.size(), 3u);
      // Facet f must not contain local vertex f.
      EXPECT_EQ(std::count(facet.begin(), facet.end(), vertices[f]), 0) << t << " " << int(f);
      // From the polyhedron centroid to the facet centroid; a positive dot product with the facet
      // normal means the normal points out.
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
  // Facet 0 of t0 is opposite vertex 0, the triangle 1-2-3, which is facet 3 of t1, opposite
  // vertex 4. The listed other facets are on the boundary.
  const std::vector<Case> cases{{{0, 0}, PolyhedronFacet{1, 3}}, {{1, 3}, PolyhedronFacet{0, 0}},
                                {{0, 1}, std::nullopt},          {{0, 3}, std::nullopt},
                                {{1, 0}, std::nullopt},          {{1, 2}, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(solid_->polyhedron_adjacent_facet(c.facet), c.adjacent) << c.facet.string();
    const auto expected =
        c.adjacent ? std::optional<index_t>{c.adjacent->polyhedron_id} : std::nullopt;
    EXPECT_EQ(solid_->polyhedron_adjacent(c.facet), expected) << c.facet.string();
  }
  EXPECT_EQ(PolyhedronFacet(7, 2).string(), "(polyhedron 7, facet 2)");
}

TEST_F(TetrahedralSolidTest, BadInputThrowsAndChangesNothing) {
  // Vertex 5 does not exist, since only 0 to 4 were created.
  EXPECT_THROW(builder_->create_tetrahedron({0, 1, 2, 5}), BrevanDataException);
  // A repeated vertex is refused.
  EXPECT_THROW(builder_->create_tetrahedron({0, 1, 2, 1}), BrevanDataException);
  // The mask has one entry for two polyhedra.
  EXPECT_THROW(builder_->delete_polyhedra({true}), BrevanDataException);
  // The refused calls added nothing and removed nothing, and the attribute storage kept its size.
  EXPECT_EQ(solid_->nb_polyhedra(), 2u);
  EXPECT_EQ(solid_->polyhedron_attribute_manager().nb_elements(), 2u);
  EXPECT_EQ(solid_->polyhedra_around_vertex(1), (Indices{0, 1}));
  // Polyhedron 2 is out of range, and a tetrahedron has no local vertex or facet 4.
  EXPECT_THROW(solid_->polyhedron_vertex(2, 0), BrevanDataException);
  EXPECT_THROW(solid_->polyhedron_vertex(0, 4), BrevanDataException);
  EXPECT_THROW(solid_->polyhedron_adjacent(PolyhedronFacet{0, 4}), BrevanDataException);
  EXPECT_THROW(solid_->polyhedron_facet_vertices({0, 4}), BrevanDataException);
}

TEST_F(TetrahedralSolidTest, DeletingPolyhedraThenIsolatedVertices) {
  // Old id to new id: t0 is removed and t1 becomes 0.
  EXPECT_EQ(builder_->delete_polyhedra({true, false}), (Indices{NO_ID, 0}));
  ASSERT_EQ(solid_->nb_polyhedra(), 1u);
  // The tag moved with the polyhedron: former t1 keeps 11.
  EXPECT_EQ(tags_->value(0), 11);
  // The only neighbour of former t1 was the deleted t0, so all its facets are now on the boundary.
  for (local_index_t f = 0; f < 4; ++f) EXPECT_FALSE(solid_->polyhedron_adjacent({0, f}));
  EXPECT_EQ(solid_->polyhedra_around_vertex(0), Indices{});
  // Vertex 0 was used only by t0 and is removed; the others shift down by one, so former t1 (1 2 3
  // 4) becomes (0 1 2 3).
  EXPECT_EQ(builder_->delete_isolated_vertices(), (Indices{NO_ID, 0, 1, 2, 3}));
  EXPECT_EQ(solid_->nb_vertices(), 4u);
  EXPECT_EQ(polyhedron_vertices(*solid_, 0), (Indices{0, 1, 2, 3}));
  // Former vertex 4 is now vertex 3.
  EXPECT_EQ(solid_->point(3), (Point3D{{1., 1., 1.}}));
}

TEST_F(TetrahedralSolidTest, DeletingVertexDeletesItsPolyhedraAndKeepsAdjacencyNumbering) {
  // The new point is vertex 5, and t2 = (0 1 2 5) is polyhedron 2.
  builder_->create_point(Point3D{{5., 5., 5.}});
  builder_->create_tetrahedron({0, 1, 2, 5});
  builder_->compute_polyhedron_adjacencies();
  // t2 shares facet 0-1-2 with t0 (t0 facet 3, t2 facet 3).
  ASSERT_EQ(solid_->polyhedron_adjacent_facet({0, 3}), PolyhedronFacet(2, 3));
  std::vector<bool> to_delete(6, false);
  to_delete[4] = true;
  // Vertex 4 is used only by t1, so t1 goes with it. t2 becomes polyhedron 1 with vertex 5
  // renumbered to 4, and the t0-t2 link follows the new ids.
  builder_->delete_vertices(to_delete);
  ASSERT_EQ(solid_->nb_polyhedra(), 2u);
  EXPECT_EQ(polyhedron_vertices(*solid_, 1), (Indices{0, 1, 2, 4}));
  EXPECT_EQ(solid_->polyhedron_adjacent_facet({0, 3}), PolyhedronFacet(1, 3));
  EXPECT_EQ(solid_->polyhedron_adjacent_facet({1, 3}), PolyhedronFacet(0, 3));
  // Facet 0 of t0 was shared only with the deleted t1.
  EXPECT_FALSE(solid_->polyhedron_adjacent({0, 0}));
  // t2 was never tagged, so it keeps the default -1.
  EXPECT_EQ(tags_->value(1), -1);
}

// A unit cube as one hexahedron, vertex i at (bit 0, bit 1, bit 2) of i.
TEST(HybridSolidTest, HexahedronFacetsAreTheCubeSidesOutwards) {
  auto solid = HybridSolid3D::create();
  auto builder = HybridSolidBuilder3D::create(*solid);
  for (index_t i = 0; i < 8; ++i) {
    builder->create_point(Point3D{{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)}});
  }
  // With vertex i at the bits of i, facet f lies on the plane where coordinate f / 2 equals f % 2;
  // for example facet 3 is y = 1 with normal +y.
  builder->create_hexahedron({0, 1, 2, 3, 4, 5, 6, 7});
  ASSERT_EQ(solid->nb_polyhedron_vertices(0), 8);
  ASSERT_EQ(solid->nb_polyhedron_facets(0), 6);
  for (local_index_t f = 0; f < 6; ++f) {
    const auto facet = solid->polyhedron_facet_vertices({0, f});
    ASSERT_EQ(facet.size(), 4u);
    const index_t axis = f / 2;
    const double side = f % 2;
    Vector3D expected_normal;
    expected_normal.set_value(axis, side == 0. ? -1. : 1.);
    for (index_t k = 0; k < 4; ++k) {
      EXPECT_EQ(solid->point(facet[k]).value(axis), side) << int(f);
      // On a unit cube, each cross product of consecutive edges is exactly the unit outward
      // normal, so every corner of the quad turns the same way.
      const Vector3D normal =
          cross(Vector3D{solid->point(facet[k]), solid->point(facet[(k + 1) % 4])},
                Vector3D{solid->point(facet[(k + 1) % 4]), solid->point(facet[(k + 2) % 4])});
      EXPECT_EQ(normal, expected_normal) << int(f);
    }
  }
  // A repeated vertex is refused, and the one hexahedron stays the only one.
  EXPECT_THROW(builder->create_hexahedron({0, 1, 2, 3, 4, 5, 6, 6}), BrevanDataException);
  EXPECT_EQ(solid->nb_polyhedra(), 1u);
}

TEST(HybridSolidTest, MixedTetrahedronAndHexahedronShareNoQuadWithTriangle) {
  auto solid = HybridSolid3D::create();
  auto builder = HybridSolidBuilder3D::create(*solid);
  for (index_t i = 0; i < 8; ++i) {
    builder->create_point(Point3D{{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)}});
  }
  // Vertex 8 at (2,0,0) lies outside the cube beyond its x = 1 side.
  builder->create_point(Point3D{{2., 0., 0.}});
  builder->create_hexahedron({0, 1, 2, 3, 4, 5, 6, 7});
  // Its facet 1-3-5 is part of a quad, not a whole facet: no adjacency.
  builder->create_tetrahedron({1, 8, 3, 5});
  builder->compute_polyhedron_adjacencies();
  // Neither polyhedron gets a neighbour, because the triangle is only part of the quad 1-3-5-7.
  for (local_index_t f = 0; f < 6; ++f) EXPECT_FALSE(solid->polyhedron_adjacent({0, f}));
  for (local_index_t f = 0; f < 4; ++f) EXPECT_FALSE(solid->polyhedron_adjacent({1, f}));
  EXPECT_EQ(solid->nb_polyhedron_facets(1), 4);
}

} // namespace
} // namespace velta
