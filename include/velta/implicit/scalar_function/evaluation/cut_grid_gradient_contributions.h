#pragma once

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <velta/geometry/point.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta {
template <index_t dimension>
class CutGrid;
} // namespace velta

namespace velta::internal {

/// Gradients of the function of a cut grid as linear combinations of value nodes, so
/// that they can enter equations before any value is known. For each axis, a list of
/// (value node, weight) whose weighted sum of node values is that gradient component
/// in world units; a node may appear more than once, the weights then add.
template <index_t dimension>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT CutGridGradientContributions {
public:
  using CellIndices = std::array<index_t, dimension>;
  using VertexIndices = std::array<index_t, dimension>;
  using Contributions = std::array<std::vector<std::pair<index_t, double>>, dimension>;

  /// The grid must outlive this object.
  explicit CutGridGradientContributions(const CutGrid<dimension>& grid);
  CutGridGradientContributions(CutGridGradientContributions&&) noexcept;
  CutGridGradientContributions& operator=(CutGridGradientContributions&&) noexcept;
  CutGridGradientContributions(const CutGridGradientContributions&) = delete;
  CutGridGradientContributions& operator=(const CutGridGradientContributions&) = delete;
  ~CutGridGradientContributions();

  /// Gradient of the multilinear interpolant of one duplicate of an active cell at a
  /// point (extrapolated outside the cell); empty when a corner has no value node.
  std::optional<Contributions> gradient_contributions(const Point<dimension>& point,
                                                      const CellIndices& cell,
                                                      index_t duplicate) const;
  /// Vertex gradients of an active, uncut cell interpolated at a point; when a corner
  /// has no vertex gradient, the gradient of the cell's interpolant instead.
  std::optional<Contributions> gradient_contributions(const Point<dimension>& point,
                                                      const CellIndices& cell) const;
  /// Central differences at a computation node, each neighbour read on the vertex's
  /// side of any cut; empty for other vertices.
  std::optional<Contributions> gradient_contributions(const VertexIndices& vertex) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta::internal
