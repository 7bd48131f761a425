#pragma once

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include <velta/basic/common.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta::internal {

/// Value-node id of a corner that has not been assigned yet.
inline constexpr index_t UNSET_VALUE_NODE = std::numeric_limits<index_t>::max();
/// Value-node id of a corner that lies on a discontinuity in that duplicate and still has
/// to be resolved by the grid.
inline constexpr index_t ON_DISCONTINUITY_VALUE_NODE = UNSET_VALUE_NODE - 1;

/// One piece of a cut cell: whether it takes part in the computation, and the value node
/// of each corner of the cell seen from this piece.
template <local_index_t nb_corners>
struct CellDuplicate {
  CellDuplicate() { value_nodes.fill(UNSET_VALUE_NODE); }

  bool active{true};
  std::array<index_t, nb_corners> value_nodes;
};

/// The duplicates of a cut cell and their bookkeeping at the cell corners: which duplicate
/// owns each corner's grid vertex, and, for corners lying on a discontinuity, which
/// duplicate holds the part of each cell edge next to the corner. The 2D and 3D cut cells
/// derive from it and fill it when they paint their pieces.
///
/// Duplicate indices at or beyond the count and corners or edges beyond the cell's raise
/// std::out_of_range.
template <local_index_t nb_corners, local_index_t nb_cell_edges>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT CellDuplicates {
public:
  using Duplicate = CellDuplicate<nb_corners>;

  static constexpr local_index_t NB_CORNERS = nb_corners;
  static constexpr local_index_t NB_CELL_EDGES = nb_cell_edges;

  local_index_t nb_cell_duplicates() const;
  bool cell_duplicate_is_active(index_t duplicate) const;
  /// Some duplicate is active.
  bool cell_is_active() const;
  /// Switches off the duplicate owning the corner.
  void set_node_duplicate_as_inactive(local_index_t corner);
  /// Switches off every duplicate that owns no corner.
  void inactivate_duplicates_not_linked_to_nodes();
  index_t duplicate_value_node_index(index_t duplicate, local_index_t corner) const;
  void set_duplicate_value_node_index(index_t duplicate, local_index_t corner, index_t id);
  /// The corner still carries the on-discontinuity mark in that duplicate.
  bool node_is_on_duplicate_and_discontinuity(local_index_t corner, index_t duplicate) const;
  /// The duplicate owning the corner's grid vertex; UNSET_VALUE_NODE when none does.
  index_t cell_duplicate_index(local_index_t corner) const;
  /// Makes `duplicate` the corner's owner and unsets the corner in every duplicate.
  void set_node_on_discontinuity_final_duplicate(local_index_t corner, index_t duplicate);
  /// Appends an active duplicate owning the corner, unsets the corner in every duplicate
  /// and forgets the corner-edge entries of the corner.
  void create_cell_duplicate_on_node(local_index_t corner);
  /// The duplicate holding the part of the cell edge next to the corner, recorded for
  /// corners on a discontinuity.
  std::optional<index_t> cell_node_edge_duplicate(local_index_t corner, local_index_t edge) const;

protected:
  CellDuplicates();

  /// Keeps the first `count` duplicates, adding active unset ones as needed.
  void resize_duplicates(index_t count);
  /// Gives every corner found in the painted cell mesh its owner, or, for a corner on a
  /// discontinuity, the on-discontinuity mark and its corner-edge entries. `CellMesh` is the
  /// cell's own view of its mesh and records (defined with the cut cells' sources).
  template <typename CellMesh>
  void paint_corners(const CellMesh& mesh);
  /// `piece` owns the corner.
  void set_owner(local_index_t corner, index_t piece);
  /// The corner lies on a discontinuity: no owner yet, and marked in `piece`.
  void mark_on_discontinuity(local_index_t corner, index_t piece);
  /// Records `piece` for the part of the edge next to the corner, unless already recorded.
  void record_corner_edge(local_index_t corner, local_index_t edge, index_t piece);
  const Duplicate& duplicate(index_t index) const;

private:
  Duplicate& duplicate(index_t index);
  index_t& corner_edge(local_index_t corner, local_index_t edge);
  index_t corner_edge(local_index_t corner, local_index_t edge) const;

  std::vector<Duplicate> duplicates_;
  std::array<index_t, nb_corners> owners_;
  // Entry corner * nb_cell_edges + edge; UNSET_VALUE_NODE when not recorded.
  std::array<index_t, nb_corners * nb_cell_edges> corner_edges_;
};

} // namespace velta::internal
