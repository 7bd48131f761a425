/*
 * Preconditioned conjugate gradient on a symmetric sparse matrix read row by row, with Jacobi and
 * incomplete Cholesky preconditioners built through two factory functions. conjugate_gradient
 * starts from the values already in x and updates x in place. It stops when both the residual rule
 * and the solution-change rule of StoppingRule hold, when max_iterations runs out, or when the
 * after_iteration callback returns false. Matrix products and reductions are split into index
 * ranges through parallel_for and parallel_sum.
 */
#include "conjugate_gradient.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <Eigen/IterativeLinearSolvers>

#include "parallel.h"

namespace velta::numerics {

namespace {

// Scales each residual entry by the inverse of the matrix diagonal.
class Jacobi final : public Preconditioner {
public:
  Jacobi(const SparseMatrix& matrix, int nb_threads)
      : inverse_diagonal_(matrix.rows()), nb_threads_(nb_threads) {
    const Eigen::VectorXd diagonal = matrix.diagonal();
    for (Eigen::Index i = 0; i < diagonal.size(); ++i) {
      // A zero or negative diagonal entry gets 1, which leaves that residual entry unscaled
      // instead of dividing by it.
      inverse_diagonal_[i] = diagonal[i] > 0. ? 1. / diagonal[i] : 1.;
    }
  }

  void apply(const Eigen::VectorXd& r, Eigen::VectorXd& z) const override {
    // z is sized before the parallel write, so each worker only writes inside its own index range.
    z.resize(r.size());
    parallel_for(nb_threads_, static_cast<std::size_t>(r.size()),
                 [&](std::size_t first, std::size_t last) {
                   for (std::size_t i = first; i < last; ++i) z[i] = inverse_diagonal_[i] * r[i];
                 });
  }

private:
  Eigen::VectorXd inverse_diagonal_;
  int nb_threads_;
};

// Eigen's incomplete Cholesky on the lower triangle, with natural ordering, so r and z are not
// permuted.
class IncompleteCholesky final : public Preconditioner {
public:
  explicit IncompleteCholesky(const SparseMatrix& matrix) {
    // A symmetric matrix stored in full reads the same by rows or by columns.
    const Eigen::Map<const Eigen::SparseMatrix<double, Eigen::ColMajor, int>> as_columns(
        matrix.rows(), matrix.cols(), matrix.nonZeros(), matrix.outerIndexPtr(),
        matrix.innerIndexPtr(), matrix.valuePtr());
    factor_.compute(as_columns);
  }

