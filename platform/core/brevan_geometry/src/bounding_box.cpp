/*
 * Axis-aligned box kept as per-axis min and max corners and grown point by point. A new box is
 * inverted, min at the largest double and max at the lowest, so the first point added sets both
 * corners and empty() can spot a box with no point. Containment and intersection count the
 * boundary as inside, and signed_distance is negative inside. Instantiated for dimensions 2 and 3.
 */
#include <velta/geometry/bounding_box.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <absl/strings/str_cat.h>

namespace velta {

// Inverted on every axis, so any finite point added next becomes both min and max.
template <index_t dimension>
BoundingBox<dimension>::BoundingBox() {
  for (index_t axis = 0; axis < dimension; ++axis) {
    min_.set_value(axis, std::numeric_limits<double>::max());
    max_.set_value(axis, std::numeric_limits<double>::lowest());
  }
}

// Going through add_point orders each axis, so corners given swapped give the same box: min (2,0)
// and max (0,1) give [0,2] x [0,1].
template <index_t dimension>
BoundingBox<dimension>::BoundingBox(const Point<dimension>& min, const Point<dimension>& max)
    : BoundingBox() {
  add_point(min);
  add_point(max);
}

// A NaN on an axis compares false, so it does not make the box count as empty.
template <index_t dimension>
bool BoundingBox<dimension>::empty() const {
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (min_.value(axis) > max_.value(axis)) return true;
  }
  return false;
}

template <index_t dimension>
void BoundingBox<dimension>::add_point(const Point<dimension>& point) {
  for (index_t axis = 0; axis < dimension; ++axis) {
    // Comparisons drop a NaN silently: keep it, so that whoever checks the box sees it.
    if (std::isnan(point.value(axis))) {
      min_.set_value(axis, point.value(axis));
      max_.set_value(axis, point.value(axis));
      continue;
    }
    min_.set_value(axis, std::min(min_.value(axis), point.value(axis)));
    max_.set_value(axis, std::max(max_.value(axis), point.value(axis)));
  }
}

template <index_t dimension>
void BoundingBox<dimension>::add_box(const BoundingBox& box) {
  // Skipping matters: the inverted corners of an empty box would stretch this box over the whole
  // double range.
  if (box.empty()) return;
  add_point(box.min_);
  add_point(box.max_);
}

template <index_t dimension>
void BoundingBox<dimension>::extends(double margin) {
  // An empty box is left inverted so that it stays empty. A negative margin shrinks the box
  // instead of growing it.
  if (empty()) return;
  for (index_t axis = 0; axis < dimension; ++axis) {
    min_.set_value(axis, min_.value(axis) - margin);
    max_.set_value(axis, max_.value(axis) + margin);
  }
}

template <index_t dimension>
bool BoundingBox<dimension>::contains(const Point<dimension>& point) const {
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (point.value(axis) < min_.value(axis) || point.value(axis) > max_.value(axis)) {
      return false;
    }
  }
  return true;
}

// Boxes that touch only at a face, edge or corner count as intersecting, since only strict
// comparisons reject.
template <index_t dimension>
bool BoundingBox<dimension>::intersects(const BoundingBox& box) const {
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (box.max_.value(axis) < min_.value(axis) || box.min_.value(axis) > max_.value(axis)) {
      return false;
    }
  }
  return true;
}

// Only a strictly shorter side replaces the current one, so ties go to the lowest axis. Sides 3,
// 1, 1 give {1, 1}.
template <index_t dimension>
std::pair<local_index_t, double> BoundingBox<dimension>::smallest_length() const {
  local_index_t axis_min = 0;
  double length_min = max_.value(0) - min_.value(0);
  for (index_t axis = 1; axis < dimension; ++axis) {
    const double length = max_.value(axis) - min_.value(axis);
    if (length < length_min) {
      length_min = length;
      axis_min = static_cast<local_index_t>(axis);
    }
  }
  return {axis_min, length_min};
}

// Outside the box, the squared overshoots past each side are summed and the square root gives the
// Euclidean distance to the box. Inside, it returns minus the distance to the nearest side. For
// box [0,2] x [0,2], the point (3,3) gives sqrt(2) and (1,0.5) gives -0.5.
template <index_t dimension>
double BoundingBox<dimension>::signed_distance(const Point<dimension>& point) const {
  double outside2 = 0.;
  double inside = std::numeric_limits<double>::max();
  bool is_inside = true;
  for (index_t axis = 0; axis < dimension; ++axis) {
    const double below = min_.value(axis) - point.value(axis);
    const double above = point.value(axis) - max_.value(axis);
    if (below > 0.) {
      is_inside = false;
      outside2 += below * below;
    } else if (above > 0.) {
      is_inside = false;
      outside2 += above * above;
    } else {
      inside = std::min(inside, std::min(-below, -above));
    }
  }
  return is_inside ? -inside : std::sqrt(outside2);
}

template <index_t dimension>
Vector<dimension> BoundingBox<dimension>::diagonal() const {
  return Vector<dimension>{min_, max_};
}

template <index_t dimension>
Point<dimension> BoundingBox<dimension>::center() const {
  return (min_ + max_) / 2.;
}

template <index_t dimension>
std::string BoundingBox<dimension>::string() const {
  return absl::StrCat("[", min_.string(), "] - [", max_.string(), "]");
}

template class BoundingBox<2>;
template class BoundingBox<3>;

} // namespace velta
