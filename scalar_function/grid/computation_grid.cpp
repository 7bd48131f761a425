/*
 * Tracks which cells of a regular grid are switched off and keeps two dense numberings of its
 * vertices: value nodes, the vertices touching at least one active cell, and computation nodes,
 * the vertices off the grid border whose surrounding cells are all active. Impl builds both
 * numberings at construction and rebuilds them whenever cells are switched off, repeating until
 * every active cell has a computation-node corner. It then lists, for each value node that is not
 * a computation node, the derivative directions whose stencil stays in the domain. Node values sit
 * in a grid vertex attribute addressed through value node ids, and a flood fill from the border
 * switches off the cells outside a set of wall cells.
 */
#include <velta/implicit/scalar_function/grid/computation_grid.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/fdm/derivative_direction.h>

namespace velta {
namespace {

template <index_t dimension>
using Indices = std::array<index_t, dimension>;

// Walks every tuple below `counts` in flat order (axis 0 fastest), sparing the
// divisions of turning each flat index back into a tuple.
template <index_t dimension, typename Visitor>
void for_each_in_flat_order(const Indices<dimension>& counts, Visitor&& visit) {
  // An axis with no entries means there is no tuple at all; without this check the loop below
  // would still visit the all-zero tuple once.
  for (const auto count : counts) {
    if (count == 0) {
      return;
    }
  }
  Indices<dimension> tuple{};
  while (true) {
    // The tuple is handed out as const so that the visitor cannot disturb the counter.
    visit(static_cast<const Indices<dimension>&>(tuple));
    // Odometer step: with counts {3,2} the visits are (0,0),(1,0),(2,0),(0,1),(1,1),(2,1); after
    // (2,1) both axes roll back to zero, axis reaches dimension and the walk ends.
    index_t axis = 0;
    for (; axis < dimension; ++axis) {
      if (++tuple[axis] < counts[axis]) {
        break;
      }
      tuple[axis] = 0;
    }
    if (axis == dimension) {
      return;
    }
  }
}

template <index_t dimension>
Indices<dimension> vertex_counts(const Grid<dimension>& grid) {
  Indices<dimension> counts{};
  for (index_t axis = 0; axis < dimension; ++axis) {
    // Vertex counts per axis size the dense arrays of NodeIndex.
    counts[axis] = grid.nb_vertices_in_direction(axis);
  }
  return counts;
}

template <index_t dimension>
Indices<dimension> cell_counts(const Grid<dimension>& grid) {
  Indices<dimension> counts{};
  for (index_t axis = 0; axis < dimension; ++axis) {
    counts[axis] = grid.nb_cells_in_direction(axis);
  }
  return counts;
}

// Vertex + sign x offset, moving one axis at a time; nothing once it leaves the grid.
template <index_t dimension>
std::optional<Indices<dimension>>
shifted_vertex(const Grid<dimension>& grid, const Indices<dimension>& vertex,
               const std::array<int, dimension>& offset, int sign) {
  // Each axis with a nonzero component moves one grid step in the direction of its sign; once a
  // step leaves the grid the optional empties and the loop stops.
  std::optional<Indices<dimension>> shifted{vertex};
  for (index_t axis = 0; axis < dimension && shifted; ++axis) {
    const int step = sign * offset[axis];
    if (step > 0) {
      shifted = grid.next_vertex(*shifted, axis);
    } else if (step < 0) {
      shifted = grid.previous_vertex(*shifted, axis);
    }
  }
  return shifted;
}

// Reservation size that stays at zero when the estimate goes negative.
index_t positive_or_zero(std::int64_t estimate) {
  // An estimate of -5 reserves nothing instead of wrapping round to a huge unsigned size.
  return estimate > 0 ? static_cast<index_t>(estimate) : 0;
}

// Two-way numbering of grid vertices: ids are looked up from vertices while writing
// stencils, and vertices from ids while reading the solution. Both ways are dense arrays (one
// id slot per grid vertex, one vertex per id): these lookups sit in the innermost loops of the
// assembly, grid building and interpolation, where hashing index tuples cost about a third of
// a whole computation, and the arrays take less memory than the two hash maps did.
template <index_t dimension>
class NodeIndex {
public:
  using Vertex = Indices<dimension>;

