#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>

namespace velta::numerics {

/// Row-major sparse matrix with 32-bit indices: the layout every kernel here works on.
using SparseMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

/// y = M x, rows shared among threads.
void multiply(const SparseMatrix& m, const Eigen::VectorXd& x, Eigen::VectorXd& y, int nb_threads);

/// A·B by rows (Gustavson), columns sorted; exact zeros are kept, the pattern is structural.
SparseMatrix product(const SparseMatrix& a, const SparseMatrix& b, int nb_threads);

/// R·A·P without forming A·P, coarse row by coarse row: the row of R·A is gathered over the
/// fine unknowns first, then multiplied by P. A·P of a 3D million-unknown operator took
/// 600 MB beside A and set the solve's peak memory; this costs about twice its arithmetic.
/// Columns sorted.
SparseMatrix galerkin_product(const SparseMatrix& r, const SparseMatrix& a, const SparseMatrix& p,
                              int nb_threads);

/// Mᵀ, by a counting sort (columns come out sorted).
SparseMatrix transpose(const SparseMatrix& m);

} // namespace velta::numerics
