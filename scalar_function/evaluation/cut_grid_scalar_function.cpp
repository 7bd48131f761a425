/*
 * Evaluates a scalar function stored as node values of a cut grid. Values at a point inside a cell
 * duplicate come from multilinear interpolation of that duplicate's corner nodes, and values at a
 * grid vertex come from its node. Gradients apply the node coefficients from
 * CutGridGradientContributions to the current node values. No values are cached, so changed node
 * values show on the next call; the grid is held by reference and must outlive the function.
 */
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>

#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_gradient_contributions.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>

namespace velta {
namespace {

template <index_t dimension>
using Contributions = typename internal::CutGridGradientContributions<dimension>::Contributions;

// Passes an empty input through as empty. Otherwise each component is the sum of coefficient times
// current node value, so a list of central difference entries yields (f(+1) - f(-1)) / (2h).
template <index_t dimension>
std::optional<Vector<dimension>>
apply_contributions(const CutGrid<dimension>& grid,
                    const std::optional<Contributions<dimension>>& contributions) {
  if (!contributions) {
    return std::nullopt;
  }
  Vector<dimension> gradient;
  for (index_t axis = 0; axis < dimension; ++axis) {
    double component = 0.;
    for (const auto& [node, weight] : (*contributions)[axis]) {
      component += weight * grid.get_node_value(node);
    }
    gradient.set_value(axis, component);
  }
  return gradient;
}

} // namespace

template <index_t dimension>
struct CutGridScalarFunction<dimension>::Impl {
  explicit Impl(const CutGrid<dimension>& cut_grid) : grid(cut_grid), contributions(cut_grid) {}

  const CutGrid<dimension>& grid;
  internal::CutGridGradientContributions<dimension> contributions;
};

template <index_t dimension>
CutGridScalarFunction<dimension>::CutGridScalarFunction(const CutGrid<dimension>& grid)
    : impl_(std::make_unique<Impl>(grid)) {}

template <index_t dimension>
CutGridScalarFunction<dimension>::CutGridScalarFunction(CutGridScalarFunction&&) noexcept = default;
template <index_t dimension>
CutGridScalarFunction<dimension>&
CutGridScalarFunction<dimension>::operator=(CutGridScalarFunction&&) noexcept = default;
template <index_t dimension>
CutGridScalarFunction<dimension>::~CutGridScalarFunction() = default;

template <index_t dimension>
std::optional<double> CutGridScalarFunction<dimension>::value(const Point<dimension>& point,
                                                              const CellIndices& cell,
                                                              index_t duplicate) const {
  const auto& grid = impl_->grid;
  // Both the cell and the requested duplicate must be active, else there is no value.
  if (!grid.is_cell_active(cell) || !grid.is_cell_duplicate_active(cell, duplicate)) {
    return std::nullopt;
  }
  const auto local_point = grid.grid_coordinate_system().coordinates(point);
  double sum = 0.;
  // Loops over all 2^dimension corners, each read in the same duplicate so the value only sees
  // that side of the cut.
  for (local_index_t corner = 0; corner < (1u << dimension); ++corner) {
    const auto node = grid.value_node_in_cut_grid(cell, corner, duplicate);
    if (!node) {
      // The third index is printed only in 3D; in 2D a 0 fills its place.
      Logger::debug("[CutGridScalarFunction::value] No value node found for node ",
                    static_cast<index_t>(corner), " of cell [", cell[0], ",", cell[1], ",",
                    dimension == 3 ? cell[dimension - 1] : 0u, "] duplicate ", duplicate);
      return std::nullopt;
    }
    // Each node value is weighted by its corner's shape function at the point's local coordinates.
    sum += grid.get_node_value(*node) *
           internal::shape_function_value<dimension>(cell, corner, local_point);
  }
  return sum;
}

template <index_t dimension>
std::optional<double> CutGridScalarFunction<dimension>::value(const VertexIndices& vertex) const {
  // A vertex value ignores duplicates and reads the vertex's own grid node.
  const auto node = impl_->grid.value_node_from_grid_vertex_indices(vertex);
  if (!node) {
    return std::nullopt;
  }
  return impl_->grid.get_node_value(*node);
}

template <index_t dimension>
std::optional<Vector<dimension>>
CutGridScalarFunction<dimension>::gradient_value(const Point<dimension>& point,
                                                 const CellIndices& cell, index_t duplicate) const {
  // Gradient inside one duplicate of a cell.
  return apply_contributions<dimension>(
      impl_->grid, impl_->contributions.gradient_contributions(point, cell, duplicate));
}

template <index_t dimension>
std::optional<Vector<dimension>>
CutGridScalarFunction<dimension>::gradient_value(const Point<dimension>& point,
                                                 const CellIndices& cell) const {
  // Gradient in a cell that is not duplicated, blending central differences.
  return apply_contributions<dimension>(impl_->grid,
                                        impl_->contributions.gradient_contributions(point, cell));
}

template <index_t dimension>
std::optional<Vector<dimension>>
CutGridScalarFunction<dimension>::gradient_value(const VertexIndices& vertex) const {
  // Gradient at a vertex by central differences.
  return apply_contributions<dimension>(impl_->grid,
                                        impl_->contributions.gradient_contributions(vertex));
}

template class CutGridScalarFunction<2>;
template class CutGridScalarFunction<3>;

} // namespace velta
