/*
 * Provides the compressed-row kernels of the solver: a parallel matrix–vector product, a general
 * sparse product A·B, the triple product R·A·P and a transpose. Both products run two passes. A
 * symbolic pass counts the distinct columns of each row. allocate_rows turns those counts into row
 * starts and allocates the result. A numeric pass then fills each row's slice in place, with
 * per-thread markers stamped with the row index and columns sorted per row. Neither pass needs
 * locks, because each thread writes only its own rows.
 */
#include "sparse_kernels.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <velta/basic/brevan_exception.h>

#include "large_pages.h"
#include "parallel.h"

namespace velta::numerics {

// Each output row is the dot product of one matrix row with x. x needs m.cols() entries, and y
// must be a different vector from x, since y is resized and written while x is still being read.
void multiply(const SparseMatrix& m, const Eigen::VectorXd& x, Eigen::VectorXd& y, int nb_threads) {
  y.resize(m.rows());
  const int* outer = m.outerIndexPtr();
  const int* inner = m.innerIndexPtr();
  const double* values = m.valuePtr();
  const double* in = x.data();
  double* out = y.data();
  parallel_for(nb_threads, static_cast<std::size_t>(m.rows()),
               [&](std::size_t first, std::size_t last) {
                 for (std::size_t i = first; i < last; ++i) {
                   double sum = 0.;
                   for (int k = outer[i]; k < outer[i + 1]; ++k) sum += values[k] * in[inner[k]];
                   out[i] = sum;
                 }
               });
}

namespace {

// Turns the row sizes in start[1..rows] into row starts and allocates the matrix for them: row
// starts written, columns and values left to the caller, advised for large pages.
SparseMatrix allocate_rows(std::vector<std::int64_t>& start, int rows, int cols, const char* what) {
  // start[0] must be 0 for the prefix sum to give row starts. Example: sizes [0, 2, 0, 3] become
  // starts [0, 2, 2, 5].
  for (int i = 0; i < rows; ++i) start[i + 1] += start[i];
  // Starts are built as 64-bit values so that an overflowing count can be detected here instead of
  // wrapping in the int indices.
  if (start[rows] > std::numeric_limits<int>::max()) {
    throw BrevanException("[LinearSolver::solve] ", what, " has ", start[rows],
                          " non-zeros, beyond the 32-bit index range");
  }
  SparseMatrix c(rows, cols);
  c.resizeNonZeros(static_cast<Eigen::Index>(start[rows]));
  advise_large_pages(c.valuePtr(), sizeof(double) * static_cast<std::size_t>(start[rows]));
  advise_large_pages(c.innerIndexPtr(), sizeof(int) * static_cast<std::size_t>(start[rows]));
  int* outer = c.outerIndexPtr();
  for (int i = 0; i <= rows; ++i) outer[i] = static_cast<int>(start[i]);
  return c;
}

} // namespace

// Gustavson product: row i of C is the sum over the entries a_ij of a_ij times row j of B, so the
// columns of A index the rows of B.
SparseMatrix product(const SparseMatrix& a, const SparseMatrix& b, int nb_threads) {
  const int rows = static_cast<int>(a.rows());
  const int cols = static_cast<int>(b.cols());
  const int* a_outer = a.outerIndexPtr();
  const int* a_inner = a.innerIndexPtr();
  const double* a_values = a.valuePtr();
  const int* b_outer = b.outerIndexPtr();
  const int* b_inner = b.innerIndexPtr();
  const double* b_values = b.valuePtr();

  // Symbolic pass sizes each row so that the numeric pass writes in place, in parallel.
  std::vector<std::int64_t> start(static_cast<std::size_t>(rows) + 1, 0);
  parallel_for(
      nb_threads, static_cast<std::size_t>(rows),
      [&](std::size_t first, std::size_t last) {
        // Sized by the columns of C and stamped with the row i, so no clearing is needed between
        // rows.
        std::vector<int> marker(static_cast<std::size_t>(cols), -1);
        for (std::size_t i = first; i < last; ++i) {
          std::int64_t count = 0;
          for (int k = a_outer[i]; k < a_outer[i + 1]; ++k) {
            const int j = a_inner[k];
            for (int l = b_outer[j]; l < b_outer[j + 1]; ++l) {
              if (marker[b_inner[l]] != static_cast<int>(i)) {
                marker[b_inner[l]] = static_cast<int>(i);
                ++count;
              }
            }
          }
          start[i + 1] = count;
        }
      },
      2048);
  SparseMatrix c = allocate_rows(start, rows, cols, "a product");
  int* c_outer = c.outerIndexPtr();
  int* c_inner = c.innerIndexPtr();
  double* c_values = c.valuePtr();
  parallel_for(
      nb_threads, static_cast<std::size_t>(rows),
      [&](std::size_t first, std::size_t last) {
        std::vector<int> marker(static_cast<std::size_t>(cols), -1);
        std::vector<double> accumulator(static_cast<std::size_t>(cols), 0.);
        for (std::size_t i = first; i < last; ++i) {
          int* columns = c_inner + c_outer[i];
          int count = 0;
          for (int k = a_outer[i]; k < a_outer[i + 1]; ++k) {
            const int j = a_inner[k];
            const double a_ij = a_values[k];
            for (int l = b_outer[j]; l < b_outer[j + 1]; ++l) {
              const int col = b_inner[l];
              if (marker[col] != static_cast<int>(i)) {
                marker[col] = static_cast<int>(i);
                // The first touch of a column in this row resets the accumulator, which may still
                // hold a value from an earlier row.
                accumulator[col] = 0.;
                columns[count++] = col;
              }
              accumulator[col] += a_ij * b_values[l];
            }
          }
          // Sorting the discovered columns and then reading the accumulators per column gives each
          // row sorted columns.
          std::sort(columns, columns + count);
          for (int k = 0; k < count; ++k) c_values[c_outer[i] + k] = accumulator[columns[k]];
        }
      },
      2048);
  return c;
}

// Forms R·A·P without storing R·A: each row i of R·A is gathered into a workspace the size of the
// fine level, then multiplied by P into coarse columns. a must have as many rows as R has columns,
// and p as many rows as a has columns.
SparseMatrix galerkin_product(const SparseMatrix& r, const SparseMatrix& a, const SparseMatrix& p,
                              int nb_threads) {
  const int rows = static_cast<int>(r.rows());
  const int fine = static_cast<int>(a.rows());
  const int cols = static_cast<int>(p.cols());
  const int* r_outer = r.outerIndexPtr();
  const int* r_inner = r.innerIndexPtr();
  const double* r_values = r.valuePtr();
  const int* a_outer = a.outerIndexPtr();
  const int* a_inner = a.innerIndexPtr();
  const double* a_values = a.valuePtr();
  const int* p_outer = p.outerIndexPtr();
  const int* p_inner = p.innerIndexPtr();
  const double* p_values = p.valuePtr();

  // Per thread: the fine unknowns reached by row i of R·A (marker, list and values), then the
  // coarse columns of row i of R·A·P.
  struct Workspace {
    std::vector<int> fine_marker, fine_list, coarse_marker;
    std::vector<double> fine_values, coarse_values;
    // The symbolic pass passes numeric = false and allocates no value arrays; gather tells the two
    // modes apart by whether fine_values is empty.
    Workspace(int nb_fine, int nb_coarse, bool numeric)
        : fine_marker(static_cast<std::size_t>(nb_fine), -1),
          coarse_marker(static_cast<std::size_t>(nb_coarse), -1) {
      if (numeric) {
        fine_values.assign(static_cast<std::size_t>(nb_fine), 0.);
        coarse_values.assign(static_cast<std::size_t>(nb_coarse), 0.);
      }
    }
    // Row i of R·A into fine_list (and fine_values when numeric).
    void gather(int i, const int* r_outer, const int* r_inner, const double* r_values,
                const int* a_outer, const int* a_inner, const double* a_values) {
      fine_list.clear();
      const bool numeric = !fine_values.empty();
      for (int k = r_outer[i]; k < r_outer[i + 1]; ++k) {
        const int f = r_inner[k];
        for (int l = a_outer[f]; l < a_outer[f + 1]; ++l) {
          const int g = a_inner[l];
          // fine_marker is stamped with the row i, so each fine unknown joins fine_list once per
          // row.
          if (fine_marker[g] != i) {
            fine_marker[g] = i;
            fine_list.push_back(g);
            if (numeric) fine_values[g] = 0.;
          }
          if (numeric) fine_values[g] += r_values[k] * a_values[l];
        }
      }
    }
  };

  std::vector<std::int64_t> start;
  assign_large(start, static_cast<std::size_t>(rows) + 1, std::int64_t{0});
  parallel_for(
      nb_threads, static_cast<std::size_t>(rows),
      [&](std::size_t first, std::size_t last) {
        // A symbolic workspace counts columns only, skipping the value arrays.
        Workspace work(fine, cols, false);
        for (std::size_t row = first; row < last; ++row) {
          const int i = static_cast<int>(row);
          work.gather(i, r_outer, r_inner, r_values, a_outer, a_inner, a_values);
          std::int64_t count = 0;
          for (const int g : work.fine_list) {
            for (int m = p_outer[g]; m < p_outer[g + 1]; ++m) {
              if (work.coarse_marker[p_inner[m]] != i) {
                work.coarse_marker[p_inner[m]] = i;
                ++count;
              }
            }
          }
          start[row + 1] = count;
        }
      },
      256);
  SparseMatrix c = allocate_rows(start, rows, cols, "a coarse operator");
  int* c_outer = c.outerIndexPtr();
  int* c_inner = c.innerIndexPtr();
  double* c_values = c.valuePtr();
  parallel_for(
      nb_threads, static_cast<std::size_t>(rows),
      [&](std::size_t first, std::size_t last) {
        Workspace work(fine, cols, true);
        for (std::size_t row = first; row < last; ++row) {
          const int i = static_cast<int>(row);
          work.gather(i, r_outer, r_inner, r_values, a_outer, a_inner, a_values);
          int* columns = c_inner + c_outer[i];
          int count = 0;
          for (const int g : work.fine_list) {
            // (R·A)_ig, which is spread over the coarse columns of row g of P.
            const double value = work.fine_values[g];
            for (int m = p_outer[g]; m < p_outer[g + 1]; ++m) {
              const int column = p_inner[m];
              if (work.coarse_marker[column] != i) {
                work.coarse_marker[column] = i;
                work.coarse_values[column] = 0.;
                columns[count++] = column;
              }
              work.coarse_values[column] += value * p_values[m];
            }
          }
          // Sorting the coarse columns gives C sorted rows; the values are then read from the
          // accumulators in that order.
          std::sort(columns, columns + count);
          for (int k = 0; k < count; ++k) {
            c_values[c_outer[i] + k] = work.coarse_values[columns[k]];
          }
        }
      },
      256);
  return c;
}

// Counting-sort transpose, run serially: columns of m are counted, turned into starts, and then
// entries are scattered row by row.
SparseMatrix transpose(const SparseMatrix& m) {
  const int rows = static_cast<int>(m.rows());
  const int cols = static_cast<int>(m.cols());
  SparseMatrix t(cols, rows);
  t.resizeNonZeros(m.nonZeros());
  advise_large_pages(t.valuePtr(), sizeof(double) * static_cast<std::size_t>(m.nonZeros()));
  advise_large_pages(t.innerIndexPtr(), sizeof(int) * static_cast<std::size_t>(m.nonZeros()));
  int* t_outer = t.outerIndexPtr();
  std::fill(t_outer, t_outer + cols + 1, 0);
  const int* outer = m.outerIndexPtr();
  const int* inner = m.innerIndexPtr();
  const double* values = m.valuePtr();
  // Counts each column into t_outer[c + 1] so that the prefix sum gives each row's start in t.
  for (int k = 0; k < outer[rows]; ++k) ++t_outer[inner[k] + 1];
  for (int j = 0; j < cols; ++j) t_outer[j + 1] += t_outer[j];
  // next holds one write cursor per row of t.
  std::vector<int> next(t_outer, t_outer + cols);
  // Rows of m are visited in increasing order, so each row of t receives its column indices
  // already sorted.
  for (int i = 0; i < rows; ++i) {
    for (int k = outer[i]; k < outer[i + 1]; ++k) {
      const int slot = next[inner[k]]++;
      t.innerIndexPtr()[slot] = i;
      t.valuePtr()[slot] = values[k];
    }
  }
  return t;
}

} // namespace velta::numerics