  // One id slot per grid vertex, all NONE at first: counts {3,3} give 9 slots.
  explicit NodeIndex(const Vertex& counts) : counts_(counts) {
    std::size_t total = 1;
    for (const auto count : counts) total *= count;
    node_of_vertex_.assign(total, NONE);
  }

  void clear() {
    // Only the slots that were set are reset, so clearing costs the number of ids rather than the
    // grid size, and the slot array keeps its length.
    for (const auto& vertex : vertex_of_node_) node_of_vertex_[flat(vertex)] = NONE;
    vertex_of_node_.clear();
  }

  void reserve(index_t size) { vertex_of_node_.reserve(size); }

  index_t size() const { return static_cast<index_t>(vertex_of_node_.size()); }

  // Gives the vertex (of the grid, not numbered yet) the next free id of a dense numbering.
  void append(const Vertex& vertex) {
    // Expects a vertex inside the counts that has no id yet; the new id equals the old size, so
    // ids stay 0..size-1.
    node_of_vertex_[flat(vertex)] = size();
    vertex_of_node_.push_back(vertex);
  }

  std::optional<index_t> node(const Vertex& vertex) const {
    // The range check comes before flat: with counts {3,3}, vertex (3,0) would flatten to 3, the
    // slot of (0,1).
    for (index_t axis = 0; axis < dimension; ++axis) {
      if (vertex[axis] >= counts_[axis]) return std::nullopt;
    }
    const auto id = node_of_vertex_[flat(vertex)];
    if (id == NONE) return std::nullopt;
    return id;
  }

  bool contains(const Vertex& vertex) const { return node(vertex).has_value(); }

  // at() throws std::out_of_range for an id at or above size().
  const Vertex& vertex(index_t id) const { return vertex_of_node_.at(id); }

  // Vertices by id.
  const std::vector<Vertex>& vertices() const { return vertex_of_node_; }

  // Removes the vertex's pair and gives its id to the node holding the last one.
  void remove_keeping_ids_dense(const Vertex& vertex) {
    // A vertex without an id is left alone.
    const auto found = node(vertex);
    if (!found) {
      return;
    }
    const auto id = *found;
    node_of_vertex_[flat(vertex)] = NONE;
    // Swap-remove: with ids 0..4, removing id 1 moves the vertex of id 4 to id 1 and rewrites its
    // slot; removing the last id only pops it.
    if (id != size() - 1) {
      const auto moved = vertex_of_node_.back();
      vertex_of_node_[id] = moved;
      node_of_vertex_[flat(moved)] = id;
    }
    vertex_of_node_.pop_back();
  }

private:
  // Marks an unnumbered slot; no real id reaches it since ids stay below the number of grid
  // vertices.
  static constexpr index_t NONE = std::numeric_limits<index_t>::max();

  // Axis 0 fastest, the order of for_each_in_flat_order.
  std::size_t flat(const Vertex& vertex) const {
    std::size_t index = 0;
    // Axis 0 fastest: counts {3,4} and vertex (2,1) give (0*4+1)*3+2 = 5.
    for (index_t axis = dimension; axis-- > 0;) index = index * counts_[axis] + vertex[axis];
    return index;
  }

  Vertex counts_;
  std::vector<index_t> node_of_vertex_;
  std::vector<Vertex> vertex_of_node_;
};

} // namespace

template <index_t dimension>
struct ComputationGrid<dimension>::Impl {
  // Both numberings follow flat order, so a 3x3-vertex grid gets 9 value nodes and a single
  // computation node, the centre, with id 0.
  explicit Impl(const Grid<dimension>& grid)
      : value_nodes(vertex_counts(grid)), computation_nodes(vertex_counts(grid)) {
    const auto nb_vertices = grid.nb_grid_vertices();
    value_nodes.reserve(nb_vertices);
    // Reserves the vertex count less the border vertices, clamped at zero.
    computation_nodes.reserve(
        positive_or_zero(std::int64_t{nb_vertices} - std::int64_t{grid.nb_vertices_on_borders()}));
    for_each_in_flat_order<dimension>(vertex_counts(grid), [&](const VertexIndices& vertex) {
      value_nodes.append(vertex);
      if (!grid.is_grid_vertex_on_border(vertex)) {
        computation_nodes.append(vertex);
      }
    });
    // Every border vertex is a value node but not a computation node, so each is checked for
    // border derivatives.
    build_border_derivatives(grid);
  }

