#pragma once

#include <memory>

#include "conjugate_gradient.h"
#include "lattice_coarsening.h"

namespace velta::numerics {

/// Settings of the smoothed-aggregation hierarchy.
struct MultigridSettings {
  /// Connections with |a_ij| ≥ strength·sqrt(a_ii a_jj) are followed when aggregating.
  double strength = 0.08;
  /// Weak connections (below this strength) are lumped into the diagonal of the matrix that
  /// smooths the prolongator of a candidate coarse space; negative: `strength`.
  double filter_strength = -1.;
  /// Degree of the Chebyshev smoother (matrix products per smoothing).
  int smoother_degree = 3;
  /// The smoother targets the eigenvalues of D⁻¹A in [λmax / smoother_ratio, λmax].
  double smoother_ratio = 20.;
  /// Jacobi steps applied to the tentative (piecewise constant) prolongator.
  int prolongator_smoothing = 1;
  /// ω·λmax(D⁻¹A_F) of those steps. The textbook 4/3 suits second-order problems; on these
  /// fourth-order operators the coarse space must hold locally linear functions, which the
  /// constant-based tentative prolongator does not, and stronger smoothing makes up for part of
  /// it: 2.3 took 76 CG iterations where 4/3 took 163 (2D 512², two steps).
  double prolongator_damping = 2.3;
  /// Visits of each coarse level per visit of the level above: 1 is a V-cycle, 2 a W-cycle
  /// (the second visit corrects the residual the first one leaves).
  int coarse_visits = 1;
  /// Levels with at most this many unknowns are factorised directly.
  int coarse_size = 2000;
  /// Depth limit of the hierarchy (the last level is factorised whatever its size).
  int max_levels = 12;
};

/// One V-cycle of smoothed-aggregation algebraic multigrid for a symmetric positive matrix
/// (stored in full). The matrix must outlive the preconditioner.
///
/// Without `near_null_space` the coarse space holds one constant per aggregate. With it (one row
/// per unknown, first column usually all ones, then the unknowns' coordinates) each aggregate
/// spans the restriction of those columns, orthonormalised (columns that an aggregate cannot
/// tell apart, such as a coordinate on a flat aggregate, are dropped there).
///
/// With `lattice` (one point per unknown) the levels are the lattice's coarsenings instead of
/// aggregates (coarsen_lattice), each prolongator smoothed `prolongator_smoothing` times.
std::unique_ptr<Preconditioner>
multigrid_preconditioner(const SparseMatrix& matrix, const MultigridSettings& settings,
                         int nb_threads, const Eigen::MatrixXd* near_null_space = nullptr,
                         const LatticePoints* lattice = nullptr);

} // namespace velta::numerics
