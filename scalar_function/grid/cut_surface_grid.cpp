/*
 * Inserts a 2D curve into the grid as a discontinuity and maps curve vertices to cell duplicates.
 * An off-grid copy of the curve is rasterized into cells, and each touched active cell gets a cut
 * cell that takes its edges and repaints its pieces. Nodes on the curve are resolved once every
 * cell is done, and the copy is then kept under the caller's curve id.
 */
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/cell/duplicated_cell_2d.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/grid_rasterization.h>

#include "grid/off_grid_copy.h"

namespace velta::internal {

void CutSurfaceGrid::add_discontinuity(const EdgedCurve<2>& curve) {
  auto moved = off_grid_copy(*this, curve);
  absl::flat_hash_map<CellIndices, std::vector<index_t>> cell_edges;
  for (index_t edge = 0; edge < moved->nb_edges(); ++edge) {
    // Conservative rasterization lists every cell the segment touches, so one edge may be filed
    // under several cells.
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
      auto& cut_cell = cut_cells().try_emplace(cell, *this, cell).first->second;
      cut_cell.insert_curve_edges_in_cell(*moved, cell_edges.at(cell));
      cut_cell.paint_connected_surfaces();
    }
    resolve_nodes_on_discontinuities();
  } catch (const BrevanException&) {
    // Errors already raised as BrevanException pass through unchanged; any other std::exception is
    // rethrown as one naming the curve id.
    throw;
  } catch (const std::exception& error) {
    throw BrevanException("[CutSurfaceGrid::add_discontinuity] Could not insert curve ",
                          curve.id().string(), ": ", error.what());
  }
  // Reached only when every cell took the curve, so a failed insertion keeps no copy.
  keep_inserted(curve.id(), std::move(moved));
}

std::optional<index_t> CutSurfaceGrid::discontinuity_vertex_duplicate(const CellIndices& cell,
                                                                      const uuid& curve,
                                                                      index_t vertex, index_t edge,
                                                                      bool previous) const {
  const auto* cut_cell = duplicated_cell(cell);
  if (cut_cell == nullptr) return std::nullopt;
  // The cell records the copy's id, not the caller's, so the id is translated first.
  return cut_cell->discontinuity_vertex_duplicate(inserted_id(curve), vertex, edge, previous);
}

} // namespace velta::internal