  void inactivate(const Grid<dimension>& grid, const absl::flat_hash_set<CellIndices>& cells) {
    // An empty set leaves the numberings and border derivatives as they are.
    if (cells.empty()) {
      return;
    }
    inactive_cells.insert(cells.begin(), cells.end());
    // Renumbering can leave an active cell with no computation-node corner; such cells are
    // switched off too, which may take more computation nodes away, so this repeats until none is
    // left. It ends since inactive_cells only grows within a finite grid.
    while (true) {
      renumber_nodes(grid);
      const auto orphans = active_cells_without_computation_node(grid);
      if (orphans.empty()) {
        break;
      }
      inactive_cells.insert(orphans.begin(), orphans.end());
    }
    build_border_derivatives(grid);
  }

  void renumber_nodes(const Grid<dimension>& grid) {
    const auto nb_vertices = std::int64_t{grid.nb_grid_vertices()};
    const auto nb_inactive = static_cast<std::int64_t>(inactive_cells.size());
    // Rebuilding from scratch in flat order makes the ids depend only on which cells are inactive,
    // not on the order of earlier calls.
    value_nodes.clear();
    computation_nodes.clear();
    // Subtracting the inactive cell count is only a rough size; it may go negative, hence the
    // clamp.
    value_nodes.reserve(positive_or_zero(nb_vertices - nb_inactive));
    computation_nodes.reserve(
        positive_or_zero(nb_vertices - nb_inactive - grid.nb_vertices_on_borders()));
    for_each_in_flat_order<dimension>(vertex_counts(grid), [&](const VertexIndices& vertex) {
      bool has_active = false;
      bool has_inactive = false;
      for (const auto& cell : grid.cells_around(vertex)) {
        if (inactive_cells.contains(cell)) {
          has_inactive = true;
        } else {
          has_active = true;
        }
      }
      // A vertex whose every surrounding cell is inactive gets no id at all.
      if (!has_active) {
        return;
      }
      value_nodes.append(vertex);
      // A vertex next to an inactive cell keeps a value node but, like a border vertex, no
      // computation node.
      if (!has_inactive && !grid.is_grid_vertex_on_border(vertex)) {
        computation_nodes.append(vertex);
      }
    });
  }

  // Collects the active cells none of whose corners is a computation node, in flat cell order.
  std::vector<CellIndices> active_cells_without_computation_node(const Grid<dimension>& grid) {
    std::vector<CellIndices> orphans;
    for_each_in_flat_order<dimension>(cell_counts(grid), [&](const CellIndices& cell) {
      if (inactive_cells.contains(cell)) {
        return;
      }
      for (const auto& corner : grid.cell_vertices(cell)) {
        if (computation_nodes.contains(corner)) {
          return;
        }
      }
      orphans.push_back(cell);
    });
    return orphans;
  }

