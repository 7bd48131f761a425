#include "multigrid_preconditioner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <Eigen/SparseCholesky>

#include "large_pages.h"
#include "parallel.h"

namespace velta::numerics {

namespace {

using ColumnMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

struct Level {
  const SparseMatrix* matrix = nullptr; // the finest level's is the caller's
  SparseMatrix owned;
  Eigen::VectorXd inverse_diagonal;
  double lambda_max = 1.;
  SparseMatrix prolongation; // fine × coarse
  SparseMatrix restriction;  // its transpose, by rows so that both products run in parallel
  // Single-precision copies of the values used by the cycles (same patterns): the cycle is
  // limited by memory traffic, and a preconditioner needs no more than float accuracy (double
  // values changed no iteration count on the 2D million-cell computation).
  std::vector<float> matrix_values, prolongation_values, restriction_values;
  // Work vectors, reused by every cycle.
  mutable Eigen::VectorXd x, b, residual, direction, next_direction;
  // Solution and right-hand side of the first of two visits, kept through the second.
  mutable Eigen::VectorXd first_x, first_b;
};

Eigen::VectorXd inverse_diagonal(const SparseMatrix& a) {
  Eigen::VectorXd d = a.diagonal();
  for (Eigen::Index i = 0; i < d.size(); ++i) d[i] = d[i] > 0. ? 1. / d[i] : 0.;
  return d;
}

// Bound on the eigenvalues of D⁻¹A from its row sums.
double gershgorin(const SparseMatrix& a, const Eigen::VectorXd& inv_diag) {
  double bound = 0.;
  for (int i = 0; i < a.outerSize(); ++i) {
    double sum = 0.;
    for (SparseMatrix::InnerIterator it(a, i); it; ++it) sum += std::abs(it.value());
    bound = std::max(bound, sum * inv_diag[i]);
  }
  return bound;
}

// Largest eigenvalue of D⁻¹A: a few power iterations with a safety margin, capped by the
// Gershgorin bound (always above it).
double largest_eigenvalue(const SparseMatrix& a, const Eigen::VectorXd& inv_diag, int nb_threads) {
  Eigen::VectorXd v(a.rows());
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (Eigen::Index i = 0; i < v.size(); ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    v[i] = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
  }
  Eigen::VectorXd w(a.rows());
  double estimate = 0.;
  for (int k = 0; k < 15; ++k) {
    v.normalize();
    multiply(a, v, w, nb_threads);
    w = w.cwiseProduct(inv_diag);
    estimate = v.dot(w);
    v.swap(w);
  }
  return std::min(gershgorin(a, inv_diag), 1.1 * std::abs(estimate));
}

// Strong connections of a scalar matrix: |a_ij| ≥ strength·sqrt(a_ii a_jj), i ≠ j.
struct Graph {
  std::vector<int> start{0};
  std::vector<int> neighbours;
};

Graph strong_graph(const SparseMatrix& a, double strength) {
  const int n = static_cast<int>(a.rows());
  const Eigen::VectorXd diag = a.diagonal();
  Graph g;
  g.start.assign(static_cast<std::size_t>(n) + 1, 0);
  g.neighbours.reserve(static_cast<std::size_t>(a.nonZeros()) / 2);
  for (int i = 0; i < n; ++i) {
    for (SparseMatrix::InnerIterator it(a, i); it; ++it) {
      const int j = static_cast<int>(it.col());
      if (j != i && it.value() * it.value() >= strength * strength * std::abs(diag[i] * diag[j])) {
        g.neighbours.push_back(j);
      }
    }
    g.start[i + 1] = static_cast<int>(g.neighbours.size());
  }
  return g;
}

// Strong connections between nodes (groups of consecutive unknowns, node_start): two nodes are
// connected when one pair of their unknowns is. The test stays per unknown, so it does not
// depend on how differently scaled the unknowns of a node are.
Graph node_graph(const SparseMatrix& a, const std::vector<int>& node_start, double strength) {
  const int nb_nodes = static_cast<int>(node_start.size()) - 1;
  const Eigen::VectorXd diag = a.diagonal();
  std::vector<int> node_of(static_cast<std::size_t>(a.rows()));
  for (int node = 0; node < nb_nodes; ++node) {
    for (int i = node_start[node]; i < node_start[node + 1]; ++i) node_of[i] = node;
  }
  std::vector<int> mark(static_cast<std::size_t>(nb_nodes), -1);
  Graph g;
  g.start.assign(static_cast<std::size_t>(nb_nodes) + 1, 0);
  for (int node = 0; node < nb_nodes; ++node) {
    mark[node] = node;
    for (int i = node_start[node]; i < node_start[node + 1]; ++i) {
      for (SparseMatrix::InnerIterator it(a, i); it; ++it) {
        const int j = static_cast<int>(it.col());
        const int other = node_of[j];
        if (mark[other] == node) continue;
        if (it.value() * it.value() >= strength * strength * std::abs(diag[i] * diag[j])) {
          mark[other] = node;
          g.neighbours.push_back(other);
        }
      }
    }
    g.start[node + 1] = static_cast<int>(g.neighbours.size());
  }
  return g;
}

// Greedy aggregation on the strong connections: seeds whose strong neighbours are all free take
// them, stragglers join a neighbouring aggregate, the rest group among themselves. Nodes without
// strong connections are left out (-1): smoothing alone handles them.
std::vector<int> aggregate(const Graph& g, int& nb_aggregates) {
  const int n = static_cast<int>(g.start.size()) - 1;
  const std::vector<int>& strong_start = g.start;
  const std::vector<int>& strong = g.neighbours;
  std::vector<int> owner(static_cast<std::size_t>(n), -1);
  nb_aggregates = 0;
  for (int i = 0; i < n; ++i) {
    if (owner[i] >= 0 || strong_start[i] == strong_start[i + 1]) continue;
    bool free = true;
    for (int k = strong_start[i]; k < strong_start[i + 1] && free; ++k) free = owner[strong[k]] < 0;
    if (!free) continue;
    owner[i] = nb_aggregates;
    for (int k = strong_start[i]; k < strong_start[i + 1]; ++k) owner[strong[k]] = nb_aggregates;
    ++nb_aggregates;
  }
  std::vector<int> joined = owner;
  for (int i = 0; i < n; ++i) {
    if (owner[i] >= 0) continue;
    for (int k = strong_start[i]; k < strong_start[i + 1]; ++k) {
      if (owner[strong[k]] >= 0) {
        joined[i] = owner[strong[k]];
        break;
      }
    }
  }
  owner.swap(joined);
  for (int i = 0; i < n; ++i) {
    if (owner[i] >= 0 || strong_start[i] == strong_start[i + 1]) continue;
    owner[i] = nb_aggregates;
    for (int k = strong_start[i]; k < strong_start[i + 1]; ++k) {
      if (owner[strong[k]] < 0) owner[strong[k]] = nb_aggregates;
    }
    ++nb_aggregates;
  }
  return owner;
}

// Weak connections folded into the diagonal: the smoothed prolongator then spreads only along
// strong couplings, which keeps the coarse operators sparse.
SparseMatrix filtered(const SparseMatrix& a, double strength) {
  const Eigen::VectorXd diag = a.diagonal();
  auto kept = [&](int i, int j, double value) {
    return j == i || value * value >= strength * strength * std::abs(diag[i] * diag[j]);
  };
  // Counted first and sized exactly: the finest matrix is the largest object of the solve (3D,
  // a million unknowns: 600 MB), and a copy of its full size beside it set the peak memory.
  std::int64_t count = 0;
  for (int i = 0; i < a.outerSize(); ++i) {
    for (SparseMatrix::InnerIterator it(a, i); it; ++it) {
      count += kept(i, static_cast<int>(it.col()), it.value()) ? 1 : 0;
    }
  }
  SparseMatrix f(a.rows(), a.cols());
  f.resizeNonZeros(static_cast<Eigen::Index>(count));
  int* outer = f.outerIndexPtr();
  int* inner = f.innerIndexPtr();
  double* values = f.valuePtr();
  int slot = 0;
  outer[0] = 0;
  for (int i = 0; i < a.outerSize(); ++i) {
    double lumped = 0.;
    int diagonal_slot = -1;
    for (SparseMatrix::InnerIterator it(a, i); it; ++it) {
      const int j = static_cast<int>(it.col());
      if (!kept(i, j, it.value())) {
        lumped += it.value();
        continue;
      }
      if (j == i) diagonal_slot = slot;
      inner[slot] = j;
      values[slot++] = it.value();
    }
    if (diagonal_slot >= 0) values[diagonal_slot] += lumped;
    outer[i + 1] = slot;
  }
  return f;
}

// P = (I − ω D⁻¹A_F)ᵏ P₀. Gershgorin is tight for the filtered matrix (an M-matrix-like
// stencil) and costs no products. See MultigridSettings for the unusually large ω of the
// constant coarse space.
SparseMatrix smoothed_prolongator(const SparseMatrix& a, const SparseMatrix& tentative,
                                  const MultigridSettings& settings, int nb_threads) {
  SparseMatrix smoothing_matrix = filtered(a, settings.filter_strength);
  const Eigen::VectorXd smoothing_inverse_diagonal = inverse_diagonal(smoothing_matrix);
  const double omega =
      settings.prolongator_damping / gershgorin(smoothing_matrix, smoothing_inverse_diagonal);
  for (int i = 0; i < smoothing_matrix.outerSize(); ++i) {
    for (SparseMatrix::InnerIterator it(smoothing_matrix, i); it; ++it) {
      it.valueRef() =
          (it.col() == i ? 1. : 0.) - omega * smoothing_inverse_diagonal[i] * it.value();
    }
  }
  // Eigen's sparse matrices copy on assignment (they have no move): each step is swapped in.
  SparseMatrix p = product(smoothing_matrix, tentative, nb_threads);
  for (int step = 1; step < settings.prolongator_smoothing; ++step) {
    SparseMatrix next = product(smoothing_matrix, p, nb_threads);
    p.swap(next);
  }
  return p;
}

// Tentative prolongator of an aggregation with near-null-space candidates: on each aggregate
// the candidates' rows are orthonormalised (Gram-Schmidt, twice for accuracy), giving the
// columns of P₀ there and the coarse candidates (the triangular factor). A column that the
// aggregate leaves (nearly) dependent on the previous ones is dropped: a flat or collinear
// aggregate, a coordinate that does not vary, an aggregate smaller than the candidate count.
struct CandidateCoarsening {
  SparseMatrix tentative;
  Eigen::MatrixXd coarse_candidates;
  std::vector<int> coarse_node_start{0};
};

CandidateCoarsening tentative_with_candidates(const std::vector<int>& node_start,
                                              const std::vector<int>& owner, int nb_aggregates,
                                              const Eigen::MatrixXd& candidates) {
  const int nb_nodes = static_cast<int>(owner.size());
  const int k = static_cast<int>(candidates.cols());
  const Eigen::Index n = candidates.rows();
  // Unknowns of each aggregate, by a counting sort of the nodes.
  std::vector<int> aggregate_start(static_cast<std::size_t>(nb_aggregates) + 1, 0);
  for (int node = 0; node < nb_nodes; ++node) {
    if (owner[node] >= 0)
      aggregate_start[owner[node] + 1] += node_start[node + 1] - node_start[node];
  }
  for (int g = 0; g < nb_aggregates; ++g) aggregate_start[g + 1] += aggregate_start[g];
  std::vector<int> members(static_cast<std::size_t>(aggregate_start[nb_aggregates]));
  {
    std::vector<int> cursor(aggregate_start.begin(), aggregate_start.end() - 1);
    for (int node = 0; node < nb_nodes; ++node) {
      if (owner[node] < 0) continue;
      for (int i = node_start[node]; i < node_start[node + 1]; ++i)
        members[cursor[owner[node]]++] = i;
    }
  }
  CandidateCoarsening result;
  std::vector<Eigen::Triplet<double, int>> entries;
  entries.reserve(members.size() * static_cast<std::size_t>(k));
  std::vector<Eigen::VectorXd> coarse_rows;
  coarse_rows.reserve(static_cast<std::size_t>(nb_aggregates) * static_cast<std::size_t>(k));
  Eigen::MatrixXd q;
  Eigen::MatrixXd r(k, k);
  int nb_coarse = 0;
  for (int g = 0; g < nb_aggregates; ++g) {
    const int first = aggregate_start[g];
    const int m = aggregate_start[g + 1] - first;
    q.resize(m, k);
    r.setZero();
    int kept = 0;
    for (int c = 0; c < k; ++c) {
      Eigen::VectorXd v(m);
      for (int row = 0; row < m; ++row) v[row] = candidates(members[first + row], c);
      const double initial = v.norm();
      for (int pass = 0; pass < 2; ++pass) {
        for (int j = 0; j < kept; ++j) {
          const double coefficient = q.col(j).dot(v);
          r(j, c) += coefficient;
          v -= coefficient * q.col(j);
        }
      }
      const double remaining = v.norm();
      if (!(initial > 0.) || remaining <= 1e-10 * initial) continue;
      q.col(kept) = v / remaining;
      r(kept, c) = remaining;
      ++kept;
    }
    for (int row = 0; row < m; ++row) {
      for (int j = 0; j < kept; ++j)
        entries.emplace_back(members[first + row], nb_coarse + j, q(row, j));
    }
    for (int j = 0; j < kept; ++j) coarse_rows.emplace_back(r.row(j).transpose());
    nb_coarse += kept;
    result.coarse_node_start.push_back(nb_coarse);
  }
  result.tentative.resize(n, nb_coarse);
  result.tentative.setFromTriplets(entries.begin(), entries.end());
  result.coarse_candidates.resize(nb_coarse, k);
  for (int i = 0; i < nb_coarse; ++i) result.coarse_candidates.row(i) = coarse_rows[i].transpose();
  return result;
}

class Multigrid final : public Preconditioner {
public:
  Multigrid(const SparseMatrix& matrix, const MultigridSettings& settings, int nb_threads,
            const Eigen::MatrixXd* near_null_space, const LatticePoints* lattice)
      : settings_(settings), nb_threads_(nb_threads) {
    levels_.reserve(static_cast<std::size_t>(std::max(settings.max_levels, 1)));
    levels_.emplace_back();
    levels_.back().matrix = &matrix;
    Eigen::MatrixXd candidates;
    std::vector<int> node_start;
    const bool with_candidates = near_null_space != nullptr && near_null_space->cols() > 0 &&
                                 near_null_space->rows() == matrix.rows();
    if (with_candidates) {
      candidates = *near_null_space;
      node_start.resize(static_cast<std::size_t>(matrix.rows()) + 1);
      for (std::size_t i = 0; i < node_start.size(); ++i) node_start[i] = static_cast<int>(i);
    }
    const bool on_lattice =
        lattice != nullptr && lattice->size() == static_cast<std::size_t>(matrix.rows());
    LatticePoints points;
    if (on_lattice) points = *lattice;
    MultigridSettings prolongator_settings = settings;
    if (!with_candidates || prolongator_settings.filter_strength < 0.) {
      prolongator_settings.filter_strength = settings.strength;
    }
    while (static_cast<int>(levels_.size()) < settings.max_levels &&
           levels_.back().matrix->rows() > settings.coarse_size) {
      Level& fine = levels_.back();
      const SparseMatrix& a = *fine.matrix;
      int nb_aggregates = 0;
      SparseMatrix tentative;
      CandidateCoarsening coarsening;
      if (on_lattice) {
        LatticeCoarsening step = coarsen_lattice(a, points);
        if (step.prolongation.cols() > 0.8 * static_cast<double>(a.rows())) break;
        points = std::move(step.coarse_points);
        tentative.swap(step.prolongation);
      } else if (with_candidates) {
        const std::vector<int> owner =
            aggregate(node_graph(a, node_start, settings.strength), nb_aggregates);
        if (nb_aggregates == 0) break;
        coarsening = tentative_with_candidates(node_start, owner, nb_aggregates, candidates);
        if (coarsening.tentative.cols() > 0.8 * static_cast<double>(a.rows())) break;
        tentative.swap(coarsening.tentative);
      } else {
        const std::vector<int> owner = aggregate(strong_graph(a, settings.strength), nb_aggregates);
        if (nb_aggregates == 0 || nb_aggregates > 0.8 * static_cast<double>(a.rows())) break;
        std::vector<double> size(static_cast<std::size_t>(nb_aggregates), 0.);
        for (const int o : owner) {
          if (o >= 0) size[o] += 1.;
        }
        tentative.resize(a.rows(), nb_aggregates);
        tentative.reserve(Eigen::VectorXi::Ones(a.rows()));
        for (int i = 0; i < a.rows(); ++i) {
          if (owner[i] >= 0) tentative.insert(i, owner[i]) = 1. / std::sqrt(size[owner[i]]);
        }
        tentative.makeCompressed();
      }
      // Eigen's sparse matrices copy on assignment and on "move" (they have neither move
      // constructor nor move assignment): the large ones are built in place and swapped in.
      if (settings.prolongator_smoothing <= 0) {
        fine.prolongation.swap(tentative);
      } else {
        SparseMatrix smoothed =
            smoothed_prolongator(a, tentative, prolongator_settings, nb_threads);
        fine.prolongation.swap(smoothed);
      }
      SparseMatrix restriction = transpose(fine.prolongation);
      fine.restriction.swap(restriction);
      SparseMatrix galerkin =
          on_lattice
              ? galerkin_product(fine.restriction, a, fine.prolongation, nb_threads)
              : product(fine.restriction, product(a, fine.prolongation, nb_threads), nb_threads);
      // No reallocation (the levels are reserved), so `fine` and `a` stay valid.
      levels_.emplace_back();
      levels_.back().owned.swap(galerkin);
      levels_.back().matrix = &levels_.back().owned;
      if (with_candidates) {
        candidates = std::move(coarsening.coarse_candidates);
        node_start = std::move(coarsening.coarse_node_start);
      }
    }
    auto to_float = [](const SparseMatrix& m) {
      std::vector<float> values;
      reserve_large(values, static_cast<std::size_t>(m.nonZeros()));
      values.assign(m.valuePtr(), m.valuePtr() + m.nonZeros());
      return values;
    };
    for (Level& level : levels_) {
      level.matrix_values = to_float(*level.matrix);
      level.prolongation_values = to_float(level.prolongation);
      level.restriction_values = to_float(level.restriction);
      level.inverse_diagonal = inverse_diagonal(*level.matrix);
      level.lambda_max = largest_eigenvalue(*level.matrix, level.inverse_diagonal, nb_threads_);
    }
    const SparseMatrix& coarsest = *levels_.back().matrix;
    // A tiny shift keeps the factorisation defined when the coarse operator is only
    // semi-definite (unknowns that the rows do not determine).
    const double shift = 1e-12 * std::max(1e-300, coarsest.diagonal().cwiseAbs().maxCoeff());
    coarse_solver_.setShift(shift);
    coarse_solver_.compute(ColumnMatrix(coarsest));
  }

