/*
 * Implements the grid whose cut cells are split into duplicates along discontinuities, in 2D and
 * 3D. All cut-cell bookkeeping lives in CutCells. CutCells is parametrised by a topology type that
 * gives, per dimension, the cell type, face and corner tables, and the neighbours across a face or
 * along an edge. Public methods forward to it, and the two whole-grid passes run under
 * run_reporting_as_grid_failure with a label naming the grid. The grid also owns each inserted
 * off-grid copy of a discontinuity and maps the caller's id to the copy's id.
 */
#include <velta/implicit/scalar_function/grid/duplicated_cell_grid.h>

#include <array>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <velta/basic/strings.h>
#include <velta/implicit/scalar_function/cell/duplicated_cell_2d.h>
#include <velta/implicit/scalar_function/cell/duplicated_cell_3d.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

#include "grid/cut_cells.h"
#include "grid/off_grid_copy.h"

namespace velta::internal {
namespace {

// What the topologies of both dimensions share: the types, the seeds of the removal of the
// outside pieces, and the cell at an offset.
template <index_t grid_dimension, typename CutCell>
struct GridTopologyBase {
  static constexpr index_t dimension = grid_dimension;
  using CellIndices = std::array<index_t, dimension>;
  using CellNeighbours = absl::InlinedVector<std::pair<CellIndices, local_index_t>, 3>;
  using Cell = CutCell;
  // Corners 0 to dimension - 1 may seed the removal of the outside pieces.
  static constexpr local_index_t NB_SEED_CORNERS = dimension;

  // The cell at the offset, when inside the grid.
  static std::optional<CellIndices> offset_cell(const Grid<dimension>& grid,
                                                const CellIndices& cell,
                                                const std::array<int, dimension>& offset) {
    CellIndices result;
    for (index_t axis = 0; axis < dimension; ++axis) {
      // Computed in long long so that stepping below 0 gives a negative number instead of
      // wrapping: cell (0, 5) with offset (-1, 0) gives -1, so no cell.
      const auto coordinate = static_cast<long long>(cell[axis]) + offset[axis];
      if (coordinate < 0 || coordinate >= grid.nb_cells_in_direction(axis)) return std::nullopt;
      result[axis] = static_cast<index_t>(coordinate);
    }
    return result;
  }
};

struct SurfaceGridTopology : GridTopologyBase<2, DuplicatedCell2D> {
  static constexpr const char* GRID_NAME = "CutSurfaceGrid";
  // The sides of a cell are its faces.
  static constexpr auto FACE_CORNERS = DuplicatedCell2D::CELL_EDGE_CORNERS;
  static constexpr auto CORNER_FACES = DuplicatedCell2D::CORNER_EDGES;

  // The neighbour across a side, and the number of that side in it.
  static std::optional<std::pair<CellIndices, local_index_t>>
  face_neighbour(const Grid<2>& grid, const CellIndices& cell, local_index_t side) {
    // Side s steps by OFFSETS[s], and the neighbour sees the shared side as (s + 2) mod 4: side 1,
    // towards lower axis 0, is side 3 in the cell before it.
    static constexpr std::array<std::array<int, 2>, 4> OFFSETS{{{0, -1}, {-1, 0}, {0, 1}, {1, 0}}};
    const auto neighbour = offset_cell(grid, cell, OFFSETS[side]);
    if (!neighbour) return std::nullopt;
    return std::make_pair(*neighbour, static_cast<local_index_t>((side + 2) % 4));
  }

  // A cell side is shared with the one neighbour across it.
  static CellNeighbours edge_neighbours(const Grid<2>& grid, const CellIndices& cell,
                                        local_index_t edge) {
    CellNeighbours result;
    // Empty on the grid border.
    if (auto neighbour = face_neighbour(grid, cell, edge)) result.push_back(*neighbour);
    return result;
  }
};

struct SolidGridTopology : GridTopologyBase<3, DuplicatedCell3D> {
  static constexpr const char* GRID_NAME = "CutSolidGrid";
  // Face f lies on the lower (f even) or upper (f odd) side of axis f / 2.
  static constexpr std::array<std::array<local_index_t, 4>, 6> FACE_CORNERS{
      {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}}};
  // Corner c has its position on axis a in bit a: corner 6, binary 110, is lower on axis 0 and
  // upper on axes 1 and 2, hence faces 0, 3 and 5.
  static constexpr std::array<std::array<local_index_t, 3>, 8> CORNER_FACES{
      {{0, 2, 4}, {1, 2, 4}, {0, 3, 4}, {1, 3, 4}, {0, 2, 5}, {1, 2, 5}, {0, 3, 5}, {1, 3, 5}}};

