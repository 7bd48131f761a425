/*
 * Builds the least-squares pieces from a compressed-row matrix A: the right-hand side Aᵀb, the
 * normal matrix AᵀA and a plain Eigen copy of A. normal_matrix first inverts the row structure
 * with column_rows, so that row i of AᵀA is the sum, over the rows r of A that touch column i, of
 * a_ri times row r of A. A symbolic pass counts each row's entries, a prefix sum turns the counts
 * into row starts, and a numeric pass writes columns and values in place, each thread owning whole
 * rows. Both passes keep per-thread markers indexed by column, stamped with the current row
 * instead of being cleared.
 */
#include "normal_equations.h"

#include <algorithm>
#include <limits>

#include <velta/basic/brevan_exception.h>

#include "large_pages.h"
#include "parallel.h"

namespace velta::numerics {

// Scatters each entry a_rc·b_r into slot c, so b must hold at least nb_rows() values; columns no
// row touches stay zero.
Eigen::VectorXd transpose_times(const RowMatrix& a, const std::vector<double>& b) {
  Eigen::VectorXd atb(a.nb_columns);
  advise_large_pages(atb.data(), sizeof(double) * static_cast<std::size_t>(atb.size()));
  atb.setZero();
  for (std::size_t r = 0; r < a.nb_rows(); ++r) {
    for (std::uint64_t e = a.row_start[r]; e < a.row_start[r + 1]; ++e) {
      atb[a.column[e]] += a.value[e] * b[r];
    }
  }
  return atb;
}

namespace {

// Rows of A holding each column, so that row i of AᵀA can be gathered from the rows of A that
// touch column i (a Gustavson product that needs no transposed copy of the values).
struct ColumnRows {
  // start has nb_columns + 1 entries, and the rows holding column c are row[start[c]] to
  // row[start[c+1] − 1], in increasing order because rows are scanned in order.
  std::vector<std::uint64_t> start;
  std::vector<unsigned int> row;
};

ColumnRows column_rows(const RowMatrix& a) {
  ColumnRows index;
  assign_large(index.start, static_cast<std::size_t>(a.nb_columns) + 1, std::uint64_t{0});
  // Counts each column into start[c+1] so that the prefix sum below yields starts. Example: row 0
  // holds columns {0, 2} and row 1 holds {2}, giving counts [0, 1, 0, 2] and starts [0, 1, 1, 3],
  // so column 2 lists rows 0 and 1.
  for (const unsigned int c : a.column) ++index.start[c + 1];
  for (int c = 0; c < a.nb_columns; ++c) index.start[c + 1] += index.start[c];
  reserve_large(index.row, a.column.size());
  index.row.resize(a.column.size());
  // Write cursors, one per column, each beginning at that column's start and advanced as its rows
  // are filled in.
  std::vector<std::uint64_t> next(index.start.begin(), index.start.end() - 1);
  for (std::size_t r = 0; r < a.nb_rows(); ++r) {
    for (std::uint64_t e = a.row_start[r]; e < a.row_start[r + 1]; ++e) {
      index.row[next[a.column[e]]++] = static_cast<unsigned int>(r);
    }
  }
  return index;
}

// Binary search, valid only because columns are sorted within a row; c must be present in row r.
// normal_matrix only asks for pairs taken from column_rows, so the search always lands on the
// entry.
double entry(const RowMatrix& a, std::size_t r, unsigned int c) {
  const auto first = a.column.begin() + static_cast<std::ptrdiff_t>(a.row_start[r]);
  const auto last = a.column.begin() + static_cast<std::ptrdiff_t>(a.row_start[r + 1]);
  return a.value[static_cast<std::size_t>(std::lower_bound(first, last, c) - a.column.begin())];
}

} // namespace

SparseMatrix normal_matrix(const RowMatrix& a, int nb_threads) {
  const int n = a.nb_columns;
  const ColumnRows index = column_rows(a);
  std::vector<std::uint64_t> row_count;
  assign_large(row_count, static_cast<std::size_t>(n) + 1, std::uint64_t{0});

  // Symbolic pass: the size of each row of N, so that the values can be written in place.
  parallel_for(
      nb_threads, static_cast<std::size_t>(n),
      [&](std::size_t first, std::size_t last) {
        // Stamped with the row number i, so a column counts once per row and the vector never
        // needs clearing between rows.
        std::vector<int> marker(static_cast<std::size_t>(n), -1);
        for (std::size_t i = first; i < last; ++i) {
          std::uint64_t count = 0;
          for (std::uint64_t k = index.start[i]; k < index.start[i + 1]; ++k) {
            const unsigned int r = index.row[k];
            for (std::uint64_t e = a.row_start[r]; e < a.row_start[r + 1]; ++e) {
              if (marker[a.column[e]] != static_cast<int>(i)) {
                marker[a.column[e]] = static_cast<int>(i);
                ++count;
              }
            }
          }
          // Slot i + 1 belongs to row i alone, so threads write disjoint entries.
          row_count[i + 1] = count;
        }
      },
      4096);
  for (int i = 0; i < n; ++i) row_count[i + 1] += row_count[i];
  // The Eigen matrix uses int indices, as its int* index pointers show, so the total must fit an
  // int.
  if (row_count[n] > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    throw BrevanException("[LinearSolver::solve] the normal matrix has ", row_count[n],
                          " non-zeros, beyond the 32-bit index range");
  }

  SparseMatrix normal(n, n);
  normal.resizeNonZeros(static_cast<Eigen::Index>(row_count[n]));
  advise_large_pages(normal.valuePtr(), sizeof(double) * row_count[n]);
  advise_large_pages(normal.innerIndexPtr(), sizeof(int) * row_count[n]);
  int* outer = normal.outerIndexPtr();
  // All row starts are set before the numeric pass, so each thread can write its rows' slices of
  // inner and values directly.
  for (int i = 0; i <= n; ++i) outer[i] = static_cast<int>(row_count[i]);
  int* inner = normal.innerIndexPtr();
  double* values = normal.valuePtr();

  parallel_for(
      nb_threads, static_cast<std::size_t>(n),
      [&](std::size_t first, std::size_t last) {
        std::vector<int> marker(static_cast<std::size_t>(n), -1);
        std::vector<double> accumulator(static_cast<std::size_t>(n), 0.);
        for (std::size_t i = first; i < last; ++i) {
          int* columns = inner + outer[i];
          int count = 0;
          for (std::uint64_t k = index.start[i]; k < index.start[i + 1]; ++k) {
            const unsigned int r = index.row[k];
            // a_ri = A(r, i); every entry of row r is scaled by it, which adds a_ri·a_rj to N(i,
            // j).
            const double a_ri = entry(a, r, static_cast<unsigned int>(i));
            for (std::uint64_t e = a.row_start[r]; e < a.row_start[r + 1]; ++e) {
              const unsigned int j = a.column[e];
              if (marker[j] != static_cast<int>(i)) {
                marker[j] = static_cast<int>(i);
                // The first touch of column j in this row resets its accumulator, because the
                // value left there belongs to an earlier row.
                accumulator[j] = 0.;
                columns[count++] = static_cast<int>(j);
              }
              accumulator[j] += a_ri * a.value[e];
            }
          }
          // Columns were listed in discovery order; sorting them and then reading the accumulator
          // per column gives each row sorted columns. Both triangles are produced, since every row
          // is computed in full.
          std::sort(columns, columns + count);
          for (int k = 0; k < count; ++k) values[outer[i] + k] = accumulator[columns[k]];
        }
      },
      4096);
  return normal;
}

SparseMatrix to_sparse_matrix(const RowMatrix& a) {
  // Both the entry count and the row count must fit Eigen's int indices.
  if (a.column.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      a.nb_rows() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw BrevanException("[LinearSolver::solve] the matrix has ", a.column.size(),
                          " non-zeros, beyond the 32-bit index range");
  }
  SparseMatrix m(static_cast<Eigen::Index>(a.nb_rows()), a.nb_columns);
  m.resizeNonZeros(static_cast<Eigen::Index>(a.column.size()));
  // The loop runs to nb_rows() inclusive so that the final start, the entry count, is copied as
  // well; each 32-bit start is narrowed to int after the check above.
  for (std::size_t r = 0; r <= a.nb_rows(); ++r) {
    m.outerIndexPtr()[r] = static_cast<int>(a.row_start[r]);
  }
  std::copy(a.column.begin(), a.column.end(), m.innerIndexPtr());
  std::copy(a.value.begin(), a.value.end(), m.valuePtr());
  return m;
}

} // namespace velta::numerics
