// Layered value data on either side of a fault that leaves a thin block beside the x = 0 face,
// shared by the thin-block tests of the system and of the drivers.
#pragma once

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <velta/geometry/point.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>

namespace velta {
namespace test {

// Layers rising along the last axis; the thin block's own data sit THIN_BLOCK_THROW above.
constexpr double LAYER_SLOPE = 4.;
constexpr double THIN_BLOCK_THROW = 0.5;

inline double layers(double height, bool thin) {
  return LAYER_SLOPE * height - 1. + (thin ? THIN_BLOCK_THROW : 0.);
}

// Value points at the layers' values on columns of four heights (and three positions across,
// in 3D): columns from `first_x` every `step` up to x = 1 in the main block, and one column at
// `thin_x` in the thin block when given.
template <index_t dimension>
DataConstraintsManager<dimension> layered_data(double first_x, double step,
                                               std::optional<double> thin_x) {
  DataConstraintsManager<dimension> constraints;
  const auto add = [&](double x, bool thin) {
    for (const double height : {0.15, 0.4, 0.65, 0.85}) {
      for (const double across : {0.1, 0.45, 0.8}) {
        Point<dimension> point;
        point.set_value(0, x);
        point.set_value(dimension - 1, height);
        if (dimension == 3) point.set_value(1, across);
        constraints.add_data_point(point, layers(height, thin), 1.);
        if (dimension == 2) break;
      }
    }
  };
  for (double x = first_x; x < 1.; x += step) add(x, false);
  if (thin_x) add(*thin_x, true);
  return constraints;
}

// Sample points on a lattice from x_low to x_high: five abscissas, nine heights over the box
// (and five depths across it, in 3D).
template <index_t dimension>
std::vector<Point<dimension>> samples(double x_low, double x_high) {
  std::vector<Point<dimension>> points;
  for (int i = 0; i <= 4; ++i) {
    const double x = x_low + (x_high - x_low) * i / 4.;
    for (int k = 0; k <= 8; ++k) {
      for (int j = 0; j <= (dimension == 3 ? 4 : 0); ++j) {
        Point<dimension> point;
        point.set_value(0, x);
        point.set_value(dimension - 1, 0.01 + 0.98 * k / 8.);
        if (dimension == 3) point.set_value(1, 0.01 + 0.98 * j / 4.);
        points.push_back(point);
      }
    }
  }
  return points;
}

// The lowest and highest data values.
struct DataRange {
  double low;
  double high;
};

template <index_t dimension>
DataRange data_range(const DataConstraintsManager<dimension>& constraints) {
  DataRange range{std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
  for (index_t point = 0; point < constraints.nb_data_points(); ++point) {
    range.low = std::min(range.low, constraints.data_point_value(point));
    range.high = std::max(range.high, constraints.data_point_value(point));
  }
  return range;
}

// What a thin-block case sets, for the trace of its failures.
inline std::string describe_thin_block(double fault_cells, bool data_in_thin_block) {
  return std::string("fault at ") + std::to_string(fault_cells) + " cells, " +
         (data_in_thin_block ? "data in both blocks, " : "data in the main block, ");
}

} // namespace test
} // namespace velta
