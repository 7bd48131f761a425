/*
 * Turns orientation measurements, each a position, a normal and a weight, into constraints on a
 * DataConstraintsManager. In local_gradient mode with a positive search radius, each orientation
 * may become one gradient datum. Its magnitude is the rate of change of data point values along
 * the normal, measured between the nearest value groups met along the normal line. Every other
 * orientation becomes tangential data spanning the directions orthogonal to its normal. All inputs
 * are checked and all rates computed before the first constraint is added, so a throw leaves the
 * manager as it was.
 */
#include <velta/implicit/scalar_function/data/orientation_data.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>

namespace velta {
namespace {

template <index_t dimension>
bool is_finite(const Point<dimension>& point) {
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (!std::isfinite(point.value(axis))) {
      return false;
    }
  }
  return true;
}

// Unit vectors spanning the plane (line in 2D) orthogonal to the unit normal.
std::vector<Vector<2>> tangents_of(const Vector<2>& unit) {
  // In 2D the only tangent is the normal turned by a quarter turn, (x, y) to (-y, x). For example,
  // (1, 0) gives (0, 1), keeping unit length.
  return {Vector<2>{{-unit.value(1), unit.value(0)}}};
}

std::vector<Vector<3>> tangents_of(const Vector<3>& unit) {
  // The helper must not be nearly parallel to the normal, or the cross product would vanish. The z
  // axis is used unless |z| >= 0.9, then the x axis. For example, normal (0, 0, 1) takes (1, 0,
  // 0), giving tangents (0, 1, 0) and (-1, 0, 0).
  const Vector<3> helper =
      std::abs(unit.value(2)) < 0.9 ? Vector<3>{{0., 0., 1.}} : Vector<3>{{1., 0., 0.}};
  const Vector<3> first = cross(unit, helper).normalize();
  // The second tangent is orthogonal to both the normal and the first tangent; normalizing keeps
  // rounding from drifting its length.
  return {first, cross(unit, first).normalize()};
}

template <index_t dimension>
double default_search_radius(const DataConstraintsManager<dimension>& constraints) {
  // With no data points the radius is 0, which makes the caller skip rate estimation and fall back
  // to tangents.
  const index_t nb_points = constraints.nb_data_points();
  if (nb_points == 0) {
    return 0.;
  }
  // Grows the axis-aligned bounding box of all data points, one axis at a time.
  Point<dimension> low = constraints.data_point_position(0);
  Point<dimension> high = low;
  for (index_t point = 1; point < nb_points; ++point) {
    const auto& position = constraints.data_point_position(point);
    for (index_t axis = 0; axis < dimension; ++axis) {
      low.set_value(axis, std::min(low.value(axis), position.value(axis)));
      high.set_value(axis, std::max(high.value(axis), position.value(axis)));
    }
  }
  // One twentieth of the box diagonal. For example, a box 30 by 40 has diagonal 50, giving radius
  // 2.5.
  return Vector<dimension>{low, high}.length() / 20.;
}

// Reorders values in place and needs at least one element. For an even count, nth_element leaves
// the upper middle at middle with all smaller values before it, so their maximum is the lower
// middle. For example, {4, 1, 3, 2} gives (3 + 2) / 2 = 2.5.
double median(std::vector<double>& values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  if (values.size() % 2 == 1) {
    return *middle;
  }
  return 0.5 * (*middle + *std::max_element(values.begin(), middle));
}

// Rate of change of the field along the unit normal at the position, from the horizons
// (value groups) met along the normal line; empty when they do not give one.
template <index_t dimension>
std::optional<double> rate_along_normal(const DataConstraintsManager<dimension>& constraints,
                                        const Point<dimension>& position,
                                        const Vector<dimension>& unit, double radius) {
  // Groups data points by exact value, each group keeping the signed offsets of its points along
  // the normal.
  std::map<double, std::vector<double>> offsets_by_value;
  const double radius2 = radius * radius;
  for (index_t point = 0; point < constraints.nb_data_points(); ++point) {
    const Vector<dimension> to_point{position, constraints.data_point_position(point)};
    const double along = to_point.dot(unit);
    // Since unit has length 1, |v|^2 - along^2 is the squared distance from the point to the
    // normal line. Only points in that cylinder, its surface included, are kept.
    if (to_point.length2() - along * along <= radius2) {
      offsets_by_value[constraints.data_point_value(point)].push_back(along);
    }
  }
  // (offset, value) of each horizon, nearest first on each side.
  std::vector<std::pair<double, double>> above;
  std::vector<std::pair<double, double>> below;
  for (auto& [value, offsets] : offsets_by_value) {
    // A group's offset is the median of its points' offsets. Offset 0 counts as above.
    const double offset = median(offsets);
    (offset >= 0. ? above : below).emplace_back(offset, value);
  }
  const auto nearer = [](const auto& a, const auto& b) {
    return std::abs(a.first) < std::abs(b.first);
  };
  std::sort(above.begin(), above.end(), nearer);
  std::sort(below.begin(), below.end(), nearer);
  std::optional<std::pair<double, double>> first;
  std::optional<std::pair<double, double>> second;
  // One group on each side of the position is preferred; otherwise the two nearest on the same
  // side are used.
  if (!above.empty() && !below.empty()) {
    first = above.front();
    second = below.front();
  } else {
    const auto& side = above.empty() ? below : above;
    if (side.size() < 2) {
      return std::nullopt;
    }
    first = side[0];
    second = side[1];
  }
  const double distance = first->first - second->first;
  // Horizons closer along the line than a thousandth of the search radius give no
  // usable rate (the same horizon met twice, or a vertical normal line through a fold).
  if (!(std::abs(distance) > 1e-3 * radius)) {
    return std::nullopt;
  }
  // For example, a group at offset 2 with value 10 and one at offset -3 with value 0 give rate 10
  // / 5 = 2. The sign follows the values, so unit times rate points toward increasing values.
  const double rate = (first->second - second->second) / distance;
  if (!std::isfinite(rate) || rate == 0.) {
    return std::nullopt;
  }
  return rate;
}

} // namespace

