#pragma once

#include <cstdint>
#include <vector>

#include "sparse_kernels.h"

namespace velta::numerics {

/// Least-squares matrix A in compressed rows, columns sorted and unique within a row. Row starts
/// are 32-bit: the normal matrix of anything larger would not fit its own 32-bit indices, and
/// the 3D million-unknown system has 20 million rows, whose 64-bit starts cost 80 MB more at the
/// solve's peak.
struct RowMatrix {
  int nb_columns = 0;
  std::vector<std::uint32_t> row_start{0};
  std::vector<unsigned int> column;
  std::vector<double> value;

  std::size_t nb_rows() const { return row_start.size() - 1; }
};

/// Aᵀb.
Eigen::VectorXd transpose_times(const RowMatrix& a, const std::vector<double>& b);

/// N = AᵀA, stored in full (both triangles) with sorted columns: the CG kernels read whole rows
/// and the factorisations pick the triangle they need.
SparseMatrix normal_matrix(const RowMatrix& a, int nb_threads);

/// A as an Eigen matrix (for the solver that works on A itself).
SparseMatrix to_sparse_matrix(const RowMatrix& a);

} // namespace velta::numerics
