/*
 * Builds, for a location in a cut grid, the per-axis lists of (node, coefficient) pairs whose sums
 * with node values give each gradient component; no node value is read here. It has three cases.
 * Inside one duplicate of a cell, it differentiates that duplicate's multilinear interpolant. At a
 * vertex, it takes central differences. In an uncut cell, it blends the corners' central
 * differences with the shape functions and falls back to the cell's own interpolant near the
 * border. Any inactive cell or missing node gives an empty result, never a partial list. Impl
 * holds a reference, so the grid must outlive this object.
 */
#include <velta/implicit/scalar_function/evaluation/cut_grid_gradient_contributions.h>

#include <velta/implicit/scalar_function/grid/cut_grid.h>

namespace velta::internal {

template <index_t dimension>
struct CutGridGradientContributions<dimension>::Impl {
  explicit Impl(const CutGrid<dimension>& cut_grid) : grid(cut_grid) {
    for (index_t axis = 0; axis < dimension; ++axis) {
      // Cell lengths turn derivatives in local grid coordinates into derivatives in world units.
      cell_lengths[axis] = grid.cell_length_in_direction(axis);
    }
  }

  std::optional<Contributions> in_duplicate(const Point<dimension>& point, const CellIndices& cell,
                                            index_t duplicate) const {
    if (!grid.is_cell_active(cell)) {
      return std::nullopt;
    }
    const auto local_point = grid.grid_coordinate_system().coordinates(point);
    Contributions contributions;
    for (auto& list : contributions) {
      // Each axis gets exactly one entry per corner.
      list.reserve(nb_corners);
    }
    for (local_index_t corner = 0; corner < nb_corners; ++corner) {
      // Ghost nodes come in through the duplicate's corners, so the gradient is that of
      // the function on the duplicate's side of the cut only.
      const auto node = grid.value_node_in_cut_grid(cell, corner, duplicate);
      if (!node) {
        return std::nullopt;
      }
      for (index_t axis = 0; axis < dimension; ++axis) {
        // Every corner is read in the same duplicate, so nodes across the cut never enter.
        contributions[axis].emplace_back(
            *node, gradient_shape_function_value<dimension>(cell, corner, local_point, axis) /
                       cell_lengths[axis]);
      }
    }
    return contributions;
  }

  // Takes the central difference (f(+1) - f(-1)) / (2h) on each axis. For example, h = 0.5 gives
  // coefficients +1 and -1.
  std::optional<Contributions> at_vertex(const VertexIndices& vertex) const {
    // Only computation nodes are sure to have a neighbour on both sides along every axis.
    if (!grid.computation_node_from_grid_vertex_indices(vertex)) {
      return std::nullopt;
    }
    Contributions contributions;
    for (index_t axis = 0; axis < dimension; ++axis) {
      const auto forward = forward_node(vertex, axis);
      if (!forward) {
        return std::nullopt;
      }
      const auto backward = backward_node(vertex, axis);
      if (!backward) {
        return std::nullopt;
      }
      const double weight = 1. / (2. * cell_lengths[axis]);
      contributions[axis] = {{*forward, weight}, {*backward, -weight}};
    }
    return contributions;
  }

  std::optional<Contributions> in_uncut_cell(const Point<dimension>& point,
                                             const CellIndices& cell) const {
    // Duplicated cells are left to the duplicate overload, since a single interpolant would mix
    // both sides of the cut.
    if (!grid.is_cell_active(cell) || grid.cell_is_duplicated(cell)) {
      return std::nullopt;
    }
    const auto local_point = grid.grid_coordinate_system().coordinates(point);
    Contributions contributions;
    for (auto& list : contributions) {
      // Each corner adds two entries per axis. Equal nodes from different corners stay as separate
      // entries and are not merged.
      list.reserve(2 * nb_corners);
    }
    for (local_index_t corner = 0; corner < nb_corners; ++corner) {
      const auto vertex_gradient = at_vertex(grid.cell_vertex_indices(cell, corner));
      if (!vertex_gradient) {
        // Near the domain border some corners have no central difference: the gradient
        // of the cell's own interpolant is the best left.
        return in_duplicate(point, cell, 0);
      }
      // The corner's central difference is weighted by its shape function at the point, so the
      // result blends the corners' gradients.
      const double weight = shape_function_value<dimension>(cell, corner, local_point);
      for (index_t axis = 0; axis < dimension; ++axis) {
        for (const auto& [node, coefficient] : (*vertex_gradient)[axis]) {
          contributions[axis].emplace_back(node, weight * coefficient);
        }
      }
    }
    return contributions;
  }