template <index_t dimension>
OrientationSummary
add_orientation_data(DataConstraintsManager<dimension>& constraints,
                     const std::vector<OrientationDatum<dimension>>& orientations,
                     const OrientationOptions& options) {
  // A radius of 0 asks for the default radius; a negative or non-finite radius is rejected before
  // anything is read.
  if (!std::isfinite(options.search_radius) || options.search_radius < 0.) {
    throw BrevanDataException("[add_orientation_data] The search radius must be finite and "
                              "non-negative, got ",
                              options.search_radius, ".");
  }
  for (std::size_t k = 0; k < orientations.size(); ++k) {
    const auto& orientation = orientations[k];
    // Checks every orientation before any work; k in the message is the orientation's index in the
    // input.
    if (!is_finite(orientation.position) || !is_finite(orientation.normal) ||
        !(orientation.normal.length() > 0.) || !std::isfinite(orientation.weight) ||
        orientation.weight < 0.) {
      throw BrevanDataException("[add_orientation_data] Orientation ", k,
                                " needs a finite position, a finite non-zero normal and a "
                                "finite non-negative weight; got position ",
                                orientation.position.string(), ", normal ",
                                orientation.normal.string(), ", weight ", orientation.weight, ".");
    }
  }
  // A radius from the options is used only when it is positive; otherwise the default is derived
  // from the data points.
  const double radius =
      options.search_radius > 0. ? options.search_radius : default_search_radius(constraints);
  // Decide everything first, so that nothing is added when something would fail.
  std::vector<std::optional<double>> rates(orientations.size());
  // Outside local_gradient mode, or with a zero radius, every rate stays empty and each
  // orientation falls back to tangents.
  if (options.mode == OrientationOptions::Mode::local_gradient && radius > 0.) {
    for (std::size_t k = 0; k < orientations.size(); ++k) {
      rates[k] = rate_along_normal(constraints, orientations[k].position,
                                   orientations[k].normal.normalize(), radius);
    }
  }
  OrientationSummary summary;
  for (std::size_t k = 0; k < orientations.size(); ++k) {
    const auto& orientation = orientations[k];
    const auto unit = orientation.normal.normalize();
    if (rates[k]) {
      // One gradient datum replaces the tangents; its length is |rate| and it keeps the
      // orientation's weight.
      constraints.add_gradient_data(orientation.position, unit * *rates[k], orientation.weight);
      ++summary.nb_gradient_data;
      continue;
    }
    // Adds one tangent in 2D and two in 3D, each with the full orientation weight.
    for (const auto& tangent : tangents_of(unit)) {
      constraints.add_tangential_data(orientation.position, tangent, orientation.weight);
      ++summary.nb_tangential_data;
    }
    // Counts only the local_gradient orientations whose rate could not be estimated.
    if (options.mode == OrientationOptions::Mode::local_gradient) {
      ++summary.nb_without_magnitude;
    }
  }
  return summary;
}

// Exported instantiations exist for 2D and 3D only.
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT OrientationSummary add_orientation_data<2>(
    DataConstraintsManager<2>&, const std::vector<OrientationDatum<2>>&, const OrientationOptions&);
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT OrientationSummary add_orientation_data<3>(
    DataConstraintsManager<3>&, const std::vector<OrientationDatum<3>>&, const OrientationOptions&);

} // namespace velta
