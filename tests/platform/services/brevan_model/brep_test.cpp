/*
 * Checks the boundary representation model: boundary, incidence and embedding relations between
 * corners, lines, surfaces and blocks, the unique vertices that tie together the mesh vertices of
 * different components, and the cleanup when components or vertices are removed. Every test starts
 * from the BRepTest fixture of two blocks sharing one surface, with lines bounding that surface
 * and an internal line in the first block. Further tests check that a clone is deep, with its own
 * meshes and attributes, and that bad input throws BrevanDataException and leaves the model as it
 * was.
 */
#include <velta/model/brep.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/model/brep_builder.h>
#include <velta/model/model_mesh_queries.h>

#include "platform/services/brevan_model/two_blocks_model.h"

namespace velta {
namespace {

TEST_F(BRepTest, RelationshipsAnswerBothWays) {
  EXPECT_EQ(model_.nb_corners(), 3u);
  EXPECT_EQ(model_.nb_lines(), 4u);
  EXPECT_EQ(model_.nb_surfaces(), 1u);
  EXPECT_EQ(model_.nb_blocks(), 2u);
  EXPECT_EQ(ids(model_.blocks()), blocks_);

  const auto& surface = model_.surface(surface_);
  // A relation is stored once and read both ways: the surface's incidences are the blocks, and a
  // block's boundaries give the surface back.
  EXPECT_EQ(ids(model_.incidences(surface)), blocks_);
  EXPECT_EQ(model_.nb_incidences(surface_), 2u);
  EXPECT_EQ(ids(model_.boundaries(model_.block(blocks_[1]))), std::vector<uuid>{surface_});
  EXPECT_EQ(ids(model_.boundaries(surface)), lines_);
  EXPECT_EQ(model_.nb_incidences(lines_[0]), 1u);
  EXPECT_EQ(model_.nb_incidences(corners_[0]), 2u); // lines ab and ca
  EXPECT_EQ(ids(model_.incidences(model_.corner(corners_[1]))),
            (std::vector<uuid>{lines_[0], lines_[1]}));
  EXPECT_EQ(ids(model_.internal_lines(model_.block(blocks_[0]))),
            std::vector<uuid>{internal_line_});
  EXPECT_TRUE(model_.internal_lines(model_.block(blocks_[1])).empty());
  EXPECT_EQ(ids(model_.embedding_blocks(model_.line(internal_line_))),
            std::vector<uuid>{blocks_[0]});
  // An internal line is embedded, not incident, so it counts only in nb_embeddings.
  EXPECT_EQ(model_.nb_incidences(internal_line_), 0u);
  EXPECT_EQ(model_.nb_embeddings(internal_line_), 1u);
  EXPECT_EQ(ids(model_.model_boundary_items(model_.model_boundary(boundary_))),
            std::vector<uuid>{surface_});
  EXPECT_TRUE(model_.is_in_model_boundary(surface_));
  EXPECT_EQ(model_.component_type(surface_), surface_type());
  EXPECT_EQ(surface.component_id(), ComponentID(surface_type(), surface_));
  EXPECT_FALSE(surface.name());
}

TEST_F(BRepTest, UniqueVerticesTieComponentVerticesTogether) {
  const index_t a = uv_;
  EXPECT_EQ(model_.nb_unique_vertices(), 5u);
  // Corner, lines ab and ca, surface, both blocks.
  EXPECT_EQ(model_.component_mesh_vertices(a).size(), 6u);
  // Filtering by type keeps one vertex in each block; filtering by a full ComponentID gives that
  // line's mesh vertex index, here 1.
  EXPECT_EQ(model_.component_mesh_vertices(a, block_type()).size(), 2u);
  EXPECT_EQ(model_.component_mesh_vertices(a, ComponentID(line_type(), lines_[2])),
            std::vector<index_t>{1});
  // Block 1's vertex 3 maps to uv_ + 4, and vertex 7 has no unique vertex, giving NO_ID.
  EXPECT_EQ(model_.unique_vertex({ComponentID(block_type(), blocks_[1]), 3}), uv_ + 4);
  EXPECT_EQ(model_.unique_vertex({ComponentID(block_type(), blocks_[1]), 7}), NO_ID);
  EXPECT_EQ(model_.unique_vertex_point(uv_ + 3), (Point3D{{0., 0., 1.}}));

  EXPECT_EQ(polygon_unique_vertices(model_, model_.surface(surface_), 0),
            (std::vector<index_t>{a, a + 1, a + 2}));
  // The query vertices are a rotation of the surface triangle a, a+1, a+2; a match is found in
  // each block, listed in blocks_ order.
  const auto facets = detail::block_component_mesh_polygons(model_, {a + 2, a, a + 1});
  ASSERT_EQ(facets.size(), 2u);
  EXPECT_EQ(facets[0].first, blocks_[0]);
  EXPECT_EQ(facets[1].first, blocks_[1]);
  ASSERT_EQ(facets[0].second.size(), 1u);
  EXPECT_EQ(facets[0].second[0].polyhedron_id, 0u);
  // a+3 belongs to one block only, so only that block has a facet on a, a+1, a+3, and the surface
  // has none.
  EXPECT_TRUE(detail::block_component_mesh_polygons(model_, {a, a + 1, a + 3}).size() == 1);
  const auto polygons = detail::surface_component_mesh_polygons(model_, {a + 1, a + 2, a});
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(polygons[0].second, std::vector<index_t>{0});
  EXPECT_TRUE(detail::surface_component_mesh_polygons(model_, {a, a + 1, a + 3}).empty());
  const auto edges = detail::surface_component_mesh_edges(model_, {a + 1, a});
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].second, std::vector<PolygonEdge>{PolygonEdge(0, 0)});
  // a+2 and a+3 are joined only by the internal line.
  const auto line_edges = detail::line_component_mesh_edges(model_, {a + 2, a + 3});
  ASSERT_EQ(line_edges.size(), 1u);
  EXPECT_EQ(line_edges[0].first, internal_line_);
}

