#pragma once

#include <memory>
#include <string_view>

#include <velta/implicit/scalar_function/computer/scalar_function_computer.h>
#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>

namespace velta {
template <index_t dimension>
class TriangulatedSurface;
} // namespace velta

namespace velta::internal {

/// Multigrid computation of a 3D scalar function. Closed boundary surfaces enclose the
/// computation domain and internal discontinuity surfaces mark where the function may
/// jump; between refinements both only switch grid cells off. Registered surfaces are
/// held by reference and must outlive the computer.
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ScalarFunctionComputer3D
    : public ScalarFunctionComputer<3> {
public:
  /// The constraints are held by reference. Throws BrevanDataException when a side of
  /// the box is not a positive finite length.
  ScalarFunctionComputer3D(const BoundingBox<3>& box, const DataConstraintsManager<3>& constraints);
  ScalarFunctionComputer3D(ScalarFunctionComputer3D&& other) noexcept;
  ScalarFunctionComputer3D& operator=(ScalarFunctionComputer3D&& other) noexcept;
  ~ScalarFunctionComputer3D() override;

  /// Throws BrevanDataException, registering nothing, when a vertex is not finite.
  void add_computation_boundary(const TriangulatedSurface<3>& boundary);
  /// Throws BrevanDataException, registering nothing, when a vertex is not finite.
  void add_internal_discontinuity(const TriangulatedSurface<3>& discontinuity);
  /// The last grid, holding the result attribute after a computation. Throws
  /// BrevanException before the first computation.
  const CutSolidGrid& grid_with_results() const;

  const CutGrid<3>& computation_grid() const override;
  CutGrid<3>& computation_grid() override;

private:
  void initialize_grid(std::string_view attribute_name) override;
  void update_computation_grid(double cell_length, std::string_view attribute_name) override;
  bool update_grid_with_discontinuities(double cell_length,
                                        std::string_view attribute_name) override;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta::internal
