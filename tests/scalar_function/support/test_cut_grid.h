#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/strings.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>

namespace velta::testing {

/// A cut grid whose cut cells are declared by hand, so that tests of code written against
/// CutGrid can set up any arrangement of cell duplicates and ghost nodes without inserting
/// discontinuities.
///
/// A declared cell is duplicated: it lists its duplicates (each with an active flag and an
/// optional value node per corner, where a corner without id stands for a missing value
/// node), names the duplicate that owns each corner, and may give a rule telling which
/// duplicates contain a point (without rule, every duplicate does). Inactive duplicates are
/// never reported as containing a point. Cells without declaration behave as the cells of a
/// grid without discontinuity, and declarations on inactive cells are ignored.
///
/// Ghost nodes are numbered after the grid value nodes, in the order of add_ghost_node:
/// inactivate cells first, since that renumbers the grid value nodes and thus shifts the
/// ghost ids. Call compute_ghost_nodes_derivatives() once the cells and ghosts are declared.
template <index_t dimension>
class TestCutGrid : public CutGrid<dimension> {
public:
  static constexpr index_t nb_corners = 1u << dimension;
  using CellIndices = std::array<index_t, dimension>;
  using VertexIndices = std::array<index_t, dimension>;
  using CellDuplicates = typename CutGrid<dimension>::CellDuplicates;
  using CornerNodes = std::array<std::optional<index_t>, nb_corners>;
  /// Duplicates that contain a point given in world coordinates.
  using PointRule = std::function<CellDuplicates(const Point<dimension>&)>;

  struct Duplicate {
    bool active{true};
    CornerNodes value_nodes{};
  };

  struct DuplicatedCell {
    std::vector<Duplicate> duplicates;
    std::array<index_t, nb_corners> corner_owners{};
    PointRule duplicates_containing;
  };

  TestCutGrid(const Point<dimension>& origin, std::array<index_t, dimension> cells_number,
              std::array<double, dimension> cells_length)
      : CutGrid<dimension>(origin, cells_number, cells_length) {}
  explicit TestCutGrid(ComputationGrid<dimension>&& grid) : CutGrid<dimension>(std::move(grid)) {}
  TestCutGrid(TestCutGrid&&) = default;
  TestCutGrid& operator=(TestCutGrid&&) = default;

  /// Concrete grids keep only the computation nodes as grid value nodes once their domain
  /// is fixed; tests may do the same.
  using ComputationGrid<dimension>::remove_all_value_nodes_but_computation_nodes;

  void set_duplicated_cell(const CellIndices& cell, DuplicatedCell duplicated) {
    duplicated_cells_[cell] = std::move(duplicated);
  }
  /// For adjustments after the declaration, such as switching a duplicate off.
  DuplicatedCell& duplicated_cell(const CellIndices& cell) { return duplicated_cells_.at(cell); }

  /// Appends a ghost node standing for the vertex and returns its id.
  index_t add_ghost_node(const VertexIndices& vertex) {
    ghost_vertices_.push_back(vertex);
    this->set_nb_ghost_nodes(static_cast<index_t>(ghost_vertices_.size()));
    return this->nb_grid_value_nodes() + static_cast<index_t>(ghost_vertices_.size()) - 1;
  }
  /// First ghost node standing for the vertex, if any.
  std::optional<index_t> ghost_node(const VertexIndices& vertex) const {
    const auto found = std::find(ghost_vertices_.begin(), ghost_vertices_.end(), vertex);
    if (found == ghost_vertices_.end()) {
      return std::nullopt;
    }
    return this->nb_grid_value_nodes() + static_cast<index_t>(found - ghost_vertices_.begin());
  }

  /// Rule for a cell cut by the line (2D) or plane (3D) where world coordinate `axis` equals
  /// `position`: points below it are in duplicate `below`, points above in `above`, points on
  /// it in both.
  static PointRule split_at(index_t axis, double position, index_t below, index_t above) {
    return [=](const Point<dimension>& point) {
      const double offset = point.value(axis) - position;
      if (std::abs(offset) <= 1e-9 * std::max(1., std::abs(position))) {
        return CellDuplicates{below, above};
      }
      return offset < 0 ? CellDuplicates{below} : CellDuplicates{above};
    };
  }

