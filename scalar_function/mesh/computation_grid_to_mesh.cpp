/*
 * Turns a 2D or 3D computation grid into a mesh of its active cells only. The whole grid is
 * converted first. The elements of inactive cells are then marked by cell index and deleted
 * through a builder, and vertices left without any element are removed last.
 */
#include <velta/implicit/scalar_function/mesh/computation_grid_to_mesh.h>

#include <vector>

#include <velta/mesh/grid_conversion.h>

namespace velta {
namespace detail {

std::unique_ptr<TriangulatedSurface<2>>
convert_computation_grid_to_surface_mesh(const ComputationGrid<2>& grid) {
  auto surface = convert_grid_into_triangulated_surface(grid);
  auto builder = TriangulatedSurfaceBuilder<2>::create(*surface);
  // The conversion makes triangles 2i and 2i+1 from cell i.
  std::vector<bool> to_delete(surface->nb_polygons(), false);
  for (index_t cell = 0; cell < grid.nb_cells(); ++cell) {
    if (!grid.is_cell_active(grid.cell_indices(cell))) {
      // Uses the pairing above: for example, cell 5 maps to triangles 10 and 11.
      to_delete[2 * cell] = true;
      to_delete[2 * cell + 1] = true;
    }
  }
  builder->delete_polygons(to_delete);
  // Runs after the deletion, so that vertices used only by inactive cells go as well.
  builder->delete_isolated_vertices();
  return surface;
}

std::unique_ptr<HybridSolid<3>>
convert_computation_grid_to_solid_mesh(const ComputationGrid<3>& grid) {
  auto solid = convert_grid_into_hybrid_solid(grid);
  auto builder = HybridSolidBuilder<3>::create(*solid);
  // The conversion makes hexahedron i from cell i.
  std::vector<bool> to_delete(solid->nb_polyhedra(), false);
  for (index_t cell = 0; cell < grid.nb_cells(); ++cell) {
    to_delete[cell] = !grid.is_cell_active(grid.cell_indices(cell));
  }
  builder->delete_polyhedra(to_delete);
  builder->delete_isolated_vertices();
  return solid;
}

} // namespace detail
} // namespace velta
