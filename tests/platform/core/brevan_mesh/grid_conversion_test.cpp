/*
 * Checks that converting a regular grid into a mesh keeps the grid's vertex numbering and builds
 * the expected elements in each cell. A 2D grid gives two counter-clockwise triangles per cell, at
 * polygons 2c and 2c+1, joined across the diagonal. A 3D grid gives one hexahedron per cell, with
 * its vertices in cell_vertices order and facets 2k and 2k+1 facing the previous and next cells
 * along axis k. A 3D grid can also give six tetrahedra per cell, at 6c to 6c+5. The helpers
 * signed_volume, edge and mesh_edges supply the orientation and the set of undirected edges used
 * to check the tetrahedral split pattern.
 */
#include <velta/mesh/grid_conversion.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velta {
namespace {

using Indices = std::vector<index_t>;

TEST(GridConversionTest, TwoTrianglesPerCellCoveringItCounterClockwise) {
  // One single cell and two grids elongated along different axes, so numbering is checked on
  // non-square grids as well.
  for (const auto& cells : std::vector<std::array<index_t, 2>>{{1, 1}, {3, 2}, {2, 4}}) {
    // Cell lengths 0.5 and 2 make each cell's area 1, which the two triangle areas must add up to
    // below.
    const LightRegularGrid2D grid{Point2D{{1., -2.}}, cells, {0.5, 2.}};
    const auto surface = convert_grid_into_triangulated_surface(grid);
    // Surface vertices are the grid vertices in grid numbering, so later checks compare vertex
    // indices directly.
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
      // Sorted so it can be compared with the deduplicated triangle vertices below.
      std::sort(cell_vertices.begin(), cell_vertices.end());
      Indices used;
      double area = 0.;
      // Cell c owns exactly triangles 2c and 2c+1; this pins down the triangle numbering.
      for (const index_t t : {2 * cell, 2 * cell + 1}) {
        const auto triangle = surface->triangle(t);
        const Vector2D a{triangle.vertices()[0], triangle.vertices()[1]};
        const Vector2D b{triangle.vertices()[0], triangle.vertices()[2]};
        // Half the 2D cross product of the two edges from corner 0 is positive only for
        // counter-clockwise order. For example, (0,0),(1,0),(0,1) gives 0.5 * (1*1 - 0*0) = 0.5.
        const double signed_area = 0.5 * (a.value(0) * b.value(1) - a.value(1) * b.value(0));
        EXPECT_GT(signed_area, 0.);
        area += signed_area;
        for (local_index_t k = 0; k < 3; ++k) used.push_back(surface->polygon_vertex(t, k));
      }
      std::sort(used.begin(), used.end());
      // Six vertex slots shrink to the cell's four distinct corners, so the two triangles use
      // exactly the cell's corners.
      used.erase(std::unique(used.begin(), used.end()), used.end());
      EXPECT_EQ(used, cell_vertices) << cell;
      // Two positive areas on the cell's corners that add up to the cell area mean that the pair
      // covers the cell.
      EXPECT_DOUBLE_EQ(area, grid.cell_size());
      // The diagonal joins the two triangles of the cell.
      EXPECT_EQ(surface->polygons_around_vertex(cell_vertices[0]).empty(), false);
      bool diagonal_adjacent = false;
      for (local_index_t e = 0; e < 3; ++e) {
        // The two triangles share only the diagonal, so an adjacency from 2c to 2c+1 shows that
        // the link is set across it.
        diagonal_adjacent |= surface->polygon_adjacent(2 * cell, e) == 2 * cell + 1;
      }
      EXPECT_TRUE(diagonal_adjacent);
    }
  }
}

TEST(GridConversionTest, OneHexahedronPerCellInCellVertexOrder) {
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
      // Local vertex k is the grid's cell vertex k, so the hexahedron keeps the grid's corner
      // order unchanged.
      EXPECT_EQ(solid->polyhedron_vertex(cell, k), grid.vertex_index(vertices[k]));
    }
    // Facets 2k and 2k+1 face the previous and next cells along axis k.
    for (index_t axis = 0; axis < 3; ++axis) {
      const auto previous = grid.previous_cell(indices, axis);
      const auto next = grid.next_cell(indices, axis);
      const auto before = solid->polyhedron_adjacent({cell, static_cast<local_index_t>(2 * axis)});
      const auto after =
          solid->polyhedron_adjacent({cell, static_cast<local_index_t>(2 * axis + 1)});
      // At the grid border, previous_cell or next_cell is empty, and the facet there must have no
      // neighbour.
      EXPECT_EQ(before,
                previous ? std::optional<index_t>{grid.cell_index(*previous)} : std::nullopt);
      EXPECT_EQ(after, next ? std::optional<index_t>{grid.cell_index(*next)} : std::nullopt);
    }
  }
}

