#pragma once

#include <array>
#include <limits>

#include <velta/basic/common.h>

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

} // namespace velta::internal
