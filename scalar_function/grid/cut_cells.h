#pragma once

// The cut cells of a cut grid and the algorithms that the 2D and 3D grids share: resolving
// the corners that lie on a discontinuity, trimming the domain, numbering the value nodes
// with ghost nodes, and answering the cut-grid queries. A topology traits class supplies
// what differs: the cell type, the corner, edge and face tables and the neighbours.
//
// In 2D the sides of a cell play the part of the faces of a 3D cell: "face" below means a
// cell side in 2D.

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/strings.h>
#include <velta/implicit/scalar_function/cell/cell_duplicate.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>

namespace velta::internal {

template <std::size_t size>
std::string bracketed_indices(const std::array<index_t, size>& indices) {
  std::string text = "[";
  for (std::size_t axis = 0; axis < size; ++axis) {
    if (axis > 0) text += ",";
    text += std::to_string(indices[axis]);
  }
  return text + "]";
}

// Runs a step of the grid set-up; a container lookup that fails inside it is a fault of
// the grid, reported as such under the operation's name rather than as a bare standard error.
template <typename Step>
void run_reporting_as_grid_failure(std::string_view operation, Step&& step) {
  try {
    step();
  } catch (const BrevanException&) {
    throw;
  } catch (const std::exception& error) {
    throw BrevanException("[", operation, "] Inconsistent cut cells: ", error.what());
  }
}

// Traits: dimension, Cell (DuplicatedCell2D or 3D), GRID_NAME, NB_SEED_CORNERS,
// FACE_CORNERS, CORNER_FACES, face_neighbour(grid, cell, face) -> optional cell and
// edge_neighbours(grid, cell, edge) -> list of (cell, edge number there).
template <typename Traits>
class CutCells {
public:
  static constexpr index_t dimension = Traits::dimension;
  using Cell = typename Traits::Cell;
  using CellIndices = std::array<index_t, dimension>;
  using VertexIndices = std::array<index_t, dimension>;
  using CellDuplicates = typename CutGrid<dimension>::CellDuplicates;
  static constexpr local_index_t NB_CORNERS = Cell::NB_CORNERS;

  explicit CutCells(CutGrid<dimension>& owner) : grid_(&owner) {}

  void set_grid(CutGrid<dimension>& owner) { grid_ = &owner; }

  absl::flat_hash_map<CellIndices, Cell>& cells() { return cells_; }
  const absl::flat_hash_map<CellIndices, Cell>& cells() const { return cells_; }

  Cell* find(const CellIndices& cell) {
    const auto found = cells_.find(cell);
    return found == cells_.end() ? nullptr : &found->second;
  }
  const Cell* find(const CellIndices& cell) const {
    const auto found = cells_.find(cell);
    return found == cells_.end() ? nullptr : &found->second;
  }

  /// Resolves every corner still marked on a discontinuity.
  void resolve_nodes_on_discontinuities() {
    for (const auto& cell : sorted_cells()) {
      auto& cut_cell = cells_.at(cell);
      const index_t nb_duplicates = cut_cell.nb_cell_duplicates();
      for (index_t duplicate = 0; duplicate < nb_duplicates; ++duplicate) {
        for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
          if (cut_cell.node_is_on_duplicate_and_discontinuity(corner, duplicate)) {
            process_node_on_discontinuity(cell, duplicate, corner);
          }
        }
      }
    }
  }