// The triple product of the three edges from corner 0, divided by 6, is positive for positively
// oriented tetrahedra. For example, (0,0,0),(1,0,0),(0,1,0),(0,0,1) gives 1/6.
double signed_volume(const Tetrahedron& tetrahedron) {
  const auto& v = tetrahedron.vertices();
  return cross(Vector3D{v[0], v[1]}, Vector3D{v[0], v[2]}).dot(Vector3D{v[0], v[3]}) / 6.;
}

using Edge = std::pair<index_t, index_t>;

// Orders the pair so that (a,b) and (b,a) are the same set key.
Edge edge(index_t a, index_t b) { return {std::min(a, b), std::max(a, b)}; }

// Every pair of vertices joined by a tetrahedron edge.
std::set<Edge> mesh_edges(const TetrahedralSolid3D& solid) {
  std::set<Edge> edges;
  for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
    for (local_index_t a = 0; a < 4; ++a) {
      // Starting b after a visits each of the six vertex pairs of a tetrahedron once.
      for (local_index_t b = a + 1; b < 4; ++b) {
        edges.insert(edge(solid.polyhedron_vertex(t, a), solid.polyhedron_vertex(t, b)));
      }
    }
  }
  return edges;
}

TEST(GridConversionTest, OneCellGivesSixPositiveTetrahedraAroundTheMainDiagonal) {
  const LightRegularGrid3D grid{Point3D{{1., -2., 0.5}}, {1, 1, 1}, {2., 0.5, 4.}};
  const auto solid = convert_grid_into_tetrahedral_solid(grid);
  ASSERT_EQ(solid->nb_vertices(), 8u);
  ASSERT_EQ(solid->nb_polyhedra(), 6u);
  for (index_t k = 0; k < 8; ++k) {
    // Bits of local corner k choose the offsets: bit 0 is x, bit 1 is y and bit 2 is z. For
    // example, k = 6 (binary 110) gives (1, -1.5, 4.5).
    const Point3D expected{{1. + 2. * (k & 1), -2. + 0.5 * ((k >> 1) & 1), 0.5 + 4. * (k >> 2)}};
    EXPECT_EQ(solid->point(k), expected) << k;
  }
  double volume = 0.;
  for (index_t t = 0; t < 6; ++t) {
    // Every tetrahedron runs from corner 0 to corner 7, so all six share the main diagonal.
    EXPECT_EQ(solid->polyhedron_vertex(t, 0), 0u) << t;
    EXPECT_EQ(solid->polyhedron_vertex(t, 3), 7u) << t;
    const double tetrahedron_volume = signed_volume(solid->tetrahedron(t));
    // The cell volume is 2 * 0.5 * 4 = 4, so each tetrahedron must hold 4/6.
    EXPECT_DOUBLE_EQ(tetrahedron_volume, grid.cell_size() / 6.) << t;
    volume += tetrahedron_volume;
  }
  EXPECT_DOUBLE_EQ(volume, grid.cell_size());
  // The 12 box edges, one diagonal per side from its lowest to its highest corner, and the
  // main diagonal: nothing else.
  const std::set<Edge> expected{{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6},
                                {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 6}, {1, 7},
                                {0, 5}, {2, 7}, {0, 3}, {4, 7}, {0, 7}};
  EXPECT_EQ(mesh_edges(*solid), expected);
  // Each side is two border triangles; the six inner facets each join two tetrahedra.
  index_t nb_border = 0;
  for (index_t t = 0; t < 6; ++t) {
    for (local_index_t f = 0; f < 4; ++f) {
      const auto facet = solid->polyhedron_facet_vertices({t, f});
      // Each tetrahedron is 0, a, b, 7. Facets holding both 0 and 7 are shared with a neighbour,
      // and the other two lie on box sides.
      const bool on_main_diagonal = std::count(facet.begin(), facet.end(), 0u) == 1 &&
                                    std::count(facet.begin(), facet.end(), 7u) == 1;
      EXPECT_EQ(solid->polyhedron_adjacent({t, f}).has_value(), on_main_diagonal)
          << t << " " << int(f);
      if (!on_main_diagonal) ++nb_border;
    }
  }
  // Six box sides times two triangles each gives 12. The other 12 facet slots pair up into the six
  // inner facets.
  EXPECT_EQ(nb_border, 12u);
}

