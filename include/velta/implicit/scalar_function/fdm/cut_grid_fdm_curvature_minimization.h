#pragma once

#include <memory>
#include <string_view>

#include <velta/basic/common.h>
#include <velta/implicit/scalar_function/fdm/fdm_curvature_minimization_impl.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta {

template <index_t dimension>
class CutGrid;
template <index_t dimension>
class DataConstraintsManager;
class LinearSolver;

/// Computes the scalar function on a cut grid: the least-squares curvature
/// minimisation whose stencils read, for every row, the value nodes on the side of
/// the cut that the row is about, so that the function may jump across cuts. Ghost
/// nodes are variables like the grid's own value nodes. One object solves one grid
/// once; the grid and the constraints must outlive it.
///
/// A block of the grid cut off by the cuts or switched-off cells that leaves the gradient
/// free along some direction (too thin for curvature rows along an axis, or, when the grid
/// has several blocks, data that do not spread along it and no gradient datum) is held
/// constant along it; a block without value points continues its neighbours' field across
/// the cut, or sits at the mean data value when nothing ties it to them.
template <index_t dimension>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT CutGridFDMCurvatureMinimization {
public:
  /// Throws BrevanException when the constraints hold no value point.
  CutGridFDMCurvatureMinimization(CutGrid<dimension>& grid,
                                  const DataConstraintsManager<dimension>& constraints);
  CutGridFDMCurvatureMinimization(const CutGridFDMCurvatureMinimization&) = delete;
  CutGridFDMCurvatureMinimization& operator=(const CutGridFDMCurvatureMinimization&) = delete;
  ~CutGridFDMCurvatureMinimization();

  /// Starts the solve from the named grid-vertex attribute (ghost nodes start at 0).
  void use_scalar_function_preconditioning(std::string_view attribute_name);
  /// Locks the value nodes of the grid that are not computation nodes to `value`.
  void add_boundary_value_condition(double value);
  /// Assembles, solves and writes every value node's result through the grid's
  /// set_node_value under `attribute_name`.
  void compute_scalar_function(std::string_view attribute_name);
  /// The solver, for hosts that tune its options or read its statistics.
  LinearSolver& linear_solver();

  using Regularization = typename internal::FDMCurvatureMinimizationImpl<dimension>::Regularization;
  /// What the system asks of the field away from the data (the plain system by default);
  /// before compute_scalar_function. BrevanDataException for a negative or non-finite weight.
  void set_regularization(const Regularization& regularization);
  const Regularization& regularization() const;

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