TEST_F(BRepTest, RemovingComponentsLeavesNoDanglingIds) {
  BRepBuilder builder(model_);
  // Removing a block also removes it from the surface's incidences, the internal line's embeddings
  // and every unique vertex's list, as checked next.
  builder.remove_block(model_.block(blocks_[0]));
  EXPECT_FALSE(model_.has_block(blocks_[0]));
  EXPECT_EQ(ids(model_.incidences(model_.surface(surface_))), std::vector<uuid>{blocks_[1]});
  EXPECT_EQ(model_.nb_embeddings(internal_line_), 0u);
  EXPECT_EQ(model_.component_mesh_vertices(uv_ + 3).size(), 1u); // d: B0 and the line cd
  // Scans every unique vertex to prove none still points at the removed block.
  for (index_t uv = 0; uv < model_.nb_unique_vertices(); ++uv) {
    for (const auto& cmv : model_.component_mesh_vertices(uv)) {
      EXPECT_NE(cmv.component_id.id(), blocks_[0]);
    }
  }

  builder.remove_surface(surface_);
  // Once the surface is gone, the lines lose their incidence to it and the block and model
  // boundary lose it as boundary and item.
  EXPECT_EQ(model_.nb_incidences(lines_[0]), 0u);
  EXPECT_TRUE(model_.boundaries(model_.block(blocks_[1])).empty());
  EXPECT_TRUE(model_.model_boundary_items(model_.model_boundary(boundary_)).empty());
  EXPECT_EQ(model_.component_mesh_vertices(uv_, surface_type()).size(), 0u);

  builder.remove_line(internal_line_);
  EXPECT_TRUE(model_.component_mesh_vertices(uv_ + 3).empty());
  // Removing a corner drops it from the line's boundaries and makes its uuid unknown.
  builder.remove_corner(corners_[0]);
  EXPECT_EQ(ids(model_.boundaries(model_.line(lines_[0]))), std::vector<uuid>{corners_[1]});
  EXPECT_FALSE(model_.component_type(corners_[0]));

  // d lost every component vertex: deleting isolated vertices drops it and renumbers e.
  builder.delete_isolated_vertices();
  EXPECT_EQ(model_.nb_unique_vertices(), 4u);
  // Five unique vertices become four: e moves from uv_ + 4 to uv_ + 3, so block 1's vertex 3 now
  // maps there, still at point (0, 0, -1).
  EXPECT_EQ(model_.unique_vertex({ComponentID(block_type(), blocks_[1]), 3}), uv_ + 3);
  EXPECT_EQ(model_.unique_vertex_point(uv_ + 3), (Point3D{{0., 0., -1.}}));
  // The surface is already gone, so a second removal throws.
  EXPECT_THROW(builder.remove_surface(surface_), BrevanDataException);
}

