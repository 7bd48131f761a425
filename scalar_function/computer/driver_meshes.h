#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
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

// Active cells that a switched-off band leaves joined only through a corner (or, in 3D, an
// edge) of one of its cells: around such a vertex the active cells fall into groups that no
// shared side connects, one on each side of the band, and the vertex's value would tie the
// two sides together. All groups but the largest (the first of equal size) are returned.
template <index_t dimension>
std::vector<std::array<index_t, dimension>>
cells_joined_across_band(const ComputationGrid<dimension>& grid,
                         const absl::flat_hash_set<std::array<index_t, dimension>>& band) {
  using CellIndices = std::array<index_t, dimension>;
  // In a fixed order, since which group goes can depend on the corners seen before.
  std::vector<std::array<index_t, dimension>> corners;
  for (const auto& cell : band) {
    for (const auto& corner : grid.cell_vertices(cell)) corners.push_back(corner);
  }
  std::sort(corners.begin(), corners.end());
  corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
  const auto share_a_side = [](const CellIndices& first, const CellIndices& second) {
    index_t nb_differences = 0;
    for (index_t axis = 0; axis < dimension; ++axis) nb_differences += first[axis] != second[axis];
    return nb_differences == 1;
  };
  absl::flat_hash_set<CellIndices> joined;
  for (const auto& corner : corners) {
    std::vector<CellIndices> active;
    for (const auto& cell : grid.cells_around(corner)) {
      if (grid.is_cell_active(cell) && !joined.contains(cell)) active.push_back(cell);
    }
    std::vector<int> group(active.size(), -1);
    std::vector<std::size_t> sizes;
    for (std::size_t seed = 0; seed < active.size(); ++seed) {
      if (group[seed] >= 0) continue;
      const int id = static_cast<int>(sizes.size());
      sizes.push_back(0);
      std::vector<std::size_t> stack{seed};
      group[seed] = id;
      while (!stack.empty()) {
        const auto current = stack.back();
        stack.pop_back();
        ++sizes[id];
        for (std::size_t other = 0; other < active.size(); ++other) {
          if (group[other] < 0 && share_a_side(active[current], active[other])) {
            group[other] = id;
            stack.push_back(other);
          }
        }
      }
    }
    if (sizes.size() < 2) continue;
    const auto kept =
        static_cast<int>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
    for (std::size_t index = 0; index < active.size(); ++index) {
      if (group[index] != kept) joined.insert(active[index]);
    }
  }
  std::vector<CellIndices> cells(joined.begin(), joined.end());
  std::sort(cells.begin(), cells.end());
  return cells;
}

// Between refinements, boundaries and discontinuities only switch cells off: the cells
// the flood from the grid border reaches without crossing a boundary, and the cells the
// discontinuities touch unless `too_many_cells(grid, cells)` says that would remove too
// much of the grid or of the data.
template <index_t dimension, typename Mesh, typename TooManyCells>
void switch_off_cells_outside_and_on_discontinuities(
    ComputationGrid<dimension>& grid, const std::vector<const Mesh*>& boundaries,
    const std::vector<const Mesh*>& discontinuities, const TooManyCells& too_many_cells,
    std::string_view operation) {
  if (!boundaries.empty()) {
    const auto walls = rasterize_meshes<dimension>(grid, boundaries);
    // Boundaries that miss the grid bound nothing in it: flooding from the border would
    // switch every cell off and leave nothing to solve on.
    if (walls.empty()) {
      Logger::trace("Computation boundaries miss the grid, no cell is deactivated for this step.");
    } else {
      grid.inactivate_cells_outside_voi(walls);
      // An open surface or curve lets the flood through: only its own cells, if any, would
      // be left, and the computation would go on with nothing inside.
      bool encloses = false;
      for (index_t cell = 0; cell < grid.nb_cells() && !encloses; ++cell) {
        const auto indices = grid.cell_indices(cell);
        encloses = grid.is_cell_active(indices) && !walls.contains(indices);
      }
      if (!encloses) {
        std::string names;
        for (const auto* boundary : boundaries) {
          names += (names.empty() ? "" : ", ") + boundary->id().string();
        }
        throw BrevanDataException("[", operation, "] The computation boundar",
                                  boundaries.size() == 1 ? "y " : "ies ", names,
                                  boundaries.size() == 1 ? " encloses" : " enclose",
                                  " no cell of the grid: a boundary must be closed and hold part "
                                  "of the box.");
      }
    }
  }
  if (!discontinuities.empty()) {
    const auto cells = rasterize_meshes<dimension>(grid, discontinuities);
    if (too_many_cells(cells)) {
      const auto nb_active = grid.nb_active_cells();
      // The fault is then not in the model at all for this step: say so, and why.
      if (cells.size() > nb_active / 4) {
        Logger::warn("Too many cells on discontinuity, they will not be deactivated for this "
                     "step. The discontinuities cross ",
                     cells.size(), " of the ", nb_active,
                     " active cells, more than a quarter: they are left out of this grid.");
      } else {
        Logger::warn("Too many cells on discontinuity, they will not be deactivated for this "
                     "step. More than a quarter of the value points lie in the ",
                     cells.size(),
                     " cells the discontinuities cross: they are left out of this grid.");
      }
    } else {
      grid.set_inactive_cells(cells);
      // Where bands meet only at a cell corner or edge (faults stepping over one another
      // less than a cell apart, a fault's far ends coming back close), cells of both sides
      // still share a vertex: widening the band there until every vertex belongs to one
      // side alone. Each pass only switches cells off, so this ends.
      auto band = cells;
      while (true) {
        const auto joined = cells_joined_across_band<dimension>(grid, band);
        if (joined.empty()) break;
        const absl::flat_hash_set<std::array<index_t, dimension>> extra(joined.begin(),
                                                                        joined.end());
        grid.set_inactive_cells(extra);
        band.insert(extra.begin(), extra.end());
      }
    }
  }
}

