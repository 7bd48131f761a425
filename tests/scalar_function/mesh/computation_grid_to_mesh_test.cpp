/*
 * Converts computation grids into a triangulated surface (2D) or a hybrid solid (3D), and checks
 * that each active cell becomes elements while inactive cells are dropped. Only grid vertices that
 * are a corner of some active cell should survive, numbered in flat grid order. used_grid_points
 * derives that expected point list from the grid itself, and mesh_points reads the mesh back in
 * vertex order, so the two lists compare element by element.
 */
#include <velta/implicit/scalar_function/mesh/computation_grid_to_mesh.h>

#include <vector>

#include <gtest/gtest.h>

namespace velta {
namespace {

template <index_t dimension>
using Tuple = std::array<index_t, dimension>;
template <index_t dimension>
using CellSet = absl::flat_hash_set<Tuple<dimension>>;

// Grid vertices that are a corner of an active cell, in flat order, at their positions.
template <index_t dimension>
std::vector<Point<dimension>> used_grid_points(const ComputationGrid<dimension>& grid) {
  // A vertex shared by several active cells is only flagged, so it is listed once.
  std::vector<bool> used(grid.nb_grid_vertices(), false);
  for (index_t cell = 0; cell < grid.nb_cells(); ++cell) {
    const auto indices = grid.cell_indices(cell);
    if (!grid.is_cell_active(indices)) continue;
    for (const auto& vertex : grid.cell_vertices(indices)) used[grid.vertex_index(vertex)] = true;
  }
  std::vector<Point<dimension>> points;
  // Walking flat vertex indices gives the order in which the mesh vertices are expected to be
  // numbered.
  for (index_t v = 0; v < used.size(); ++v) {
    if (used[v]) points.push_back(grid.grid_point(grid.vertex_indices(v)));
  }
  return points;
}

template <typename Mesh, index_t dimension>
std::vector<Point<dimension>> mesh_points(const Mesh& mesh) {
  std::vector<Point<dimension>> points;
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) points.push_back(mesh.point(v));
  return points;
}

// One scenario: the cells switched off and the element and vertex counts they should leave.
struct Case2D {
  const char* name;
  CellSet<2> inactive;
  index_t nb_triangles;
  index_t nb_vertices;
};

// 4x3 cells of 0.5 x 2, 5x4 vertices.
TEST(ComputationGridToMeshTest, SurfaceKeepsActiveCellsAndTheirVertices) {
  // All 12 cells, used to switch the whole grid off.
  CellSet<2> all;
  for (index_t i = 0; i < 4; ++i) {
    for (index_t j = 0; j < 3; ++j) all.insert({i, j});
  }
  // Cell (0,0) alone uses vertex (0,0); its other corners touch active cells.
  const std::vector<Case2D> cases{{"all active", {}, 24, 20},
                                  {"corner cell off", {{0, 0}}, 22, 19},
                                  {"all inactive", all, 0, 0}};
  // Expected counts: 12 cells give 2 × 12 = 24 triangles on 5 × 4 = 20 vertices. With (0,0) off,
  // 22 triangles and 19 vertices remain. With everything off, nothing remains.
  for (const auto& c : cases) {
    // Vertex (i, j) lies at (1 + 0.5 i, -1 + 2 j), so vertex (1,0) is at (1.5, -1).
    ComputationGrid<2> grid{Point2D{{1., -1.}}, {4, 3}, {0.5, 2.}};
    // The all-active case leaves the grid's default activity untouched.
    if (!c.inactive.empty()) grid.set_inactive_cells(c.inactive);
    const auto surface = detail::convert_computation_grid_to_surface_mesh(grid);
    EXPECT_EQ(surface->nb_polygons(), c.nb_triangles) << c.name;
    EXPECT_EQ(surface->nb_vertices(), c.nb_vertices) << c.name;
    EXPECT_EQ((mesh_points<TriangulatedSurface2D, 2>(*surface)), used_grid_points(grid)) << c.name;
    // The conversion must not add any polygon attribute.
    EXPECT_EQ(surface->polygon_attribute_manager().attribute_names().size(), 0u);
    // Only the corner-off case reaches the position check below.
    if (c.nb_triangles == 24 || c.nb_triangles == 0) continue;
    // Vertex (0,0) is gone: the first vertex left is (1,0) at x = 1.5.
    EXPECT_EQ(surface->point(0), (Point2D{{1.5, -1.}})) << c.name;
  }
}

struct Case3D {
  const char* name;
  CellSet<3> inactive;
  index_t nb_hexahedra;
  index_t nb_vertices;
};

// 3x3x3 cells, 4x4x4 vertices.
TEST(ComputationGridToMeshTest, SolidKeepsActiveCellsAndTheirVertices) {
  // All 27 cells, used to switch the whole grid off.
  CellSet<3> all;
  for (index_t i = 0; i < 3; ++i) {
    for (index_t j = 0; j < 3; ++j) {
      for (index_t k = 0; k < 3; ++k) all.insert({i, j, k});
    }
  }
  // 27 hexahedra on 4³ = 64 vertices. Dropping corner cell (2,2,2) also drops vertex (3,3,3),
  // which no other cell uses, leaving 26 and 63.
  const std::vector<Case3D> cases{{"all active", {}, 27, 64},
                                  {"corner cell off", {{2, 2, 2}}, 26, 63},
                                  {"all inactive", all, 0, 0}};
  for (const auto& c : cases) {
    // Unit cells from the origin, so vertex (i, j, k) sits at (i, j, k).
    ComputationGrid<3> grid{Point3D{{0., 0., 0.}}, {3, 3, 3}, {1., 1., 1.}};
    if (!c.inactive.empty()) grid.set_inactive_cells(c.inactive);
    const auto solid = detail::convert_computation_grid_to_solid_mesh(grid);
    EXPECT_EQ(solid->nb_polyhedra(), c.nb_hexahedra) << c.name;
    EXPECT_EQ(solid->nb_vertices(), c.nb_vertices) << c.name;
    EXPECT_EQ((mesh_points<HybridSolid3D, 3>(*solid)), used_grid_points(grid)) << c.name;
    // Every hexahedron is an active cell with its corners in cell order.
    index_t polyhedron = 0;
    // Polyhedra are expected in the same order as the active cells, so a running counter pairs
    // each active cell with its hexahedron.
    for (index_t cell = 0; cell < grid.nb_cells(); ++cell) {
      const auto indices = grid.cell_indices(cell);
      if (!grid.is_cell_active(indices)) continue;
      const auto corners = grid.cell_vertices(indices);
      for (local_index_t k = 0; k < 8; ++k) {
        EXPECT_EQ(solid->point(solid->polyhedron_vertex(polyhedron, k)),
                  grid.grid_point(corners[k]));
      }
      ++polyhedron;
    }
    // Polyhedron 25, the last one kept, must have no neighbour through its facet 1 but still one
    // through facet 0, so adjacencies reflect the removed cell.
    if (c.nb_hexahedra == 26) {
      EXPECT_FALSE(solid->polyhedron_adjacent({25, 1}));
      EXPECT_TRUE(solid->polyhedron_adjacent({25, 0}));
    }
  }
}

} // namespace
} // namespace velta