  // Whether one of the cells that hold the segment from `vertex` to vertex + step x
  // offset (both grid vertices) is active: along the axes the offset moves on, the cell
  // is fixed; along the others the segment lies on the side shared by the cells before
  // and after the vertex.
  bool runs_through_active_cell(const Grid<dimension>& grid, const VertexIndices& vertex,
                                const std::array<int, dimension>& offset, int step) const {
    // Per axis, the cell indices the segment can lie in. For vertex (2,3), offset (1,0) and step
    // -1: axis 0 gives only cell index 1; axis 1 gives 2 and 3, or fewer at the grid edge, so
    // cells (1,2) and (1,3) are tried.
    std::array<std::array<index_t, 2>, dimension> choices;
    std::array<index_t, dimension> nb_choices;
    for (index_t axis = 0; axis < dimension; ++axis) {
      const int shift = step * offset[axis];
      nb_choices[axis] = 0;
      if (shift != 0) {
        // A negative shift picks the cell before the vertex, a positive one the cell starting at
        // it.
        choices[axis][nb_choices[axis]++] = shift < 0 ? vertex[axis] - 1 : vertex[axis];
        continue;
      }
      if (vertex[axis] > 0) {
        choices[axis][nb_choices[axis]++] = vertex[axis] - 1;
      }
      if (vertex[axis] < grid.nb_cells_in_direction(axis)) {
        choices[axis][nb_choices[axis]++] = vertex[axis];
      }
    }
    // The number of candidate cells is the product of the choice counts; each combination below is
    // decoded digit by digit in mixed radix.
    index_t nb_cells = 1;
    for (index_t axis = 0; axis < dimension; ++axis) {
      nb_cells *= nb_choices[axis];
    }
    for (index_t combination = 0; combination < nb_cells; ++combination) {
      CellIndices cell;
      index_t rest = combination;
      for (index_t axis = 0; axis < dimension; ++axis) {
        cell[axis] = choices[axis][rest % nb_choices[axis]];
        rest /= nb_choices[axis];
      }
      if (!inactive_cells.contains(cell)) {
        return true;
      }
    }
    return false;
  }

  void build_border_derivatives(const Grid<dimension>& grid) {
    // Rebuilt from nothing, since ids and inactive cells may have changed since the last call.
    border_derivatives.clear();
    for (index_t id = 0; id < value_nodes.size(); ++id) {
      const auto& vertex = value_nodes.vertex(id);
      // Only value nodes that are not computation nodes get border derivatives.
      if (computation_nodes.contains(vertex)) {
        continue;
      }
      std::vector<index_t> directions;
      for (local_index_t k = 0; k < internal::nb_derivative_directions<dimension>(); ++k) {
        const auto& offset = internal::derivative_direction<dimension>(k);
        // Directions whose stencil would leave the grid on either side are skipped.
        const auto before = shifted_vertex<dimension>(grid, vertex, offset, -1);
        if (!before) {
          continue;
        }
        const auto after = shifted_vertex<dimension>(grid, vertex, offset, +1);
        if (!after) {
          continue;
        }
        // Both halves of the stencil must run through the domain: a row whose nodes
        // stand on either side of a band of switched-off cells would tie the two sides
        // together, and a fault whose cells are switched off would not offset anything.
        if (value_nodes.contains(*before) && value_nodes.contains(*after) &&
            runs_through_active_cell(grid, vertex, offset, -1) &&
            runs_through_active_cell(grid, vertex, offset, +1)) {
          directions.push_back(k);
        }
      }
      if (!directions.empty()) {
        // Value nodes with no usable direction get no entry.
        border_derivatives.emplace(id, std::move(directions));
      }
    }
  }

