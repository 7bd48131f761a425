/*
 * Tests internal::UnionFind, a disjoint-set structure over 0..n-1, under its two root rules,
 * by_size and lowest. The same list of unions is applied each time, then find results are
 * compared: equal within each expected set and different between sets.
 */
#include <velta/basic/union_find.h>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velta {
namespace {

using internal::UnionFind;

// Unions on 0 .. 7 leaving the sets {0, 3, 5, 6}, {1, 7}, {2}, {4}.
const std::vector<std::pair<index_t, index_t>> UNIONS{{6, 5}, {5, 3}, {7, 1}, {3, 0}, {6, 0}};
// Each set lists its lowest element first, which the lowest rule is expected to return as the
// root.
const std::vector<std::vector<index_t>> SETS{{0, 3, 5, 6}, {1, 7}, {2}, {4}};

TEST(UnionFindTest, BothRulesMakeTheSameSets) {
  for (const auto roots : {UnionFind::Roots::by_size, UnionFind::Roots::lowest}) {
    UnionFind sets(8, roots);
    for (const auto& [a, b] : UNIONS) sets.unite(a, b);
    for (const auto& set : SETS) {
      for (const auto element : set) EXPECT_EQ(sets.find(element), sets.find(set.front()));
    }
    for (std::size_t s = 0; s < SETS.size(); ++s) {
      for (std::size_t other = s + 1; other < SETS.size(); ++other) {
        EXPECT_NE(sets.find(SETS[s].front()), sets.find(SETS[other].front()));
      }
    }
  }
}

TEST(UnionFindTest, LowestRuleRootsEverySetAtItsLowestElement) {
  UnionFind sets(8, UnionFind::Roots::lowest);
  for (const auto& [a, b] : UNIONS) sets.unite(a, b);
  for (const auto& set : SETS) {
    for (const auto element : set) EXPECT_EQ(sets.find(element), set.front()) << element;
  }
}

TEST(UnionFindTest, SizeRuleHangsTheSmallerSetUnderTheLarger) {
  // Built with no rule argument; this test expects by-size behaviour from it.
  UnionFind sets(8);
  sets.unite(6, 5);
  sets.unite(5, 3);
  const auto root = sets.find(6);
  sets.unite(0, 3); // {0} joins the set of three: their root stays.
  EXPECT_EQ(sets.find(0), root);
}

} // namespace
} // namespace velta
