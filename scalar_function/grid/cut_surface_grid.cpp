#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/grid/duplicated_cell_2d.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/grid_rasterization.h>

#include "grid/cut_cells.h"
#include "grid/off_grid_copy.h"

namespace velta::internal {
namespace {

using CellIndices = std::array<index_t, 2>;

struct SurfaceGridTopology {
  static constexpr index_t dimension = 2;
  using Cell = DuplicatedCell2D;
  static constexpr const char* GRID_NAME = "CutSurfaceGrid";
  // Corners 0 and 1 may seed the removal of the outside pieces.
  static constexpr local_index_t NB_SEED_CORNERS = 2;
  // The sides of a cell are its faces.
  static constexpr auto FACE_CORNERS = DuplicatedCell2D::CELL_EDGE_CORNERS;
  static constexpr auto CORNER_FACES = DuplicatedCell2D::CORNER_EDGES;

  // The neighbour across a side, and the number of that side in it.
  static std::optional<std::pair<CellIndices, local_index_t>>
  face_neighbour(const Grid<2>& grid, const CellIndices& cell, local_index_t side) {
    static constexpr std::array<std::array<int, 2>, 4> OFFSETS{{{0, -1}, {-1, 0}, {0, 1}, {1, 0}}};
    CellIndices neighbour;
    for (index_t axis = 0; axis < 2; ++axis) {
      const auto coordinate = static_cast<long long>(cell[axis]) + OFFSETS[side][axis];
      if (coordinate < 0 || coordinate >= grid.nb_cells_in_direction(axis)) return std::nullopt;
      neighbour[axis] = static_cast<index_t>(coordinate);
    }
    return std::make_pair(neighbour, static_cast<local_index_t>((side + 2) % 4));
  }

  // A cell side is shared with the one neighbour across it.
  static absl::InlinedVector<std::pair<CellIndices, local_index_t>, 3>
  edge_neighbours(const Grid<2>& grid, const CellIndices& cell, local_index_t edge) {
    absl::InlinedVector<std::pair<CellIndices, local_index_t>, 3> result;
    if (auto neighbour = face_neighbour(grid, cell, edge)) result.push_back(*neighbour);
    return result;
  }
};

} // namespace

struct CutSurfaceGrid::Impl : CutCells<SurfaceGridTopology> {
  using CutCells<SurfaceGridTopology>::CutCells;

