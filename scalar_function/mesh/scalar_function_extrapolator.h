#pragma once

#include <memory>

#include <velta/implicit/scalar_function/mesh/scalar_function_extrapolation.h>

namespace velta {
namespace detail {

/// Propagates a scalar function and its gradient from the complete elements of a mesh
/// (SolidMesh<3>, SurfaceMesh<2> or SurfaceMesh<3>) to the others, breadth first through
/// element sides. Holds the mesh by reference and its two attributes for one extrapolation.
template <typename Mesh>
class ScalarFunctionExtrapolator {
public:
  /// Checks and opens the attributes of `info` and queues the first sides to cross.
  /// BrevanDataException, nothing changed, for a missing attribute, an attribute of the
  /// wrong type or a listed vertex that does not exist.
  ScalarFunctionExtrapolator(const Mesh& mesh, const ScalarFunctionExtrapolationInfo& info);
  ~ScalarFunctionExtrapolator();
  ScalarFunctionExtrapolator(ScalarFunctionExtrapolator&&) noexcept;
  ScalarFunctionExtrapolator& operator=(ScalarFunctionExtrapolator&&) noexcept;
  ScalarFunctionExtrapolator(const ScalarFunctionExtrapolator&) = delete;
  ScalarFunctionExtrapolator& operator=(const ScalarFunctionExtrapolator&) = delete;

  /// Fills the missing values and gradients that adjacent elements can reach.
  void extrapolate();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace detail
} // namespace velta
