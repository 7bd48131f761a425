#pragma once

#include <memory>
#include <string_view>

#include <velta/implicit/scalar_function/computer/scalar_function_computer.h>
#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>

namespace velta::internal {

/// What the driver of each dimension refines and registers: its cut grid, and the meshes
/// (HypersurfaceMesh: curves in 2D, surfaces in 3D) that bound the domain or mark faults.
template <index_t dimension>
struct ScalarFunctionDriverTraits;
template <>
struct ScalarFunctionDriverTraits<2> {
  using Grid = CutSurfaceGrid;
  /// The name the driver's messages go by.
  static constexpr std::string_view name = "ScalarFunctionComputer2D";
};
template <>
struct ScalarFunctionDriverTraits<3> {
  using Grid = CutSolidGrid;
  static constexpr std::string_view name = "ScalarFunctionComputer3D";
};

/// Multigrid computation of a scalar function over a box. Closed boundary meshes enclose the
/// computation domain and internal discontinuity meshes mark where the function may jump;
/// between refinements both only switch grid cells off, and DiscontinuityMode::cut_cells
/// inserts them as cuts. The constraints and the registered meshes are held by reference and
/// must outlive the driver (compute_scalar_field reads them during the call only, and returns
/// a ScalarField that owns its grid).
template <index_t dimension>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ScalarFunctionDriver
    : public ScalarFunctionComputer<dimension> {
public:
  using Mesh = HypersurfaceMesh<dimension>;
  using Grid = typename ScalarFunctionDriverTraits<dimension>::Grid;

  /// The constraints are held by reference. Throws BrevanDataException when a side of
  /// the box is not a positive finite length.
  ScalarFunctionDriver(const BoundingBox<dimension>& box,
                       const DataConstraintsManager<dimension>& constraints);
  /// Same, configured by the options (apply_options).
  ScalarFunctionDriver(const BoundingBox<dimension>& box,
                       const DataConstraintsManager<dimension>& constraints,
                       const ScalarFieldOptions& options);
  ScalarFunctionDriver(ScalarFunctionDriver&& other) noexcept;
  ScalarFunctionDriver& operator=(ScalarFunctionDriver&& other) noexcept;
  ~ScalarFunctionDriver() override;

  /// Throws BrevanDataException, registering nothing, when a vertex is not finite.
  void add_computation_boundary(const Mesh& boundary);
  /// Throws BrevanDataException, registering nothing, when a vertex is not finite.
  void add_internal_discontinuity(const Mesh& discontinuity);
  /// The last grid, holding the result attribute after a computation. Throws
  /// BrevanException before the first computation.
  const Grid& grid_with_results() const;
  /// Hands the last grid over: the driver is then without grid, as before its first
  /// computation. Throws BrevanException when there is none.
  std::unique_ptr<Grid> release_grid_with_results();

  const CutGrid<dimension>& computation_grid() const override;
  CutGrid<dimension>& computation_grid() override;

private:
  void initialize_grid(std::string_view attribute_name) override;
  void update_computation_grid(double cell_length, std::string_view attribute_name) override;
  bool update_grid_with_discontinuities(double cell_length,
                                        std::string_view attribute_name) override;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The 2D driver: EdgedCurve<2> boundaries and faults, CutSurfaceGrid grids.
using ScalarFunctionComputer2D = ScalarFunctionDriver<2>;
/// The 3D driver: TriangulatedSurface<3> boundaries and faults, CutSolidGrid grids.
using ScalarFunctionComputer3D = ScalarFunctionDriver<3>;

} // namespace velta::internal
