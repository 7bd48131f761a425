// Layered value data on either side of a fault that leaves a thin block beside the x = 0 face,
// shared by the thin-block tests of the system and of the drivers.
#pragma once

#include <optional>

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

} // namespace test
} // namespace velta