  void apply(const Eigen::VectorXd& r, Eigen::VectorXd& z) const override { z = factor_.solve(r); }

private:
  Eigen::IncompleteCholesky<double, Eigen::Lower, Eigen::NaturalOrdering<int>> factor_;
};

} // namespace

std::unique_ptr<Preconditioner> jacobi_preconditioner(const SparseMatrix& matrix, int nb_threads) {
  return std::make_unique<Jacobi>(matrix, nb_threads);
}

std::unique_ptr<Preconditioner> incomplete_cholesky_preconditioner(const SparseMatrix& matrix) {
  return std::make_unique<IncompleteCholesky>(matrix);
}

// x is both the starting guess and the output; it keeps the last iterate even when the result is
// not converged.
IterationResult conjugate_gradient(const SparseMatrix& matrix, const Eigen::VectorXd& b,
                                   const Preconditioner& preconditioner, Eigen::VectorXd& x,
                                   const StoppingRule& rule, int nb_threads) {
  const std::size_t n = static_cast<std::size_t>(b.size());
  const int* outer = matrix.outerIndexPtr();
  const int* inner = matrix.innerIndexPtr();
  const double* values = matrix.valuePtr();

  Eigen::VectorXd r(b.size());
  // r first holds N x, and the loop below turns it into b − N x while summing its squared norm.
  multiply(matrix, x, r, nb_threads);
  const double r0_norm2 = parallel_sum(nb_threads, n, [&](std::size_t first, std::size_t last) {
    double sum = 0.;
    for (std::size_t i = first; i < last; ++i) {
      r[i] = b[i] - r[i];
      sum += r[i] * r[i];
    }
    return sum;
  });
  const double b_norm = b.norm();
  // When b is zero, the starting residual is the reference, so relative_residual starts at 1; if
  // that residual is also zero, it is reported as 0.
  const double reference = b_norm > 0. ? b_norm : std::sqrt(r0_norm2);
  IterationResult result;
  result.relative_residual = reference > 0. ? std::sqrt(r0_norm2) / reference : 0.;
  // Largest step of an unknown in each of the last iterations, and their sum: an upper
  // bound of how far the solution moved over the window.
  const bool watch_solution = rule.solution_tolerance > 0.;
  // A start that meets the residual alone has not shown that the unknowns settled: an
  // interpolated coarse solution meets it on a fine grid it does not fit (3D, a million cells).
  // With the solution rule on, the first step is measured and the start kept only if that step
  // is within the solution tolerance.
  if (result.relative_residual <= rule.tolerance && !watch_solution) return result;
  const bool start_meets_residual = result.relative_residual <= rule.tolerance;
  // A window of 0 is treated as 1, so the ring buffer is never empty and the modulo below never
  // divides by zero.
  const std::size_t window = std::max(1u, rule.solution_window);
  std::vector<double> steps(window, 0.);
  double steps_sum = 0.;

  Eigen::VectorXd z(b.size());
  Eigen::VectorXd q(b.size());
  preconditioner.apply(r, z);
  Eigen::VectorXd p = z;
  double rz = parallel_sum(nb_threads, n, [&](std::size_t first, std::size_t last) {
    double sum = 0.;
    for (std::size_t i = first; i < last; ++i) sum += r[i] * z[i];
    return sum;
  });
  // From here on, only a stop that meets the tolerance sets converged back to true.
  result.converged = false;
  while (result.iterations < rule.max_iterations) {
    ++result.iterations;
    // q = N p and pᵀq in one sweep over the matrix, the dominant memory traffic.
    const double pq = parallel_sum(nb_threads, n, [&](std::size_t first, std::size_t last) {
      double sum = 0.;
      for (std::size_t i = first; i < last; ++i) {
        double row = 0.;
        for (int k = outer[i]; k < outer[i + 1]; ++k) row += values[k] * p[inner[k]];
        q[i] = row;
        sum += p[i] * row;
      }
      return sum;
    });
    if (!(pq > 0.)) { // Only a singular or indefinite system (or a zero step) gets here.
      result.converged = result.relative_residual <= rule.tolerance;
      // If the start already met the residual and no step could be taken, the start is reported as
      // untouched, with 0 iterations.
      if (start_meets_residual && result.iterations == 1) result.iterations = 0;
      break;
    }
    const double alpha = rz / pq;
    // Example: with solution_tolerance 1e-3 and x spanning [0, 10], a largest |alpha p_i| of 0.005
    // is within 0.01. The start is then returned as converged, and x is unchanged because the
    // update below has not run yet.
    if (start_meets_residual && result.iterations == 1) {
      double step = 0.;
      double low = std::numeric_limits<double>::infinity();
      double high = -low;
      for (std::size_t i = 0; i < n; ++i) {
        step = std::max(step, std::abs(p[i]));
        low = std::min(low, x[i]);
        high = std::max(high, x[i]);
      }
      step *= std::abs(alpha);
      if (step <= rule.solution_tolerance * (high - low)) {
        result.iterations = 0;
        result.converged = true;
        // When all unknowns are equal, the range is zero and the change is reported as 0.
        result.relative_solution_change = high > low ? step / (high - low) : 0.;
        return result;
      }
    }
    // x, r and the new squared residual norm are all updated in a single pass.
    const double r_norm2 = parallel_sum(nb_threads, n, [&](std::size_t first, std::size_t last) {
      double sum = 0.;
      for (std::size_t i = first; i < last; ++i) {
        x[i] += alpha * p[i];
        r[i] -= alpha * q[i];
        sum += r[i] * r[i];
      }
      return sum;
    });
    result.relative_residual = std::sqrt(r_norm2) / reference;
    if (watch_solution) {
      double step = 0.;
      double low = std::numeric_limits<double>::infinity();
      double high = -low;
      for (std::size_t i = 0; i < n; ++i) {
        step = std::max(step, std::abs(p[i]));
        low = std::min(low, x[i]);
        high = std::max(high, x[i]);
      }
      step *= std::abs(alpha);
      // The slot was last written window iterations ago; swapping its old step for the new one
      // keeps steps_sum as the total of the last window steps. Example: with window 5, iteration 7
      // overwrites the slot written at iteration 2.
      double& slot = steps[result.iterations % window];
      steps_sum += step - slot;
      slot = step;
      const double range = high - low;
      result.relative_solution_change =
          range > 0. ? std::max(0., steps_sum) / range : (steps_sum > 0. ? 1. : 0.);
    }
    const bool settled =
        !watch_solution || result.relative_solution_change <= rule.solution_tolerance;
    // A false return stops with converged still false, after x was already moved in this
    // iteration.
    if (rule.after_iteration && !rule.after_iteration(result.iterations, result.relative_residual,
                                                      result.relative_solution_change)) {
      break;
    }
    // Before window iterations have passed, unused slots still hold 0, so the sum covers only the
    // steps taken so far.
    if (result.relative_residual <= rule.tolerance && settled) {
      result.converged = true;
      break;
    }
    preconditioner.apply(r, z);
    const double rz_next = parallel_sum(nb_threads, n, [&](std::size_t first, std::size_t last) {
      double sum = 0.;
      for (std::size_t i = first; i < last; ++i) sum += r[i] * z[i];
      return sum;
    });
    // beta, the ratio of the new r·z to the old one, makes the next direction conjugate to the
    // earlier ones with respect to the matrix.
    const double beta = rz_next / rz;
    rz = rz_next;
    parallel_for(nb_threads, n, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) p[i] = z[i] + beta * p[i];
    });
  }
  // The loop ends here when iterations ran out or when the callback or zero-curvature check broke
  // out of it.
  return result;
}

} // namespace velta::numerics