  // The neighbour after the vertex along the axis, seen from the vertex's side of any cut
  // in the cell between them.
  std::optional<index_t> forward_node(const VertexIndices& vertex, index_t axis) const {
    // The vertex's indices also name the cell whose corner 0 is the vertex; corner 2^axis of that
    // cell is the next vertex along the axis.
    const auto& cell = vertex;
    if (grid.cell_is_duplicated(cell)) {
      // Duplicate index 0 here is the corner-0 argument, picking the duplicate that holds the
      // vertex itself.
      const auto duplicate = grid.cell_duplicate_index(cell, 0);
      return grid.value_node_in_cut_grid(cell, static_cast<local_index_t>(1u << axis), duplicate);
    }
    const auto next = grid.next_vertex(vertex, axis);
    if (!next) {
      return std::nullopt;
    }
    return grid.value_node_from_grid_vertex_indices(*next);
  }

  // The neighbour before the vertex along the axis, seen from the vertex's side; the vertex
  // is the corner 2^axis of the cell starting at that neighbour.
  std::optional<index_t> backward_node(const VertexIndices& vertex, index_t axis) const {
    // Both the duplicate lookup and the node read use the previous vertex's cell. The duplicate is
    // the one holding our vertex, and the node is read at that cell's corner 0.
    const auto previous = grid.previous_vertex(vertex, axis);
    if (!previous) {
      return std::nullopt;
    }
    const auto& cell = *previous;
    if (grid.cell_is_duplicated(cell)) {
      const auto duplicate =
          grid.cell_duplicate_index(cell, static_cast<local_index_t>(1u << axis));
      return grid.value_node_in_cut_grid(cell, 0, duplicate);
    }
    return grid.value_node_from_grid_vertex_indices(*previous);
  }

  // 4 corners in 2D, 8 in 3D.
  static constexpr local_index_t nb_corners = 1u << dimension;
  const CutGrid<dimension>& grid;
  std::array<double, dimension> cell_lengths{};
};

// Impl sits behind a pointer, so the header needs no CutGrid definition.
template <index_t dimension>
CutGridGradientContributions<dimension>::CutGridGradientContributions(
    const CutGrid<dimension>& grid)
    : impl_(std::make_unique<Impl>(grid)) {}

// Move operations are defaulted here, where Impl is complete.
template <index_t dimension>
CutGridGradientContributions<dimension>::CutGridGradientContributions(
    CutGridGradientContributions&&) noexcept = default;
template <index_t dimension>
CutGridGradientContributions<dimension>& CutGridGradientContributions<dimension>::operator=(
    CutGridGradientContributions&&) noexcept = default;
template <index_t dimension>
CutGridGradientContributions<dimension>::~CutGridGradientContributions() = default;

template <index_t dimension>
std::optional<typename CutGridGradientContributions<dimension>::Contributions>
CutGridGradientContributions<dimension>::gradient_contributions(const Point<dimension>& point,
                                                                const CellIndices& cell,
                                                                index_t duplicate) const {
  // Overload for a point inside a given duplicate of a cell.
  return impl_->in_duplicate(point, cell, duplicate);
}

template <index_t dimension>
std::optional<typename CutGridGradientContributions<dimension>::Contributions>
CutGridGradientContributions<dimension>::gradient_contributions(const Point<dimension>& point,
                                                                const CellIndices& cell) const {
  // Overload for a point in a cell that is not duplicated.
  return impl_->in_uncut_cell(point, cell);
}

template <index_t dimension>
std::optional<typename CutGridGradientContributions<dimension>::Contributions>
CutGridGradientContributions<dimension>::gradient_contributions(const VertexIndices& vertex) const {
  // Overload for a grid vertex.
  return impl_->at_vertex(vertex);
}

template class CutGridGradientContributions<2>;
template class CutGridGradientContributions<3>;

} // namespace velta::internal
