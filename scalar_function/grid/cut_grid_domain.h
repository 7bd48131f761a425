#pragma once

#include <array>
#include <deque>
#include <utility>

#include <absl/container/flat_hash_set.h>

#include <velta/mesh/light_regular_grid.h>

namespace velta::internal {

// Cells that a flood from the grid border reaches through side-sharing neighbours
// without entering a wall cell. Walls are the cut cells, so whatever the inserted
// discontinuities enclose stays out of the result.
template <index_t dimension, typename IsWall>
absl::flat_hash_set<std::array<index_t, dimension>>
cells_reached_from_border(const Grid<dimension>& grid, IsWall&& is_wall) {
  using CellIndices = std::array<index_t, dimension>;
  std::deque<CellIndices> queue;
  for (index_t index = 0; index < grid.nb_cells(); ++index) {
    auto cell = grid.cell_indices(index);
    if (grid.is_cell_on_border(cell)) {
      queue.push_back(std::move(cell));
    }
  }
  absl::flat_hash_set<CellIndices> outside;
  while (!queue.empty()) {
    const CellIndices cell = queue.front();
    queue.pop_front();
    if (is_wall(cell) || outside.contains(cell)) {
      continue;
    }
    for (index_t axis = 0; axis < dimension; ++axis) {
      if (auto previous = grid.previous_cell(cell, axis)) {
        queue.push_back(*previous);
      }
      if (auto next = grid.next_cell(cell, axis)) {
        queue.push_back(*next);
      }
    }
    outside.insert(cell);
  }
  return outside;
}

} // namespace velta::internal