  // Keyed by cell indices; a cell is active exactly when it is absent.
  absl::flat_hash_set<CellIndices> inactive_cells;
  NodeIndex<dimension> value_nodes;
  // Value node id to the indices k of the derivative directions usable at that node.
  absl::flat_hash_map<index_t, std::vector<index_t>> border_derivatives;
  NodeIndex<dimension> computation_nodes;
  // Null until a name is set or a value is first written.
  std::shared_ptr<VariableAttribute<double>> node_values;
};

// Impl is built from *this after the base grid is fully constructed, since base classes initialise
// before members.
template <index_t dimension>
ComputationGrid<dimension>::ComputationGrid(LightRegularGrid<dimension>&& grid)
    : LightRegularGrid<dimension>(std::move(grid)), impl_(std::make_unique<Impl>(*this)) {}

template <index_t dimension>
ComputationGrid<dimension>::ComputationGrid(const Point<dimension>& origin,
                                            std::array<index_t, dimension> cells_number,
                                            std::array<double, dimension> cells_length)
    : LightRegularGrid<dimension>(origin, cells_number, cells_length),
      impl_(std::make_unique<Impl>(*this)) {}

// Defaulted here, where Impl is complete, as the unique_ptr to Impl needs.
template <index_t dimension>
ComputationGrid<dimension>::ComputationGrid(ComputationGrid&&) noexcept = default;
template <index_t dimension>
ComputationGrid<dimension>&
ComputationGrid<dimension>::operator=(ComputationGrid&&) noexcept = default;
template <index_t dimension>
ComputationGrid<dimension>::~ComputationGrid() = default;

template <index_t dimension>
void ComputationGrid<dimension>::set_inactive_cells(const absl::flat_hash_set<CellIndices>& cells) {
  // Cells already inactive still trigger a full renumbering unless the set is empty.
  impl_->inactivate(*this, cells);
}

template <index_t dimension>
void ComputationGrid<dimension>::inactivate_cells_outside_voi(
    const absl::flat_hash_set<CellIndices>& wall_cells) {
  // Cells are marked when queued rather than when visited: each enters the queue
  // once, which keeps the queue small on million-cell grids.
  std::vector<bool> reached(this->nb_cells(), false);
  std::deque<CellIndices> queue;
  // Wall cells are never entered and a reached cell is not queued twice.
  const auto reach = [&](const CellIndices& cell) {
    if (wall_cells.contains(cell)) {
      return;
    }
    const auto index = this->cell_index(cell);
    if (reached[index]) {
      return;
    }
    reached[index] = true;
    queue.push_back(cell);
  };
  // The fill starts from every border cell that is not a wall.
  for_each_in_flat_order<dimension>(cell_counts<dimension>(*this), [&](const CellIndices& cell) {
    if (this->is_cell_on_border(cell)) {
      reach(cell);
    }
  });
  absl::flat_hash_set<CellIndices> outside;
  while (!queue.empty()) {
    const auto cell = queue.front();
    queue.pop_front();
    // Neighbours across faces only, one before and one after the cell along each axis.
    for (index_t axis = 0; axis < dimension; ++axis) {
      if (const auto previous = this->previous_cell(cell, axis)) {
        reach(*previous);
      }
      if (const auto next = this->next_cell(cell, axis)) {
        reach(*next);
      }
    }
    // Every reached cell is outside; walls and the cells they enclose stay active.
    outside.insert(cell);
  }
  set_inactive_cells(outside);
}

template <index_t dimension>
bool ComputationGrid<dimension>::is_cell_active(const CellIndices& cell) const {
  return !impl_->inactive_cells.contains(cell);
}

template <index_t dimension>
index_t ComputationGrid<dimension>::nb_active_cells() const {
  // Each inactive cell is counted once, as the set holds no duplicates.
  return this->nb_cells() - static_cast<index_t>(impl_->inactive_cells.size());
}

template <index_t dimension>
std::vector<typename ComputationGrid<dimension>::CellIndices>
ComputationGrid<dimension>::active_cells_around(const Point<dimension>& point) const {
  std::vector<CellIndices> active;
  for (const auto& cell : this->cells(point)) {
    if (is_cell_active(cell)) {
      active.push_back(cell);
    }
  }
  return active;
}

template <index_t dimension>
index_t ComputationGrid<dimension>::nb_value_nodes() const {
  return impl_->value_nodes.size();
}

template <index_t dimension>
index_t ComputationGrid<dimension>::nb_grid_value_nodes() const {
  // Returns the same value node count as nb_value_nodes.
  return impl_->value_nodes.size();
}

template <index_t dimension>
index_t ComputationGrid<dimension>::nb_computation_nodes() const {
  return impl_->computation_nodes.size();
}

template <index_t dimension>
std::optional<index_t>
ComputationGrid<dimension>::value_node_from_grid_vertex_indices(const VertexIndices& vertex) const {
  return impl_->value_nodes.node(vertex);
}

template <index_t dimension>
std::optional<index_t> ComputationGrid<dimension>::computation_node_from_grid_vertex_indices(
    const VertexIndices& vertex) const {
  return impl_->computation_nodes.node(vertex);
}

template <index_t dimension>
const typename ComputationGrid<dimension>::VertexIndices&
ComputationGrid<dimension>::grid_vertex_indices_from_value_node(index_t id) const {
  return impl_->value_nodes.vertex(id);
}

template <index_t dimension>
const typename ComputationGrid<dimension>::VertexIndices&
ComputationGrid<dimension>::grid_vertex_indices_from_computation_node(index_t id) const {
  return impl_->computation_nodes.vertex(id);
}

template <index_t dimension>
void ComputationGrid<dimension>::remove_computation_node(const VertexIndices& vertex) {
  // The last computation node takes over the removed id, so an id held before this call may name
  // another vertex after it.
  impl_->computation_nodes.remove_keeping_ids_dense(vertex);
}

template <index_t dimension>
index_t ComputationGrid<dimension>::nb_border_derivatives() const {
  index_t total = 0;
  for (const auto& entry : impl_->border_derivatives) {
    total += static_cast<index_t>(entry.second.size());
  }
  return total;
}

template <index_t dimension>
const absl::flat_hash_map<index_t, std::vector<index_t>>&
ComputationGrid<dimension>::border_value_nodes_derivatives() const {
  return impl_->border_derivatives;
}

template <index_t dimension>
void ComputationGrid<dimension>::remove_all_value_nodes_but_computation_nodes() {
  // Value node ids now equal computation node ids; border derivatives are dropped because their
  // keys were former value node ids.
  impl_->value_nodes = impl_->computation_nodes;
  impl_->border_derivatives.clear();
}

template <index_t dimension>
void ComputationGrid<dimension>::set_node_values_attribute_name(std::string_view name) {
  // Vertices never written read back as NaN.
  impl_->node_values =
      this->grid_vertex_attribute_manager().template find_or_create_attribute<VariableAttribute>(
          name, std::numeric_limits<double>::quiet_NaN(), AttributeProperties{false, true, true});
}

template <index_t dimension>
std::string_view ComputationGrid<dimension>::node_values_attribute_name() const {
  // Needs the attribute to exist, through a name or a first value.
  return impl_->node_values->name();
}

template <index_t dimension>
bool ComputationGrid<dimension>::node_values_are_set() const {
  return impl_->node_values != nullptr;
}

template <index_t dimension>
void ComputationGrid<dimension>::set_node_value(index_t id, double value) {
  if (!impl_->node_values) {
    Logger::info("[ComputationGrid::set_node_value] No name was given for node value attribute, "
                 "default name will be used.");
    set_node_values_attribute_name(DEFAULT_NODE_VALUES_ATTRIBUTE_NAME);
  }
  // Value node id to grid vertex indices to grid vertex index to attribute slot; an id out of
  // range throws from at().
  impl_->node_values->set_value(this->vertex_index(impl_->value_nodes.vertex(id)), value);
}

template <index_t dimension>
double ComputationGrid<dimension>::get_node_value(index_t id) const {
  if (!impl_->node_values) {
    throw BrevanException("[ComputationGrid::get_node_value] No node value has been set or "
                          "computed on the computation grid.");
  }
  // Unlike set_node_value, reading without an attribute throws rather than creating one.
  return impl_->node_values->value(this->vertex_index(impl_->value_nodes.vertex(id)));
}

template <index_t dimension>
bool ComputationGrid<dimension>::isovalue_goes_through_cell(const CellIndices& cell,
                                                            double isovalue) const {
  // Without an attribute every corner is unwritten, hence NaN: nothing to compare.
  if (!is_cell_active(cell) || !impl_->node_values) {
    return false;
  }
  bool reaches_below = false;
  bool reaches_above = false;
  for (const auto& corner : this->cell_vertices(cell)) {
    const double value = impl_->node_values->value(this->vertex_index(corner));
    // NaN compares false both ways, so a NaN corner counts on neither side; a corner equal to the
    // isovalue counts on both, so value 0.5 with isovalue 0.5 returns true at once. Corners
    // {0,1,2,3} with isovalue 1.5 return true at the corner with 2.
    reaches_below = reaches_below || value <= isovalue;
    reaches_above = reaches_above || value >= isovalue;
    if (reaches_below && reaches_above) {
      return true;
    }
  }
  return false;
}

// The member templates are defined in this file, so the 2D and 3D grids are instantiated here.
template class ComputationGrid<2>;
template class ComputationGrid<3>;

} // namespace velta
