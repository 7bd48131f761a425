#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include <velta/basic/uuid.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>

namespace velta {
template <index_t dimension>
class TriangulatedSurface;
} // namespace velta

namespace velta::internal {

class DuplicatedCell3D;

/// The 3D cut grid: its cells are cut by triangulated surfaces, the faults and the
/// surfaces that bound the computation domain. Set-up order: try_add_discontinuity for
/// every surface, then inactivate_grid_outside_domain, then compute_grid_nodes_indexation;
/// the grid then answers the cut-grid queries for the solver and for evaluation.
///
/// Cells are cut exactly (see DuplicatedCell3D); a cell cut by several surfaces keeps all
/// of their cuts.
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT CutSolidGrid : public CutGrid<3> {
public:
  CutSolidGrid(const Point<3>& origin, std::array<index_t, 3> cells_number,
               std::array<double, 3> cells_length);
  /// Takes over the grid, with its active cells and numberings.
  explicit CutSolidGrid(ComputationGrid<3>&& grid);
  CutSolidGrid(CutSolidGrid&& other) noexcept;
  CutSolidGrid& operator=(CutSolidGrid&& other) noexcept;
  CutSolidGrid(const CutSolidGrid&) = delete;
  CutSolidGrid& operator=(const CutSolidGrid&) = delete;
  ~CutSolidGrid() override;

  /// Inserts the surface in the active cells it touches, all or nothing: false leaves
  /// the grid exactly as it was. Triangles in inactive cells are ignored.
  bool try_add_discontinuity(const TriangulatedSurface<3>& surface);
  /// Switches off every cell that the inserted surfaces do not enclose (the whole grid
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
                                      const Point<3>& point) const override;
  index_t cell_duplicate_index(const CellIndices& cell, local_index_t local_vertex) const override;
  VertexIndices grid_vertex_indices_from_ghost_node(index_t id) const override;
  std::optional<index_t> ghost_node_cell_duplicate_id(index_t id,
                                                      const CellIndices& cell) const override;

  /// The duplicate from which `direction` points out through an inserted triangle of
  /// the surface (its id()); empty for a cell that is not cut.
  std::optional<index_t> discontinuity_facet_duplicate(const CellIndices& cell, const uuid& surface,
                                                       index_t triangle,
                                                       const Vector<3>& direction) const;
  /// The same, seen from an inserted surface vertex; empty for a cell that is not cut.
  std::optional<index_t> discontinuity_vertex_duplicate(const CellIndices& cell,
                                                        const uuid& surface, index_t vertex,
                                                        index_t triangle,
                                                        const Vector<3>& direction) const;

  /// Writes, for debugging, one ".qz_tso3d" file per active cell into the existing
  /// directory: "cell_i_j_k_duplicate_d.qz_tso3d" per duplicate of a cut cell (its
  /// tetrahedra with the computed values in "velta_computed_implicit_value"), or
  /// "cell_i_j_k.qz_tso3d" holding the corners' value nodes for an uncut cell.
  void output_grid_cells(std::string_view directory) const;

  /// Number of cut cells.
  index_t nb_duplicated_cells() const;
  /// The cut cell, or nullptr when the cell is not cut; for inspection.
  const DuplicatedCell3D* duplicated_cell(const CellIndices& cell) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta::internal
