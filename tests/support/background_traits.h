// What the background meshes of a cut cell and the objects that change them promise about
// copies and moves, in either dimension.
#pragma once

#include <type_traits>

namespace velta::test {

// The background mesh is moved, never copied; its inserter cannot be copied; its modifier
// is reassigned without throwing.
template <typename Background, typename Inserter, typename Modifier>
constexpr bool background_moves_without_copies() {
  static_assert(!std::is_copy_constructible_v<Background>);
  static_assert(std::is_nothrow_move_constructible_v<Background>);
  static_assert(!std::is_copy_constructible_v<Inserter>);
  static_assert(std::is_nothrow_move_assignable_v<Modifier>);
  return true;
}

} // namespace velta::test
