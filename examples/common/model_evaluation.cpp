/*
 * Measures and tabulates how well a field computed on a cut grid matches data. GridFieldEvaluator
 * wraps the grid in a CutGridScalarFunction and answers value and gradient queries by searching
 * the cells that hold a point. isosurface_fit turns those answers into distance statistics,
 * fit_table_row formats them, and print_horizon_fits runs both for each horizon. cell_data_misfit
 * and sample_section produce per-cell and per-lattice arrays, with 0 or NaN where the field gives
 * no answer. The templates are instantiated for 2 and 3 dimensions at the end.
 */
#include "common/model_evaluation.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>

namespace velta::examples {

std::string fit_table_row(const std::string& horizon, double value, const FitStatistics& fit) {
  std::ostringstream row;
  row << std::setw(7) << horizon << std::setw(7) << value << std::setw(9) << fit.nb_points
      << std::setw(11) << fit.nb_evaluated;
  if (fit.nb_evaluated == 0) {
    row << std::setw(10) << "-" << std::setw(10) << "-" << std::setw(10) << "-" << std::setw(14)
        << "-";
  } else {
    row << std::fixed << std::setprecision(2) << std::setw(10) << fit.mean_distance << std::setw(10)
        << fit.std_distance << std::setw(10) << fit.max_distance << std::setw(14)
        << fit.mean_value_misfit;
  }
  return row.str();
}

template <index_t dimension>
GridFieldEvaluator<dimension>::GridFieldEvaluator(const CutGrid<dimension>& grid)
    : grid_(grid), function_(grid) {}

// A point on a shared side lies in several cells, and each cell may have several duplicates; the
// first non-NaN answer wins, and a NaN counts as no answer so the search goes on.
template <index_t dimension>
std::optional<double> GridFieldEvaluator<dimension>::value(const Point<dimension>& point) const {
  for (const auto& cell : grid_.cells(point)) {
    if (!grid_.is_cell_active(cell)) continue;
    for (const index_t duplicate : grid_.cell_duplicate_index(cell, point)) {
      const auto value = function_.value(point, cell, duplicate);
      if (value && !std::isnan(*value)) return value;
    }
  }
  return std::nullopt;
}

// The search runs separately from value(), and stops at the first gradient with no NaN component,
// since a NaN component makes length2 NaN.
template <index_t dimension>
std::optional<Vector<dimension>>
GridFieldEvaluator<dimension>::gradient(const Point<dimension>& point) const {
  for (const auto& cell : grid_.cells(point)) {
    if (!grid_.is_cell_active(cell)) continue;
    for (const index_t duplicate : grid_.cell_duplicate_index(cell, point)) {
      const auto gradient = function_.gradient_value(point, cell, duplicate);
      if (gradient && !std::isnan(gradient->length2())) return gradient;
    }
  }
  return std::nullopt;
}

// First-order distance: f = 3.2, value = 3 and |grad| = 0.5 give 0.4. Points with no value, no
// gradient, or a zero or NaN gradient length are counted in nb_points but skipped.
template <index_t dimension>
FitStatistics isosurface_fit(const GridFieldEvaluator<dimension>& field,
                             const std::vector<Point<dimension>>& points, double value) {
  FitStatistics fit;
  fit.nb_points = points.size();
  double sum = 0.;
  double sum2 = 0.;
  double misfit = 0.;
  for (const auto& point : points) {
    const auto f = field.value(point);
    const auto gradient = field.gradient(point);
    if (!f || !gradient || !(gradient->length() > 0.)) continue;
    const double distance = std::abs(*f - value) / gradient->length();
    ++fit.nb_evaluated;
    sum += distance;
    sum2 += distance * distance;
    // Signed, so a positive mean means the field lies above the value on average.
    misfit += *f - value;
    fit.max_distance = std::max(fit.max_distance, distance);
  }
  if (fit.nb_evaluated > 0) {
    const auto n = static_cast<double>(fit.nb_evaluated);
    fit.mean_distance = sum / n;
    // Population deviation from running sums: distances 1 and 3 give mean 2, sum2/n = 5 and
    // variance 5 − 4 = 1, so the deviation is 1. The max clamps a tiny negative rounding result.
    fit.std_distance = std::sqrt(std::max(0., sum2 / n - fit.mean_distance * fit.mean_distance));
    fit.mean_value_misfit = misfit / n;
  }
  return fit;
}

template <index_t dimension>
void print_horizon_fits(const GridFieldEvaluator<dimension>& field,
                        const std::vector<HorizonPoints<dimension>>& horizons) {
  for (const auto& horizon : horizons) {
    const auto fit = isosurface_fit(field, horizon.points, horizon.value);
    std::cout << fit_table_row(horizon.name, horizon.value, fit) << "\n";
    // The row has already printed dashes; the warning explains them.
    if (fit.nb_evaluated == 0) {
      std::cerr << "warning: no data point of horizon " << horizon.name
                << " lies where the field can be evaluated: its fit is not measured.\n";
    }
  }
}

// Any non-zero entry of `valid` marks the vertex as computed; `valid` is indexed in step with
// `values`.
std::vector<double> values_or_nan(const GridVertexValues& filled) {
  std::vector<double> values = filled.values;
  for (std::size_t vertex = 0; vertex < values.size(); ++vertex) {
    if (filled.valid[vertex] == 0.) values[vertex] = std::numeric_limits<double>::quiet_NaN();
  }
  return values;
}

template <index_t dimension>
std::vector<double>
cell_data_misfit(const GridFieldEvaluator<dimension>& field, const Grid<dimension>& grid,
                 const std::vector<Point<dimension>>& points, const std::vector<double>& values) {
  // Starting at 0 is what makes cells without points, or with points the field cannot evaluate,
  // read 0.
  std::vector<double> misfit(grid.nb_cells(), 0.);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto f = field.value(points[i]);
    if (!f) continue;
    // The value comes from the evaluator's own cell search, but it is charged to every cell of
    // `grid` holding the point: a point on a side with f = 2 and value 2.5 raises both neighbours
    // to at least 0.5.
    for (const auto& cell : grid.cells(points[i])) {
      auto& largest = misfit[grid.cell_index(cell)];
      largest = std::max(largest, std::abs(*f - values[i]));
    }
  }
  return misfit;
}