  // The curves as inserted, moved off the grid lines, and the identifier of each under
  // the identifier of the caller's curve.
  std::vector<std::unique_ptr<EdgedCurve<2>>> inserted;
  absl::flat_hash_map<uuid, uuid> inserted_ids;
};

CutSurfaceGrid::CutSurfaceGrid(const Point<2>& origin, std::array<index_t, 2> cells_number,
                               std::array<double, 2> cells_length)
    : CutGrid<2>(origin, cells_number, cells_length), impl_(std::make_unique<Impl>(*this)) {}

CutSurfaceGrid::CutSurfaceGrid(ComputationGrid<2>&& grid)
    : CutGrid<2>(std::move(grid)), impl_(std::make_unique<Impl>(*this)) {}

CutSurfaceGrid::CutSurfaceGrid(CutSurfaceGrid&& other) noexcept
    : CutGrid<2>(std::move(other)), impl_(std::move(other.impl_)) {
  impl_->set_grid(*this);
}

CutSurfaceGrid& CutSurfaceGrid::operator=(CutSurfaceGrid&& other) noexcept {
  CutGrid<2>::operator=(std::move(other));
  impl_ = std::move(other.impl_);
  impl_->set_grid(*this);
  return *this;
}

CutSurfaceGrid::~CutSurfaceGrid() = default;

void CutSurfaceGrid::add_discontinuity(const EdgedCurve<2>& curve) {
  auto moved = off_grid_copy(*this, curve);
  absl::flat_hash_map<CellIndices, std::vector<index_t>> cell_edges;
  for (index_t edge = 0; edge < moved->nb_edges(); ++edge) {
    for (const auto& cell : conservative_rasterize_segment(*this, moved->segment(edge))) {
      cell_edges[cell].push_back(edge);
    }
  }
  // Cells in increasing order, so that pieces and corners are resolved the same way in
  // every run whatever the hash map's order.
  std::vector<CellIndices> cells;
  cells.reserve(cell_edges.size());
  for (const auto& entry : cell_edges) cells.push_back(entry.first);
  std::sort(cells.begin(), cells.end());
  try {
    for (const auto& cell : cells) {
      if (!is_cell_active(cell)) continue;
      auto& cut_cell = impl_->cells().try_emplace(cell, *this, cell).first->second;
      cut_cell.insert_curve_edges_in_cell(*moved, cell_edges.at(cell));
      cut_cell.paint_connected_surfaces();
    }
    impl_->resolve_nodes_on_discontinuities();
  } catch (const BrevanException&) {
    throw;
  } catch (const std::exception& error) {
    throw BrevanException("[CutSurfaceGrid::add_discontinuity] Could not insert curve ",
                          curve.id().string(), ": ", error.what());
  }
  impl_->inserted_ids.insert_or_assign(curve.id(), moved->id());
  impl_->inserted.push_back(std::move(moved));
}

void CutSurfaceGrid::inactivate_grid_outside_domain() {
  run_reporting_as_grid_failure("CutSurfaceGrid::inactivate_grid_outside_domain", [this] {
    impl_->inactivate_grid_outside_domain(
        [this] { remove_all_value_nodes_but_computation_nodes(); });
  });
}

void CutSurfaceGrid::compute_grid_nodes_indexation() {
  run_reporting_as_grid_failure("CutSurfaceGrid::compute_grid_nodes_indexation",
                                [this] { impl_->compute_grid_nodes_indexation(); });
}

bool CutSurfaceGrid::cell_is_duplicated(const CellIndices& cell) const {
  return impl_->find(cell) != nullptr;
}

index_t CutSurfaceGrid::nb_cell_duplicates(const CellIndices& cell) const {
  return impl_->nb_cell_duplicates(cell);
}

bool CutSurfaceGrid::is_cell_duplicate_active(const CellIndices& cell, index_t duplicate) const {
  return impl_->is_cell_duplicate_active(cell, duplicate);
}

std::optional<index_t> CutSurfaceGrid::value_node_in_cut_grid(const CellIndices& cell,
                                                              local_index_t local_vertex,
                                                              index_t duplicate) const {
  return impl_->value_node_in_cut_grid(cell, local_vertex, duplicate);
}

CutSurfaceGrid::CellDuplicates CutSurfaceGrid::cell_duplicate_index(const CellIndices& cell,
                                                                    const Point<2>& point) const {
  if (impl_->find(cell) == nullptr) return impl_->cell_duplicate_index(cell, point);
  return impl_->cell_duplicate_index(cell, off_grid_point_in_cell<2>(*this, cell, point));
}

index_t CutSurfaceGrid::cell_duplicate_index(const CellIndices& cell,
                                             local_index_t local_vertex) const {
  return impl_->cell_duplicate_index(cell, local_vertex);
}

CutSurfaceGrid::VertexIndices
CutSurfaceGrid::grid_vertex_indices_from_ghost_node(index_t id) const {
  return impl_->grid_vertex_indices_from_ghost_node(id);
}

std::optional<index_t> CutSurfaceGrid::ghost_node_cell_duplicate_id(index_t id,
                                                                    const CellIndices& cell) const {
  return impl_->ghost_node_cell_duplicate_id(id, cell);
}

std::optional<index_t> CutSurfaceGrid::discontinuity_vertex_duplicate(const CellIndices& cell,
                                                                      const uuid& curve,
                                                                      index_t vertex, index_t edge,
                                                                      bool previous) const {
  const auto* cut_cell = impl_->find(cell);
  if (cut_cell == nullptr) return std::nullopt;
  const auto inserted = impl_->inserted_ids.find(curve);
  const auto& id = inserted == impl_->inserted_ids.end() ? curve : inserted->second;
  return cut_cell->discontinuity_vertex_duplicate(id, vertex, edge, previous);
}

index_t CutSurfaceGrid::nb_duplicated_cells() const {
  return static_cast<index_t>(impl_->cells().size());
}

const DuplicatedCell2D* CutSurfaceGrid::duplicated_cell(const CellIndices& cell) const {
  return impl_->find(cell);
}

} // namespace velta::internal
