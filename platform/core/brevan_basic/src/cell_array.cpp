/*
 * Holds a grid of cells indexed per axis, in 2D or 3D, with steps to neighbour cells that stop at
 * the ends of the grid.
 */
#include <velta/basic/cell_array.h>

namespace velta {

template <index_t dimension>
CellArray<dimension>::CellArray(const std::array<index_t, dimension>& nb_cells_per_axis)
    : nb_cells_(nb_cells_per_axis) {}

template <index_t dimension>
index_t CellArray<dimension>::nb_cells() const {
  // Multiplies the per-axis counts: {3, 4} gives 12, and any axis with no cells gives zero.
  index_t result = 1;
  for (const auto n : nb_cells_) {
    result *= n;
  }
  return result;
}

template <index_t dimension>
std::optional<typename CellArray<dimension>::CellIndices>
CellArray<dimension>::next_cell(const CellIndices& cell, index_t axis) const {
  // With 4 cells on the axis, index 3 has no next cell because 3 + 1 >= 4.
  if (cell[axis] + 1 >= nb_cells_[axis]) {
    return std::nullopt;
  }
  auto next = cell;
  ++next[axis];
  return next;
}

template <index_t dimension>
std::optional<typename CellArray<dimension>::CellIndices>
CellArray<dimension>::previous_cell(const CellIndices& cell, index_t axis) const {
  if (cell[axis] == 0) {
    return std::nullopt;
  }
  auto previous = cell;
  --previous[axis];
  return previous;
}

template <index_t dimension>
bool CellArray<dimension>::is_cell_on_border(const CellIndices& cell) const {
  for (index_t axis = 0; axis < dimension; ++axis) {
    // A cell at the first or last index of any axis is on the border.
    if (cell[axis] == 0 || cell[axis] + 1 >= nb_cells_[axis]) {
      return true;
    }
  }
  return false;
}

// The definitions live in this file, so only these two dimensions can be used.
template class CellArray<2>;
template class CellArray<3>;

} // namespace velta
