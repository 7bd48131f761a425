#pragma once

#include <optional>
#include <string_view>

#include <velta/implicit/scalar_function/grid/duplicated_cell_grid.h>

namespace velta::internal {

/// The 3D cut grid (see DuplicatedCellGrid for its set-up and queries), cut exactly by
/// triangulated surfaces (DuplicatedCell3D): the faults and the surfaces that bound the
/// computation domain. A cell cut by several surfaces keeps all of their cuts. Movable, not
/// copyable.
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT CutSolidGrid : public DuplicatedCellGrid<3> {
public:
  using DuplicatedCellGrid<3>::DuplicatedCellGrid;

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