// Row-major with u fastest: sample (i, j) lands at values[j * nb_u + i], so with nb_u = 3 the
// sample (1, 2) is at index 7.
SectionSamples sample_section(const std::function<std::optional<double>(const Point2D&)>& field,
                              double u0, double v0, double du, double dv, std::size_t nb_u,
                              std::size_t nb_v) {
  SectionSamples samples{nb_u, nb_v, u0, v0, du, dv, {}};
  samples.values.reserve(nb_u * nb_v);
  for (std::size_t j = 0; j < nb_v; ++j) {
    for (std::size_t i = 0; i < nb_u; ++i) {
      // Each position is computed from its indices rather than by adding steps, so no rounding
      // drift builds up along a row.
      const auto value =
          field(Point2D{{u0 + du * static_cast<double>(i), v0 + dv * static_cast<double>(j)}});
      samples.values.push_back(value ? *value : std::numeric_limits<double>::quiet_NaN());
    }
  }
  return samples;
}

// Explicit instantiations for 2D and 3D let the template bodies stay in this file.
template std::vector<double> cell_data_misfit<2>(const GridFieldEvaluator<2>&, const Grid<2>&,
                                                 const std::vector<Point<2>>&,
                                                 const std::vector<double>&);
template std::vector<double> cell_data_misfit<3>(const GridFieldEvaluator<3>&, const Grid<3>&,
                                                 const std::vector<Point<3>>&,
                                                 const std::vector<double>&);
template class GridFieldEvaluator<2>;
template class GridFieldEvaluator<3>;
template FitStatistics isosurface_fit<2>(const GridFieldEvaluator<2>&, const std::vector<Point<2>>&,
                                         double);
template FitStatistics isosurface_fit<3>(const GridFieldEvaluator<3>&, const std::vector<Point<3>>&,
                                         double);
template void print_horizon_fits<2>(const GridFieldEvaluator<2>&,
                                    const std::vector<HorizonPoints<2>>&);
template void print_horizon_fits<3>(const GridFieldEvaluator<3>&,
                                    const std::vector<HorizonPoints<3>>&);

} // namespace velta::examples