  void apply(const Eigen::VectorXd& r, Eigen::VectorXd& z) const override {
    levels_[0].b = r;
    cycle(0);
    z.swap(levels_[0].x);
  }

  int nb_levels() const { return static_cast<int>(levels_.size()); }

private:
  // Chebyshev polynomial in D⁻¹A (Adams et al. recurrence): symmetric, so the cycle stays a
  // valid CG preconditioner, and made of matrix products only, which share out among threads
  // (Gauss-Seidel converged in more iterations for the same work and is sequential). Each step
  // fuses the product with the vector updates: the matrix is read once per step.
  void smooth(const Level& level, bool zero_start) const {
    const SparseMatrix& a = *level.matrix;
    const std::size_t n = static_cast<std::size_t>(a.rows());
    const double upper = level.lambda_max;
    const double lower = upper / settings_.smoother_ratio;
    const double theta = 0.5 * (upper + lower);
    const double delta = 0.5 * (upper - lower);
    const double sigma = theta / delta;
    double rho = 1. / sigma;
    level.x.resize(static_cast<Eigen::Index>(n));
    level.residual.resize(static_cast<Eigen::Index>(n));
    level.direction.resize(static_cast<Eigen::Index>(n));
    level.next_direction.resize(static_cast<Eigen::Index>(n));
    const int* outer = a.outerIndexPtr();
    const int* inner = a.innerIndexPtr();
    const float* values = level.matrix_values.data();
    double* x = level.x.data();
    double* r = level.residual.data();
    const double* b = level.b.data();
    const double* inv = level.inverse_diagonal.data();
    double* d = level.direction.data();
    parallel_for(nb_threads_, n, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) {
        double residual = b[i];
        if (!zero_start) {
          for (int k = outer[i]; k < outer[i + 1]; ++k) residual -= values[k] * x[inner[k]];
        }
        r[i] = residual;
        d[i] = inv[i] * residual / theta;
      }
    });
    // x is read by the rows of the other threads above: update it only once they are done.
    parallel_for(nb_threads_, n, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) x[i] = (zero_start ? 0. : x[i]) + d[i];
    });
    for (int step = 1; step < settings_.smoother_degree; ++step) {
      const double rho_next = 1. / (2. * sigma - rho);
      const double keep = rho_next * rho;
      const double push = 2. * rho_next / delta;
      const double* d_old = level.direction.data();
      double* d_new = level.next_direction.data();
      parallel_for(nb_threads_, n, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
          double ad = 0.;
          for (int k = outer[i]; k < outer[i + 1]; ++k) ad += values[k] * d_old[inner[k]];
          r[i] -= ad;
          d_new[i] = keep * d_old[i] + push * inv[i] * r[i];
          x[i] += d_new[i];
        }
      });
      level.direction.swap(level.next_direction);
      rho = rho_next;
    }
  }

  void cycle(std::size_t l) const {
    const Level& level = levels_[l];
    if (l + 1 == levels_.size()) {
      level.x = coarse_solver_.solve(level.b);
      return;
    }
    smooth(level, true);
    level.residual = level.b;
    multiply_add(*level.matrix, level.matrix_values, -1., level.x, level.residual);
    const Level& coarse = levels_[l + 1];
    coarse.b.setZero(level.restriction.rows());
    multiply_add(level.restriction, level.restriction_values, 1., level.residual, coarse.b);
    cycle(l + 1);
    if (settings_.coarse_visits > 1 && l + 2 < levels_.size()) second_visit(l + 1);
    multiply_add(level.prolongation, level.prolongation_values, 1., coarse.x, level.x);
    smooth(level, false);
  }

  // Two cycles on level l, the second on the residual the first leaves (a W-cycle): the
  // coarse correction is then 2B − BAB for the level's cycle B, still symmetric, and much
  // closer to the exact one on these fourth-order operators, where a V-cycle loses accuracy
  // with every level.
  void second_visit(std::size_t l) const {
    const Level& level = levels_[l];
    level.first_x.swap(level.x);
    level.first_b.swap(level.b);
    level.b = level.first_b;
    multiply_add(*level.matrix, level.matrix_values, -1., level.first_x, level.b);
    cycle(l);
    level.x += level.first_x;
  }

  // y += scale · M x, M given by its pattern and single-precision values.
  void multiply_add(const SparseMatrix& pattern, const std::vector<float>& values, double scale,
                    const Eigen::VectorXd& x, Eigen::VectorXd& y) const {
    const int* outer = pattern.outerIndexPtr();
    const int* inner = pattern.innerIndexPtr();
    const float* v = values.data();
    parallel_for(nb_threads_, static_cast<std::size_t>(pattern.rows()),
                 [&](std::size_t first, std::size_t last) {
                   for (std::size_t i = first; i < last; ++i) {
                     double sum = 0.;
                     for (int k = outer[i]; k < outer[i + 1]; ++k) sum += v[k] * x[inner[k]];
                     y[i] += scale * sum;
                   }
                 });
  }

  MultigridSettings settings_;
  int nb_threads_;
  std::vector<Level> levels_;
  Eigen::SimplicialLDLT<ColumnMatrix, Eigen::Lower, Eigen::AMDOrdering<int>> coarse_solver_;
};

} // namespace

std::unique_ptr<Preconditioner> multigrid_preconditioner(const SparseMatrix& matrix,
                                                         const MultigridSettings& settings,
                                                         int nb_threads,
                                                         const Eigen::MatrixXd* near_null_space,
                                                         const LatticePoints* lattice) {
  return std::make_unique<Multigrid>(matrix, settings, nb_threads, near_null_space, lattice);
}

} // namespace velta::numerics
