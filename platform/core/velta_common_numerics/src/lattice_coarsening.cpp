#include "lattice_coarsening.h"

#include "large_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace velta::numerics {

namespace {

constexpr int NB_AXES = 3;
// Diagonal entries above this many times the median mark an unknown held by strong rows.
constexpr double STIFF_DIAGONAL_RATIO = 10.;

using RowEntries = std::vector<std::pair<int, double>>;

} // namespace

LatticeCoarsening coarsen_lattice(const SparseMatrix& matrix, const LatticePoints& points) {
  const int n = static_cast<int>(matrix.rows());
  std::array<int, NB_AXES> top{0, 0, 0};
  for (const auto& point : points) {
    for (int axis = 0; axis < NB_AXES; ++axis) top[axis] = std::max(top[axis], point[axis]);
  }
  auto is_odd = [&](int coordinate, int axis) {
    return (coordinate & 1) != 0 && coordinate < top[axis];
  };
  // Unknowns by number of odd coordinates: each class interpolates from the one before.
  // Unknowns held by rows far stronger than the rest (a gradient datum's rows outweigh the
  // second differences many times on a fine grid) stay coarse points on every level: the
  // interpolation of a smooth coarse function does not meet such rows, so a coarse level
  // without them could not correct the error they leave. On a 2D million-cell computation with
  // 100 gradient data this took the CG iterations of the grids from 77 / 44 / 56 / 33 to
  // 10 / 9 / 9 / 10.
  const Eigen::VectorXd diagonal = matrix.diagonal();
  double typical = 0.;
  if (n > 0) {
    std::vector<double> sorted(diagonal.data(), diagonal.data() + n);
    std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.end());
    typical = sorted[static_cast<std::size_t>(n / 2)];
  }
  std::vector<unsigned char> odd_count(static_cast<std::size_t>(n));
  std::array<std::vector<int>, NB_AXES + 1> by_class;
  for (int i = 0; i < n; ++i) {
    int count = 0;
    for (int axis = 0; axis < NB_AXES; ++axis) count += is_odd(points[i][axis], axis) ? 1 : 0;
    if (diagonal[i] > STIFF_DIAGONAL_RATIO * typical) count = 0;
    odd_count[i] = static_cast<unsigned char>(count);
    by_class[count].push_back(i);
  }

  LatticeCoarsening result;
  result.coarse_points.reserve(by_class[0].size());
  // Interpolation rows, built class after class into one list.
  RowEntries entries;
  reserve_large(entries, static_cast<std::size_t>(n) * 3);
  std::vector<std::size_t> row_begin(static_cast<std::size_t>(n));
  std::vector<std::size_t> row_end(static_cast<std::size_t>(n));
  auto make_coarse = [&](int i) {
    std::array<int, NB_AXES> point = points[i];
    for (int axis = 0; axis < NB_AXES; ++axis) point[axis] = (point[axis] + 1) / 2;
    row_begin[i] = entries.size();
    entries.emplace_back(static_cast<int>(result.coarse_points.size()), 1.);
    row_end[i] = entries.size();
    result.coarse_points.push_back(point);
  };
  for (const int i : by_class[0]) make_coarse(i);

  RowEntries row;
  for (int odd_class = 1; odd_class <= NB_AXES; ++odd_class) {
    for (const int i : by_class[odd_class]) {
      // The most strongly coupled unknown one step back and forth along each odd axis.
      std::array<int, 2 * NB_AXES> chosen;
      chosen.fill(-1);
      std::array<double, 2 * NB_AXES> coupling{};
      for (SparseMatrix::InnerIterator it(matrix, i); it; ++it) {
        const int j = static_cast<int>(it.col());
        if (j == i || odd_count[j] + 1 != odd_class) continue;
        int slot = -1;
        bool neighbour = true;
        for (int axis = 0; axis < NB_AXES && neighbour; ++axis) {
          const int offset = points[j][axis] - points[i][axis];
          if (offset == 0) continue;
          if ((offset == 1 || offset == -1) && slot < 0 && is_odd(points[i][axis], axis)) {
            slot = 2 * axis + (offset > 0 ? 1 : 0);
          } else {
            neighbour = false;
          }
        }
        if (!neighbour || slot < 0) continue;
        const double strength = std::abs(it.value());
        if (strength > coupling[slot]) {
          coupling[slot] = strength;
          chosen[slot] = j;
        }
      }
      const int nb_chosen = static_cast<int>(
          std::count_if(chosen.begin(), chosen.end(), [](int j) { return j >= 0; }));
      if (nb_chosen == 0) {
        make_coarse(i);
        continue;
      }
      row.clear();
      const double share = 1. / nb_chosen;
      for (const int j : chosen) {
        if (j < 0) continue;
        for (std::size_t e = row_begin[j]; e < row_end[j]; ++e) {
          const auto [column, weight] = entries[e];
          auto found = std::find_if(row.begin(), row.end(), [column = column](const auto& entry) {
            return entry.first == column;
          });
          if (found == row.end()) {
            row.emplace_back(column, share * weight);
          } else {
            found->second += share * weight;
          }
        }
      }
      std::sort(row.begin(), row.end());
      row_begin[i] = entries.size();
      entries.insert(entries.end(), row.begin(), row.end());
      row_end[i] = entries.size();
    }
  }

  SparseMatrix& p = result.prolongation;
  p.resize(n, static_cast<int>(result.coarse_points.size()));
  std::size_t nb_entries = 0;
  for (int i = 0; i < n; ++i) nb_entries += row_end[i] - row_begin[i];
  p.resizeNonZeros(static_cast<Eigen::Index>(nb_entries));
  int* outer = p.outerIndexPtr();
  int* inner = p.innerIndexPtr();
  double* values = p.valuePtr();
  int slot = 0;
  outer[0] = 0;
  for (int i = 0; i < n; ++i) {
    for (std::size_t e = row_begin[i]; e < row_end[i]; ++e) {
      inner[slot] = entries[e].first;
      values[slot++] = entries[e].second;
    }
    outer[i + 1] = slot;
  }
  return result;
}

