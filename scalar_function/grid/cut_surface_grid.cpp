#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>

#include <deque>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/strings.h>
#include <velta/implicit/scalar_function/grid/duplicated_cell_2d.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/grid_rasterization.h>

#include "grid/cut_grid_domain.h"

namespace velta::internal {
namespace {

using CellIndices = std::array<index_t, 2>;
using VertexIndices = std::array<index_t, 2>;

constexpr local_index_t NB_CELL_CORNERS = DuplicatedCell2D::NB_CORNERS;

// The neighbour across each cell edge, as a cell offset; in it the same grid edge has the
// number (edge + 2) mod 4.
constexpr std::array<std::array<int, 2>, 4> EDGE_NEIGHBOUR_OFFSET{
    {{0, -1}, {-1, 0}, {0, 1}, {1, 0}}};

local_index_t opposite_edge(local_index_t edge) {
  return static_cast<local_index_t>((edge + 2) % 4);
}

local_index_t other_corner(local_index_t edge, local_index_t corner) {
  const auto& corners = DuplicatedCell2D::CELL_EDGE_CORNERS[edge];
  return corners[0] == corner ? corners[1] : corners[0];
}

local_index_t other_edge_at_corner(local_index_t corner, local_index_t edge) {
  const auto& edges = DuplicatedCell2D::CORNER_EDGES[corner];
  return edges[0] == edge ? edges[1] : edges[0];
}

void check_corner(local_index_t corner, const char* operation) {
  if (corner >= NB_CELL_CORNERS) {
    throw std::out_of_range(concatenate("[CutSurfaceGrid::", operation, "] Local vertex ",
                                        static_cast<unsigned int>(corner),
                                        " is not a corner of a 2D cell."));
  }
}

} // namespace

struct CutSurfaceGrid::Impl {
  explicit Impl(CutSurfaceGrid& owner) : grid(&owner) {}

  std::optional<CellIndices> neighbour_across(const CellIndices& cell, local_index_t edge) const {
    CellIndices neighbour;
    for (index_t axis = 0; axis < 2; ++axis) {
      const auto coordinate =
          static_cast<long long>(cell[axis]) + EDGE_NEIGHBOUR_OFFSET[edge][axis];
      if (coordinate < 0 || coordinate >= grid->nb_cells_in_direction(axis)) return std::nullopt;
      neighbour[axis] = static_cast<index_t>(coordinate);
    }
    return neighbour;
  }

  DuplicatedCell2D* find(const CellIndices& cell) {
    const auto found = duplicated_cells.find(cell);
    return found == duplicated_cells.end() ? nullptr : &found->second;
  }
  const DuplicatedCell2D* find(const CellIndices& cell) const {
    const auto found = duplicated_cells.find(cell);
    return found == duplicated_cells.end() ? nullptr : &found->second;
  }

