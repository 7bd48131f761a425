#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/implicit/scalar_function/field/grid_vertex_values.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>

#include "common/claudius_data.h"
#include "common/section_picture.h"

namespace velta::examples {

/// Evaluates the computed field of a cut grid at any point: in the first grid cell that
/// holds the point (Grid::cells order) and has an active duplicate holding it, with the
/// first such duplicate. Points outside the grid, in inactive cells or in cells whose
/// corners have no value get no answer.
template <index_t dimension>
class GridFieldEvaluator {
public:
  /// The grid must outlive the evaluator and hold computed values.
  explicit GridFieldEvaluator(const CutGrid<dimension>& grid);

  std::optional<double> value(const Point<dimension>& point) const;
  /// Gradient of the multilinear interpolation inside that cell duplicate.
  std::optional<Vector<dimension>> gradient(const Point<dimension>& point) const;

private:
  const CutGrid<dimension>& grid_;
  CutGridScalarFunction<dimension> function_;
};

/// How well the isosurface (isoline) of one value fits the data points meant to be on it.
struct FitStatistics {
  /// The points, and those where the field and a non-zero gradient could be evaluated.
  std::size_t nb_points{0}, nb_evaluated{0};
  /// Distance from the points to the isosurface, estimated as |f(p) - value| / |grad f(p)|
  /// with f and its gradient taken in the grid cell holding p (first-order estimate).
  double mean_distance{0.}, std_distance{0.}, max_distance{0.};
  /// Mean of f(p) - value.
  double mean_value_misfit{0.};
};

/// One row of the programs' fit table: name, value, counts, then mean, std and max distance
/// and mean f-value misfit with two decimals; "-" in place of the four figures when no point
/// could be evaluated, since zeros would read as a perfect fit.
std::string fit_table_row(const std::string& horizon, double value, const FitStatistics& fit);

template <index_t dimension>
FitStatistics isosurface_fit(const GridFieldEvaluator<dimension>& field,
                             const std::vector<Point<dimension>>& points, double value);

/// The fit table's rows (fit_table_row) of every horizon on standard output, and a warning on
/// standard error for a horizon none of whose points could be evaluated.
template <index_t dimension>
void print_horizon_fits(const GridFieldEvaluator<dimension>& field,
                        const std::vector<HorizonPoints<dimension>>& horizons);

/// The grid vertex values with NaN where the vertex has no computed value.
std::vector<double> values_or_nan(const GridVertexValues& filled);

/// Per grid cell (flat order), the largest |f(p) - value| of the value points in the cell
/// (a point on a shared side counts in every cell holding it); 0 where there is none or
/// the field cannot be evaluated. The last grid of a computation carries no statistics of
/// its own, so this shows where it misses the data.
template <index_t dimension>
std::vector<double>
cell_data_misfit(const GridFieldEvaluator<dimension>& field, const Grid<dimension>& grid,
                 const std::vector<Point<dimension>>& points, const std::vector<double>& values);

/// Samples `field` on a lattice of nb_u x nb_v points (u0 + i du, v0 + j dv); a sample
/// without an answer is NaN.
SectionSamples sample_section(const std::function<std::optional<double>(const Point2D&)>& field,
                              double u0, double v0, double du, double dv, std::size_t nb_u,
                              std::size_t nb_v);

} // namespace velta::examples