LatticePoints lattice_points(const SparseMatrix& matrix,
                             const std::vector<std::array<double, 3>>& positions,
                             const std::vector<char>& known) {
  const int n = static_cast<int>(matrix.rows());
  constexpr double INF = std::numeric_limits<double>::infinity();
  std::array<double, NB_AXES> low{INF, INF, INF};
  std::array<double, NB_AXES> step{INF, INF, INF};
  bool any = false;
  for (int i = 0; i < n; ++i) {
    if (!known[i]) continue;
    any = true;
    for (int axis = 0; axis < NB_AXES; ++axis) low[axis] = std::min(low[axis], positions[i][axis]);
    for (SparseMatrix::InnerIterator it(matrix, i); it; ++it) {
      const auto j = static_cast<std::size_t>(it.col());
      if (!known[j]) continue;
      for (int axis = 0; axis < NB_AXES; ++axis) {
        const double difference = std::abs(positions[j][axis] - positions[i][axis]);
        if (difference > 0.) step[axis] = std::min(step[axis], difference);
      }
    }
  }
  if (!any) return {};
  LatticePoints points(static_cast<std::size_t>(n), {0, 0, 0});
  constexpr double LARGEST = static_cast<double>(1 << 30);
  for (int i = 0; i < n; ++i) {
    if (!known[i]) continue;
    for (int axis = 0; axis < NB_AXES; ++axis) {
      if (step[axis] == INF) continue;
      const double scaled = (positions[i][axis] - low[axis]) / step[axis];
      const double rounded = std::round(scaled);
      if (!(rounded < LARGEST) || std::abs(scaled - rounded) > 1e-6 * std::max(1., rounded)) {
        return {};
      }
      points[i][axis] = static_cast<int>(rounded);
    }
  }
  // Unknowns without a position stand at the point of their most strongly coupled positioned
  // neighbour, spreading outwards pass after pass.
  std::vector<char> placed(known.begin(), known.begin() + n);
  for (bool changed = true; changed;) {
    changed = false;
    std::vector<std::pair<int, int>> newly;
    for (int i = 0; i < n; ++i) {
      if (placed[i]) continue;
      int best = -1;
      double best_coupling = 0.;
      for (SparseMatrix::InnerIterator it(matrix, i); it; ++it) {
        const int j = static_cast<int>(it.col());
        if (j != i && placed[j] && std::abs(it.value()) > best_coupling) {
          best_coupling = std::abs(it.value());
          best = j;
        }
      }
      if (best >= 0) newly.emplace_back(i, best);
    }
    for (const auto& [i, j] : newly) {
      points[i] = points[j];
      placed[i] = 1;
      changed = true;
    }
  }
  return points;
}

} // namespace velta::numerics