  struct EdgeNeighbour {
    std::array<int, 3> offset;
    local_index_t edge;
  };
  // The three other cells sharing each cell edge: across the lower-numbered axis the edge
  // does not run along, across the other one, and diagonally; with the edge's number there.
  static constexpr std::array<std::array<EdgeNeighbour, 3>, 12> EDGE_NEIGHBOURS{{
      {{{{0, -1, 0}, 2}, {{0, 0, -1}, 4}, {{0, -1, -1}, 6}}},
      {{{{-1, 0, 0}, 3}, {{0, 0, -1}, 5}, {{-1, 0, -1}, 7}}},
      {{{{0, 1, 0}, 0}, {{0, 0, -1}, 6}, {{0, 1, -1}, 4}}},
      {{{{1, 0, 0}, 1}, {{0, 0, -1}, 7}, {{1, 0, -1}, 5}}},
      {{{{0, -1, 0}, 6}, {{0, 0, 1}, 0}, {{0, -1, 1}, 2}}},
      {{{{-1, 0, 0}, 7}, {{0, 0, 1}, 1}, {{-1, 0, 1}, 3}}},
      {{{{0, 1, 0}, 4}, {{0, 0, 1}, 2}, {{0, 1, 1}, 0}}},
      {{{{1, 0, 0}, 5}, {{0, 0, 1}, 3}, {{1, 0, 1}, 1}}},
      {{{{-1, 0, 0}, 9}, {{0, -1, 0}, 10}, {{-1, -1, 0}, 11}}},
      {{{{1, 0, 0}, 8}, {{0, -1, 0}, 11}, {{1, -1, 0}, 10}}},
      {{{{-1, 0, 0}, 11}, {{0, 1, 0}, 8}, {{-1, 1, 0}, 9}}},
      {{{{1, 0, 0}, 10}, {{0, 1, 0}, 9}, {{1, 1, 0}, 8}}},
  }};

  static std::optional<std::pair<CellIndices, local_index_t>>
  face_neighbour(const Grid<3>& grid, const CellIndices& cell, local_index_t face) {
    std::array<int, 3> offset{0, 0, 0};
    // Faces pair up as 2a and 2a + 1, so the shared face in the neighbour is the other face of the
    // pair: face 3 steps +1 on axis 1 and is face 2 there.
    const bool upper = face % 2 == 1;
    offset[face / 2] = upper ? 1 : -1;
    const auto neighbour = offset_cell(grid, cell, offset);
    if (!neighbour) return std::nullopt;
    return std::make_pair(*neighbour, static_cast<local_index_t>(upper ? face - 1 : face + 1));
  }

  static CellNeighbours edge_neighbours(const Grid<3>& grid, const CellIndices& cell,
                                        local_index_t edge) {
    CellNeighbours result;
    // Up to three neighbours; those offset out of the grid are left out, so an edge on the grid
    // boundary may have one or none.
    for (const auto& neighbour : EDGE_NEIGHBOURS[edge]) {
      if (const auto found = offset_cell(grid, cell, neighbour.offset)) {
        result.emplace_back(*found, neighbour.edge);
      }
    }
    return result;
  }
};

// Only dimensions 2 and 3 are instantiated below; any value other than 2 selects the solid
// topology.
template <index_t dimension>
using GridTopology = std::conditional_t<dimension == 2, SurfaceGridTopology, SolidGridTopology>;

} // namespace

template <index_t dimension>
struct DuplicatedCellGrid<dimension>::Impl : CutCells<GridTopology<dimension>> {
  using CutCells<GridTopology<dimension>>::CutCells;

  // The discontinuities as inserted, moved off the grid lines, and the identifier of each
  // under the identifier of the caller's one.
  std::vector<std::unique_ptr<Discontinuity>> inserted;
  absl::flat_hash_map<uuid, uuid> inserted_ids;
};

template <index_t dimension>
DuplicatedCellGrid<dimension>::DuplicatedCellGrid(const Point<dimension>& origin,
                                                  std::array<index_t, dimension> cells_number,
                                                  std::array<double, dimension> cells_length)
    : CutGrid<dimension>(origin, cells_number, cells_length), impl_(std::make_unique<Impl>(*this)) {
}

template <index_t dimension>
DuplicatedCellGrid<dimension>::DuplicatedCellGrid(ComputationGrid<dimension>&& grid)
    : CutGrid<dimension>(std::move(grid)), impl_(std::make_unique<Impl>(*this)) {}

template <index_t dimension>
DuplicatedCellGrid<dimension>::DuplicatedCellGrid(DuplicatedCellGrid&& other) noexcept
    : CutGrid<dimension>(std::move(other)), impl_(std::move(other.impl_)) {
  // Impl was built against the moved-from grid; it is pointed at this object so its later grid
  // queries reach the right grid.
  impl_->set_grid(*this);
}

template <index_t dimension>
DuplicatedCellGrid<dimension>&
DuplicatedCellGrid<dimension>::operator=(DuplicatedCellGrid&& other) noexcept {
  CutGrid<dimension>::operator=(std::move(other));
  impl_ = std::move(other.impl_);
  // As in the move constructor, the moved Impl must be pointed back at this grid.
  impl_->set_grid(*this);
  return *this;
}

template <index_t dimension>
DuplicatedCellGrid<dimension>::~DuplicatedCellGrid() = default;

