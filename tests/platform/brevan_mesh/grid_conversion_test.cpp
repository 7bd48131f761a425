/*
 * Checks grid-to-mesh conversions. A 2D regular grid becomes a triangulated surface whose vertex v
 * is grid vertex v and whose triangles 2c and 2c+1 split cell c counter-clockwise along a shared
 * diagonal. A 3D grid becomes a hybrid solid with one hexahedron per cell, whose vertices follow
 * the grid's cell_vertices order. Facets 2k and 2k+1 of each hexahedron border the previous and
 * next cells along axis k, with no neighbour at the grid boundary.
 */
#include <velta/mesh/grid_conversion.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace velta {
namespace {

using Indices = std::vector<index_t>;

TEST(GridConversionTest, TwoTrianglesPerCellCoveringItCounterClockwise) {
  // Three cell counts: a single cell, and two non-square layouts with more cells along one axis
  // than the other.
  for (const auto& cells : std::vector<std::array<index_t, 2>>{{1, 1}, {3, 2}, {2, 4}}) {
    // Each cell is 0.5 by 2, so the two triangle areas of a cell must add up to 1.
    const LightRegularGrid2D grid{Point2D{{1., -2.}}, cells, {0.5, 2.}};
    const auto surface = convert_grid_into_triangulated_surface(grid);
    ASSERT_EQ(surface->nb_vertices(), grid.nb_grid_vertices());
    ASSERT_EQ(surface->nb_polygons(), 2 * grid.nb_cells());
    for (index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
      EXPECT_EQ(surface->point(v), grid.grid_point(grid.vertex_indices(v)));
    }
    for (index_t cell = 0; cell < grid.nb_cells(); ++cell) {
      Indices cell_vertices;
      for (const auto& v : grid.cell_vertices(grid.cell_indices(cell))) {
        cell_vertices.push_back(grid.vertex_index(v));
      }
      std::sort(cell_vertices.begin(), cell_vertices.end());
      Indices used;
      double area = 0.;
      for (const index_t t : {2 * cell, 2 * cell + 1}) {
        const auto triangle = surface->triangle(t);
        // Edges from the first vertex; their 2D cross product halved is the signed area. For
        // corners (1,-2), (1.5,-2), (1.5,0) this gives 0.5 * (0.5 * 2 - 0 * 0.5) = 0.5, positive
        // for counter-clockwise order.
        const Vector2D a{triangle.vertices()[0], triangle.vertices()[1]};
        const Vector2D b{triangle.vertices()[0], triangle.vertices()[2]};
        const double signed_area = 0.5 * (a.value(0) * b.value(1) - a.value(1) * b.value(0));
        EXPECT_GT(signed_area, 0.);
        area += signed_area;
        for (local_index_t k = 0; k < 3; ++k) used.push_back(surface->polygon_vertex(t, k));
      }
      // The two triangles use six slots; after sorting and dropping repeats, exactly the cell's
      // four corners must remain, the two diagonal ends being shared.
      std::sort(used.begin(), used.end());
      used.erase(std::unique(used.begin(), used.end()), used.end());
      EXPECT_EQ(used, cell_vertices) << cell;
      EXPECT_DOUBLE_EQ(area, grid.cell_size());
      // The diagonal joins the two triangles of the cell.
      EXPECT_EQ(surface->polygons_around_vertex(cell_vertices[0]).empty(), false);
      bool diagonal_adjacent = false;
      for (local_index_t e = 0; e < 3; ++e) {
        // At least one edge of triangle 2c must have triangle 2c+1 as its neighbour.
        diagonal_adjacent |= surface->polygon_adjacent(2 * cell, e) == 2 * cell + 1;
      }
      EXPECT_TRUE(diagonal_adjacent);
    }
  }
}

TEST(GridConversionTest, OneHexahedronPerCellInCellVertexOrder) {
  // A 2 by 3 by 1 cell grid, giving 6 hexahedra and 3 * 4 * 2 = 24 vertices.
  const LightRegularGrid3D grid{Point3D{{0., 1., 2.}}, {2, 3, 1}, {1., 0.5, 2.}};
  const auto solid = convert_grid_into_hybrid_solid(grid);
  ASSERT_EQ(solid->nb_vertices(), grid.nb_grid_vertices());
  ASSERT_EQ(solid->nb_polyhedra(), grid.nb_cells());
  for (index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
    EXPECT_EQ(solid->point(v), grid.grid_point(grid.vertex_indices(v)));
  }
  for (index_t cell = 0; cell < grid.nb_cells(); ++cell) {
    const auto indices = grid.cell_indices(cell);
    const auto vertices = grid.cell_vertices(indices);
    for (local_index_t k = 0; k < 8; ++k) {
      EXPECT_EQ(solid->polyhedron_vertex(cell, k), grid.vertex_index(vertices[k]));
    }
    // Facets 2k and 2k+1 face the previous and next cells along axis k.
    for (index_t axis = 0; axis < 3; ++axis) {
      const auto previous = grid.previous_cell(indices, axis);
      const auto next = grid.next_cell(indices, axis);
      const auto before = solid->polyhedron_adjacent({cell, static_cast<local_index_t>(2 * axis)});
      const auto after =
          solid->polyhedron_adjacent({cell, static_cast<local_index_t>(2 * axis + 1)});
      // A cell on the low side of the axis has no previous cell, so its facet 2k must have no
      // adjacent polyhedron.
      EXPECT_EQ(before,
                previous ? std::optional<index_t>{grid.cell_index(*previous)} : std::nullopt);
      EXPECT_EQ(after, next ? std::optional<index_t>{grid.cell_index(*next)} : std::nullopt);
    }
  }
}

} // namespace
} // namespace velta
