#pragma once

#include <array>
#include <optional>

#include <velta/implicit/scalar_function/grid/duplicated_cell_grid.h>

namespace velta::internal {

/// The 2D cut grid: its cells are cut by curves, the faults and the curves that bound
/// the computation domain. Set-up order: add_discontinuity for every curve, then
/// inactivate_grid_outside_domain, then compute_grid_nodes_indexation; the grid then
/// answers the cut-grid queries for the solver and for evaluation.
///
/// Cells are cut exactly (see DuplicatedCell2D); a cut cell keeps its mesh when later
/// curves cut it again. Movable, not copyable.
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT CutSurfaceGrid : public DuplicatedCellGrid<2> {
public:
  CutSurfaceGrid(const Point<2>& origin, std::array<index_t, 2> cells_number,
                 std::array<double, 2> cells_length);
  /// Takes over the grid, with its active cells and numberings.
  explicit CutSurfaceGrid(ComputationGrid<2>&& grid);

  /// Inserts the curve in the active cells it touches (edges in inactive cells are
  /// ignored), splits those cells into duplicates, and resolves the corners lying on the
  /// curve. Insertion cannot fail on finite input; an exception from it (a non-finite
  /// point) leaves the cells already processed changed, as the driver checks its curves
  /// first.
  void add_discontinuity(const EdgedCurve<2>& curve);

  /// The duplicate on one side of an inserted curve edge at an inserted curve vertex
  /// (`previous` picks the side); empty for a cell that is not cut.
  std::optional<index_t> discontinuity_vertex_duplicate(const CellIndices& cell, const uuid& curve,
                                                        index_t vertex, index_t edge,
                                                        bool previous) const;
};

} // namespace velta::internal
