#pragma once

#include <memory>
#include <string_view>

#include <velta/implicit/scalar_function/computer/scalar_function_computer.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>

namespace velta {
template <index_t dimension>
class EdgedCurve;
} // namespace velta

namespace velta::internal {

/// Multigrid computation of a 2D scalar function. Closed boundary curves enclose the
/// computation domain and internal discontinuity curves mark where the function may
/// jump; between refinements both only switch grid cells off. Registered curves are
/// held by reference and must outlive the computer.
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ScalarFunctionComputer2D
    : public ScalarFunctionComputer<2> {
public:
  /// The constraints are held by reference. Throws BrevanDataException when a side of
  /// the box is not a positive finite length.
  ScalarFunctionComputer2D(const BoundingBox<2>& box, const DataConstraintsManager<2>& constraints);
  ScalarFunctionComputer2D(ScalarFunctionComputer2D&& other) noexcept;
  ScalarFunctionComputer2D& operator=(ScalarFunctionComputer2D&& other) noexcept;
  ~ScalarFunctionComputer2D() override;

  /// Throws BrevanDataException, registering nothing, when a vertex is not finite.
  void add_computation_boundary(const EdgedCurve<2>& boundary);
  /// Throws BrevanDataException, registering nothing, when a vertex is not finite.
  void add_internal_discontinuity(const EdgedCurve<2>& discontinuity);
  /// The last grid, holding the result attribute after a computation. Throws
  /// BrevanException before the first computation.
  const CutSurfaceGrid& grid_with_results() const;

  const CutGrid<2>& computation_grid() const override;
  CutGrid<2>& computation_grid() override;

private:
  void initialize_grid(std::string_view attribute_name) override;
  void update_computation_grid(double cell_length, std::string_view attribute_name) override;
  bool update_grid_with_discontinuities(double cell_length,
                                        std::string_view attribute_name) override;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta::internal
