// Points sampled on a regular plan grid at heights given by a function, shared by the tests of
// the surface workflows.
#pragma once

#include <functional>
#include <vector>

#include <velta/geometry/point.h>

namespace velta {

// (n + 1)^2 points over [x0, x0 + side]^2, at the height given by the function.
inline std::vector<Point<3>> height_samples(double x0, double side, int n,
                                            const std::function<double(double, double)>& height) {
  std::vector<Point<3>> points;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      const double x = x0 + side * i / n;
      const double y = x0 + side * j / n;
      points.push_back(Point<3>{{x, y, height(x, y)}});
    }
  }
  return points;
}

} // namespace velta
