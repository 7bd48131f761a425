#pragma once

#include <array>
#include <memory>
#include <optional>

#include <velta/basic/uuid.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>

namespace velta {
template <index_t dimension>
class EdgedCurve;
} // namespace velta

namespace velta::internal {

class DuplicatedCell2D;

/// The 2D cut grid: its cells are cut by curves, the faults and the curves that bound
/// the computation domain. Set-up order: add_discontinuity for every curve, then
/// inactivate_grid_outside_domain, then compute_grid_nodes_indexation; the grid then
/// answers the cut-grid queries for the solver and for evaluation.
///
/// Cells are cut exactly (see DuplicatedCell2D); a cut cell keeps its mesh when later
/// curves cut it again.
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT CutSurfaceGrid : public CutGrid<2> {
public:
  CutSurfaceGrid(const Point<2>& origin, std::array<index_t, 2> cells_number,
                 std::array<double, 2> cells_length);
  /// Takes over the grid, with its active cells and numberings.
  explicit CutSurfaceGrid(ComputationGrid<2>&& grid);
  CutSurfaceGrid(CutSurfaceGrid&& other) noexcept;
  CutSurfaceGrid& operator=(CutSurfaceGrid&& other) noexcept;
  CutSurfaceGrid(const CutSurfaceGrid&) = delete;
  CutSurfaceGrid& operator=(const CutSurfaceGrid&) = delete;
  ~CutSurfaceGrid() override;

  /// Inserts the curve in the active cells it touches (edges in inactive cells are
  /// ignored), splits those cells into duplicates, and resolves the corners lying on the
  /// curve. Insertion cannot fail on finite input; an exception from it (a non-finite
  /// point) leaves the cells already processed changed, as the driver checks its curves
  /// first.
  void add_discontinuity(const EdgedCurve<2>& curve);
  /// Switches off every cell that the inserted curves do not enclose (the whole grid
  /// when none encloses anything); the grid value nodes become the computation nodes.
  void inactivate_grid_outside_domain();
  /// Numbers the value nodes of the cell duplicates, creating ghost nodes where a
  /// duplicate needs its own copy of a grid vertex. Call once the domain is fixed; later
  /// calls change nothing.
  void compute_grid_nodes_indexation();

  bool cell_is_duplicated(const CellIndices& cell) const override;
  index_t nb_cell_duplicates(const CellIndices& cell) const override;
  bool is_cell_duplicate_active(const CellIndices& cell, index_t duplicate) const override;
  std::optional<index_t> value_node_in_cut_grid(const CellIndices& cell, local_index_t local_vertex,
                                                index_t duplicate) const override;
  CellDuplicates cell_duplicate_index(const CellIndices& cell,
                                      const Point<2>& point) const override;
  index_t cell_duplicate_index(const CellIndices& cell, local_index_t local_vertex) const override;
  VertexIndices grid_vertex_indices_from_ghost_node(index_t id) const override;
  std::optional<index_t> ghost_node_cell_duplicate_id(index_t id,
                                                      const CellIndices& cell) const override;

  /// The duplicate on one side of an inserted curve edge at an inserted curve vertex
  /// (`previous` picks the side); empty for a cell that is not cut.
  std::optional<index_t> discontinuity_vertex_duplicate(const CellIndices& cell, const uuid& curve,
                                                        index_t vertex, index_t edge,
                                                        bool previous) const;

  /// Number of cut cells.
  index_t nb_duplicated_cells() const;
  /// The cut cell, or nullptr when the cell is not cut; for inspection.
  const DuplicatedCell2D* duplicated_cell(const CellIndices& cell) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta::internal