  bool cell_is_duplicated(const CellIndices& cell) const override {
    return declaration(cell) != nullptr;
  }

  index_t nb_cell_duplicates(const CellIndices& cell) const override {
    if (!this->is_cell_active(cell)) {
      return 0;
    }
    const auto* duplicated = declaration(cell);
    return duplicated ? static_cast<index_t>(duplicated->duplicates.size()) : 1;
  }

  bool is_cell_duplicate_active(const CellIndices& cell, index_t duplicate) const override {
    const auto* duplicated = declaration(cell);
    if (!duplicated) {
      return this->is_cell_active(cell);
    }
    return duplicated->duplicates.at(duplicate).active;
  }

  std::optional<index_t> value_node_in_cut_grid(const CellIndices& cell, local_index_t local_vertex,
                                                index_t duplicate) const override {
    if (local_vertex >= nb_corners) {
      throw std::out_of_range(
          concatenate("TestCutGrid: no local vertex ", static_cast<index_t>(local_vertex)));
    }
    const auto* duplicated = declaration(cell);
    if (!duplicated) {
      return this->value_node_from_grid_vertex_indices(
          this->cell_vertex_indices(cell, local_vertex));
    }
    const auto& declared = duplicated->duplicates.at(duplicate);
    if (!declared.active) {
      return std::nullopt;
    }
    return declared.value_nodes[local_vertex];
  }

  CellDuplicates cell_duplicate_index(const CellIndices& cell,
                                      const Point<dimension>& point) const override {
    if (!this->is_cell_active(cell)) {
      return {};
    }
    const auto* duplicated = declaration(cell);
    if (!duplicated) {
      return {0};
    }
    std::vector<index_t> candidates;
    if (duplicated->duplicates_containing) {
      const auto declared = duplicated->duplicates_containing(point);
      candidates.assign(declared.begin(), declared.end());
    } else {
      for (index_t duplicate = 0; duplicate < duplicated->duplicates.size(); ++duplicate) {
        candidates.push_back(duplicate);
      }
    }
    std::vector<index_t> result;
    for (const auto duplicate : candidates) {
      if (duplicated->duplicates.at(duplicate).active &&
          std::find(result.begin(), result.end(), duplicate) == result.end()) {
        result.push_back(duplicate);
      }
    }
    return CellDuplicates(result.begin(), result.end());
  }

  index_t cell_duplicate_index(const CellIndices& cell, local_index_t local_vertex) const override {
    const auto* duplicated = declaration(cell);
    return duplicated ? duplicated->corner_owners.at(local_vertex) : 0;
  }

  VertexIndices grid_vertex_indices_from_ghost_node(index_t id) const override {
    const auto first = this->nb_grid_value_nodes();
    if (id < first) {
      throw std::out_of_range(concatenate("TestCutGrid: ", id, " is not a ghost node"));
    }
    return ghost_vertices_.at(id - first);
  }

  std::optional<index_t> ghost_node_cell_duplicate_id(index_t id,
                                                      const CellIndices& cell) const override {
    const auto* duplicated = declaration(cell);
    if (!duplicated) {
      return std::nullopt;
    }
    const auto vertex = grid_vertex_indices_from_ghost_node(id);
    for (index_t axis = 0; axis < dimension; ++axis) {
      if (vertex[axis] < cell[axis] || vertex[axis] - cell[axis] > 1) {
        return std::nullopt;
      }
    }
    const auto corner = this->cell_local_vertex(cell, vertex);
    for (index_t duplicate = 0; duplicate < duplicated->duplicates.size(); ++duplicate) {
      const auto& declared = duplicated->duplicates[duplicate];
      if (declared.active && declared.value_nodes[corner] == id) {
        return duplicate;
      }
    }
    return std::nullopt;
  }

private:
  const DuplicatedCell* declaration(const CellIndices& cell) const {
    if (!this->is_cell_active(cell)) {
      return nullptr;
    }
    const auto found = duplicated_cells_.find(cell);
    return found == duplicated_cells_.end() ? nullptr : &found->second;
  }

