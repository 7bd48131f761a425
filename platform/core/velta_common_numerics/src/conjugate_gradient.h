#pragma once

#include <functional>
#include <memory>

#include "normal_equations.h"

namespace velta::numerics {

/// Symmetric positive operator approximating the inverse of the matrix CG works on.
class Preconditioner {
public:
  virtual ~Preconditioner() = default;
  /// z = M⁻¹ r.
  virtual void apply(const Eigen::VectorXd& r, Eigen::VectorXd& z) const = 0;
};

/// Inverse of the diagonal (zero diagonal entries are left alone).
std::unique_ptr<Preconditioner> jacobi_preconditioner(const SparseMatrix& matrix, int nb_threads);

/// Incomplete Cholesky of a symmetric matrix stored in full, natural ordering: on these grid
/// systems the natural ordering kept the iteration count lowest.
std::unique_ptr<Preconditioner> incomplete_cholesky_preconditioner(const SparseMatrix& matrix);

struct IterationResult {
  unsigned int iterations = 0;
  double relative_residual = 0.;
  double relative_solution_change = 0.;
  bool converged = true;
};

struct StoppingRule {
  double tolerance = 1e-5;
  /// 0: the residual decides alone.
  double solution_tolerance = 0.;
  unsigned int solution_window = 5;
  unsigned int max_iterations = 10000;
  /// Called after each iteration with (iterations, relative residual, relative solution
  /// change); false stops the iterations, the result then saying not converged.
  std::function<bool(unsigned int, double, double)> after_iteration;
};

/// Preconditioned CG on matrix·x = b from the given x, stopping once |b − matrix·x| ≤
/// tolerance·|b| (|b − matrix·x₀| stands in for |b| when b is 0) and, with a solution
/// tolerance, once the sum of the largest step |α p|∞ over the last window of iterations is
/// at most solution_tolerance times the range of x.
IterationResult conjugate_gradient(const SparseMatrix& matrix, const Eigen::VectorXd& b,
                                   const Preconditioner& preconditioner, Eigen::VectorXd& x,
                                   const StoppingRule& rule, int nb_threads);

} // namespace velta::numerics