TEST(GridConversionTest, CellsMeetFacetToFaceAndFillTheBox) {
  for (const auto& cells : std::vector<std::array<index_t, 3>>{{2, 2, 2}, {3, 1, 2}}) {
    const LightRegularGrid3D grid{Point3D{{0., 1., 2.}}, cells, {1., 0.5, 2.}};
    const auto solid = convert_grid_into_tetrahedral_solid(grid);
    ASSERT_EQ(solid->nb_vertices(), grid.nb_grid_vertices());
    // Six tetrahedra per cell, numbered 6c to 6c+5, as the loop below relies on.
    ASSERT_EQ(solid->nb_polyhedra(), 6 * grid.nb_cells());
    for (index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
      EXPECT_EQ(solid->point(v), grid.grid_point(grid.vertex_indices(v)));
    }
    const auto edges = mesh_edges(*solid);
    double volume = 0.;
    for (index_t cell = 0; cell < grid.nb_cells(); ++cell) {
      std::array<index_t, 8> corner;
      const auto vertices = grid.cell_vertices(grid.cell_indices(cell));
      for (local_index_t k = 0; k < 8; ++k) corner[k] = grid.vertex_index(vertices[k]);
      for (index_t t = 6 * cell; t < 6 * cell + 6; ++t) {
        for (local_index_t k = 0; k < 4; ++k) {
          // Every tetrahedron of cell c uses only that cell's corners.
          EXPECT_NE(std::find(corner.begin(), corner.end(), solid->polyhedron_vertex(t, k)),
                    corner.end())
              << "tetrahedron " << t << " leaves cell " << cell;
        }
        const double tetrahedron_volume = signed_volume(solid->tetrahedron(t));
        EXPECT_GT(tetrahedron_volume, 0.) << t;
        volume += tetrahedron_volume;
      }
      // Box edges (corners differing by one bit) are all there; of two face diagonals, only
      // the one from the lowest corner; of the four cell diagonals, only 0-7.
      for (local_index_t a = 0; a < 8; ++a) {
        for (local_index_t b = a + 1; b < 8; ++b) {
          // The number of differing bits tells the corner pair apart: 1 is a box edge, 2 is a face
          // diagonal, 3 is a cell diagonal. (a & b) == a keeps only the diagonal from the lower
          // corner, so 0-3 is expected and 1-2 is not. The edge set is shared across cells, so
          // neighbours must split each common face the same way.
          const auto nb_bits = std::bitset<3>(a ^ b).count();
          const bool expected =
              nb_bits == 1 || (nb_bits == 2 && (a & b) == a) || (nb_bits == 3 && a == 0);
          EXPECT_EQ(edges.count(edge(corner[a], corner[b])) == 1, expected)
              << "cell " << cell << " corners " << int(a) << "-" << int(b);
        }
      }
    }
    const auto box = grid.grid_bounding_box().diagonal();
    // Summing many tetrahedron volumes in double needs a small tolerance rather than exact
    // equality.
    EXPECT_NEAR(volume, box.value(0) * box.value(1) * box.value(2), 1e-12);
    // A facet has no neighbour exactly when it lies on a side of the box, and then a
    // neighbour sharing the same three vertices.
    const auto on_box_side = [&](const std::vector<index_t>& facet) {
      for (index_t axis = 0; axis < 3; ++axis) {
        for (const index_t end : {0u, grid.nb_vertices_in_direction(axis) - 1}) {
          const bool all = std::all_of(facet.begin(), facet.end(), [&](index_t v) {
            return grid.vertex_indices(v)[axis] == end;
          });
          if (all) return true;
        }
      }
      return false;
    };
    index_t nb_border = 0;
    for (index_t t = 0; t < solid->nb_polyhedra(); ++t) {
      for (local_index_t f = 0; f < 4; ++f) {
        auto facet = solid->polyhedron_facet_vertices({t, f});
        const auto adjacent = solid->polyhedron_adjacent_facet({t, f});
        if (on_box_side(facet)) {
          EXPECT_FALSE(adjacent) << t << " " << int(f);
          ++nb_border;
          continue;
        }
        ASSERT_TRUE(adjacent) << t << " " << int(f);
        // The neighbour's facet must hold the same three vertices, in any order, so both lists are
        // sorted before comparing.
        auto other = solid->polyhedron_facet_vertices(*adjacent);
        std::sort(facet.begin(), facet.end());
        std::sort(other.begin(), other.end());
        EXPECT_EQ(facet, other);
      }
    }
    // Unit squares on the box surface. For {3,1,2} that is 2 * (3 + 2 + 6) = 22, each split into
    // two border triangles, so 44.
    const index_t nb_sides = 2 * (cells[0] * cells[1] + cells[1] * cells[2] + cells[0] * cells[2]);
    EXPECT_EQ(nb_border, 2 * nb_sides);
  }
}

} // namespace
} // namespace velta
