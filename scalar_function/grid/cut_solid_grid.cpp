#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>

#include <array>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/implicit/scalar_function/grid/duplicated_cell_3d.h>
#include <velta/mesh/grid_rasterization.h>
#include <velta/mesh/native_io.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

#include "grid/cut_cells.h"
#include "grid/off_grid_copy.h"

namespace velta::internal {
namespace {

using CellIndices = std::array<index_t, 3>;
using CellNeighbours = absl::InlinedVector<std::pair<CellIndices, local_index_t>, 3>;

constexpr std::string_view COMPUTED_VALUE_ATTRIBUTE = "velta_computed_implicit_value";

struct SolidGridTopology {
  static constexpr index_t dimension = 3;
  using Cell = DuplicatedCell3D;
  static constexpr const char* GRID_NAME = "CutSolidGrid";
  // Corners 0, 1 and 2 may seed the removal of the outside pieces.
  static constexpr local_index_t NB_SEED_CORNERS = 3;
  // Face f lies on the lower (f even) or upper (f odd) side of axis f / 2.
  static constexpr std::array<std::array<local_index_t, 4>, 6> FACE_CORNERS{
      {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}}};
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

  static std::optional<CellIndices> offset_cell(const Grid<3>& grid, const CellIndices& cell,
                                                const std::array<int, 3>& offset) {
    CellIndices result;
    for (index_t axis = 0; axis < 3; ++axis) {
      const auto coordinate = static_cast<long long>(cell[axis]) + offset[axis];
      if (coordinate < 0 || coordinate >= grid.nb_cells_in_direction(axis)) return std::nullopt;
      result[axis] = static_cast<index_t>(coordinate);
    }
    return result;
  }

  static std::optional<std::pair<CellIndices, local_index_t>>
  face_neighbour(const Grid<3>& grid, const CellIndices& cell, local_index_t face) {
    std::array<int, 3> offset{0, 0, 0};
    const bool upper = face % 2 == 1;
    offset[face / 2] = upper ? 1 : -1;
    const auto neighbour = offset_cell(grid, cell, offset);
    if (!neighbour) return std::nullopt;
    return std::make_pair(*neighbour, static_cast<local_index_t>(upper ? face - 1 : face + 1));
  }

  static CellNeighbours edge_neighbours(const Grid<3>& grid, const CellIndices& cell,
                                        local_index_t edge) {
    CellNeighbours result;
    for (const auto& neighbour : EDGE_NEIGHBOURS[edge]) {
      if (const auto found = offset_cell(grid, cell, neighbour.offset)) {
        result.emplace_back(*found, neighbour.edge);
      }
    }
    return result;
  }
};

// A triangle of the caller's surface with no area, up to rounding: the cells cannot be cut
// by it. Judged before the surface is moved off the grid planes, which would round a flat
// triangle into a sliver.
bool triangle_is_flat(const TriangulatedSurface<3>& surface, index_t triangle) {
  std::array<std::array<double, 3>, 3> corners;
  for (local_index_t k = 0; k < 3; ++k) {
    const auto& point = surface.point(surface.polygon_vertex(triangle, k));
    for (index_t axis = 0; axis < 3; ++axis) corners[k][axis] = point.value(axis);
  }
  std::array<double, 3> first;
  std::array<double, 3> second;
  for (index_t axis = 0; axis < 3; ++axis) {
    first[axis] = corners[1][axis] - corners[0][axis];
    second[axis] = corners[2][axis] - corners[0][axis];
  }
  double cross2 = 0.;
  double first2 = 0.;
  double second2 = 0.;
  for (index_t axis = 0; axis < 3; ++axis) {
    const index_t next = (axis + 1) % 3;
    const index_t last = (axis + 2) % 3;
    const double component = first[next] * second[last] - first[last] * second[next];
    cross2 += component * component;
    first2 += first[axis] * first[axis];
    second2 += second[axis] * second[axis];
  }
  return !(cross2 > 1e-24 * first2 * second2);
}

std::string cell_file_base(std::string_view directory, const CellIndices& cell) {
  return concatenate(directory, "/cell_", cell[0], "_", cell[1], "_", cell[2]);
}

} // namespace

struct CutSolidGrid::Impl : CutCells<SolidGridTopology> {
  using CutCells<SolidGridTopology>::CutCells;

  const uuid& inserted_id(const uuid& surface) const {
    const auto found = inserted_ids.find(surface);
    return found == inserted_ids.end() ? surface : found->second;
  }

  // The surfaces as inserted, moved off the grid planes, and the identifier of each under
  // the identifier of the caller's surface.
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> inserted;
  absl::flat_hash_map<uuid, uuid> inserted_ids;
};

CutSolidGrid::CutSolidGrid(const Point<3>& origin, std::array<index_t, 3> cells_number,
                           std::array<double, 3> cells_length)
    : CutGrid<3>(origin, cells_number, cells_length), impl_(std::make_unique<Impl>(*this)) {}

