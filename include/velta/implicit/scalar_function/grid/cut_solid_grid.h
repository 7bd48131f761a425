#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <velta/implicit/scalar_function/grid/duplicated_cell_grid.h>

namespace velta::internal {

/// The 3D cut grid: its cells are cut by triangulated surfaces, the faults and the
/// surfaces that bound the computation domain. Set-up order: try_add_discontinuity for
/// every surface, then inactivate_grid_outside_domain, then compute_grid_nodes_indexation;
/// the grid then answers the cut-grid queries for the solver and for evaluation.
///
/// Cells are cut exactly (see DuplicatedCell3D); a cell cut by several surfaces keeps all
/// of their cuts. Movable, not copyable.
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT CutSolidGrid : public DuplicatedCellGrid<3> {
public:
  CutSolidGrid(const Point<3>& origin, std::array<index_t, 3> cells_number,
               std::array<double, 3> cells_length);
  /// Takes over the grid, with its active cells and numberings.
  explicit CutSolidGrid(ComputationGrid<3>&& grid);

  /// Inserts the surface in the active cells it touches, all or nothing: false leaves
  /// the grid exactly as it was. Triangles in inactive cells are ignored.
  bool try_add_discontinuity(const TriangulatedSurface<3>& surface);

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
};

} // namespace velta::internal