  // `keep_only_computation_nodes` renumbers the grid's value nodes as its computation
  // nodes, an operation only the grid itself may call.
  template <typename KeepOnlyComputationNodes>
  void inactivate_grid_outside_domain(KeepOnlyComputationNodes&& keep_only_computation_nodes) {
    auto& grid = *grid_;
    // Cut cells are the walls: the domain is what the inserted surfaces enclose.
    absl::flat_hash_set<CellIndices> walls;
    walls.reserve(cells_.size());
    for (const auto& entry : cells_) walls.insert(entry.first);
    grid.inactivate_cells_outside_voi(walls);

    std::deque<VertexIndices> queue;
    for (const auto& cell : sorted_cells()) {
      auto& cut_cell = cells_.at(cell);
      // Only the lowest corners may seed the removal: every vertex is such a corner of
      // some cell, which keeps one cell from seeding the spread for all its corners.
      std::array<bool, NB_CORNERS> candidate{};
      for (local_index_t corner = 0; corner < Traits::NB_SEED_CORNERS; ++corner) {
        candidate[corner] = true;
      }
      for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
        if (!grid.computation_node_from_grid_vertex_indices(
                grid.cell_vertex_indices(cell, corner))) {
          candidate[corner] = false;
          cut_cell.set_node_duplicate_as_inactive(corner);
        }
      }
      cut_cell.inactivate_duplicates_not_linked_to_nodes();
      for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
        if (candidate[corner] &&
            !cut_cell.cell_duplicate_is_active(cut_cell.cell_duplicate_index(corner))) {
          queue.push_back(grid.cell_vertex_indices(cell, corner));
        }
      }
    }

    // The pieces reached from a removed vertex through the corners they own are outside.
    absl::flat_hash_set<VertexIndices> removed;
    while (!queue.empty()) {
      const auto vertex = queue.front();
      queue.pop_front();
      if (!removed.insert(vertex).second) continue;
      std::vector<VertexIndices> reached;
      for (const auto& cell : grid.cells_around(vertex)) {
        auto* cut_cell = find(cell);
        if (cut_cell == nullptr) continue;
        const auto corner = grid.cell_local_vertex(cell, vertex);
        const auto owner = cut_cell->cell_duplicate_index(corner);
        if (!cut_cell->cell_duplicate_is_active(owner)) continue;
        cut_cell->set_node_duplicate_as_inactive(corner);
        for (local_index_t other = 0; other < NB_CORNERS; ++other) {
          if (other != corner && cut_cell->cell_duplicate_index(other) == owner) {
            reached.push_back(grid.cell_vertex_indices(cell, other));
          }
        }
      }
      for (const auto& next : reached) {
        if (!removed.contains(next)) queue.push_back(next);
      }
    }

    absl::flat_hash_set<CellIndices> emptied;
    for (const auto& [cell, cut_cell] : cells_) {
      if (!cut_cell.cell_is_active()) emptied.insert(cell);
    }
    for (const auto& cell : emptied) cells_.erase(cell);
    grid.set_inactive_cells(emptied);
    // Removing a computation node hands its id to the last one: remove in a fixed order so
    // that the numbering does not follow the hash set's order, which changes between runs.
    std::vector<VertexIndices> removed_in_order(removed.begin(), removed.end());
    std::sort(removed_in_order.begin(), removed_in_order.end());
    for (const auto& vertex : removed_in_order) grid.remove_computation_node(vertex);
    keep_only_computation_nodes();

    // Corners resolved on a discontinuity hold grid value nodes of the former numbering.
    for (auto& [cell, cut_cell] : cells_) {
      for (index_t duplicate = 0; duplicate < cut_cell.nb_cell_duplicates(); ++duplicate) {
        for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
          if (cut_cell.duplicate_value_node_index(duplicate, corner) == UNSET_VALUE_NODE) continue;
          const auto vertex = grid.cell_vertex_indices(cell, corner);
          const auto value_node = grid.value_node_from_grid_vertex_indices(vertex);
          if (!value_node) {
            // Both grids report this step under the 3D grid's name: hosts match on it.
            throw BrevanException("[CutSolidGrid::update_nodes_on_discontinuity_after_border_"
                                  "removal] Should have found value node from vertex indices ",
                                  bracketed_indices(vertex));
          }
          cut_cell.set_duplicate_value_node_index(duplicate, corner, *value_node);
        }
      }
    }
  }

  void compute_grid_nodes_indexation() {
    // Numbering twice would hand out new ghost ids for corners that already use one.
    if (indexed_) return;
    auto& grid = *grid_;
    index_t next_id = grid.nb_value_nodes();
    ghost_vertices_.clear();
    ghost_vertices_.reserve(NB_CORNERS * cells_.size());
    for (const auto& cell : sorted_cells()) {
      auto& cut_cell = cells_.at(cell);
      for (index_t duplicate = 0; duplicate < cut_cell.nb_cell_duplicates(); ++duplicate) {
        if (!cut_cell.cell_duplicate_is_active(duplicate)) continue;
        for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
          if (cut_cell.duplicate_value_node_index(duplicate, corner) != UNSET_VALUE_NODE) continue;
          if (cut_cell.cell_duplicate_index(corner) != duplicate) {
            if (set_ghost_id_on_adjacent_cells(cell, duplicate, corner, next_id)) ++next_id;
            continue;
          }
          const auto vertex = grid.cell_vertex_indices(cell, corner);
          const auto value_node = grid.value_node_from_grid_vertex_indices(vertex);
          if (!value_node) {
            throw BrevanException("[", Traits::GRID_NAME,
                                  "::compute_duplicated_nodes_indexation] Should have found a "
                                  "value node at given indices ",
                                  bracketed_indices(vertex), ", associated to cell ",
                                  bracketed_indices(cell), " duplicate ", duplicate);
          }
          cut_cell.set_duplicate_value_node_index(duplicate, corner, *value_node);
        }
      }
    }
    grid.set_nb_ghost_nodes(next_id - grid.nb_grid_value_nodes());
    grid.compute_ghost_nodes_derivatives();
    indexed_ = true;
  }

  // Queries of the cut grid.

  index_t nb_cell_duplicates(const CellIndices& cell) const {
    if (!grid_->is_cell_active(cell)) return 0;
    const auto* cut_cell = find(cell);
    return cut_cell == nullptr ? 1 : cut_cell->nb_cell_duplicates();
  }

  bool is_cell_duplicate_active(const CellIndices& cell, index_t duplicate) const {
    const auto* cut_cell = find(cell);
    return cut_cell == nullptr ? grid_->is_cell_active(cell)
                               : cut_cell->cell_duplicate_is_active(duplicate);
  }

  std::optional<index_t> value_node_in_cut_grid(const CellIndices& cell, local_index_t corner,
                                                index_t duplicate) const {
    check_corner(corner, "value_node_in_cut_grid");
    const auto* cut_cell = find(cell);
    if (cut_cell == nullptr) {
      return grid_->value_node_from_grid_vertex_indices(grid_->cell_vertex_indices(cell, corner));
    }
    if (!cut_cell->cell_duplicate_is_active(duplicate)) return std::nullopt;
    return cut_cell->duplicate_value_node_index(duplicate, corner);
  }

  CellDuplicates cell_duplicate_index(const CellIndices& cell,
                                      const Point<dimension>& point) const {
    if (!grid_->is_cell_active(cell)) return {};
    const auto* cut_cell = find(cell);
    return cut_cell == nullptr ? CellDuplicates{0} : cut_cell->cell_duplicate_index(point);
  }

  index_t cell_duplicate_index(const CellIndices& cell, local_index_t corner) const {
    check_corner(corner, "cell_duplicate_index");
    const auto* cut_cell = find(cell);
    return cut_cell == nullptr ? 0 : cut_cell->cell_duplicate_index(corner);
  }

  VertexIndices grid_vertex_indices_from_ghost_node(index_t id) const {
    // Ids below the first ghost wrap around to huge offsets, which at() refuses as well.
    return ghost_vertices_.at(id - grid_->nb_grid_value_nodes());
  }

  std::optional<index_t> ghost_node_cell_duplicate_id(index_t id, const CellIndices& cell) const {
    if (!grid_->is_cell_active(cell)) return std::nullopt;
    const auto* cut_cell = find(cell);
    if (cut_cell == nullptr) return std::nullopt;
    const auto vertex = grid_vertex_indices_from_ghost_node(id);
    for (index_t axis = 0; axis < dimension; ++axis) {
      if (vertex[axis] < cell[axis] || vertex[axis] > cell[axis] + 1) return std::nullopt;
    }
    const auto corner = grid_->cell_local_vertex(cell, vertex);
    for (index_t duplicate = 0; duplicate < cut_cell->nb_cell_duplicates(); ++duplicate) {
      if (cut_cell->cell_duplicate_is_active(duplicate) &&
          cut_cell->duplicate_value_node_index(duplicate, corner) == id) {
        return duplicate;
      }
    }
    return std::nullopt;
  }

