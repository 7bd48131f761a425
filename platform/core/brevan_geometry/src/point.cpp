/*
 * Gives a point's values as text separated by single spaces, the error for a bad projection axis,
 * and the 3D cross product. Point is instantiated for dimensions 1 to 3.
 */
#include <velta/geometry/point.h>

#include <absl/strings/str_cat.h>

#include <velta/basic/brevan_exception.h>

namespace velta {

template <index_t dimension>
std::string Point<dimension>::string() const {
  std::string text = absl::StrCat(values_[0]);
  for (index_t axis = 1; axis < dimension; ++axis) {
    absl::StrAppend(&text, " ", values_[axis]);
  }
  return text;
}

namespace internal {
void throw_bad_projection_axis(index_t axis) {
  throw BrevanDataException("[Point::project_point] Give an axis between 0 and 2, not ", axis, ".");
}
} // namespace internal

// Right-handed: the x axis crossed with the y axis gives the z axis. The result is perpendicular
// to both inputs and zero for parallel ones.
Vector<3> cross(const Vector<3>& a, const Vector<3>& b) {
  return Vector<3>{{a.value(1) * b.value(2) - a.value(2) * b.value(1),
                    a.value(2) * b.value(0) - a.value(0) * b.value(2),
                    a.value(0) * b.value(1) - a.value(1) * b.value(0)}};
}

template class Point<1>;
template class Point<2>;
template class Point<3>;

} // namespace velta
