/*
 * Reads a named per-vertex double attribute of a grid, either at a grid vertex or interpolated at
 * a point inside a cell. The constructor, reached directly or through find, looks the attribute up
 * once in the grid's vertex attribute manager. It keeps that shared handle next to a reference to
 * the grid, so the grid must outlive the function. A pointwise value multiplies each cell corner's
 * stored value by the corner's shape function weight and sums the products.
 */
#include <velta/mesh/grid_scalar_function.h>

#include <velta/basic/attribute.h>

namespace velta {

template <index_t dimension>
struct GridScalarFunction<dimension>::Impl {
  const Grid<dimension>& grid;
  std::shared_ptr<const ReadOnlyAttribute<double>> values;
};

template <index_t dimension>
GridScalarFunction<dimension>::GridScalarFunction(const Grid<dimension>& grid,
                                                  std::string_view name)
    : impl_(new Impl{grid,
                     grid.grid_vertex_attribute_manager().template find_attribute<double>(name)}) {}

template <index_t dimension>
GridScalarFunction<dimension> GridScalarFunction<dimension>::find(const Grid<dimension>& grid,
                                                                  std::string_view name) {
  return GridScalarFunction{grid, name};
}

template <index_t dimension>
GridScalarFunction<dimension>::GridScalarFunction(GridScalarFunction&&) noexcept = default;
template <index_t dimension>
GridScalarFunction<dimension>&
GridScalarFunction<dimension>::operator=(GridScalarFunction&&) noexcept = default;
template <index_t dimension>
GridScalarFunction<dimension>::~GridScalarFunction() = default;

template <index_t dimension>
double GridScalarFunction<dimension>::value(const VertexIndices& vertex) const {
  return impl_->values->value(impl_->grid.vertex_index(vertex));
}

template <index_t dimension>
double GridScalarFunction<dimension>::value(const Point<dimension>& point,
                                            const CellIndices& cell) const {
  const auto& grid = impl_->grid;
  // Checks the cell before reading any corner.
  grid.cell_index(cell);
  // These are grid-unit coordinates, because the frame's axes are scaled by the cell lengths: a
  // point at origin + 2.25 cell lengths along axis 0 gets 2.25. The shape functions then subtract
  // the cell's index from it.
  const auto local = grid.grid_coordinate_system().coordinates(point);
  double result = 0.;
  for (local_index_t corner = 0; corner < Grid<dimension>::nb_cell_vertices; ++corner) {
    const double weight = internal::shape_function_value<dimension>(cell, corner, local);
    result +=
        weight * impl_->values->value(grid.vertex_index(grid.cell_vertex_indices(cell, corner)));
  }
  return result;
}

template class GridScalarFunction<2>;
template class GridScalarFunction<3>;

} // namespace velta
