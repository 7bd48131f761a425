#pragma once

#include <optional>

#include <velta/implicit/scalar_function/grid/duplicated_cell_grid.h>

namespace velta::internal {

/// The 2D cut grid (see DuplicatedCellGrid for its set-up and queries), cut exactly by
/// curves (DuplicatedCell2D): the faults and the outlines of the computation domain. A cut
/// cell keeps its mesh when later curves cut it again. Movable, not copyable.
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT CutSurfaceGrid : public DuplicatedCellGrid<2> {
public:
  using DuplicatedCellGrid<2>::DuplicatedCellGrid;

  /// The duplicate on one side of an inserted curve edge at an inserted curve vertex
  /// (`previous` picks the side); empty for a cell that is not cut.
  std::optional<index_t> discontinuity_vertex_duplicate(const CellIndices& cell, const uuid& curve,
                                                        index_t vertex, index_t edge,
                                                        bool previous) const;

  /// Inserts the curve in the active cells it touches (edges in inactive cells are
  /// ignored), splits those cells into duplicates, and resolves the corners lying on the
  /// curve. Insertion cannot fail on finite input; an exception from it (a non-finite
  /// point) leaves the cells already processed changed, as the driver checks its curves
  /// first.
  void add_discontinuity(const EdgedCurve<2>& curve);
};

} // namespace velta::internal