template <index_t dimension>
void DuplicatedCellGrid<dimension>::inactivate_grid_outside_domain() {
  // The label joins the grid name and method, e.g. CutSurfaceGrid::inactivate_grid_outside_domain.
  // The callback lets CutCells remove all value nodes but the computation nodes.
  run_reporting_as_grid_failure(
      concatenate(GridTopology<dimension>::GRID_NAME, "::inactivate_grid_outside_domain"), [this] {
        impl_->inactivate_grid_outside_domain(
            [this] { this->remove_all_value_nodes_but_computation_nodes(); });
      });
}

template <index_t dimension>
void DuplicatedCellGrid<dimension>::compute_grid_nodes_indexation() {
  run_reporting_as_grid_failure(
      concatenate(GridTopology<dimension>::GRID_NAME, "::compute_grid_nodes_indexation"),
      [this] { impl_->compute_grid_nodes_indexation(); });
}

template <index_t dimension>
bool DuplicatedCellGrid<dimension>::cell_is_duplicated(const CellIndices& cell) const {
  // A cell counts as duplicated once it has a cut cell, even if the curves left it in one piece.
  return impl_->find(cell) != nullptr;
}

template <index_t dimension>
index_t DuplicatedCellGrid<dimension>::nb_cell_duplicates(const CellIndices& cell) const {
  return impl_->nb_cell_duplicates(cell);
}

template <index_t dimension>
bool DuplicatedCellGrid<dimension>::is_cell_duplicate_active(const CellIndices& cell,
                                                             index_t duplicate) const {
  return impl_->is_cell_duplicate_active(cell, duplicate);
}

template <index_t dimension>
std::optional<index_t> DuplicatedCellGrid<dimension>::value_node_in_cut_grid(
    const CellIndices& cell, local_index_t local_vertex, index_t duplicate) const {
  return impl_->value_node_in_cut_grid(cell, local_vertex, duplicate);
}

template <index_t dimension>
typename DuplicatedCellGrid<dimension>::CellDuplicates
DuplicatedCellGrid<dimension>::cell_duplicate_index(const CellIndices& cell,
                                                    const Point<dimension>& point) const {
  // Cut cells hold curves inserted as off-grid copies, so the point is moved off the grid lines
  // the same way before it is located there; other cells take it as given.
  if (impl_->find(cell) == nullptr) return impl_->cell_duplicate_index(cell, point);
  return impl_->cell_duplicate_index(cell, off_grid_point_in_cell<dimension>(*this, cell, point));
}

template <index_t dimension>
index_t DuplicatedCellGrid<dimension>::cell_duplicate_index(const CellIndices& cell,
                                                            local_index_t local_vertex) const {
  return impl_->cell_duplicate_index(cell, local_vertex);
}

template <index_t dimension>
typename DuplicatedCellGrid<dimension>::VertexIndices
DuplicatedCellGrid<dimension>::grid_vertex_indices_from_ghost_node(index_t id) const {
  return impl_->grid_vertex_indices_from_ghost_node(id);
}

template <index_t dimension>
std::optional<index_t>
DuplicatedCellGrid<dimension>::ghost_node_cell_duplicate_id(index_t id,
                                                            const CellIndices& cell) const {
  return impl_->ghost_node_cell_duplicate_id(id, cell);
}

template <index_t dimension>
index_t DuplicatedCellGrid<dimension>::nb_duplicated_cells() const {
  // Counts cut cells, including any left in a single piece.
  return static_cast<index_t>(impl_->cells().size());
}

template <index_t dimension>
const typename DuplicatedCellGrid<dimension>::DuplicatedCell*
DuplicatedCellGrid<dimension>::duplicated_cell(const CellIndices& cell) const {
  return impl_->find(cell);
}

template <index_t dimension>
absl::flat_hash_map<typename DuplicatedCellGrid<dimension>::CellIndices,
                    typename DuplicatedCellGrid<dimension>::DuplicatedCell>&
DuplicatedCellGrid<dimension>::cut_cells() {
  // Mutable access, so insertion can create cut cells in place.
  return impl_->cells();
}

template <index_t dimension>
void DuplicatedCellGrid<dimension>::resolve_nodes_on_discontinuities() {
  impl_->resolve_nodes_on_discontinuities();
}

template <index_t dimension>
void DuplicatedCellGrid<dimension>::keep_inserted(const uuid& caller_id,
                                                  std::unique_ptr<Discontinuity> inserted) {
  // insert_or_assign: inserting again under the same caller id points it at the newest copy, while
  // older copies stay owned in inserted.
  impl_->inserted_ids.insert_or_assign(caller_id, inserted->id());
  impl_->inserted.push_back(std::move(inserted));
}

template <index_t dimension>
const uuid& DuplicatedCellGrid<dimension>::inserted_id(const uuid& caller_id) const {
  const auto found = impl_->inserted_ids.find(caller_id);
  // An id never inserted maps to itself.
  return found == impl_->inserted_ids.end() ? caller_id : found->second;
}

// Only the 2D and 3D grids are built, matching the two topologies.
template class DuplicatedCellGrid<2>;
template class DuplicatedCellGrid<3>;

} // namespace velta::internal
