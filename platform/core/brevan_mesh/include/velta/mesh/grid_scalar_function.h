#pragma once

#include <array>
#include <memory>
#include <string_view>

#include <velta/geometry/point.h>
#include <velta/mesh/light_regular_grid.h>

namespace velta {

/// A scalar function given by its values at the vertices of a regular grid (a `double`
/// grid-vertex attribute) and interpolated multilinearly inside each cell. It reads the
/// grid and the attribute where they are: both must outlive it, and later changes of the
/// values show through.
template <index_t dimension>
class BREVAN_MESH_EXPORT GridScalarFunction {
public:
  using CellIndices = typename Grid<dimension>::CellIndices;
  using VertexIndices = typename Grid<dimension>::VertexIndices;

  /// The function held by the existing `double` vertex attribute `name` of the grid; the
  /// attribute manager's find-attribute BrevanException when there is none of that type.
  static GridScalarFunction find(const Grid<dimension>& grid, std::string_view name);

  GridScalarFunction(GridScalarFunction&&) noexcept;
  GridScalarFunction& operator=(GridScalarFunction&&) noexcept;
  ~GridScalarFunction();

  /// Value stored at the grid vertex; BrevanException for a vertex outside the grid.
  double value(const VertexIndices& vertex) const;
  /// Multilinear interpolation of the values at the cell's corners. A point outside the
  /// cell extrapolates the cell's function (callers pick the cell with Grid::cells).
  /// BrevanException for a cell outside the grid.
  double value(const Point<dimension>& point, const CellIndices& cell) const;

private:
  GridScalarFunction(const Grid<dimension>& grid, std::string_view name);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

using GridScalarFunction2D = GridScalarFunction<2>;
using GridScalarFunction3D = GridScalarFunction<3>;

} // namespace velta
