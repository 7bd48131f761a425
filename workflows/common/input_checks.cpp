/*
 * Checks workflow inputs before any work: a box must have finite corners and a resolvable extent
 * along each axis, and a point set must be non-empty, finite, and neither gathered at one point
 * nor spread along one line. All point-set checks share one line fit: the point farthest from the
 * first point, then the point farthest from that, define a line. The fit records its length (the
 * extent) and the largest distance of any point from it (the spread). Both are judged against a
 * resolution scaled by the largest coordinate magnitude, so lie_at_one_point and lie_on_one_line
 * agree with check_points_fix_a_surface.
 */
#include "common/input_checks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace internal {
namespace {

bool is_finite(const Point<3>& point) {
  return std::isfinite(point.value(0)) && std::isfinite(point.value(1)) &&
         std::isfinite(point.value(2));
}

// The largest absolute coordinate, used as the scale from which fit_line derives its resolution.
double magnitude(const Point<3>& point) {
  return std::max({std::abs(point.value(0)), std::abs(point.value(1)), std::abs(point.value(2))});
}

// The point of `points` farthest from `from` (the first one on ties).
index_t farthest(absl::Span<const Point<3>> points, const Point<3>& from) {
  index_t best = 0;
  // Starting below zero makes the first point win even at distance zero; the strict comparison
  // then keeps the first point on ties.
  double best_distance = -1.;
  for (index_t i = 0; i < points.size(); ++i) {
    const double distance = Vector<3>{from, points[i]}.length2();
    if (distance > best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

struct LineFit {
  index_t first;
  index_t second;
  // Distance between the two, and largest distance of a point from the line through them.
  double extent;
  double spread;
  // The smallest length the coordinates resolve.
  double resolution;
};

// The line through the two ends of the data: the point farthest from the first one, and the
// point farthest from that; their distance is at least half the data's diameter.
LineFit fit_line(absl::Span<const Point<3>> points) {
  // fit_line reads points.front(), so callers must pass at least one point. Example: a largest
  // coordinate of 1e6 gives a resolution of 1e-3.
  double scale = 0.;
  for (const auto& point : points) scale = std::max(scale, magnitude(point));
  LineFit fit;
  fit.resolution = COORDINATE_RESOLUTION * scale;
  fit.first = farthest(points, points.front());
  fit.second = farthest(points, points[fit.first]);
  const Vector<3> axis{points[fit.first], points[fit.second]};
  fit.extent = axis.length();
  fit.spread = 0.;
  // With an extent below resolution the spread stays 0, and this also avoids dividing by a
  // near-zero extent.
  if (fit.extent <= fit.resolution) return fit;
  for (const auto& point : points) {
    // The cross product's length divided by the axis length is the point's distance from the line.
    fit.spread = std::max(fit.spread,
                          cross(axis, Vector<3>{points[fit.first], point}).length() / fit.extent);
  }
  return fit;
}

bool at_one_point(const LineFit& fit) { return fit.extent <= fit.resolution; }

bool on_one_line(const LineFit& fit) {
  // The tolerance is COLLINEAR_RATIO times the extent but never below the resolution; e.g. an
  // extent of 10 gives 1e-5 unless the coordinates resolve less.
  return at_one_point(fit) || fit.spread <= std::max(COLLINEAR_RATIO * fit.extent, fit.resolution);
}

} // namespace

std::vector<Point<3>> data_point_positions(const DataConstraintsManager<3>& data) {
  std::vector<Point<3>> points;
  points.reserve(data.nb_data_points());
  for (index_t i = 0; i < data.nb_data_points(); ++i) {
    points.push_back(data.data_point_position(i));
  }
  return points;
}

bool lie_at_one_point(absl::Span<const Point<3>> points) { return at_one_point(fit_line(points)); }

bool lie_on_one_line(absl::Span<const Point<3>> points) { return on_one_line(fit_line(points)); }

const char* axis_name(index_t axis) {
  constexpr const char* NAMES[3] = {"x", "y", "z"};
  return axis < 3 ? NAMES[axis] : "?";
}

std::optional<index_t> first_non_finite(absl::Span<const Point<3>> points) {
  for (index_t i = 0; i < points.size(); ++i) {
    if (!is_finite(points[i])) return i;
  }
  return std::nullopt;
}

void check_positive(double value, std::string_view function, std::string_view what) {
  // The negated comparison refuses zero and negatives.
  if (!std::isfinite(value) || !(value > 0.)) {
    throw BrevanDataException("[", function, "] The ", what, " must be positive and finite, not ",
                              value, ".");
  }
}

void check_box_extent(const BoundingBox<3>& box, std::string_view function, std::string_view what) {
  if (!is_finite(box.min()) || !is_finite(box.max())) {
    throw BrevanDataException("[", function, "] ", what, " (between [", box.min().string(),
                              "] and [", box.max().string(), "]) is not finite.");
  }
  for (index_t axis = 0; axis < 3; ++axis) {
    const double low = box.min().value(axis);
    const double high = box.max().value(axis);
    const double extent = high - low;
    // The negated comparison catches a zero extent and a minimum above the maximum before the
    // scale test.
    if (!(extent > 0.)) {
      throw BrevanDataException("[", function, "] ", what, " has no extent along axis ", axis, " (",
                                axis_name(axis), "): it lies at ", axis_name(axis), " = ", low,
                                ".");
    }
    const double scale = std::max(std::abs(low), std::abs(high));
    // Example: low 1e6, high 1e6 + 1e-4 gives a threshold of about 1e-3, so this extent of 1e-4 is
    // refused.
    if (extent <= COORDINATE_RESOLUTION * scale) {
      throw BrevanDataException(
          "[", function, "] ", what, " has an extent of ", extent, " along axis ", axis, " (",
          axis_name(axis), "), too small to be told from rounding at coordinates of ", scale, ".");
    }
  }
}

void check_points_fix_a_surface(absl::Span<const Point<3>> points, std::string_view function,
                                std::string_view what) {
  if (points.empty()) {
    throw BrevanDataException("[", function, "] No ", what, " has been given.");
  }
  if (const auto bad = first_non_finite(points)) {
    throw BrevanDataException("[", function, "] The ", what, " ", *bad, " (", points[*bad].string(),
                              ") is not at a finite position.");
  }
  // Emptiness and finiteness are checked first because fit_line needs at least one point and
  // finite coordinates to measure.
  const auto fit = fit_line(points);
  if (at_one_point(fit)) {
    // A single point always ends up here, since its extent is zero.
    if (points.size() == 1) {
      throw BrevanDataException("[", function, "] The only ", what, " lies at [",
                                points[fit.first].string(), "]: one point does not fix a surface.");
    }
    throw BrevanDataException("[", function, "] All ", points.size(), " ", what, "s lie at [",
                              points[fit.first].string(), "]: one point does not fix a surface.");
  }
  // on_one_line also holds for a single point, but that case has already thrown, so only true
  // lines reach this message.
  if (on_one_line(fit)) {
    throw BrevanDataException("[", function, "] The ", points.size(), " ", what,
                              "s lie on one line (from [", points[fit.first].string(), "] to [",
                              points[fit.second].string(),
                              "]): the surface could turn about it; points off that line are "
                              "needed to fix it.");
  }
}

} // namespace internal
} // namespace velta
