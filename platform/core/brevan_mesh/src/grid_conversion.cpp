#include <velta/mesh/grid_conversion.h>

#include <array>

namespace velta {
namespace {

// Creates the grid vertices in flat order, so that mesh vertex v is grid vertex v.
template <index_t dimension, typename Builder>
void create_grid_points(const Grid<dimension>& grid, Builder& builder) {
  for (index_t vertex = 0; vertex < grid.nb_grid_vertices(); ++vertex) {
    builder.create_point(grid.grid_point(grid.vertex_indices(vertex)));
  }
}

template <index_t dimension>
std::array<index_t, Grid<dimension>::nb_cell_vertices>
cell_mesh_vertices(const Grid<dimension>& grid, index_t cell) {
  std::array<index_t, Grid<dimension>::nb_cell_vertices> result;
  const auto vertices = grid.cell_vertices(grid.cell_indices(cell));
  for (index_t local = 0; local < result.size(); ++local) {
    result[local] = grid.vertex_index(vertices[local]);
  }
  return result;
}

// Local vertices of the 6 tetrahedra of a cell, one per permutation (a, b, c) of the axes in
// lexicographic order: 0, 1 << a, (1 << a) | (1 << b), 7, with the middle two swapped for odd
// permutations so that every tetrahedron is positively oriented (its volume is the
// determinant of the axes a, b, c in that order).
constexpr std::array<std::array<local_index_t, 4>, 6> CELL_TETRAHEDRA{
    {{0, 1, 3, 7}, {0, 5, 1, 7}, {0, 3, 2, 7}, {0, 2, 6, 7}, {0, 4, 5, 7}, {0, 6, 4, 7}}};

} // namespace

std::unique_ptr<TriangulatedSurface<2>>
convert_grid_into_triangulated_surface(const Grid<2>& grid) {
  auto surface = TriangulatedSurface<2>::create();
  auto builder = TriangulatedSurfaceBuilder<2>::create(*surface);
  create_grid_points(grid, *builder);
  for (index_t cell = 0; cell < grid.nb_cells(); ++cell) {
    const auto v = cell_mesh_vertices(grid, cell);
    builder->create_triangle({v[0], v[1], v[3]});
    builder->create_triangle({v[0], v[3], v[2]});
  }
  builder->compute_polygon_adjacencies();
  return surface;
}

std::unique_ptr<HybridSolid<3>> convert_grid_into_hybrid_solid(const Grid<3>& grid) {
  auto solid = HybridSolid<3>::create();
  auto builder = HybridSolidBuilder<3>::create(*solid);
  create_grid_points(grid, *builder);
  for (index_t cell = 0; cell < grid.nb_cells(); ++cell) {
    builder->create_hexahedron(cell_mesh_vertices(grid, cell));
  }
  builder->compute_polyhedron_adjacencies();
  return solid;
}

std::unique_ptr<TetrahedralSolid<3>> convert_grid_into_tetrahedral_solid(const Grid<3>& grid) {
  auto solid = TetrahedralSolid<3>::create();
  auto builder = TetrahedralSolidBuilder<3>::create(*solid);
  create_grid_points(grid, *builder);
  for (index_t cell = 0; cell < grid.nb_cells(); ++cell) {
    const auto v = cell_mesh_vertices(grid, cell);
    for (const auto& tetrahedron : CELL_TETRAHEDRA) {
      builder->create_tetrahedron(
          {v[tetrahedron[0]], v[tetrahedron[1]], v[tetrahedron[2]], v[tetrahedron[3]]});
    }
  }
  builder->compute_polyhedron_adjacencies();
  return solid;
}

} // namespace velta