private:
  // The cut cells in a fixed order: the hash map's order changes from one process to the
  // next, and the numbering of ghost nodes and new duplicates follows the visiting order.
  std::vector<CellIndices> sorted_cells() const {
    std::vector<CellIndices> sorted;
    sorted.reserve(cells_.size());
    for (const auto& entry : cells_) sorted.push_back(entry.first);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

  static void check_corner(local_index_t corner, const char* operation) {
    if (corner >= NB_CORNERS) {
      throw std::out_of_range(concatenate("[", Traits::GRID_NAME, "::", operation,
                                          "] Local vertex ", static_cast<unsigned int>(corner),
                                          " is not a corner of a cell."));
    }
  }

  // Corner k of duplicate i of the cell lies on a discontinuity: the duplicate takes the
  // vertex's grid value node, and so do the duplicates reached from it through the cell
  // edges next to the vertex on its side; every cell around the vertex then gets an owner
  // for it, a new empty duplicate where no piece owns it.
  void process_node_on_discontinuity(const CellIndices& cell, index_t duplicate,
                                     local_index_t corner) {
    auto& grid = *grid_;
    const auto vertex = grid.cell_vertex_indices(cell, corner);
    const auto value_node = grid.value_node_from_grid_vertex_indices(vertex);
    if (!value_node) {
      throw BrevanException("[", Traits::GRID_NAME, "::process_node_on_discontinuity] Grid vertex ",
                            bracketed_indices(vertex), " is not a value node.");
    }
    auto& cut_cell = cells_.at(cell);
    cut_cell.set_node_on_discontinuity_final_duplicate(corner, duplicate);
    cut_cell.set_duplicate_value_node_index(duplicate, corner, *value_node);

    std::deque<std::tuple<CellIndices, local_index_t, local_index_t>> queue;
    for (const auto edge : Cell::CORNER_EDGES[corner]) {
      if (cut_cell.cell_node_edge_duplicate(corner, edge) == duplicate) {
        queue.emplace_back(cell, edge, corner);
      }
    }
    while (!queue.empty()) {
      const auto [current, edge, local] = queue.front();
      queue.pop_front();
      for (const auto& [neighbour, neighbour_edge] : Traits::edge_neighbours(grid, current, edge)) {
        auto* adjacent = find(neighbour);
        if (adjacent == nullptr) {
          throw BrevanException("[", Traits::GRID_NAME,
                                "::Impl::process_adjacent_cell_discontinuity_node] Should have "
                                "found a duplicated version of the adjacent cell.");
        }
        const auto adjacent_corner = grid.cell_local_vertex(neighbour, vertex);
        const auto owner = adjacent->cell_node_edge_duplicate(adjacent_corner, neighbour_edge);
        if (!owner) continue;
        if (adjacent->node_is_on_duplicate_and_discontinuity(adjacent_corner, *owner)) {
          adjacent->set_node_on_discontinuity_final_duplicate(adjacent_corner, *owner);
          adjacent->set_duplicate_value_node_index(*owner, adjacent_corner, *value_node);
          for (const auto next_edge : Cell::CORNER_EDGES[adjacent_corner]) {
            if (next_edge != neighbour_edge &&
                adjacent->cell_node_edge_duplicate(adjacent_corner, next_edge) == owner) {
              queue.emplace_back(neighbour, next_edge, adjacent_corner);
            }
          }
        } else {
          adjacent->set_duplicate_value_node_index(*owner, adjacent_corner, *value_node);
        }
      }
    }

    for (const auto& around : grid.cells_around(vertex)) {
      auto& around_cell = cells_.at(around);
      const auto around_corner = grid.cell_local_vertex(around, vertex);
      if (around_cell.cell_duplicate_index(around_corner) == UNSET_VALUE_NODE) {
        around_cell.create_cell_duplicate_on_node(around_corner);
      }
    }
  }

  // The first corner of the face other than `corner` owned by `owner`.
  static std::optional<local_index_t> followed_corner(const Cell& cut_cell, local_index_t face,
                                                      local_index_t corner, index_t owner) {
    for (const auto other : Traits::FACE_CORNERS[face]) {
      if (other != corner && cut_cell.cell_duplicate_index(other) == owner) return other;
    }
    return std::nullopt;
  }

  // Follows the vertex of `corner` from duplicate `duplicate` of `cell` across the faces
  // at that corner that the duplicate's side reaches. When the flood never meets a cell in
  // which the vertex is on the followed side, the vertex is cut off from that side and all
  // the duplicates visited share a new ghost node `ghost`; otherwise they use the vertex's
  // grid value node. Returns whether a ghost was created.
  bool set_ghost_id_on_adjacent_cells(const CellIndices& cell, index_t duplicate,
                                      local_index_t corner, index_t ghost) {
    auto& grid = *grid_;
    const auto vertex = grid.cell_vertex_indices(cell, corner);
    absl::flat_hash_map<CellIndices, std::pair<index_t, local_index_t>> visited;
    visited.emplace(cell, std::make_pair(duplicate, corner));
    // Entries: cell, face, the vertex's corner and the followed corner, both on that face.
    std::deque<std::tuple<CellIndices, local_index_t, local_index_t, local_index_t>> queue;
    const auto& start = cells_.at(cell);
    for (const auto face : Traits::CORNER_FACES[corner]) {
      if (const auto followed = followed_corner(start, face, corner, duplicate)) {
        queue.emplace_back(cell, face, corner, *followed);
      }
    }
    bool cut_off = true;
    while (!queue.empty()) {
      const auto [current, face, local, followed] = queue.front();
      queue.pop_front();
      const auto across = Traits::face_neighbour(grid, current, face);
      if (!across) continue;
      const auto& [neighbour, neighbour_face] = *across;
      if (visited.contains(neighbour)) continue;
      const auto& adjacent = cells_.at(neighbour);
      const auto vertex_corner = grid.cell_local_vertex(neighbour, vertex);
      const auto followed_vertex = grid.cell_vertex_indices(current, followed);
      const auto owner =
          adjacent.cell_duplicate_index(grid.cell_local_vertex(neighbour, followed_vertex));
      visited.emplace(neighbour, std::make_pair(owner, vertex_corner));
      if (adjacent.cell_duplicate_index(vertex_corner) == owner) {
        cut_off = false;
        continue;
      }
      for (const auto next_face : Traits::CORNER_FACES[vertex_corner]) {
        if (next_face == neighbour_face) continue;
        if (const auto next = followed_corner(adjacent, next_face, vertex_corner, owner)) {
          queue.emplace_back(neighbour, next_face, vertex_corner, *next);
        }
      }
    }
    index_t id = ghost;
    if (cut_off) {
      ghost_vertices_.push_back(vertex);
    } else {
      const auto value_node = grid.value_node_from_grid_vertex_indices(vertex);
      if (!value_node) {
        throw BrevanException("[", Traits::GRID_NAME,
                              "::set_ghost_id_on_adjacent_cells] No value node found on vertex "
                              "indices ",
                              bracketed_indices(vertex), ".");
      }
      id = *value_node;
    }
    for (const auto& [visited_cell, entry] : visited) {
      cells_.at(visited_cell).set_duplicate_value_node_index(entry.first, entry.second, id);
    }
    return cut_off;
  }

  CutGrid<dimension>* grid_;
  // A cell is cut exactly when it has an entry.
  absl::flat_hash_map<CellIndices, Cell> cells_;
  // Entry i is the grid vertex that ghost node n + i stands for.
  std::vector<VertexIndices> ghost_vertices_;
  bool indexed_{false};
};

} // namespace velta::internal
