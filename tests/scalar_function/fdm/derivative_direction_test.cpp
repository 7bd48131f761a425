/*
 * Checks that, in 2D and 3D, the derivative direction table holds exactly one direction from each
 * pair of opposite neighbour offsets of a grid vertex, in a fixed order, and that indices past the
 * table throw with a per-dimension message. The helpers enumerate every neighbour offset and
 * negate each direction, so one set comparison covers both halves of each pair.
 */
#include <velta/implicit/scalar_function/fdm/derivative_direction.h>

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

namespace velta::internal {
namespace {

template <index_t dimension>
std::array<int, dimension> opposite(std::array<int, dimension> direction) {
  // The array is taken by value, so negating it returns a new direction and leaves the caller's
  // copy untouched.
  for (auto& component : direction) component = -component;
  return direction;
}

// Every non-zero offset in {-1, 0, 1}^dimension.
template <index_t dimension>
std::set<std::array<int, dimension>> neighbour_offsets() {
  std::set<std::array<int, dimension>> offsets;
  std::array<int, dimension> offset{};
  offset.fill(-1);
  while (true) {
    // The all-zero offset is the vertex itself, not a neighbour, so it is skipped.
    if (offset != std::array<int, dimension>{}) offsets.insert(offset);
    // Odometer step: bump axis 0; past 1 it resets to -1 and carries to the next axis, so 2D runs
    // (-1,-1), (0,-1), (1,-1), (-1,0) and so on through all 9 offsets.
    index_t axis = 0;
    for (; axis < dimension; ++axis) {
      if (++offset[axis] <= 1) break;
      offset[axis] = -1;
    }
    // A carry off the last axis means all 3^dimension offsets have been visited.
    if (axis == dimension) return offsets;
  }
}

template <index_t dimension>
void expect_directions_and_opposites_are_the_neighbours() {
  std::set<std::array<int, dimension>> seen;
  for (local_index_t k = 0; k < nb_derivative_directions<dimension>(); ++k) {
    const auto& direction = derivative_direction<dimension>(k);
    EXPECT_TRUE(seen.insert(direction).second) << "direction " << int{k} << " listed twice";
    // A failed insert here means two table entries point along the same line in opposite senses.
    EXPECT_TRUE(seen.insert(opposite<dimension>(direction)).second)
        << "direction " << int{k} << " is the opposite of an earlier one";
  }
  // With no duplicates, equality forces 2 × count = 3^dimension − 1: 8 neighbours give 4 in 2D, 26
  // give 13 in 3D.
  EXPECT_EQ(seen, neighbour_offsets<dimension>());
}

TEST(DerivativeDirection, DirectionsAndTheirOppositesAreTheNeighboursOfAVertex) {
  EXPECT_EQ(nb_derivative_directions<2>(), 4);
  EXPECT_EQ(nb_derivative_directions<3>(), 13);
  expect_directions_and_opposites_are_the_neighbours<2>();
  expect_directions_and_opposites_are_the_neighbours<3>();
}

// Border derivative lists and stencils store direction indices: the order is part
// of the contract, not only the set.
TEST(DerivativeDirection, IndicesAreStable) {
  const std::vector<std::array<int, 2>> expected_2d{{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  for (local_index_t k = 0; k < expected_2d.size(); ++k) {
    EXPECT_EQ(derivative_direction<2>(k), expected_2d[k]) << "index " << int{k};
  }
  const std::vector<std::array<int, 3>> expected_3d{
      {1, 0, 0}, {0, 1, 0},  {0, 0, 1}, {1, 1, 0},  {1, -1, 0}, {1, 0, 1},  {1, 0, -1},
      {0, 1, 1}, {0, 1, -1}, {1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
  for (local_index_t k = 0; k < expected_3d.size(); ++k) {
    EXPECT_EQ(derivative_direction<3>(k), expected_3d[k]) << "index " << int{k};
  }
}

template <index_t dimension>
void expect_out_of_table_message(local_index_t index, const char* message) {
  try {
    derivative_direction<dimension>(index);
    // This line is reached only when the call returns without throwing; the message is then
    // compared exactly.
    ADD_FAILURE() << "no exception for index " << int{index};
  } catch (const BrevanException& exception) {
    EXPECT_STREQ(exception.what(), message) << "index " << int{index};
  }
}

TEST(DerivativeDirection, IndexPastTheTableThrows) {
  constexpr auto message_2d =
      "Only four directional derivatives have been implemented for the 2D case.";
  constexpr auto message_3d =
      "Only thirteen directional derivatives have been implemented for the 3D case.";
  // 4 and 13 are the first indices past the 2D and 3D tables.
  for (const local_index_t index : {4, 5, 13, 255}) {
    expect_out_of_table_message<2>(index, message_2d);
  }
  for (const local_index_t index : {13, 14, 255}) {
    expect_out_of_table_message<3>(index, message_3d);
  }
}

} // namespace
} // namespace velta::internal