CutSolidGrid::CutSolidGrid(ComputationGrid<3>&& grid)
    : CutGrid<3>(std::move(grid)), impl_(std::make_unique<Impl>(*this)) {}

CutSolidGrid::CutSolidGrid(CutSolidGrid&& other) noexcept
    : CutGrid<3>(std::move(other)), impl_(std::move(other.impl_)) {
  impl_->set_grid(*this);
}

CutSolidGrid& CutSolidGrid::operator=(CutSolidGrid&& other) noexcept {
  CutGrid<3>::operator=(std::move(other));
  impl_ = std::move(other.impl_);
  impl_->set_grid(*this);
  return *this;
}

CutSolidGrid::~CutSolidGrid() = default;

bool CutSolidGrid::try_add_discontinuity(const TriangulatedSurface<3>& surface) {
  auto moved = off_grid_copy(*this, surface);
  absl::flat_hash_map<CellIndices, std::vector<index_t>> cell_triangles;
  for (index_t triangle = 0; triangle < moved->nb_polygons(); ++triangle) {
    for (const auto& cell : conservative_rasterize_triangle(*this, moved->triangle(triangle))) {
      cell_triangles[cell].push_back(triangle);
    }
  }
  // Cells are cut on the side, so that a surface that cannot be inserted somewhere leaves
  // the grid as it was.
  absl::flat_hash_map<CellIndices, DuplicatedCell3D> new_cells;
  new_cells.reserve(cell_triangles.size());
  for (const auto& [cell, triangles] : cell_triangles) {
    if (!is_cell_active(cell)) continue;
    for (const auto triangle : triangles) {
      if (triangle_is_flat(surface, triangle)) {
        Logger::warn("[CutSolidGrid::try_add_discontinuity] Surface ", surface.id().string(),
                     " is not inserted: in cell ", cell[0], ",", cell[1], ",", cell[2],
                     " its triangle ", triangle, " is flat. The grid is left as it was.");
        return false;
      }
    }
    DuplicatedCell3D cut_cell{*this, cell};
    if (const auto* existing = impl_->find(cell)) cut_cell.copy(*existing);
    bool inserted = false;
    std::string reason =
        "its triangles could not be inserted in the cell's mesh (they cross each other or an "
        "earlier surface there, or are degenerate)";
    try {
      inserted = cut_cell.insert_surface_triangles_in_cell(*moved, triangles);
    } catch (const std::exception& error) {
      reason = error.what();
    }
    if (!inserted) {
      // The caller only sees false: say which surface, where, and why.
      Logger::warn("[CutSolidGrid::try_add_discontinuity] Surface ", surface.id().string(),
                   " is not inserted: in cell ", cell[0], ",", cell[1], ",", cell[2], " ", reason,
                   ". The grid is left as it was.");
      return false;
    }
    cut_cell.paint_connected_blocks();
    new_cells.insert_or_assign(cell, std::move(cut_cell));
  }
  for (auto& [cell, cut_cell] : new_cells) {
    impl_->cells().insert_or_assign(cell, std::move(cut_cell));
  }
  try {
    impl_->resolve_nodes_on_discontinuities();
  } catch (const BrevanException&) {
    throw;
  } catch (const std::exception& error) {
    throw BrevanException("[CutSolidGrid::try_add_discontinuity] Could not resolve the grid "
                          "vertices on surface ",
                          surface.id().string(), ": ", error.what());
  }
  impl_->inserted_ids.insert_or_assign(surface.id(), moved->id());
  impl_->inserted.push_back(std::move(moved));
  return true;
}

void CutSolidGrid::inactivate_grid_outside_domain() {
  run_reporting_as_grid_failure("CutSolidGrid::inactivate_grid_outside_domain", [this] {
    impl_->inactivate_grid_outside_domain(
        [this] { remove_all_value_nodes_but_computation_nodes(); });
  });
}

void CutSolidGrid::compute_grid_nodes_indexation() {
  run_reporting_as_grid_failure("CutSolidGrid::compute_grid_nodes_indexation",
                                [this] { impl_->compute_grid_nodes_indexation(); });
}

bool CutSolidGrid::cell_is_duplicated(const CellIndices& cell) const {
  return impl_->find(cell) != nullptr;
}

index_t CutSolidGrid::nb_cell_duplicates(const CellIndices& cell) const {
  return impl_->nb_cell_duplicates(cell);
}

bool CutSolidGrid::is_cell_duplicate_active(const CellIndices& cell, index_t duplicate) const {
  return impl_->is_cell_duplicate_active(cell, duplicate);
}

std::optional<index_t> CutSolidGrid::value_node_in_cut_grid(const CellIndices& cell,
                                                            local_index_t local_vertex,
                                                            index_t duplicate) const {
  return impl_->value_node_in_cut_grid(cell, local_vertex, duplicate);
}

