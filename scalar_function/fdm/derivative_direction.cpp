/*
 * Maps a derivative-direction index to its integer grid-step offset in 2D or 3D, read from a
 * constexpr table for each dimension. An index past the table throws, with that dimension's
 * message. Only the 2D and 3D versions are instantiated and exported.
 */
#include <velta/implicit/scalar_function/fdm/derivative_direction.h>

#include <velta/basic/brevan_exception.h>

namespace velta::internal {
namespace {

// Only declared, never defined: dimensions with no specialisation below have no table, so
// derivative_direction cannot be built for them.
template <index_t dimension>
struct DirectionTable;

// The order matters beyond this file: border derivative lists and the finite
// difference stencils refer to directions by their position here.
template <>
struct DirectionTable<2> {
  // The two axes, then the two diagonals. Each line through the origin appears once: {-1, 1} would
  // repeat {1, -1}.
  static constexpr std::array<std::array<int, 2>, nb_derivative_directions<2>()> directions{
      {{{1, 0}}, {{0, 1}}, {{1, 1}}, {{1, -1}}}};
  static constexpr const char* too_large =
      "Only four directional derivatives have been implemented for the 2D case.";
};

template <>
struct DirectionTable<3> {
  // Three axes, six face diagonals and four body diagonals give the thirteen entries.
  static constexpr std::array<std::array<int, 3>, nb_derivative_directions<3>()> directions{
      {{{1, 0, 0}},
       {{0, 1, 0}},
       {{0, 0, 1}},
       {{1, 1, 0}},
       {{1, -1, 0}},
       {{1, 0, 1}},
       {{1, 0, -1}},
       {{0, 1, 1}},
       {{0, 1, -1}},
       {{1, 1, 1}},
       {{1, 1, -1}},
       {{1, -1, 1}},
       {{1, -1, -1}}}};
  static constexpr const char* too_large =
      "Only thirteen directional derivatives have been implemented for the 3D case.";
};

} // namespace

template <index_t dimension>
const std::array<int, dimension>& derivative_direction(local_index_t index) {
  // Checked before indexing, so a bad index throws instead of reading past the array.
  if (index >= nb_derivative_directions<dimension>()) {
    throw BrevanException(DirectionTable<dimension>::too_large);
  }
  // The reference is to static storage, so it stays valid for the whole program.
  return DirectionTable<dimension>::directions[index];
}

template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT const std::array<int, 2>&
derivative_direction<2>(local_index_t index);
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT const std::array<int, 3>&
derivative_direction<3>(local_index_t index);

} // namespace velta::internal
