/*
 * Keeps, for one grid cell cut into pieces, a record per piece (an active flag and one value node
 * index per corner), the piece that owns each corner, and, for each corner and cell edge, the
 * first piece seen along that edge. Painting first sizes the records with resize_duplicates, then
 * fills owners, discontinuity marks and corner-edge entries. The activity and value node queries
 * read that state afterwards. Most lookups go through at or corner_edge's own check, so they throw
 * std::out_of_range on a bad corner, edge or piece index.
 */
#include <velta/implicit/scalar_function/cell/cell_duplicate.h>

#include <algorithm>
#include <stdexcept>

namespace velta::internal {

template <local_index_t nb_corners, local_index_t nb_cell_edges>
CellDuplicates<nb_corners, nb_cell_edges>::CellDuplicates() {
  // Until painting sets the owners, each corner points at piece 0.
  owners_.fill(0);
  // An unset corner-edge entry is what cell_node_edge_duplicate reports as no piece, and it is the
  // only kind of entry record_corner_edge may overwrite.
  corner_edges_.fill(UNSET_VALUE_NODE);
}

template <local_index_t nb_corners, local_index_t nb_cell_edges>
local_index_t CellDuplicates<nb_corners, nb_cell_edges>::nb_cell_duplicates() const {
  return static_cast<local_index_t>(duplicates_.size());
}

template <local_index_t nb_corners, local_index_t nb_cell_edges>
bool CellDuplicates<nb_corners, nb_cell_edges>::cell_duplicate_is_active(index_t index) const {
  return duplicate(index).active;
}

// Returns false while there are no records, as before painting has sized them.
template <local_index_t nb_corners, local_index_t nb_cell_edges>
bool CellDuplicates<nb_corners, nb_cell_edges>::cell_is_active() const {
  return std::any_of(duplicates_.begin(), duplicates_.end(),
                     [](const Duplicate& record) { return record.active; });
}

// Acts on whichever record owns the corner, so it reaches a piece only through the corner's owner
// entry.
template <local_index_t nb_corners, local_index_t nb_cell_edges>
void CellDuplicates<nb_corners, nb_cell_edges>::set_node_duplicate_as_inactive(
    local_index_t corner) {
  duplicate(owners_.at(corner)).active = false;
}

// A record stays active only if some corner's owner entry names it. Corners marked by
// mark_on_discontinuity hold UNSET_VALUE_NODE as owner, so they keep no piece active. Example:
// with pieces 0 to 2 and owners {0, 0, 2, 2}, piece 1 becomes inactive. This never sets a record
// back to active.
template <local_index_t nb_corners, local_index_t nb_cell_edges>
void CellDuplicates<nb_corners, nb_cell_edges>::inactivate_duplicates_not_linked_to_nodes() {
  for (index_t index = 0; index < duplicates_.size(); ++index) {
    if (std::find(owners_.begin(), owners_.end(), index) == owners_.end()) {
      duplicates_[index].active = false;
    }
  }
}

template <local_index_t nb_corners, local_index_t nb_cell_edges>
index_t
CellDuplicates<nb_corners, nb_cell_edges>::duplicate_value_node_index(index_t index,
                                                                      local_index_t corner) const {
  return duplicate(index).value_nodes.at(corner);
}

template <local_index_t nb_corners, local_index_t nb_cell_edges>
void CellDuplicates<nb_corners, nb_cell_edges>::set_duplicate_value_node_index(index_t index,
                                                                               local_index_t corner,
                                                                               index_t id) {
  duplicate(index).value_nodes.at(corner) = id;
}

// True when painting found this corner on a discontinuity inside this piece.
template <local_index_t nb_corners, local_index_t nb_cell_edges>
bool CellDuplicates<nb_corners, nb_cell_edges>::node_is_on_duplicate_and_discontinuity(
    local_index_t corner, index_t index) const {
  return duplicate_value_node_index(index, corner) == ON_DISCONTINUITY_VALUE_NODE;
}

template <local_index_t nb_corners, local_index_t nb_cell_edges>
index_t
CellDuplicates<nb_corners, nb_cell_edges>::cell_duplicate_index(local_index_t corner) const {
  return owners_.at(corner);
}

// Hands the corner to the given piece and clears its value node in every record, so value nodes
// must be assigned again for this corner. The checked owner write comes first and rejects a bad
// corner before the unchecked indexing in the loop.
template <local_index_t nb_corners, local_index_t nb_cell_edges>
void CellDuplicates<nb_corners, nb_cell_edges>::set_node_on_discontinuity_final_duplicate(
    local_index_t corner, index_t index) {
  owners_.at(corner) = index;
  for (auto& record : duplicates_) {
    record.value_nodes[corner] = UNSET_VALUE_NODE;
  }
}

template <local_index_t nb_corners, local_index_t nb_cell_edges>
void CellDuplicates<nb_corners, nb_cell_edges>::create_cell_duplicate_on_node(
    local_index_t corner) {
  // The new record's index is the record count before emplace_back; for example, 3 existing
  // records give index 3.
  owners_.at(corner) = static_cast<index_t>(duplicates_.size());
  duplicates_.emplace_back();
  // Clearing the corner in every record, the new one included, leaves no stale value node for it.
  // Resetting this corner's corner-edge entries lets record_corner_edge fill them again.
  for (auto& record : duplicates_) {
    record.value_nodes[corner] = UNSET_VALUE_NODE;
  }
  // Entries exist only for the edges at the corner.
  for (local_index_t edge = 0; edge < nb_cell_edges; ++edge) {
    corner_edge(corner, edge) = UNSET_VALUE_NODE;
  }
}

// Returns the piece recorded for this corner along this cell edge, or nullopt while the entry is
// unset.
template <local_index_t nb_corners, local_index_t nb_cell_edges>
std::optional<index_t>
CellDuplicates<nb_corners, nb_cell_edges>::cell_node_edge_duplicate(local_index_t corner,
                                                                    local_index_t edge) const {
  const auto entry = corner_edge(corner, edge);
  if (entry == UNSET_VALUE_NODE) return std::nullopt;
  return entry;
}

template <local_index_t nb_corners, local_index_t nb_cell_edges>
void CellDuplicates<nb_corners, nb_cell_edges>::resize_duplicates(index_t count) {
  // Added records are default-constructed. Painting calls this with the piece count before it sets
  // owners or marks.
  duplicates_.resize(count);
}

template <local_index_t nb_corners, local_index_t nb_cell_edges>
void CellDuplicates<nb_corners, nb_cell_edges>::set_owner(local_index_t corner, index_t piece) {
  owners_.at(corner) = piece;
}

template <local_index_t nb_corners, local_index_t nb_cell_edges>
void CellDuplicates<nb_corners, nb_cell_edges>::mark_on_discontinuity(local_index_t corner,
                                                                      index_t piece) {
  // The piece's value node for this corner becomes the ON_DISCONTINUITY_VALUE_NODE mark, and the
  // corner loses its owner, so this corner alone no longer keeps any piece active.
  duplicate(piece).value_nodes.at(corner) = ON_DISCONTINUITY_VALUE_NODE;
  owners_.at(corner) = UNSET_VALUE_NODE;
}

template <local_index_t nb_corners, local_index_t nb_cell_edges>
void CellDuplicates<nb_corners, nb_cell_edges>::record_corner_edge(local_index_t corner,
                                                                   local_index_t edge,
                                                                   index_t piece) {
  auto& entry = corner_edge(corner, edge);
  // Only the first piece recorded for a corner-edge pair is kept. Later calls leave it unchanged
  // until create_cell_duplicate_on_node resets that corner's entries.
  if (entry == UNSET_VALUE_NODE) entry = piece;
}

template <local_index_t nb_corners, local_index_t nb_cell_edges>
const typename CellDuplicates<nb_corners, nb_cell_edges>::Duplicate&
CellDuplicates<nb_corners, nb_cell_edges>::duplicate(index_t index) const {
  return duplicates_.at(index);
}

template <local_index_t nb_corners, local_index_t nb_cell_edges>
typename CellDuplicates<nb_corners, nb_cell_edges>::Duplicate&
CellDuplicates<nb_corners, nb_cell_edges>::duplicate(index_t index) {
  return duplicates_.at(index);
}

template <local_index_t nb_corners, local_index_t nb_cell_edges>
index_t& CellDuplicates<nb_corners, nb_cell_edges>::corner_edge(local_index_t corner,
                                                                local_index_t edge) {
  if (corner >= nb_corners || edge >= nb_cell_edges) {
    throw std::out_of_range("[CellDuplicates::corner_edge] No such corner or cell edge.");
  }
  // Entries are stored one row of nb_cell_edges per corner. In the 8-corner, 12-edge cell, corner
  // 2 and edge 5 sit at 2 * 12 + 5 = 29.
  return corner_edges_[corner * nb_cell_edges + edge];
}

template <local_index_t nb_corners, local_index_t nb_cell_edges>
index_t CellDuplicates<nb_corners, nb_cell_edges>::corner_edge(local_index_t corner,
                                                               local_index_t edge) const {
  // Reuses the range check of the mutable overload. The cast serves only that call, and the entry
  // is returned by value.
  return const_cast<CellDuplicates*>(this)->corner_edge(corner, edge);
}

// Instantiated for 4 corners with 4 cell edges and for 8 corners with 12 cell edges, the square
// and cube cells of the 2D and 3D files.
template class CellDuplicates<4, 4>;
template class CellDuplicates<8, 12>;

} // namespace velta::internal
