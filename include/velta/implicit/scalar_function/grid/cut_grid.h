#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <velta/implicit/scalar_function/grid/computation_grid.h>

namespace velta {

/// A computation grid whose cells may be cut by discontinuities (faults, domain
/// boundaries). A cut cell is split into cell duplicates, each with its own value node
/// at every corner of the cell; where a duplicate needs a value at a corner that lies
/// on the other side of the cut, the corner gets a ghost node: an extra variable that
/// stands for that grid vertex seen from this side, so that the function may jump
/// across the cut.
///
/// Value-node ids run over two consecutive blocks: 0 to n - 1 are the value nodes of
/// the grid vertices (ComputationGrid), n to n + g - 1 the ghost nodes, whose values
/// are kept here and not in a grid attribute.
///
/// Cell duplicates as every query presents them: an inactive cell has none; an active
/// cell that is not cut has exactly one, index 0, always active, whose value node at a
/// corner is the grid value node of that vertex; a cut cell has k >= 1 duplicates, each
/// with an active flag and one value node per corner, and names for each corner the
/// duplicate that owns the corner's grid vertex.
template <index_t dimension>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT CutGrid : public ComputationGrid<dimension> {
public:
  using CellIndices = std::array<index_t, dimension>;
  using VertexIndices = std::array<index_t, dimension>;
  /// Duplicate indices of a cell holding a point; usually one.
  using CellDuplicates = absl::InlinedVector<index_t, 1>;

  ~CutGrid() override;

  /// Grid value nodes plus ghost nodes.
  index_t nb_value_nodes() const override;
  /// Number of ghost nodes.
  index_t nb_ghost_nodes() const;
  /// Ids below the grid's own count are stored in the node-value attribute; the others
  /// address ghost node values. Throws BrevanException past the last ghost node.
  void set_node_value(index_t id, double value) override;
  double get_node_value(index_t id) const override;
  /// True when some duplicate of the active cell straddles or touches the isovalue.
  bool isovalue_goes_through_cell(const CellIndices& cell, double isovalue) const override;
  /// True when the corner values of the active duplicate straddle or touch the isovalue;
  /// false as soon as a corner has no value node.
  bool isovalue_goes_through_cell_duplicate(const CellIndices& cell, index_t duplicate,
                                            double isovalue) const;

  /// Resizes the ghost-node values: kept entries keep their values, new ones are 0.
  void set_nb_ghost_nodes(index_t nb);
  /// The value node one step from a ghost node along a direction, for finite
  /// differences at ghost nodes: `position` 0 is one step backwards, 1 the ghost node
  /// itself, 2 one step forwards. Empty when the step leaves the grid or finds no node
  /// on the ghost node's side.
  std::optional<index_t>
  value_node_surrounding_ghost_node_id(index_t id, const std::array<int, dimension>& direction,
                                       local_index_t position) const;
  /// Rebuilds, for every ghost node, the derivative directions whose backward and
  /// forward neighbours both have a value node.
  void compute_ghost_nodes_derivatives();
  /// Ghost-node id -> derivative-direction indices, increasing; ghost nodes with no
  /// usable direction are absent.
  const absl::flat_hash_map<index_t, std::vector<index_t>>& ghost_nodes_derivatives() const;

  /// The cell is split into duplicates.
  virtual bool cell_is_duplicated(const CellIndices& cell) const = 0;
  /// 0 for an inactive cell, 1 for an active cell that is not cut, otherwise the number
  /// of duplicates, inactive ones included.
  virtual index_t nb_cell_duplicates(const CellIndices& cell) const = 0;
  /// For a cell that is not cut, whether the cell is active; otherwise the duplicate's
  /// flag (std::out_of_range past the last duplicate).
  virtual bool is_cell_duplicate_active(const CellIndices& cell, index_t duplicate) const = 0;
  /// Value node of a corner in a duplicate. For a cell that is not cut: the grid value
  /// node of the corner's vertex, whatever the duplicate index. For a cut cell: empty
  /// when the duplicate is inactive. std::out_of_range for a local vertex past the last.
  virtual std::optional<index_t> value_node_in_cut_grid(const CellIndices& cell,
                                                        local_index_t local_vertex,
                                                        index_t duplicate) const = 0;
  /// Empty for an inactive cell, {0} for a cell that is not cut, otherwise the active
  /// duplicates containing the point.
  virtual CellDuplicates cell_duplicate_index(const CellIndices& cell,
                                              const Point<dimension>& point) const = 0;
  /// 0 for a cell that is not cut, otherwise the duplicate owning the corner.
  virtual index_t cell_duplicate_index(const CellIndices& cell,
                                       local_index_t local_vertex) const = 0;
  /// Grid vertex a ghost node stands for; std::out_of_range for an id that is not a ghost node.
  virtual VertexIndices grid_vertex_indices_from_ghost_node(index_t id) const = 0;
  /// Lowest active duplicate of the cut cell using the ghost node at one of its
  /// corners; empty for inactive or uncut cells and cells without the ghost vertex.
  virtual std::optional<index_t> ghost_node_cell_duplicate_id(index_t id,
                                                              const CellIndices& cell) const = 0;

protected:
  /// Takes over the grid, with its active cells and numberings; no ghost node.
  explicit CutGrid(ComputationGrid<dimension>&& grid);
  CutGrid(const Point<dimension>& origin, std::array<index_t, dimension> cells_number,
          std::array<double, dimension> cells_length);
  CutGrid(CutGrid&& other) noexcept;
  CutGrid& operator=(CutGrid&& other) noexcept;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
