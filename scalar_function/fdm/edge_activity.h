#pragma once

#include <velta/implicit/scalar_function/grid/computation_grid.h>

namespace velta::internal {

/// True when the grid edge from `vertex` one step along `axis` (step +1 or -1) is a side of at
/// least one active cell. Rows that difference the two ends of an edge must not be written
/// across a switched-off band: that would tie together the two sides of a fault.
template <index_t dimension>
bool edge_runs_through_active_cell(const ComputationGrid<dimension>& grid,
                                   const std::array<index_t, dimension>& vertex, index_t axis,
                                   int step) {
  std::array<index_t, dimension> cell{};
  cell[axis] = step > 0 ? vertex[axis] : vertex[axis] - 1;
  for (unsigned int mask = 0; mask < (1u << dimension); ++mask) {
    if (mask & (1u << axis)) continue;
    bool inside = true;
    for (index_t other = 0; other < dimension; ++other) {
      if (other == axis) continue;
      const bool lower = (mask & (1u << other)) != 0;
      if (lower && vertex[other] == 0) inside = false;
      if (!lower && vertex[other] >= grid.nb_cells_in_direction(other)) inside = false;
      cell[other] = lower ? vertex[other] - 1 : vertex[other];
    }
    if (inside && grid.is_cell_active(cell)) return true;
  }
  return false;
}

} // namespace velta::internal
