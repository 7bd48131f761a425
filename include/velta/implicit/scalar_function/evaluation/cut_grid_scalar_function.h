#pragma once

#include <array>
#include <memory>
#include <optional>

#include <velta/geometry/point.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta {

template <index_t dimension>
class CutGrid;

/// Evaluates the solved function of a cut grid: values and gradients at a point in a
/// cell duplicate, at a point in an uncut cell, or at a grid vertex. Every answer is
/// optional; an empty one is an ordinary result. Errors of the grid's get_node_value
/// (no values computed) pass through.
template <index_t dimension>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT CutGridScalarFunction {
public:
  using CellIndices = std::array<index_t, dimension>;
  using VertexIndices = std::array<index_t, dimension>;

  /// The grid must outlive this object.
  explicit CutGridScalarFunction(const CutGrid<dimension>& grid);
  CutGridScalarFunction(CutGridScalarFunction&&) noexcept;
  CutGridScalarFunction& operator=(CutGridScalarFunction&&) noexcept;
  CutGridScalarFunction(const CutGridScalarFunction&) = delete;
  CutGridScalarFunction& operator=(const CutGridScalarFunction&) = delete;
  ~CutGridScalarFunction();

  /// Interpolated value in an active duplicate of an active cell.
  std::optional<double> value(const Point<dimension>& point, const CellIndices& cell,
                              index_t duplicate) const;
  /// Value of the vertex's own value node.
  std::optional<double> value(const VertexIndices& vertex) const;
  std::optional<Vector<dimension>> gradient_value(const Point<dimension>& point,
                                                  const CellIndices& cell, index_t duplicate) const;
  /// Only for uncut cells.
  std::optional<Vector<dimension>> gradient_value(const Point<dimension>& point,
                                                  const CellIndices& cell) const;
  /// Only at computation nodes.
  std::optional<Vector<dimension>> gradient_value(const VertexIndices& vertex) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