  void process_node_on_discontinuity(const CellIndices& cell, index_t duplicate,
                                     local_index_t corner) {
    const auto vertex = grid->cell_vertex_indices(cell, corner);
    const auto value_node = grid->value_node_from_grid_vertex_indices(vertex);
    if (!value_node) {
      throw BrevanException("[CutSurfaceGrid::process_node_on_discontinuity] Grid vertex [",
                            vertex[0], ",", vertex[1], "] is not a value node.");
    }
    auto& cut_cell = duplicated_cells.at(cell);
    cut_cell.set_node_on_discontinuity_final_duplicate(corner, duplicate);
    cut_cell.set_duplicate_value_node_index(duplicate, corner, *value_node);

    std::deque<std::tuple<CellIndices, local_index_t, local_index_t>> queue;
    for (const auto edge : DuplicatedCell2D::CORNER_EDGES[corner]) {
      if (cut_cell.cell_node_edge_duplicate(corner, edge) == duplicate) {
        queue.emplace_back(cell, edge, corner);
      }
    }
    while (!queue.empty()) {
      const auto [current, edge, local] = queue.front();
      queue.pop_front();
      const auto neighbour = neighbour_across(current, edge);
      if (!neighbour) continue;
      auto* adjacent = find(*neighbour);
      if (adjacent == nullptr) {
        throw BrevanException("[CutSurfaceGrid::Impl::process_adjacent_cell_discontinuity_node] "
                              "Should have found a duplicated version of the adjacent cell.");
      }
      const auto adjacent_edge = opposite_edge(edge);
      const auto adjacent_corner = grid->cell_local_vertex(*neighbour, vertex);
      const auto owner = adjacent->cell_node_edge_duplicate(adjacent_corner, adjacent_edge);
      if (!owner) continue;
      if (adjacent->node_is_on_duplicate_and_discontinuity(adjacent_corner, *owner)) {
        adjacent->set_node_on_discontinuity_final_duplicate(adjacent_corner, *owner);
        adjacent->set_duplicate_value_node_index(*owner, adjacent_corner, *value_node);
        const auto next_edge = other_edge_at_corner(adjacent_corner, adjacent_edge);
        if (adjacent->cell_node_edge_duplicate(adjacent_corner, next_edge) == owner) {
          queue.emplace_back(*neighbour, next_edge, adjacent_corner);
        }
      } else {
        adjacent->set_duplicate_value_node_index(*owner, adjacent_corner, *value_node);
      }
    }

    for (const auto& around : grid->cells_around(vertex)) {
      auto& around_cell = duplicated_cells.at(around);
      const auto around_corner = grid->cell_local_vertex(around, vertex);
      if (around_cell.cell_duplicate_index(around_corner) == UNSET_VALUE_NODE) {
        around_cell.create_cell_duplicate_on_node(around_corner);
      }
    }
  }

  void resolve_nodes_on_discontinuities() {
    for (auto& [cell, cut_cell] : duplicated_cells) {
      const index_t nb_duplicates = cut_cell.nb_cell_duplicates();
      for (index_t duplicate = 0; duplicate < nb_duplicates; ++duplicate) {
        for (local_index_t corner = 0; corner < NB_CELL_CORNERS; ++corner) {
          if (cut_cell.node_is_on_duplicate_and_discontinuity(corner, duplicate)) {
            process_node_on_discontinuity(cell, duplicate, corner);
          }
        }
      }
    }
  }

  // Follows the grid vertex of `corner` from duplicate `duplicate` of `cell` through the
  // cells across the sides that this duplicate's side of the discontinuity reaches. When the
  // flood never meets a cell in which the vertex is on the followed side, the vertex is cut
  // off from that side and all the duplicates visited share a new ghost node `ghost`;
  // otherwise they use the vertex's grid value node. Returns whether a ghost was created.
  bool set_ghost_id_on_adjacent_cells(const CellIndices& cell, index_t duplicate,
                                      local_index_t corner, index_t ghost) {
    const auto vertex = grid->cell_vertex_indices(cell, corner);
    absl::flat_hash_map<CellIndices, std::pair<index_t, local_index_t>> visited;
    visited.emplace(cell, std::make_pair(duplicate, corner));
    std::deque<std::tuple<CellIndices, local_index_t, local_index_t>> queue;
    const auto& start = duplicated_cells.at(cell);
    for (const auto edge : DuplicatedCell2D::CORNER_EDGES[corner]) {
      if (start.cell_duplicate_index(other_corner(edge, corner)) == duplicate) {
        queue.emplace_back(cell, edge, corner);
      }
    }
    bool cut_off = true;
    while (!queue.empty()) {
      const auto [current, edge, local] = queue.front();
      queue.pop_front();
      const auto neighbour = neighbour_across(current, edge);
      if (!neighbour || visited.contains(*neighbour)) continue;
      const auto& adjacent = duplicated_cells.at(*neighbour);
      const auto adjacent_edge = opposite_edge(edge);
      const auto adjacent_corner = grid->cell_local_vertex(*neighbour, vertex);
      const auto followed =
          adjacent.cell_duplicate_index(other_corner(adjacent_edge, adjacent_corner));
      visited.emplace(*neighbour, std::make_pair(followed, adjacent_corner));
      if (adjacent.cell_duplicate_index(adjacent_corner) == followed) {
        cut_off = false;
        continue;
      }
      const auto next_edge = other_edge_at_corner(adjacent_corner, adjacent_edge);
      if (adjacent.cell_duplicate_index(other_corner(next_edge, adjacent_corner)) == followed) {
        queue.emplace_back(*neighbour, next_edge, adjacent_corner);
      }
    }
    index_t id = ghost;
    if (cut_off) {
      ghost_vertices.push_back(vertex);
    } else {
      const auto value_node = grid->value_node_from_grid_vertex_indices(vertex);
      if (!value_node) {
        throw BrevanException(
            "[CutSurfaceGrid::set_ghost_id_on_adjacent_cells] No value node found on vertex "
            "indices [",
            vertex[0], ",", vertex[1], "].");
      }
      id = *value_node;
    }
    for (const auto& [visited_cell, entry] : visited) {
      duplicated_cells.at(visited_cell)
          .set_duplicate_value_node_index(entry.first, entry.second, id);
    }
    return cut_off;
  }

