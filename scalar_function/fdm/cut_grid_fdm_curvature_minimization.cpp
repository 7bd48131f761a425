/*
 * Specializes the shared finite-difference curvature minimization for a cut grid whose cells may
 * be duplicated across cuts and whose extra value nodes, called ghost nodes, follow the grid
 * vertex nodes. Impl overrides the base's hooks that write matrix rows for data points, enlarged
 * data points, gradient and tangent data, second differences at vertices and ghost nodes, and edge
 * differences. Each node lookup goes through the duplicate on the side of the point or vertex, so
 * rows never couple values across a cut. The public class forwards to Impl. Preconditioning also
 * seeds ghost nodes from the grid after the base step.
 */
#include <velta/implicit/scalar_function/fdm/cut_grid_fdm_curvature_minimization.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/strings/str_join.h>
#include <absl/types/span.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_gradient_contributions.h>
#include <velta/implicit/scalar_function/fdm/derivative_direction.h>
#include <velta/implicit/scalar_function/fdm/fdm_curvature_minimization_impl.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>
#include <velta/mesh/light_regular_grid.h>
#include <velta/numerics/linear_solver.h>

#include "edge_activity.h"

namespace velta {
namespace {

template <index_t dimension>
std::string indices_text(const std::array<index_t, dimension>& indices) {
  // For example, indices {3, 4, 1} give "3,4,1" for error messages.
  return absl::StrJoin(indices, ",");
}

// Weights of the three nodes of a second difference: f(-1) - 2 f(0) + f(+1).
constexpr std::array<double, 3> SECOND_DIFFERENCE{1., -2., 1.};

} // namespace

// Overrides of the base hooks; each one writes rows through add_matrix_coefficient and reports
// with its return value whether it wrote anything.
template <index_t dimension>
class CutGridFDMCurvatureMinimization<dimension>::Impl final
    : public internal::FDMCurvatureMinimizationImpl<dimension> {
  using Base = internal::FDMCurvatureMinimizationImpl<dimension>;
  using CellIndices = typename Base::CellIndices;
  using VertexIndices = typename Base::VertexIndices;
  static constexpr local_index_t NB_CELL_VERTICES = 1u << dimension;

  // A cell holding a data position, with the first of its duplicates that holds it.
  struct PointDuplicate {
    // An index into the cells span passed with the position, not a global cell index.
    index_t cell;
    // The first duplicate of that cell whose region holds the position.
    index_t duplicate;
  };
  using PointDuplicates = absl::InlinedVector<PointDuplicate, NB_CELL_VERTICES>;
  using Contributions = typename internal::CutGridGradientContributions<dimension>::Contributions;

public:
  Impl(CutGrid<dimension>& grid, const DataConstraintsManager<dimension>& constraints)
      : Base(grid, constraints), cut_grid_(grid), gradients_(grid) {}

  // Ghost nodes keep their values in the grid, not in the vertex attribute: a cut grid
  // built from a solved one holds them on the right side of each cut.
  void start_ghost_nodes_from_grid() {
    // Ghost ids run from nb_grid_value_nodes up to nb_value_nodes. It is called right after the
    // base preconditioning, giving these ids starting values from the grid.
    for (index_t id = cut_grid_.nb_grid_value_nodes(); id < cut_grid_.nb_value_nodes(); ++id) {
      this->linear_solver().set_variable(id, cut_grid_.get_node_value(id));
    }
  }

private:
  PointDuplicates point_duplicates(const Point<dimension>& position,
                                   absl::Span<const CellIndices> cells) const {
    PointDuplicates result;
    // Cells with no duplicate holding the position are skipped, so the result may be shorter than
    // the span or empty.
    for (index_t k = 0; k < cells.size(); ++k) {
      const auto duplicates = cut_grid_.cell_duplicate_index(cells[k], position);
      if (!duplicates.empty()) {
        result.push_back({k, duplicates.front()});
      }
    }
    return result;
  }

  bool add_data_point_matrix_contribution(index_t point, absl::Span<const CellIndices> cells,
                                          index_t row) override {
    const auto& constraints = this->data_constraints();
    const auto& position = constraints.data_point_position(point);
    const auto pairs = point_duplicates(position, cells);
    if (pairs.empty()) {
      return false;
    }
    const auto local = cut_grid_.grid_coordinate_system().coordinates(position);
    // A point on a shared side or corner lies in several cells; splitting the weight keeps its
    // total at one datum. For example, weight 3 in two cells gives 1.5 in each.
    const double weight = constraints.data_point_weight(point) / static_cast<double>(pairs.size());
    for (const auto& pair : pairs) {
      const auto& cell = cells[pair.cell];
      for (local_index_t vertex = 0; vertex < NB_CELL_VERTICES; ++vertex) {
        // A cell that holds the point but lacks a corner node is an inconsistent grid, so it
        // throws instead of returning false.
        const auto node = cut_grid_.value_node_in_cut_grid(cell, vertex, pair.duplicate);
        if (!node) {
          throw BrevanException(
              "[CutGridFDMCurvatureMinimization::add_data_point_matrix_contribution] Could not "
              "find a value node id for cell [",
              indices_text<dimension>(cell), "], node ", static_cast<index_t>(vertex),
              " on duplicate ", pair.duplicate);
        }
        this->add_matrix_coefficient(
            row, *node, internal::shape_function_value<dimension>(cell, vertex, local) * weight);
      }
    }
    return true;
  }

  // Writes the point into the 2^dimension block of cells around its closest vertex. It returns
  // false whenever the block cannot stand for the point, leaving the row untouched.
  bool add_enlarged_data_point_matrix_contribution(index_t point, index_t row) override {
    const auto& constraints = this->data_constraints();
    const auto& position = constraints.data_point_position(point);
    const auto containing = cut_grid_.cells(position);
    if (containing.empty()) {
      return false;
    }
    const auto& first_cell = containing.front();
    if (!cut_grid_.is_cell_active(first_cell)) {
      return false;
    }
    const auto duplicates = cut_grid_.cell_duplicate_index(first_cell, position);
    if (duplicates.empty()) {
      return false;
    }
    // The enlarged cell is read on the closest vertex's side: it only stands for the
    // point when both are on the same side of any cut through the first cell.
    const auto vertex = cut_grid_.closest_vertex(position);
    // The closest vertex must be a corner of the first cell and lie in the same duplicate as the
    // point.
    if (!is_cell_corner(first_cell, vertex) ||
        cut_grid_.cell_duplicate_index(
            first_cell, cut_grid_.cell_local_vertex(first_cell, vertex)) != duplicates.front()) {
      return false;
    }
    const auto block = cut_grid_.cells_around(vertex);
    // Near the domain border the block has fewer cells and cannot be used.
    if (block.size() != NB_CELL_VERTICES) {
      return false;
    }
    for (const auto& cell : block) {
      if (!cut_grid_.is_cell_active(cell)) {
        return false;
      }
    }
    // Block cell j holds the block's corner j as its own local vertex j.
    std::array<index_t, NB_CELL_VERTICES> corner_nodes;
    for (local_index_t corner = 0; corner < NB_CELL_VERTICES; ++corner) {
      const auto& cell = block[corner];
      // Each block cell is read in the duplicate holding the shared vertex, so all corners come
      // from the vertex's side.
      const auto duplicate =
          cut_grid_.cell_duplicate_index(cell, cut_grid_.cell_local_vertex(cell, vertex));
      const auto node = cut_grid_.value_node_in_cut_grid(cell, corner, duplicate);
      if (!node) {
        return false;
      }
      corner_nodes[corner] = *node;
    }
    const auto local = this->enlarged_cell_local_coords(
        cut_grid_.grid_coordinate_system().coordinates(position), vertex);
    // The enlarged stencil's weight is the datum weight scaled by the base's ratio.
    const double weight = constraints.data_point_weight(point) * Base::ENLARGED_DATA_WEIGHT_RATIO;
    for (local_index_t corner = 0; corner < NB_CELL_VERTICES; ++corner) {
      this->add_matrix_coefficient(row, corner_nodes[corner],
                                   weight * this->enlarged_shape_function_value(corner, local));
    }
    return true;
  }

  // The gradient of every duplicate holding the datum, averaged over those that have
  // all their value nodes: a sum would ask for the datum times the number of cells
  // on a shared side or corner.
  template <typename AddContribution>
  bool add_gradient_rows(const Point<dimension>& position, absl::Span<const CellIndices> cells,
                         AddContribution add_contribution) {
    // Returns true as soon as some duplicate holds the position, even when none of them yields
    // gradient contributions and nothing is written.
    const auto pairs = point_duplicates(position, cells);
    if (pairs.empty()) {
      return false;
    }
    absl::InlinedVector<Contributions, NB_CELL_VERTICES> gradients;
    for (const auto& pair : pairs) {
      if (auto gradient =
              gradients_.gradient_contributions(position, cells[pair.cell], pair.duplicate)) {
        gradients.push_back(std::move(*gradient));
      }
    }
    // For example, two usable duplicates each contribute half of their coefficients.
    const double share = gradients.empty() ? 0. : 1. / static_cast<double>(gradients.size());
    for (const auto& gradient : gradients) {
      for (index_t axis = 0; axis < dimension; ++axis) {
        for (const auto& [node, weight] : gradient[axis]) {
          add_contribution(axis, node, weight * share);
        }
      }
    }
    return true;
  }

  bool add_gradient_data_matrix_contribution(index_t gradient, absl::Span<const CellIndices> cells,
                                             index_t row) override {
    const auto& constraints = this->data_constraints();
    // The gradient datum uses dimension rows starting at row, one per axis.
    const double weight = constraints.gradient_data_weight(gradient) * this->nb_derivatives();
    return add_gradient_rows(constraints.gradient_data_position(gradient), cells,
                             [&](index_t axis, index_t node, double coefficient) {
                               // Axis k's coefficients go to row + k, so each component gets its
                               // own equation.
                               this->add_matrix_coefficient(row + axis, node, weight * coefficient);
                             });
  }

  bool add_tangential_data_matrix_contribution(index_t tangent, absl::Span<const CellIndices> cells,
                                               index_t row) override {
    const auto& constraints = this->data_constraints();
    // A tangent uses one row, holding the dot product of the gradient with the direction.
    const double weight = constraints.tangential_data_weight(tangent) * this->nb_derivatives();
    const auto& direction = constraints.tangential_data_direction(tangent);
    return add_gradient_rows(constraints.tangential_data_position(tangent), cells,
                             [&](index_t axis, index_t node, double coefficient) {
                               // Axis coefficients are scaled by the direction's component on that
                               // axis and summed into the single row.
                               this->add_matrix_coefficient(
                                   row, node, weight * coefficient * direction.value(axis));
                             });
  }

  index_t add_ghost_nodes_contribution(index_t row) override {
    // Increasing ghost ids rather than the hash map's order, so that the same grid
    // always gives the same system.
    const auto& derivatives = cut_grid_.ghost_nodes_derivatives();
    // Copies ghost ids before sorting, since the derivatives map is only read.
    std::vector<index_t> ghosts;
    ghosts.reserve(derivatives.size());
    for (const auto& entry : derivatives) {
      ghosts.push_back(entry.first);
    }
    std::sort(ghosts.begin(), ghosts.end());
    for (const auto ghost : ghosts) {
      // One row is written per listed derivative direction of the ghost.
      for (const auto direction_index : derivatives.at(ghost)) {
        const auto direction = static_cast<local_index_t>(direction_index);
        const auto& offset = internal::derivative_direction<dimension>(direction);
        const double factor = this->node_weight() * this->derivative_contribution(direction);
        // SECOND_DIFFERENCE puts -2 on the middle of the three surrounding nodes.
        for (local_index_t surrounding = 0; surrounding < 3; ++surrounding) {
          const auto node =
              cut_grid_.value_node_surrounding_ghost_node_id(ghost, offset, surrounding);
          if (!node) {
            throw BrevanException("Could not find value node for surrounding node ",
                                  static_cast<index_t>(surrounding), " of ghost node ", ghost);
          }
          this->add_matrix_coefficient(row, *node, SECOND_DIFFERENCE[surrounding] * factor);
        }
        // After the loop, row is one past the last ghost row, which the method returns.
        ++row;
      }
    }
    return row;
  }

  void add_surrounding_nodes_contribution(index_t row, const VertexIndices& vertex,
                                          local_index_t direction) override {
    const auto& offset = internal::derivative_direction<dimension>(direction);
    // The factor is the node weight times the base's weight for this direction.
    const double factor = this->node_weight() * this->derivative_contribution(direction);
    for (local_index_t surrounding = 0; surrounding < 3; ++surrounding) {
      // Surrounding 0, 1, 2 map to steps -1, 0, +1 along the offset.
      const int step = static_cast<int>(surrounding) - 1;
      const auto node = surrounding_value_node(vertex, offset, step);
      // A missing neighbour throws rather than leave a second difference incomplete.
      if (!node) {
        throw BrevanException(
            "[CutGridFDMCurvatureMinimization::add_surrounding_nodes_contribution] Could not "
            "find value node for surrounding node ",
            static_cast<index_t>(surrounding), " of node [", indices_text<dimension>(vertex),
            "] on axis ", static_cast<index_t>(direction));
      }
      this->add_matrix_coefficient(row, *node, SECOND_DIFFERENCE[surrounding] * factor);
    }
  }

  // The value node of vertex + step x offset as seen from `vertex`: read in the
  // duplicate holding `vertex` of a cell that has both as corners, so that across a
  // cut it is the ghost node on the vertex's side.
  std::optional<index_t> surrounding_value_node(const VertexIndices& vertex,
                                                const std::array<int, dimension>& offset,
                                                int step) const {
    VertexIndices neighbour;
    CellIndices cell;
    for (index_t axis = 0; axis < dimension; ++axis) {
      const int shift = step * offset[axis];
      // Offsets may be diagonal, so each axis is shifted on its own and checked against the grid
      // bounds.
      const long long coordinate = static_cast<long long>(vertex[axis]) + shift;
      if (coordinate < 0 || coordinate >= cut_grid_.nb_vertices_in_direction(axis)) {
        return std::nullopt;
      }
      neighbour[axis] = static_cast<index_t>(coordinate);
      // The lower of the two indices gives a cell holding both vertices. For example, vertex 5
      // with step -1 gives neighbour 4 and cell 4.
      cell[axis] = std::min(vertex[axis], neighbour[axis]);
      // Along an axis the stencil does not move on, the cell above the vertex is
      // preferred; a vertex on the upper border only has the one below.
      if (shift == 0 && cell[axis] == cut_grid_.nb_cells_in_direction(axis)) {
        // Otherwise the cell index would equal the cell count and be out of range.
        --cell[axis];
      }
    }
    // The duplicate is chosen by the vertex's corner, and the neighbour is then read in that same
    // duplicate.
    const auto own_duplicate =
        cut_grid_.cell_duplicate_index(cell, cut_grid_.cell_local_vertex(cell, vertex));
    return cut_grid_.value_node_in_cut_grid(cell, cut_grid_.cell_local_vertex(cell, neighbour),
                                            own_duplicate);
  }

  std::optional<VertexIndices> extra_value_node_vertex(index_t node) const override {
    // Only ghost ids map back to a grid vertex; grid node ids and ids past the end give none.
    if (node < cut_grid_.nb_grid_value_nodes() || node >= cut_grid_.nb_value_nodes()) {
      return std::nullopt;
    }
    return cut_grid_.grid_vertex_indices_from_ghost_node(node);
  }

  void
  for_each_cell_piece(const std::function<void(absl::Span<const index_t>)>& visit) const override {
    // One buffer is reused for all pieces, so the span given to visit is valid only during that
    // call.
    absl::InlinedVector<index_t, NB_CELL_VERTICES> nodes;
    const index_t nb_value_nodes = cut_grid_.nb_value_nodes();
    for (index_t index = 0; index < cut_grid_.nb_cells(); ++index) {
      const auto cell = cut_grid_.cell_indices(index);
      if (!cut_grid_.is_cell_active(cell)) continue;
      const index_t nb_duplicates = cut_grid_.nb_cell_duplicates(cell);
      for (index_t duplicate = 0; duplicate < nb_duplicates; ++duplicate) {
        if (!cut_grid_.is_cell_duplicate_active(cell, duplicate)) continue;
        nodes.clear();
        for (local_index_t vertex = 0; vertex < NB_CELL_VERTICES; ++vertex) {
          // A duplicate's corner may carry a mark rather than a node (a corner on the cut).
          const auto node = cut_grid_.value_node_in_cut_grid(cell, vertex, duplicate);
          // Marks are told apart from nodes by being at or beyond nb_value_nodes.
          if (node && *node < nb_value_nodes) nodes.push_back(*node);
        }
        // Each active duplicate with at least one node is visited as its own piece.
        if (!nodes.empty()) visit(nodes);
      }
    }
  }

  bool separates_fault_blocks(const CellIndices& cell) const override {
    // A cell separates fault blocks exactly when it is duplicated.
    return cut_grid_.cell_is_duplicated(cell);
  }

  bool add_edge_difference_contribution(index_t row, const VertexIndices& vertex, index_t axis,
                                        int step, double factor) override {
    // Returns false without writing when the edge does not pass through an active cell.
    if (!internal::edge_runs_through_active_cell<dimension>(cut_grid_, vertex, axis, step)) {
      return false;
    }
    std::array<int, dimension> offset{};
    offset[axis] = 1;
    // Both ends are read from the vertex's side, so the row holds factor times (f(neighbour) -
    // f(vertex)) along the axis.
    const auto own = surrounding_value_node(vertex, offset, 0);
    const auto neighbour = surrounding_value_node(vertex, offset, step);
    if (!own || !neighbour) {
      return false;
    }
    this->add_matrix_coefficient(row, *neighbour, factor);
    this->add_matrix_coefficient(row, *own, -factor);
    return true;
  }

  bool is_cell_corner(const CellIndices& cell, const VertexIndices& vertex) const {
    for (index_t axis = 0; axis < dimension; ++axis) {
      // A vertex is a corner when each of its indices is the cell's index or one more.
      if (vertex[axis] < cell[axis] || vertex[axis] > cell[axis] + 1) {
        return false;
      }
    }
    return true;
  }

  index_t nb_ghost_nodes_derivatives() const override {
    // Must equal the number of rows add_ghost_nodes_contribution writes, which is one per listed
    // direction of each ghost.
    index_t count = 0;
    for (const auto& entry : cut_grid_.ghost_nodes_derivatives()) {
      count += static_cast<index_t>(entry.second.size());
    }
    return count;
  }

  // Non-const reference, since the base receives the same grid and may write its solution.
  CutGrid<dimension>& cut_grid_;
  internal::CutGridGradientContributions<dimension> gradients_;
};

// Impl takes the grid and constraints by reference, so both must outlive this object.
template <index_t dimension>
CutGridFDMCurvatureMinimization<dimension>::CutGridFDMCurvatureMinimization(
    CutGrid<dimension>& grid, const DataConstraintsManager<dimension>& constraints)
    : impl_(std::make_unique<Impl>(grid, constraints)) {}

template <index_t dimension>
CutGridFDMCurvatureMinimization<dimension>::~CutGridFDMCurvatureMinimization() = default;

template <index_t dimension>
void CutGridFDMCurvatureMinimization<dimension>::use_scalar_function_preconditioning(
    std::string_view attribute_name) {
  impl_->use_scalar_function_preconditioning(attribute_name);
  // Ghost starting values are set after the base step, as Impl's ghost seeding expects.
  impl_->start_ghost_nodes_from_grid();
}

template <index_t dimension>
void CutGridFDMCurvatureMinimization<dimension>::add_boundary_value_condition(double value) {
  impl_->add_boundary_value_condition(value);
}

template <index_t dimension>
void CutGridFDMCurvatureMinimization<dimension>::compute_scalar_function(
    std::string_view attribute_name) {
  // Solves for the scalar function under the given attribute name; the work is done in the base
  // class.
  impl_->compute_scalar_function(attribute_name);
}

template <index_t dimension>
LinearSolver& CutGridFDMCurvatureMinimization<dimension>::linear_solver() {
  // Gives access to the solver that the ghost seeding writes starting values into.
  return impl_->linear_solver();
}

template <index_t dimension>
void CutGridFDMCurvatureMinimization<dimension>::set_regularization(
    const Regularization& regularization) {
  impl_->set_regularization(regularization);
}

template <index_t dimension>
const typename CutGridFDMCurvatureMinimization<dimension>::Regularization&
CutGridFDMCurvatureMinimization<dimension>::regularization() const {
  return impl_->regularization();
}

// Only 2D and 3D are instantiated.
template class CutGridFDMCurvatureMinimization<2>;
template class CutGridFDMCurvatureMinimization<3>;

} // namespace velta
