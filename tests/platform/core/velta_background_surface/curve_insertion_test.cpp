#include <velta/background_surface/background_surface.h>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>

namespace velta {
namespace {

// Two triangles over the unit square carrying a linear 3D position; a two-edge curve crossing
// it: the new vertices hold the interpolated (hence exact) positions, every curve edge is
// recorded, and border and polygon-edge queries agree with the mesh.
TEST(BackgroundSurfaceCurveInsertion, new_vertices_interpolate_attributes_and_edges_are_recorded) {
  auto mesh = TriangulatedSurface<2>::create();
  auto mesh_builder = TriangulatedSurfaceBuilder<2>::create(*mesh);
  auto position = mesh->vertex_attribute_manager().find_or_create_attribute<VariableAttribute>(
      "velta_3d_position", Point<3>{}, AttributeProperties{false, true, true});
  auto frozen = mesh->vertex_attribute_manager().find_or_create_attribute<VariableAttribute>(
      "frozen", 7., AttributeProperties{false, false, true});
  for (const auto& [x, y] :
       std::vector<std::pair<double, double>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
    const auto vertex = mesh_builder->create_point(Point<2>{{x, y}});
    position->set_value(vertex, Point<3>{{x, y, 2. * x - y + 1.}});
  }
  mesh_builder->create_triangle({0, 1, 2});
  mesh_builder->create_triangle({0, 2, 3});
  mesh_builder->compute_polygon_adjacencies();

  BackgroundSurface background{*mesh};
  const auto border = background.one_border_polygon_edge();
  ASSERT_TRUE(border.has_value());
  EXPECT_FALSE(mesh->polygon_adjacent(*border).has_value());

  auto curve = EdgedCurve<2>::create();
  auto curve_builder = EdgedCurveBuilder<2>::create(*curve);
  curve_builder->create_point(Point<2>{{0.25, 0.5}});
  curve_builder->create_point(Point<2>{{0.75, 0.5}});
  curve_builder->create_point(Point<2>{{0.75, 0.125}});
  curve_builder->create_edge(0, 1);
  curve_builder->create_edge(1, 2);
  BackgroundSurfaceBuilder background_builder{background};
  BackgroundSurfaceModifier modifier{background, background_builder, *mesh_builder};
  BackgroundSurfaceInserter inserter{modifier};
  inserter.insert_curve(*curve);
  modifier.clean();

  EXPECT_GT(mesh->nb_vertices(), 4u + 3u - 1u);
  for (index_t vertex = 0; vertex < mesh->nb_vertices(); ++vertex) {
    const auto& point = mesh->point(vertex);
    const Point<3> expected{
        {point.value(0), point.value(1), 2. * point.value(0) - point.value(1) + 1.}};
    EXPECT_TRUE(position->value(vertex).inexact_equal(expected, 1e-12)) << vertex;
    if (vertex < 4) {
      EXPECT_EQ(frozen->value(vertex), 7.);
    }
  }
  std::array<index_t, 2> nb_recorded{0, 0};
  for (index_t polygon = 0; polygon < mesh->nb_polygons(); ++polygon) {
    for (local_index_t edge = 0; edge < 3; ++edge) {
      const PolygonEdge polygon_edge{polygon, edge};
      const auto& records = background.macro_edges(polygon_edge);
      EXPECT_EQ(&records, &background.macro_edges(mesh->polygon_vertex(polygon, edge),
                                                  mesh->polygon_vertex(polygon, (edge + 1) % 3)));
      for (const auto& record : records) ++nb_recorded[record.edge];
    }
  }
  // Both curve edges lie inside the square: each is a chain of interior mesh edges, seen from
  // the two triangles sharing each of them.
  EXPECT_GE(nb_recorded[0], 2u);
  EXPECT_GE(nb_recorded[1], 2u);
  EXPECT_EQ(nb_recorded[0] % 2, 0u);
  EXPECT_EQ(nb_recorded[1] % 2, 0u);
}

TEST(BackgroundSurfaceCurveInsertion, an_empty_mesh_has_no_border_edge) {
  auto mesh = TriangulatedSurface<2>::create();
  const BackgroundSurface background{*mesh};
  EXPECT_FALSE(background.one_border_polygon_edge().has_value());
}

} // namespace
} // namespace velta
