/*
 * Tests a two-dimensional Section. The fixture builds two triangle surfaces sharing one line whose
 * ends are corners, links every mesh vertex to one of four unique vertices and puts the line in a
 * model boundary. The first test reads relations back and asks which surface edges, polygons and
 * line edges join given unique vertices. The second removes the line, checks that all its
 * relations and vertex links are gone, and checks that a clone made before stays whole.
 */
#include <velta/model/section.h>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/model/model_mesh_queries.h>
#include <velta/model/section_builder.h>

#include "platform/services/brevan_model/component_ids.h"

namespace velta {
namespace {

// Two triangles abc and acd (surfaces S0, S1) sharing the line ac, whose ends are corners.
class SectionTest : public ::testing::Test {
protected:
  SectionTest() {
    SectionBuilder builder(section_);
    // create_unique_vertices returns the first of four new indices, so uv_ + i is the unique
    // vertex of point i: a, b, c, d.
    uv_ = builder.create_unique_vertices(4);
    const std::vector<Point2D> points{Point2D{{0., 0.}}, Point2D{{1., 0.}}, Point2D{{1., 1.}},
                                      Point2D{{0., 1.}}};
    // Corners are placed only at a and c, the ends of the shared line.
    for (const index_t c : {0u, 2u}) {
      const auto corner = builder.add_corner();
      corners_.push_back(corner);
      PointSetBuilder2D::create(builder.corner_mesh(corner))->create_point(points[c]);
      builder.set_unique_vertex({ComponentID(corner_type(), corner), 0}, uv_ + c);
    }
    line_ = builder.add_line();
    {
      auto mesh = EdgedCurveBuilder2D::create(builder.line_mesh(line_));
      mesh->create_point(points[0]);
      mesh->create_point(points[2]);
      mesh->create_edge(0, 1);
      builder.set_unique_vertex({ComponentID(line_type(), line_), 0}, uv_);
      builder.set_unique_vertex({ComponentID(line_type(), line_), 1}, uv_ + 2);
    }
    for (const auto& corner : corners_)
      builder.add_corner_line_boundary_relationship(corner, line_);
    // Triangles abc and acd: each surface vertex is linked to the unique vertex of its point, so a
    // and c each gain two surface vertices.
    for (const auto& triangle :
         {std::array<index_t, 3>{0, 1, 2}, std::array<index_t, 3>{0, 2, 3}}) {
      const auto surface = builder.add_surface();
      surfaces_.push_back(surface);
      auto mesh = TriangulatedSurfaceBuilder2D::create(builder.surface_mesh(surface));
      for (index_t v = 0; v < 3; ++v) {
        mesh->create_point(points[triangle[v]]);
        builder.set_unique_vertex({ComponentID(surface_type(), surface), v}, uv_ + triangle[v]);
      }
      mesh->create_triangle({0, 1, 2});
      builder.add_line_surface_boundary_relationship(line_, surface);
    }
    boundary_ = builder.add_model_boundary();
    builder.add_line_in_model_boundary(line_, boundary_);
  }

  Section section_;
  index_t uv_{0};
  std::vector<uuid> corners_;
  uuid line_;
  std::vector<uuid> surfaces_;
  uuid boundary_;
};

TEST_F(SectionTest, RelationshipsUniqueVerticesAndLookups) {
  EXPECT_EQ(ids(section_.incidences(section_.line(line_))), surfaces_);
  EXPECT_EQ(section_.nb_incidences(corners_[0]), 1u);
  EXPECT_EQ(ids(section_.boundaries(section_.surface(surfaces_[1]))), std::vector<uuid>{line_});
  EXPECT_EQ(ids(section_.model_boundary_items(section_.model_boundary(boundary_))),
            std::vector<uuid>{line_});
  // Unique vertex a has the corner, line vertex 0 and one vertex in each surface.
  EXPECT_EQ(section_.component_mesh_vertices(uv_).size(), 4u);

  // For the pair c, a, the edge from c to a in S0 (a, b, c) is triangle edge 2, and the edge from
  // a to c in S1 (a, c, d) is edge 0, so edges are found whichever way they run.
  const auto edges = detail::surface_component_mesh_edges(section_, {uv_ + 2, uv_});
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].second, std::vector<PolygonEdge>{PolygonEdge(0, 2)});
  EXPECT_EQ(edges[1].second, std::vector<PolygonEdge>{PolygonEdge(0, 0)});
  // Only S1 has vertices at a, c and d.
  const auto polygons = detail::surface_component_mesh_polygons(section_, {uv_, uv_ + 2, uv_ + 3});
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(polygons[0].first, surfaces_[1]);
  EXPECT_EQ(detail::line_component_mesh_edges(section_, {uv_, uv_ + 2}).size(), 1u);
}

TEST_F(SectionTest, RemovalAndCloneKeepEachModelConsistent) {
  Section copy = section_.clone();
  SectionBuilder builder(section_);
  builder.remove_line(line_);
  EXPECT_EQ(section_.nb_boundaries(surfaces_[0]), 0u);
  EXPECT_EQ(section_.nb_incidences(corners_[0]), 0u);
  EXPECT_TRUE(section_.model_boundary_items(section_.model_boundary(boundary_)).empty());
  // The line's vertex is gone from the list for a, leaving the corner and the two surface
  // vertices.
  EXPECT_EQ(section_.component_mesh_vertices(uv_).size(), 3u);
  // The removed line's uuid is refused once the line no longer exists.
  EXPECT_THROW(builder.add_line_in_model_boundary(line_, boundary_), BrevanDataException);

  // The clone made before the removal still has the line and its links.
  EXPECT_EQ(copy.nb_lines(), 1u);
  EXPECT_EQ(ids(copy.incidences(copy.line(line_))), surfaces_);
  EXPECT_EQ(copy.component_mesh_vertices(uv_).size(), 4u);
}

} // namespace
} // namespace velta