  CutSurfaceGrid* grid;
  // A cell is cut exactly when it has an entry.
  absl::flat_hash_map<CellIndices, DuplicatedCell2D> duplicated_cells;
  // Entry i is the grid vertex that ghost node n + i stands for.
  std::vector<VertexIndices> ghost_vertices;
  bool indexed{false};
};

CutSurfaceGrid::CutSurfaceGrid(const Point<2>& origin, std::array<index_t, 2> cells_number,
                               std::array<double, 2> cells_length)
    : CutGrid<2>(origin, cells_number, cells_length), impl_(std::make_unique<Impl>(*this)) {}

CutSurfaceGrid::CutSurfaceGrid(ComputationGrid<2>&& grid)
    : CutGrid<2>(std::move(grid)), impl_(std::make_unique<Impl>(*this)) {}

CutSurfaceGrid::CutSurfaceGrid(CutSurfaceGrid&& other) noexcept
    : CutGrid<2>(std::move(other)), impl_(std::move(other.impl_)) {
  impl_->grid = this;
}

CutSurfaceGrid& CutSurfaceGrid::operator=(CutSurfaceGrid&& other) noexcept {
  CutGrid<2>::operator=(std::move(other));
  impl_ = std::move(other.impl_);
  impl_->grid = this;
  return *this;
}

CutSurfaceGrid::~CutSurfaceGrid() = default;

void CutSurfaceGrid::add_discontinuity(const EdgedCurve<2>& curve) {
  absl::flat_hash_map<CellIndices, std::vector<index_t>> cell_edges;
  for (index_t edge = 0; edge < curve.nb_edges(); ++edge) {
    for (const auto& cell : conservative_rasterize_segment(*this, curve.segment(edge))) {
      cell_edges[cell].push_back(edge);
    }
  }
  for (const auto& [cell, edges] : cell_edges) {
    if (!is_cell_active(cell)) continue;
    auto& cut_cell = impl_->duplicated_cells.try_emplace(cell, *this, cell).first->second;
    cut_cell.insert_curve_edges_in_cell(curve, edges);
    cut_cell.paint_connected_surfaces();
  }
  impl_->resolve_nodes_on_discontinuities();
}

void CutSurfaceGrid::inactivate_grid_outside_domain() {
  auto& cells = impl_->duplicated_cells;
  set_inactive_cells(cells_reached_from_border(
      *this, [this](const CellIndices& cell) { return cell_is_duplicated(cell); }));

  std::deque<VertexIndices> queue;
  for (auto& [cell, cut_cell] : cells) {
    // Only the lower corners may seed the removal: every vertex is the lower corner of
    // some cell, and seeding from each cell once keeps the removal from spreading twice.
    std::array<bool, NB_CELL_CORNERS> candidate{true, true, false, false};
    for (local_index_t corner = 0; corner < NB_CELL_CORNERS; ++corner) {
      if (!computation_node_from_grid_vertex_indices(cell_vertex_indices(cell, corner))) {
        candidate[corner] = false;
        cut_cell.set_node_duplicate_as_inactive(corner);
      }
    }
    cut_cell.inactivate_duplicates_not_linked_to_nodes();
    for (local_index_t corner = 0; corner < NB_CELL_CORNERS; ++corner) {
      if (candidate[corner] &&
          !cut_cell.cell_duplicate_is_active(cut_cell.cell_duplicate_index(corner))) {
        queue.push_back(cell_vertex_indices(cell, corner));
      }
    }
  }

  absl::flat_hash_set<VertexIndices> removed;
  while (!queue.empty()) {
    const auto vertex = queue.front();
    queue.pop_front();
    if (!removed.insert(vertex).second) continue;
    std::vector<VertexIndices> reached;
    for (const auto& cell : cells_around(vertex)) {
      auto* cut_cell = impl_->find(cell);
      if (cut_cell == nullptr) continue;
      const auto corner = cell_local_vertex(cell, vertex);
      const auto owner = cut_cell->cell_duplicate_index(corner);
      if (!cut_cell->cell_duplicate_is_active(owner)) continue;
      cut_cell->set_node_duplicate_as_inactive(corner);
      for (local_index_t other = 0; other < NB_CELL_CORNERS; ++other) {
        if (other != corner && cut_cell->cell_duplicate_index(other) == owner) {
          reached.push_back(cell_vertex_indices(cell, other));
        }
      }
    }
    for (const auto& next : reached) {
      if (!removed.contains(next)) queue.push_back(next);
    }
  }

  absl::flat_hash_set<CellIndices> emptied;
  for (const auto& [cell, cut_cell] : cells) {
    if (!cut_cell.cell_is_active()) emptied.insert(cell);
  }
  for (const auto& cell : emptied) cells.erase(cell);
  set_inactive_cells(emptied);
  for (const auto& vertex : removed) remove_computation_node(vertex);
  remove_all_value_nodes_but_computation_nodes();

  for (auto& [cell, cut_cell] : cells) {
    for (index_t duplicate = 0; duplicate < cut_cell.nb_cell_duplicates(); ++duplicate) {
      for (local_index_t corner = 0; corner < NB_CELL_CORNERS; ++corner) {
        if (cut_cell.duplicate_value_node_index(duplicate, corner) == UNSET_VALUE_NODE) continue;
        const auto vertex = cell_vertex_indices(cell, corner);
        const auto value_node = value_node_from_grid_vertex_indices(vertex);
        if (!value_node) {
          throw BrevanException("[CutSolidGrid::update_nodes_on_discontinuity_after_border_"
                                "removal] Should have found value node from vertex indices [",
                                vertex[0], ",", vertex[1], "]");
        }
        cut_cell.set_duplicate_value_node_index(duplicate, corner, *value_node);
      }
    }
  }
}

void CutSurfaceGrid::compute_grid_nodes_indexation() {
  // Numbering twice would hand out new ghost ids for corners that already use one.
  if (impl_->indexed) return;
  index_t next_id = nb_value_nodes();
  impl_->ghost_vertices.clear();
  impl_->ghost_vertices.reserve(NB_CELL_CORNERS * impl_->duplicated_cells.size());
  for (auto& [cell, cut_cell] : impl_->duplicated_cells) {
    for (index_t duplicate = 0; duplicate < cut_cell.nb_cell_duplicates(); ++duplicate) {
      if (!cut_cell.cell_duplicate_is_active(duplicate)) continue;
      for (local_index_t corner = 0; corner < NB_CELL_CORNERS; ++corner) {
        if (cut_cell.duplicate_value_node_index(duplicate, corner) != UNSET_VALUE_NODE) continue;
        if (cut_cell.cell_duplicate_index(corner) != duplicate) {
          if (impl_->set_ghost_id_on_adjacent_cells(cell, duplicate, corner, next_id)) ++next_id;
          continue;
        }
        const auto vertex = cell_vertex_indices(cell, corner);
        const auto value_node = value_node_from_grid_vertex_indices(vertex);
        if (!value_node) {
          throw BrevanException(
              "[CutSurfaceGrid::compute_duplicated_nodes_indexation] Should have found a value "
              "node at given indices [",
              vertex[0], ",", vertex[1], "], associated to cell [", cell[0], ",", cell[1],
              "] duplicate ", duplicate);
        }
        cut_cell.set_duplicate_value_node_index(duplicate, corner, *value_node);
      }
    }
  }
  set_nb_ghost_nodes(next_id - nb_value_nodes());
  compute_ghost_nodes_derivatives();
  impl_->indexed = true;
}

bool CutSurfaceGrid::cell_is_duplicated(const CellIndices& cell) const {
  return impl_->duplicated_cells.contains(cell);
}

index_t CutSurfaceGrid::nb_cell_duplicates(const CellIndices& cell) const {
  if (!is_cell_active(cell)) return 0;
  const auto* cut_cell = impl_->find(cell);
  return cut_cell == nullptr ? 1 : cut_cell->nb_cell_duplicates();
}

bool CutSurfaceGrid::is_cell_duplicate_active(const CellIndices& cell, index_t duplicate) const {
  const auto* cut_cell = impl_->find(cell);
  return cut_cell == nullptr ? is_cell_active(cell) : cut_cell->cell_duplicate_is_active(duplicate);
}

std::optional<index_t> CutSurfaceGrid::value_node_in_cut_grid(const CellIndices& cell,
                                                              local_index_t local_vertex,
                                                              index_t duplicate) const {
  check_corner(local_vertex, "value_node_in_cut_grid");
  const auto* cut_cell = impl_->find(cell);
  if (cut_cell == nullptr) {
    return value_node_from_grid_vertex_indices(cell_vertex_indices(cell, local_vertex));
  }
  if (!cut_cell->cell_duplicate_is_active(duplicate)) return std::nullopt;
  return cut_cell->duplicate_value_node_index(duplicate, local_vertex);
}

CutSurfaceGrid::CellDuplicates CutSurfaceGrid::cell_duplicate_index(const CellIndices& cell,
                                                                    const Point<2>& point) const {
  if (!is_cell_active(cell)) return {};
  const auto* cut_cell = impl_->find(cell);
  return cut_cell == nullptr ? CellDuplicates{0} : cut_cell->cell_duplicate_index(point);
}

index_t CutSurfaceGrid::cell_duplicate_index(const CellIndices& cell,
                                             local_index_t local_vertex) const {
  check_corner(local_vertex, "cell_duplicate_index");
  const auto* cut_cell = impl_->find(cell);
  return cut_cell == nullptr ? 0 : cut_cell->cell_duplicate_index(local_vertex);
}

CutSurfaceGrid::VertexIndices
CutSurfaceGrid::grid_vertex_indices_from_ghost_node(index_t id) const {
  // Ids below the first ghost wrap around to huge offsets, which at() refuses as well.
  return impl_->ghost_vertices.at(id - nb_grid_value_nodes());
}

std::optional<index_t> CutSurfaceGrid::ghost_node_cell_duplicate_id(index_t id,
                                                                    const CellIndices& cell) const {
  if (!is_cell_active(cell)) return std::nullopt;
  const auto* cut_cell = impl_->find(cell);
  if (cut_cell == nullptr) return std::nullopt;
  const auto vertex = grid_vertex_indices_from_ghost_node(id);
  for (index_t axis = 0; axis < 2; ++axis) {
    if (vertex[axis] < cell[axis] || vertex[axis] > cell[axis] + 1) return std::nullopt;
  }
  const auto corner = cell_local_vertex(cell, vertex);
  for (index_t duplicate = 0; duplicate < cut_cell->nb_cell_duplicates(); ++duplicate) {
    if (cut_cell->cell_duplicate_is_active(duplicate) &&
        cut_cell->duplicate_value_node_index(duplicate, corner) == id) {
      return duplicate;
    }
  }
  return std::nullopt;
}

std::optional<index_t> CutSurfaceGrid::discontinuity_vertex_duplicate(const CellIndices& cell,
                                                                      const uuid& curve,
                                                                      index_t vertex, index_t edge,
                                                                      bool previous) const {
  const auto* cut_cell = impl_->find(cell);
  if (cut_cell == nullptr) return std::nullopt;
  return cut_cell->discontinuity_vertex_duplicate(curve, vertex, edge, previous);
}

index_t CutSurfaceGrid::nb_duplicated_cells() const {
  return static_cast<index_t>(impl_->duplicated_cells.size());
}

const DuplicatedCell2D* CutSurfaceGrid::duplicated_cell(const CellIndices& cell) const {
  return impl_->find(cell);
}

} // namespace velta::internal
