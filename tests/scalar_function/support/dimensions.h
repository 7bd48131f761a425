// The two dimensions as types, for the tests that run the same checks in 2D and 3D.
#pragma once

#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include <velta/basic/common.h>

namespace velta::test {

template <index_t dimension>
using Dimension = std::integral_constant<index_t, dimension>;

using Dimensions = ::testing::Types<Dimension<2>, Dimension<3>>;

// Names the typed test cases "2D" and "3D".
class DimensionNames {
public:
  template <typename D>
  static std::string GetName(int) {
    return std::to_string(D::value) + "D";
  }
};

} // namespace velta::test
