#pragma once

// The eigen-solver of the geometry library under the names the computer's code uses.

#include <velta/geometry/symmetric_eigen.h>

namespace velta::internal {

using velta::SquareMatrix;
using velta::symmetric_eigen;

} // namespace velta::internal
