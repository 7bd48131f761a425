#pragma once

#include <utility>

#include <velta/geometry/point.h>

namespace velta::examples {

/// Two unit vectors orthogonal to the (non-zero) normal and to each other: a layering
/// with this normal does not change along them.
std::pair<Vector3D, Vector3D> tangents_of_normal(const Vector3D& normal);

} // namespace velta::examples