TEST_F(BRepTest, DeletingIsolatedMeshVerticesRenumbersUniqueVertices) {
  BRepBuilder builder(model_);
  auto& mesh = builder.surface_mesh(surface_);
  auto mesh_builder = TriangulatedSurfaceBuilder3D::create(mesh);
  // An unused vertex before the used ones would shift them all.
  const auto extra_uv = builder.create_unique_vertex();
  // The new point is tied to a new unique vertex, making six unique vertices in all.
  const auto extra = mesh_builder->create_point(Point3D{{5., 5., 5.}});
  builder.set_unique_vertex({ComponentID(surface_type(), surface_), extra}, extra_uv);
  // Every polygon is deleted and one triangle is rebuilt on vertices 0 to 2, leaving the new point
  // isolated.
  std::vector<bool> to_delete(mesh.nb_polygons(), true);
  mesh_builder->delete_polygons(to_delete);
  mesh_builder->create_triangle({1, 2, 0});

  // Drops the isolated mesh vertex and the unique vertex only it used: the mesh goes back to 3
  // vertices, the model to 5 unique vertices, and uv_ still maps to surface vertex 0.
  builder.delete_isolated_vertices();
  EXPECT_EQ(mesh.nb_vertices(), 3u);
  EXPECT_EQ(model_.nb_unique_vertices(), 5u);
  EXPECT_EQ(model_.component_mesh_vertices(uv_, ComponentID(surface_type(), surface_)),
            std::vector<index_t>{0});
}

TEST_F(BRepTest, CloneIsDeepAndIndependent) {
  BRepBuilder(model_).set_surface_name(surface_, "top");
  auto values = model_.block(blocks_[0])
                    .get_mesh()
                    .vertex_attribute_manager()
                    .find_or_create_attribute<VariableAttribute, double>("value", 0.);
  values->set_value(0, 1.5);

  BRep copy = model_.clone();
  // The clone keeps the model id and every component uuid, so the same ids work on both.
  EXPECT_EQ(copy.id(), model_.id());
  EXPECT_EQ(ids(copy.blocks()), blocks_);
  EXPECT_EQ(copy.surface(surface_).name(), std::optional<std::string_view>("top"));
  EXPECT_EQ(ids(copy.incidences(copy.surface(surface_))), blocks_);
  EXPECT_EQ(copy.component_mesh_vertices(uv_).size(), 6u);
  const auto& copied_mesh = copy.block(blocks_[0]).get_mesh();
  // The copy owns a separate mesh object, not the original's.
  EXPECT_NE(&copied_mesh, &model_.block(blocks_[0]).get_mesh());
  EXPECT_EQ(copied_mesh.nb_polyhedra(), 1u);
  auto copied_values =
      copied_mesh.vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
          "value", 0.);
  EXPECT_EQ(copied_values->value(0), 1.5);

  // Changing the copy's attribute and removing a block from it leave the original's value, block
  // count and incidences as they were.
  copied_values->set_value(0, -7.);
  BRepBuilder(copy).remove_block(blocks_[1]);
  EXPECT_EQ(values->value(0), 1.5);
  EXPECT_EQ(model_.nb_blocks(), 2u);
  EXPECT_EQ(model_.nb_incidences(surface_), 2u);
}

TEST_F(BRepTest, BadInputIsRefusedWithoutChangingTheModel) {
  BRepBuilder builder(model_);
  // surface_ already names a surface, so it cannot be reused for a block; a line cannot be a
  // block's surface boundary either.
  EXPECT_THROW(builder.add_block(surface_), BrevanDataException);
  EXPECT_THROW(builder.add_surface_block_boundary_relationship(lines_[0], blocks_[0]),
               BrevanDataException);
  // Each refused set_unique_vertex has one wrong part: a surface vertex 3 past the mesh's
  // vertices, a block type paired with the surface's uuid, or a unique vertex 99 that does not
  // exist.
  EXPECT_THROW(builder.set_unique_vertex({ComponentID(surface_type(), surface_), 3}, uv_),
               BrevanDataException);
  EXPECT_THROW(builder.set_unique_vertex({ComponentID(block_type(), surface_), 0}, uv_),
               BrevanDataException);
  EXPECT_THROW(builder.set_unique_vertex({ComponentID(surface_type(), surface_), 0}, 99),
               BrevanDataException);
  EXPECT_THROW(builder.update_surface_mesh(surface_, nullptr), BrevanDataException);
  // Asking for a surface by a block's uuid throws, and the message starts with the method name in
  // brackets.
  try {
    model_.surface(blocks_[0]);
    FAIL();
  } catch (const BrevanDataException& error) {
    EXPECT_EQ(std::string(error.what()).rfind("[BRep::surface] ", 0), 0u) << error.what();
  }
  // After all the refusals the model keeps its two blocks, no incidences on blocks and the six
  // component vertices of uv_.
  EXPECT_EQ(model_.nb_blocks(), 2u);
  EXPECT_EQ(model_.nb_incidences(blocks_[0]), 0u);
  EXPECT_EQ(model_.component_mesh_vertices(uv_).size(), 6u);
}

} // namespace
} // namespace velta
