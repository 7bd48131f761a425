#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/grid/computation_grid.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/grid_rasterization.h>
#include <velta/mesh/light_regular_grid.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta::internal {

// Registered meshes are rasterised again on every grid: a corner that is not finite
// would only surface in the middle of a computation, so it is refused up front.
template <typename Mesh>
void check_mesh_points_are_finite(const Mesh& mesh, std::string_view operation) {
  for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
    for (const double coordinate : mesh.point(vertex).values()) {
      if (!std::isfinite(coordinate)) {
        throw BrevanDataException("[", operation, "] Vertex ", vertex, " of mesh ",
                                  mesh.id().string(), " is not at a finite position.");
      }
    }
  }
}

inline void rasterize_mesh(const Grid<2>& grid, const EdgedCurve<2>& curve,
                           absl::flat_hash_set<std::array<index_t, 2>>& cells) {
  for (index_t edge = 0; edge < curve.nb_edges(); ++edge) {
    for (const auto& cell : conservative_rasterize_segment(grid, curve.segment(edge))) {
      cells.insert(cell);
    }
  }
}

inline void rasterize_mesh(const Grid<3>& grid, const TriangulatedSurface<3>& surface,
                           absl::flat_hash_set<std::array<index_t, 3>>& cells) {
  for (index_t triangle = 0; triangle < surface.nb_polygons(); ++triangle) {
    for (const auto& cell : conservative_rasterize_triangle(grid, surface.triangle(triangle))) {
      cells.insert(cell);
    }
  }
}

// Every cell that one of the meshes touches.
template <index_t dimension, typename Mesh>
absl::flat_hash_set<std::array<index_t, dimension>>
rasterize_meshes(const Grid<dimension>& grid, const std::vector<const Mesh*>& meshes) {
  absl::flat_hash_set<std::array<index_t, dimension>> cells;
  for (const auto* mesh : meshes) {
    rasterize_mesh(grid, *mesh, cells);
  }
  return cells;
}

// Between refinements, boundaries and discontinuities only switch cells off: the cells
// the flood from the grid border reaches without crossing a boundary, and the cells the
// discontinuities touch unless `too_many_cells(grid, cells)` says that would remove too
// much of the grid or of the data.
template <index_t dimension, typename Mesh, typename TooManyCells>
void switch_off_cells_outside_and_on_discontinuities(
    ComputationGrid<dimension>& grid, const std::vector<const Mesh*>& boundaries,
    const std::vector<const Mesh*>& discontinuities, const TooManyCells& too_many_cells) {
  if (!boundaries.empty()) {
    const auto walls = rasterize_meshes<dimension>(grid, boundaries);
    // Boundaries that miss the grid bound nothing in it: flooding from the border would
    // switch every cell off and leave nothing to solve on.
    if (walls.empty()) {
      Logger::trace("Computation boundaries miss the grid, no cell is deactivated for this step.");
    } else {
      grid.inactivate_cells_outside_voi(walls);
    }
  }
  if (!discontinuities.empty()) {
    const auto cells = rasterize_meshes<dimension>(grid, discontinuities);
    if (too_many_cells(cells)) {
      Logger::info("Too many cells on discontinuity, they will not be deactivated for this step.");
    } else {
      grid.set_inactive_cells(cells);
    }
  }
}

// What a driver keeps: its current grid and the meshes registered with it (held by
// reference, they must outlive the driver).
template <typename CutGridType, typename Mesh>
struct DriverState {
  static constexpr index_t dimension = CutGridType::dim;

  // Nothing to solve on until the first computation starts.
  std::unique_ptr<CutGridType> grid;
  std::vector<const Mesh*> boundaries;
  std::vector<const Mesh*> discontinuities;

  const CutGridType& current_grid(std::string_view driver, std::string_view operation) const {
    if (!grid) {
      throw BrevanException("[", driver, "::", operation,
                            "] No grid yet: the computation has not started.");
    }
    return *grid;
  }

  static std::unique_ptr<CutGridType> build_grid(const BoundingBox<dimension>& box,
                                                 double cell_length, index_t max_nb_cells) {
    return std::make_unique<CutGridType>(ComputationGrid<dimension>{
        build_grid_from_bbox_target_length_and_maximum_cell_number<dimension>(box, cell_length,
                                                                              max_nb_cells)});
  }
};

} // namespace velta::internal