CutSolidGrid::CellDuplicates CutSolidGrid::cell_duplicate_index(const CellIndices& cell,
                                                                const Point<3>& point) const {
  if (impl_->find(cell) == nullptr) return impl_->cell_duplicate_index(cell, point);
  return impl_->cell_duplicate_index(cell, off_grid_point_in_cell<3>(*this, cell, point));
}

index_t CutSolidGrid::cell_duplicate_index(const CellIndices& cell,
                                           local_index_t local_vertex) const {
  return impl_->cell_duplicate_index(cell, local_vertex);
}

CutSolidGrid::VertexIndices CutSolidGrid::grid_vertex_indices_from_ghost_node(index_t id) const {
  return impl_->grid_vertex_indices_from_ghost_node(id);
}

std::optional<index_t> CutSolidGrid::ghost_node_cell_duplicate_id(index_t id,
                                                                  const CellIndices& cell) const {
  return impl_->ghost_node_cell_duplicate_id(id, cell);
}

std::optional<index_t>
CutSolidGrid::discontinuity_facet_duplicate(const CellIndices& cell, const uuid& surface,
                                            index_t triangle, const Vector<3>& direction) const {
  const auto* cut_cell = impl_->find(cell);
  if (cut_cell == nullptr) return std::nullopt;
  return cut_cell->discontinuity_facet_duplicate(impl_->inserted_id(surface), triangle, direction);
}

std::optional<index_t>
CutSolidGrid::discontinuity_vertex_duplicate(const CellIndices& cell, const uuid& surface,
                                             index_t vertex, index_t triangle,
                                             const Vector<3>& direction) const {
  const auto* cut_cell = impl_->find(cell);
  if (cut_cell == nullptr) return std::nullopt;
  return cut_cell->discontinuity_vertex_duplicate(impl_->inserted_id(surface), vertex, triangle,
                                                  direction);
}

void CutSolidGrid::output_grid_cells(std::string_view directory) const {
  const bool has_values = node_values_are_set();
  const CutGridScalarFunction<3> function{*this};
  for (index_t index = 0; index < nb_cells(); ++index) {
    const auto cell = cell_indices(index);
    if (!is_cell_active(cell)) continue;
    const auto base = cell_file_base(directory, cell);
    if (const auto* cut_cell = impl_->find(cell)) {
      if (!cut_cell->cell_is_active()) continue;
      for (index_t duplicate = 0; duplicate < cut_cell->nb_cell_duplicates(); ++duplicate) {
        auto mesh = cut_cell->cell_duplicate_mesh(duplicate);
        const auto value_nodes = mesh->vertex_attribute_manager().find_attribute<index_t>(
            DuplicatedCell3D::VALUE_NODE_INDEX_ATTRIBUTE_NAME);
        auto values = mesh->vertex_attribute_manager().find_or_create_attribute<VariableAttribute>(
            COMPUTED_VALUE_ATTRIBUTE, std::numeric_limits<double>::max());
        for (index_t vertex = 0; has_values && vertex < mesh->nb_vertices(); ++vertex) {
          const auto id = value_nodes->value(vertex);
          if (id < nb_value_nodes()) {
            values->set_value(vertex, get_node_value(id));
          } else if (cut_cell->cell_duplicate_is_active(duplicate)) {
            if (const auto value = function.value(mesh->point(vertex), cell, duplicate)) {
              values->set_value(vertex, *value);
            }
          }
        }
        save_tetrahedral_solid(*mesh, concatenate(base, "_duplicate_", duplicate, ".qz_tso3d"));
      }
      continue;
    }
    auto corners = TetrahedralSolid<3>::create();
    {
      auto builder = TetrahedralSolidBuilder<3>::create(*corners);
      std::vector<index_t> ids;
      for (local_index_t corner = 0; corner < 8; ++corner) {
        const auto vertex = cell_vertex_indices(cell, corner);
        if (const auto id = value_node_from_grid_vertex_indices(vertex)) {
          builder->create_point(grid_point(vertex));
          ids.push_back(*id);
        }
      }
      auto values = corners->vertex_attribute_manager().find_or_create_attribute<VariableAttribute>(
          COMPUTED_VALUE_ATTRIBUTE, std::numeric_limits<double>::max());
      for (index_t vertex = 0; has_values && vertex < ids.size(); ++vertex) {
        values->set_value(vertex, get_node_value(ids[vertex]));
      }
    }
    save_tetrahedral_solid(*corners, base + ".qz_tso3d");
  }
}

index_t CutSolidGrid::nb_duplicated_cells() const {
  return static_cast<index_t>(impl_->cells().size());
}

const DuplicatedCell3D* CutSolidGrid::duplicated_cell(const CellIndices& cell) const {
  return impl_->find(cell);
}

} // namespace velta::internal