  absl::flat_hash_map<CellIndices, DuplicatedCell> duplicated_cells_;
  std::vector<VertexIndices> ghost_vertices_;
};

/// Unit cells from the origin, every vertex a value node, cut by the line (2D) or plane (3D)
/// where coordinate `axis` is `layer` + 0.5: every cell whose index along `axis` is `layer`
/// is cut. Each cut cell has duplicate 0 below the cut, owning the corners at offset 0 along
/// `axis`, and duplicate 1 above it, owning the others. Every vertex next to the cut has one
/// ghost node (ghost_node(vertex)) standing for it seen from the other side, shared by the
/// duplicates on that side in every cut cell around the vertex. Ghost ids follow the grid
/// value nodes: first the vertices of layer `layer`, then those of layer `layer` + 1, each
/// in flat vertex order. Ghost-node derivatives are computed; node values are not set.
template <index_t dimension>
TestCutGrid<dimension> grid_cut_between_layers(std::array<index_t, dimension> cells_number,
                                               index_t axis, index_t layer) {
  std::array<double, dimension> lengths;
  lengths.fill(1.);
  TestCutGrid<dimension> grid{Point<dimension>{}, cells_number, lengths};
  for (const auto side : {layer, layer + 1}) {
    for (index_t index = 0; index < grid.nb_grid_vertices(); ++index) {
      const auto vertex = grid.vertex_indices(index);
      if (vertex[axis] == side) {
        grid.add_ghost_node(vertex);
      }
    }
  }
  for (index_t index = 0; index < grid.nb_cells(); ++index) {
    const auto cell = grid.cell_indices(index);
    if (cell[axis] != layer) {
      continue;
    }
    typename TestCutGrid<dimension>::DuplicatedCell cut;
    cut.duplicates.resize(2);
    for (local_index_t corner = 0; corner < TestCutGrid<dimension>::nb_corners; ++corner) {
      const auto vertex = grid.cell_vertex_indices(cell, corner);
      const index_t owner = (corner >> axis) & 1u;
      cut.corner_owners[corner] = owner;
      cut.duplicates[owner].value_nodes[corner] = grid.value_node_from_grid_vertex_indices(vertex);
      cut.duplicates[1 - owner].value_nodes[corner] = grid.ghost_node(vertex);
    }
    cut.duplicates_containing = TestCutGrid<dimension>::split_at(axis, layer + 0.5, 0, 1);
    grid.set_duplicated_cell(cell, std::move(cut));
  }
  grid.compute_ghost_nodes_derivatives();
  return grid;
}

/// 4 x 3 unit cells whose middle column of cells (x from 1 to 2) is cut by the line
/// x = 1.5 (see grid_cut_between_layers): in each cut cell [1, j], duplicate 0 lies left of
/// the line and duplicate 1 right of it. The left duplicates use the ghost nodes of the
/// vertices (2, j), ids 24 to 27, at their right corners; the right duplicates use those of
/// the vertices (1, j), ids 20 to 23, at their left corners.
inline TestCutGrid<2> grid_cut_by_vertical_line() {
  return grid_cut_between_layers<2>({4, 3}, 0, 1);
}

/// grid_cut_by_vertical_line with a jump of 10 across the line: f = x on the left of it and
/// x + 10 on the right, every ghost node holding the continuation of its own side.
inline TestCutGrid<2> vertical_cut_with_jump() {
  auto grid = grid_cut_by_vertical_line();
  for (index_t index = 0; index < grid.nb_grid_vertices(); ++index) {
    const auto vertex = grid.vertex_indices(index);
    grid.set_node_value(*grid.value_node_from_grid_vertex_indices(vertex),
                        vertex[0] <= 1 ? vertex[0] : vertex[0] + 10.);
  }
  for (index_t y = 0; y < 4; ++y) {
    grid.set_node_value(*grid.ghost_node({1, y}), 11.);
    grid.set_node_value(*grid.ghost_node({2, y}), 2.);
  }
  return grid;
}

} // namespace velta::testing