// Cells along each axis of a driver grid of target cell length `length`: an axis shorter
// than two target cells gets two cells of its own, so that a thin box keeps interior
// vertices (where the curvature equations live) without cells as thin as the box on every
// other axis.
template <index_t dimension>
std::array<index_t, dimension> driver_grid_cell_counts(const std::array<double, dimension>& sides,
                                                       double length) {
  std::array<index_t, dimension> counts;
  for (index_t axis = 0; axis < dimension; ++axis) {
    const double side = sides[axis];
    const double count = side < 2. * length
                             ? 2.
                             : std::max(1., std::ceil(side / length - GRID_COORDINATE_TOLERANCE));
    counts[axis] = count > 4294967295. ? 4294967295u : static_cast<index_t>(count);
  }
  return counts;
}

template <index_t dimension>
double driver_grid_nb_cells(const std::array<double, dimension>& sides, double length) {
  double product = 1.;
  for (const auto count : driver_grid_cell_counts<dimension>(sides, length)) product *= count;
  return product;
}

template <index_t dimension>
std::array<double, dimension> box_sides(const BoundingBox<dimension>& box) {
  std::array<double, dimension> sides;
  for (index_t axis = 0; axis < dimension; ++axis) {
    sides[axis] = box.max().value(axis) - box.min().value(axis);
  }
  return sides;
}

// The shortest target length, not below `length`, whose grid has at most `max_nb_cells`.
template <index_t dimension>
double driver_grid_length_within(const std::array<double, dimension>& sides, double length,
                                 double max_nb_cells) {
  if (driver_grid_nb_cells<dimension>(sides, length) <= max_nb_cells) return length;
  double too_short = length;
  // Every axis is then thin: 2^dimension cells, under any sensible cap.
  double long_enough = *std::max_element(sides.begin(), sides.end());
  for (int iteration = 0; iteration < 200; ++iteration) {
    const double middle = too_short + (long_enough - too_short) / 2.;
    if (middle <= too_short || middle >= long_enough) break;
    (driver_grid_nb_cells<dimension>(sides, middle) <= max_nb_cells ? long_enough : too_short) =
        middle;
  }
  return long_enough;
}

// Grid of target cell length `length` over the box, under the cell cap. Boxes at least two
// cells thick on every axis get the cubic cells of the platform's builder; thinner axes get
// two cells of their own length.
template <index_t dimension>
LightRegularGrid<dimension> build_driver_grid(const BoundingBox<dimension>& box, double length,
                                              index_t max_nb_cells) {
  const auto sides = box_sides(box);
  const auto is_thick = [](double cell_length) {
    return [cell_length](double side) { return side >= 2. * cell_length; };
  };
  if (std::all_of(sides.begin(), sides.end(), is_thick(length))) {
    return build_grid_from_bbox_target_length_and_maximum_cell_number<dimension>(box, length,
                                                                                 max_nb_cells);
  }
  const double fitting =
      driver_grid_length_within<dimension>(sides, length, static_cast<double>(max_nb_cells));
  if (std::all_of(sides.begin(), sides.end(), is_thick(fitting))) {
    return build_grid_from_bbox_target_length_and_maximum_cell_number<dimension>(box, fitting,
                                                                                 max_nb_cells);
  }
  const auto counts = driver_grid_cell_counts<dimension>(sides, fitting);
  std::array<double, dimension> lengths;
  for (index_t axis = 0; axis < dimension; ++axis) {
    lengths[axis] = sides[axis] < 2. * fitting ? sides[axis] / 2. : fitting;
  }
  return LightRegularGrid<dimension>{box.min(), counts, lengths};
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
    return std::make_unique<CutGridType>(
        ComputationGrid<dimension>{build_driver_grid<dimension>(box, cell_length, max_nb_cells)});
  }
};

} // namespace velta::internal
