/*
 * Extends a computation grid with ghost value nodes, which are extra unknowns numbered after the
 * grid's own value nodes, and with per-cell duplicates whose corners map to value nodes.
 * set_node_value and get_node_value send an id either to the base grid or to the ghost value array
 * by comparing it with nb_grid_value_nodes. set_nb_ghost_nodes sizes that array.
 * compute_ghost_nodes_derivatives then walks each ghost node's three-node stencils and caches the
 * directions where both neighbours exist, so the cache reflects the ghosts as of its last call.
 * The isovalue tests check whether the corner values of any active duplicate straddle the
 * isovalue.
 */
#include <velta/implicit/scalar_function/grid/cut_grid.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/fdm/derivative_direction.h>

namespace velta {

template <index_t dimension>
struct CutGrid<dimension>::Impl {
  // Entry i holds the value of value node n + i: ghost values belong to no grid vertex, so
  // they cannot live in the vertex attribute.
  std::vector<double> additional_node_values;
  // Maps a ghost node's value-node id to the indices k, in ascending order, of the derivative
  // directions whose stencil nodes at positions 0 and 2 both exist. A ghost node with no such
  // direction has no entry.
  absl::flat_hash_map<index_t, std::vector<index_t>> ghost_nodes_derivatives;
};

// Both constructors start the cut part with no ghost nodes and an empty derivative map.
template <index_t dimension>
CutGrid<dimension>::CutGrid(ComputationGrid<dimension>&& grid)
    : ComputationGrid<dimension>(std::move(grid)), impl_(std::make_unique<Impl>()) {}

template <index_t dimension>
CutGrid<dimension>::CutGrid(const Point<dimension>& origin,
                            std::array<index_t, dimension> cells_number,
                            std::array<double, dimension> cells_length)
    : ComputationGrid<dimension>(origin, cells_number, cells_length),
      impl_(std::make_unique<Impl>()) {}

// Defined here, where Impl is complete, because destroying the std::unique_ptr to Impl needs the
// complete type. A moved-from grid has a null impl_, so its members that reach impl_ must not be
// called.
template <index_t dimension>
CutGrid<dimension>::CutGrid(CutGrid&&) noexcept = default;
template <index_t dimension>
CutGrid<dimension>& CutGrid<dimension>::operator=(CutGrid&&) noexcept = default;
template <index_t dimension>
CutGrid<dimension>::~CutGrid() = default;

template <index_t dimension>
index_t CutGrid<dimension>::nb_value_nodes() const {
  // Value node ids number the grid nodes first, then the ghosts. With 100 grid value nodes and 3
  // ghosts, the ids run from 0 to 102 and ids 100 to 102 are ghosts.
  return this->nb_grid_value_nodes() + nb_ghost_nodes();
}

template <index_t dimension>
index_t CutGrid<dimension>::nb_ghost_nodes() const {
  return static_cast<index_t>(impl_->additional_node_values.size());
}

template <index_t dimension>
void CutGrid<dimension>::set_node_value(index_t id, double value) {
  const auto first_ghost = this->nb_grid_value_nodes();
  if (id < first_ghost) {
    ComputationGrid<dimension>::set_node_value(id, value);
    return;
  }
  // An id at or past the last ghost throws rather than growing the array; only set_nb_ghost_nodes
  // changes its size.
  const auto ghost = id - first_ghost;
  if (ghost >= nb_ghost_nodes()) {
    throw BrevanException("[CutGrid::set_additional_node_value] Current number of additional "
                          "value nodes is ",
                          nb_ghost_nodes(), ", cannot set value on additional node with id ",
                          ghost);
  }
  impl_->additional_node_values[ghost] = value;
}

template <index_t dimension>
double CutGrid<dimension>::get_node_value(index_t id) const {
  const auto first_ghost = this->nb_grid_value_nodes();
  if (id < first_ghost) {
    return ComputationGrid<dimension>::get_node_value(id);
  }
  const auto ghost = id - first_ghost;
  if (ghost >= nb_ghost_nodes()) {
    throw BrevanException("[CutGrid::set_additional_node_value] Current number of additional "
                          "value nodes is ",
                          nb_ghost_nodes(), ", cannot get value on additional node with id ",
                          ghost);
  }
  return impl_->additional_node_values[ghost];
}

template <index_t dimension>
bool CutGrid<dimension>::isovalue_goes_through_cell(const CellIndices& cell,
                                                    double isovalue) const {
  // An inactive cell is never crossed, and a single active duplicate whose corners straddle the
  // isovalue is enough.
  if (!this->is_cell_active(cell)) {
    return false;
  }
  const auto nb_duplicates = nb_cell_duplicates(cell);
  for (index_t duplicate = 0; duplicate < nb_duplicates; ++duplicate) {
    if (isovalue_goes_through_cell_duplicate(cell, duplicate, isovalue)) {
      return true;
    }
  }
  return false;
}

template <index_t dimension>
bool CutGrid<dimension>::isovalue_goes_through_cell_duplicate(const CellIndices& cell,
                                                              index_t duplicate,
                                                              double isovalue) const {
  if (!is_cell_duplicate_active(cell, duplicate)) {
    return false;
  }
  // Both comparisons include equality, so a corner exactly at the isovalue sets both flags. With
  // isovalue 0.5, corners 0.2 and 0.5 give true, while corners 0.2 and 0.4 give false.
  bool reaches_below = false;
  bool reaches_above = false;
  for (local_index_t corner = 0; corner < (1u << dimension); ++corner) {
    const auto node = value_node_in_cut_grid(cell, corner, duplicate);
    if (!node) {
      // A duplicate with a corner the system never solved for has no reliable isoline.
      return false;
    }
    const auto value = get_node_value(*node);
    reaches_below = reaches_below || value <= isovalue;
    reaches_above = reaches_above || value >= isovalue;
    if (reaches_below && reaches_above) {
      return true;
    }
  }
  return false;
}

template <index_t dimension>
void CutGrid<dimension>::set_nb_ghost_nodes(index_t nb) {
  // Growing adds ghosts with value 0 and keeps the existing ones; shrinking drops the highest ids.
  // The derivative map is not touched here.
  impl_->additional_node_values.resize(nb, 0.);
}

template <index_t dimension>
std::optional<index_t> CutGrid<dimension>::value_node_surrounding_ghost_node_id(
    index_t id, const std::array<int, dimension>& direction, local_index_t position) const {
  // Stencil positions are 0, 1 and 2 along the direction, with the ghost node itself at 1.
  if (position == 1) {
    return id;
  }
  if (position > 2) {
    throw BrevanException("[CutGrid::value_node_surrounding_ghost_node_id] Position ",
                          static_cast<index_t>(position),
                          " is outside a three-node stencil (0, 1 or 2).");
  }
  for (const auto component : direction) {
    if (std::abs(component) > 1) {
      throw BrevanException("[CutGrid::value_node_surrounding_ghost_node_id] Direction "
                            "components must be -1, 0 or 1, not ",
                            component, ".");
    }
  }
  const auto vertex = grid_vertex_indices_from_ghost_node(id);
  VertexIndices neighbour;
  CellIndices cell;
  // Position 0 steps against the direction (sign -1) and position 2 steps along it (sign +1).
  const int sign = static_cast<int>(position) - 1;
  for (index_t axis = 0; axis < dimension; ++axis) {
    const int step = direction[axis] * sign;
    // Unsigned wrap-around turns a step below 0 into an index past the grid.
    neighbour[axis] = vertex[axis] + static_cast<index_t>(step);
    if (neighbour[axis] >= this->nb_vertices_in_direction(axis)) {
      return std::nullopt;
    }
    // The cell spanning the vertex and its neighbour starts at the lower of the two. Vertex 4 with
    // step -1 gives neighbour 3 and cell 3; with step +1 it gives neighbour 5 and cell 4.
    cell[axis] = vertex[axis] + static_cast<index_t>(std::min(step, 0));
    // Along an axis without step the cell starts at the vertex, which leaves the grid for
    // a vertex on its upper border.
    if (cell[axis] >= this->nb_cells_in_direction(axis)) {
      return std::nullopt;
    }
  }
  // The neighbour is read in the duplicate of that cell that holds the ghost node. Without such a
  // duplicate, or without a value node at that corner, the stencil has no node there.
  const auto duplicate = ghost_node_cell_duplicate_id(id, cell);
  if (!duplicate) {
    return std::nullopt;
  }
  return value_node_in_cut_grid(cell, this->cell_local_vertex(cell, neighbour), *duplicate);
}

template <index_t dimension>
void CutGrid<dimension>::compute_ghost_nodes_derivatives() {
  auto& derivatives = impl_->ghost_nodes_derivatives;
  // Cleared first so that a ghost removed since the last call, or one that lost its stencils,
  // keeps no stale entry.
  derivatives.clear();
  derivatives.reserve(nb_ghost_nodes());
  const auto first_ghost = this->nb_grid_value_nodes();
  const auto end = first_ghost + nb_ghost_nodes();
  for (index_t id = first_ghost; id < end; ++id) {
    std::vector<index_t> directions;
    for (local_index_t k = 0; k < internal::nb_derivative_directions<dimension>(); ++k) {
      const auto& direction = internal::derivative_direction<dimension>(k);
      if (value_node_surrounding_ghost_node_id(id, direction, 0) &&
          value_node_surrounding_ghost_node_id(id, direction, 2)) {
        directions.push_back(k);
      }
    }
    if (!directions.empty()) {
      derivatives.emplace(id, std::move(directions));
    }
  }
}

template <index_t dimension>
const absl::flat_hash_map<index_t, std::vector<index_t>>&
CutGrid<dimension>::ghost_nodes_derivatives() const {
  return impl_->ghost_nodes_derivatives;
}

// Only the 2D and 3D grids are instantiated.
template class CutGrid<2>;
template class CutGrid<3>;

} // namespace velta
