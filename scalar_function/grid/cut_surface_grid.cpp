#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>

#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/basic/strings.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/grid_rasterization.h>

#include "grid/cut_grid_domain.h"

namespace velta::internal {
namespace {

constexpr local_index_t NB_CELL_CORNERS = 4;

// Stands for the cut pieces of a cell until cells can be cut; no cell gets one yet.
struct PendingCutCell {};

} // namespace

struct CutSurfaceGrid::Impl {
  // A cell is cut exactly when it has an entry.
  absl::flat_hash_map<CellIndices, PendingCutCell> duplicated_cells;
  // Entry i is the grid vertex that ghost node n + i stands for.
  std::vector<VertexIndices> ghost_vertices;

  // Cut cells cannot be built yet: a query reaching one means the map was filled
  // behind the queries' back.
  void check_not_cut(const CellIndices& cell, std::string_view operation) const {
    if (duplicated_cells.contains(cell)) {
      throw BrevanException("[CutSurfaceGrid::", operation, "] Cell [", cell[0], ",", cell[1],
                            "] is cut, and cut cells cannot be queried yet.");
    }
  }
};

CutSurfaceGrid::CutSurfaceGrid(const Point<2>& origin, std::array<index_t, 2> cells_number,
                               std::array<double, 2> cells_length)
    : CutGrid<2>(origin, cells_number, cells_length), impl_(std::make_unique<Impl>()) {}

CutSurfaceGrid::CutSurfaceGrid(ComputationGrid<2>&& grid)
    : CutGrid<2>(std::move(grid)), impl_(std::make_unique<Impl>()) {}

CutSurfaceGrid::CutSurfaceGrid(CutSurfaceGrid&&) noexcept = default;
CutSurfaceGrid& CutSurfaceGrid::operator=(CutSurfaceGrid&&) noexcept = default;
CutSurfaceGrid::~CutSurfaceGrid() = default;

void CutSurfaceGrid::add_discontinuity(const EdgedCurve<2>& curve) {
  // A curve that only meets inactive cells cuts nothing and is inserted as it is.
  for (index_t edge = 0; edge < curve.nb_edges(); ++edge) {
    for (const auto& cell : conservative_rasterize_segment(*this, curve.segment(edge))) {
      if (is_cell_active(cell)) {
        throw BrevanException("[CutSurfaceGrid::add_discontinuity] Curve ", curve.id().string(),
                              " crosses active cells, and cells cannot be cut by curves yet.");
      }
    }
  }
}

void CutSurfaceGrid::inactivate_grid_outside_domain() {
  const auto outside = cells_reached_from_border(
      *this, [this](const CellIndices& cell) { return cell_is_duplicated(cell); });
  set_inactive_cells(outside);
  remove_all_value_nodes_but_computation_nodes();
}

void CutSurfaceGrid::compute_grid_nodes_indexation() {
  impl_->ghost_vertices.clear();
  impl_->ghost_vertices.reserve(NB_CELL_CORNERS * impl_->duplicated_cells.size());
  set_nb_ghost_nodes(static_cast<index_t>(impl_->ghost_vertices.size()));
  compute_ghost_nodes_derivatives();
}

bool CutSurfaceGrid::cell_is_duplicated(const CellIndices& cell) const {
  return impl_->duplicated_cells.contains(cell);
}

index_t CutSurfaceGrid::nb_cell_duplicates(const CellIndices& cell) const {
  if (!is_cell_active(cell)) {
    return 0;
  }
  impl_->check_not_cut(cell, "nb_cell_duplicates");
  return 1;
}

bool CutSurfaceGrid::is_cell_duplicate_active(const CellIndices& cell, index_t) const {
  impl_->check_not_cut(cell, "is_cell_duplicate_active");
  return is_cell_active(cell);
}

std::optional<index_t> CutSurfaceGrid::value_node_in_cut_grid(const CellIndices& cell,
                                                              local_index_t local_vertex,
                                                              index_t) const {
  if (local_vertex >= NB_CELL_CORNERS) {
    throw std::out_of_range(concatenate("[CutSurfaceGrid::value_node_in_cut_grid] Local vertex ",
                                        static_cast<unsigned int>(local_vertex),
                                        " is not a corner of a 2D cell."));
  }
  impl_->check_not_cut(cell, "value_node_in_cut_grid");
  return value_node_from_grid_vertex_indices(cell_vertex_indices(cell, local_vertex));
}

CutSurfaceGrid::CellDuplicates CutSurfaceGrid::cell_duplicate_index(const CellIndices& cell,
                                                                    const Point<2>&) const {
  if (!is_cell_active(cell)) {
    return {};
  }
  impl_->check_not_cut(cell, "cell_duplicate_index");
  return {0};
}

index_t CutSurfaceGrid::cell_duplicate_index(const CellIndices& cell, local_index_t) const {
  impl_->check_not_cut(cell, "cell_duplicate_index");
  return 0;
}

CutSurfaceGrid::VertexIndices
CutSurfaceGrid::grid_vertex_indices_from_ghost_node(index_t id) const {
  // Ids below the first ghost wrap around to huge offsets, which at() refuses as well.
  return impl_->ghost_vertices.at(id - nb_grid_value_nodes());
}

std::optional<index_t> CutSurfaceGrid::ghost_node_cell_duplicate_id(index_t,
                                                                    const CellIndices& cell) const {
  if (!is_cell_active(cell)) {
    return std::nullopt;
  }
  impl_->check_not_cut(cell, "ghost_node_cell_duplicate_id");
  return std::nullopt;
}

std::optional<index_t> CutSurfaceGrid::discontinuity_vertex_duplicate(const CellIndices& cell,
                                                                      const uuid&, index_t, index_t,
                                                                      bool) const {
  impl_->check_not_cut(cell, "discontinuity_vertex_duplicate");
  return std::nullopt;
}

} // namespace velta::internal
