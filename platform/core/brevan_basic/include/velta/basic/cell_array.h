#pragma once

#include <array>
#include <optional>

#include <velta/basic/common.h>

namespace velta {

/// Cells of a regular dim-dimensional array, indexed by tuples of per-axis indices.
template <index_t dimension>
class BREVAN_BASIC_EXPORT CellArray {
public:
  using CellIndices = std::array<index_t, dimension>;

  explicit CellArray(const std::array<index_t, dimension>& nb_cells_per_axis);
  virtual ~CellArray() = default;
  CellArray(const CellArray&) = default;
  CellArray(CellArray&&) noexcept = default;
  CellArray& operator=(const CellArray&) = default;
  CellArray& operator=(CellArray&&) noexcept = default;

  index_t nb_cells() const;
  index_t nb_cells_in_direction(index_t axis) const { return nb_cells_[axis]; }

  /// The neighbour along +axis, or nothing at the border.
  std::optional<CellIndices> next_cell(const CellIndices& cell, index_t axis) const;
  /// The neighbour along -axis, or nothing at the border.
  std::optional<CellIndices> previous_cell(const CellIndices& cell, index_t axis) const;
  /// True when the cell has a side on the border of the array.
  bool is_cell_on_border(const CellIndices& cell) const;

private:
  std::array<index_t, dimension> nb_cells_;
};

} // namespace velta
