#pragma once

#include <array>
#include <vector>

#include "sparse_kernels.h"

namespace velta::numerics {

/// Where each unknown sits on a regular lattice (integer coordinates, unused axes 0). Several
/// unknowns may share a lattice point: the copies of a node on the two sides of a cut.
using LatticePoints = std::vector<std::array<int, 3>>;

/// One level of geometric coarsening on a lattice: the coarse points are the unknowns whose
/// coordinates are all even, the others interpolate multilinearly from them.
struct LatticeCoarsening {
  /// Fine × coarse interpolation, each row summing to 1.
  SparseMatrix prolongation;
  /// Lattice coordinates of the coarse unknowns (halved).
  LatticePoints coarse_points;
};

/// Builds the interpolation of one coarsening step. The neighbours an unknown interpolates from
/// are its lattice neighbours that the matrix couples it to, so that a cut (two unknowns at one
/// point, rows that never join the sides) is never interpolated across: an unknown with an odd
/// coordinate takes the mean of the interpolations of its coupled neighbours one step along its
/// odd axes (midpoints from coarse points, face centres from midpoints, cell centres from face
/// centres), which is multilinear interpolation where nothing is cut. An unknown with no such
/// neighbour, or with a diagonal entry far above the median (held by strong data rows), becomes
/// a coarse point itself. On an axis whose last coordinate is odd, that last layer counts as
/// even.
LatticeCoarsening coarsen_lattice(const SparseMatrix& matrix, const LatticePoints& points);

/// Lattice coordinates of unknowns from their positions (three per unknown, `known` flags),
/// or an empty result when the positions do not sit on a lattice. The step of each axis is the
/// smallest coordinate difference between unknowns the matrix couples; unknowns without a
/// position take the point of the positioned unknown they are most strongly coupled to.
LatticePoints lattice_points(const SparseMatrix& matrix,
                             const std::vector<std::array<double, 3>>& positions,
                             const std::vector<char>& known);

} // namespace velta::numerics
