#pragma once

#include <array>
#include <memory>
#include <optional>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/uuid.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>

namespace velta {
template <index_t dimension>
class EdgedCurve;
template <index_t dimension>
class TriangulatedSurface;
} // namespace velta

namespace velta::internal {

class DuplicatedCell2D;
class DuplicatedCell3D;

/// The types that differ between the 2D and the 3D cut grid: the cut cell, and the mesh that
/// cuts the grid (a curve in 2D, a triangulated surface in 3D).
template <index_t dimension>
struct DuplicatedCellTypes;
template <>
struct DuplicatedCellTypes<2> {
  using Cell = DuplicatedCell2D;
  using Discontinuity = EdgedCurve<2>;
};
template <>
struct DuplicatedCellTypes<3> {
  using Cell = DuplicatedCell3D;
  using Discontinuity = TriangulatedSurface<3>;
};

/// A cut grid whose cut cells are DuplicatedCell2D or DuplicatedCell3D objects, kept by cell
/// indices (a cell is cut exactly when it has one). How a discontinuity is inserted differs
/// between the dimensions: CutSurfaceGrid (add_discontinuity, for curves) and CutSolidGrid
/// (try_add_discontinuity, for surfaces) add it.
///
/// Set-up order: insert every discontinuity, the faults and the outlines or surfaces that
/// bound the computation domain; then inactivate_grid_outside_domain; then
/// compute_grid_nodes_indexation. The grid then answers the cut-grid queries for the solver
/// and for evaluation.
template <index_t dimension>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT DuplicatedCellGrid : public CutGrid<dimension> {
public:
  using typename CutGrid<dimension>::CellIndices;
  using typename CutGrid<dimension>::VertexIndices;
  using typename CutGrid<dimension>::CellDuplicates;
  using DuplicatedCell = typename DuplicatedCellTypes<dimension>::Cell;
  using Discontinuity = typename DuplicatedCellTypes<dimension>::Discontinuity;

  /// A grid with no cut cell yet; CutSurfaceGrid and CutSolidGrid insert the cuts.
  DuplicatedCellGrid(const Point<dimension>& origin, std::array<index_t, dimension> cells_number,
                     std::array<double, dimension> cells_length);
  /// Takes over the grid, with its active cells and numberings.
  explicit DuplicatedCellGrid(ComputationGrid<dimension>&& grid);
  DuplicatedCellGrid(const DuplicatedCellGrid&) = delete;
  DuplicatedCellGrid& operator=(const DuplicatedCellGrid&) = delete;
  ~DuplicatedCellGrid() override;

  /// Switches off every cell that the inserted discontinuities do not enclose (the whole grid
  /// when none encloses anything); the grid value nodes become the computation nodes.
  void inactivate_grid_outside_domain();
  /// Numbers the value nodes of the cell duplicates, creating ghost nodes where a duplicate
  /// needs its own copy of a grid vertex. Call once the domain is fixed; later calls change
  /// nothing.
  void compute_grid_nodes_indexation();

  bool cell_is_duplicated(const CellIndices& cell) const override;
  index_t nb_cell_duplicates(const CellIndices& cell) const override;
  bool is_cell_duplicate_active(const CellIndices& cell, index_t duplicate) const override;
  std::optional<index_t> value_node_in_cut_grid(const CellIndices& cell, local_index_t local_vertex,
                                                index_t duplicate) const override;
  CellDuplicates cell_duplicate_index(const CellIndices& cell,
                                      const Point<dimension>& point) const override;
  index_t cell_duplicate_index(const CellIndices& cell, local_index_t local_vertex) const override;
  VertexIndices grid_vertex_indices_from_ghost_node(index_t id) const override;
  std::optional<index_t> ghost_node_cell_duplicate_id(index_t id,
                                                      const CellIndices& cell) const override;

  /// Number of cut cells.
  index_t nb_duplicated_cells() const;
  /// The cut cell, or nullptr when the cell is not cut; for inspection.
  const DuplicatedCell* duplicated_cell(const CellIndices& cell) const;

protected:
  DuplicatedCellGrid(DuplicatedCellGrid&& other) noexcept;
  DuplicatedCellGrid& operator=(DuplicatedCellGrid&& other) noexcept;

  /// The cut cells by cell indices, for inserting a discontinuity.
  absl::flat_hash_map<CellIndices, DuplicatedCell>& cut_cells();
  /// Resolves every corner that the inserted cuts left on a discontinuity.
  void resolve_nodes_on_discontinuities();
  /// Keeps the discontinuity as inserted (moved off the grid lines) under the identifier of
  /// the caller's one.
  void keep_inserted(const uuid& caller_id, std::unique_ptr<Discontinuity> inserted);
  /// The identifier of the inserted copy of the caller's discontinuity, which the cut cells
  /// know; the identifier itself when there is no such copy.
  const uuid& inserted_id(const uuid& caller_id) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta::internal
