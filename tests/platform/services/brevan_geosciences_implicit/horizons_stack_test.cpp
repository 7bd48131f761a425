/*
 * Checks HorizonsStack3D, which orders horizons and stratigraphic units through above and under
 * links, and the repair helper that makes the stack alternate unit, horizon, unit from bottom to
 * top. The builder sets links and the stack answers neighbour, end and ordered-list queries.
 * Repair either inserts the missing items or, when the items do not form one chain, returns false
 * and changes nothing.
 */
#include <velta/geosciences_implicit/horizons_stack.h>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

#include "platform/services/brevan_model/component_ids.h"

namespace velta {
namespace {

// Items of the stack from bottom to top: true for a horizon, false for a unit.
std::vector<bool> kinds(const HorizonsStack3D& stack) {
  std::vector<bool> result;
  // The walk starts at the bottom horizon, steps down through under links to the lowest item, then
  // climbs through above links; a stack with no horizon gives an empty result.
  auto bottom = stack.bottom_horizon();
  if (!bottom) return result;
  uuid item = *bottom;
  while (const auto lower = stack.under(item)) item = *lower;
  for (std::optional<uuid> current = item; current; current = stack.above(*current)) {
    result.push_back(stack.has_horizon(*current));
    // Stops after 21 items so a stack whose above links loop still returns.
    if (result.size() > 20) break;
  }
  return result;
}

TEST(HorizonsStackTest, AboveAndUnderAlternateFromBottomToTop) {
  HorizonsStack3D stack;
  HorizonsStackBuilder3D builder(stack);
  const auto unit0 = builder.add_stratigraphic_unit();
  const auto h0 = builder.add_horizon();
  const auto unit1 = builder.add_stratigraphic_unit();
  const auto h1 = builder.add_horizon();
  // Given top first on purpose: the order comes from the relations, not from addition.
  builder.set_horizon_above(h1, unit1);
  // set_horizon_above(h, u) puts h directly above u and set_horizon_under(h, u) puts h directly
  // under u, giving unit0, h0, unit1, h1 from the bottom.
  builder.set_horizon_under(h0, unit1);
  builder.set_horizon_above(h0, unit0);

  EXPECT_EQ(stack.above(h0), unit1);
  EXPECT_EQ(stack.under(h0), unit0);
  EXPECT_EQ(stack.above(unit1), h1);
  EXPECT_EQ(stack.under(unit1), h0);
  EXPECT_FALSE(stack.above(h1));
  EXPECT_FALSE(stack.under(unit0));
  EXPECT_EQ(stack.bottom_horizon(), h0);
  EXPECT_EQ(stack.top_horizon(), h1);
  EXPECT_EQ(ids(stack.bottom_to_top_horizons()), (std::vector<uuid>{h0, h1}));
  EXPECT_EQ(ids(stack.bottom_to_top_stratigraphic_units()), (std::vector<uuid>{unit0, unit1}));

  HorizonsStack3D copy = stack.clone();
  // Removing unit1 cuts the links on both its sides, while the clone made just before keeps them.
  builder.remove_stratigraphic_unit(unit1);
  EXPECT_FALSE(stack.above(h0));
  EXPECT_FALSE(stack.under(h1));
  EXPECT_EQ(copy.above(h0), unit1);
  // The horizon must be the first argument; a unit in that place is refused, as is placing an item
  // above itself.
  EXPECT_THROW(builder.set_horizon_above(unit0, h0), BrevanDataException);
  EXPECT_THROW(builder.set_above(h0, h0), BrevanDataException);
}

TEST(HorizonsStackTest, RepairInsertsTheMissingItemsOfABrokenAlternation) {
  HorizonsStack3D stack;
  HorizonsStackBuilder3D builder(stack);
  const auto bottom_unit = builder.add_stratigraphic_unit();
  const auto h0 = builder.add_horizon();
  const auto h1 = builder.add_horizon();
  const auto u1 = builder.add_stratigraphic_unit();
  const auto u2 = builder.add_stratigraphic_unit();
  // The input order bottom_unit, h0, h1, u1, u2 breaks the alternation twice.
  builder.set_above(h0, bottom_unit);
  builder.set_above(h1, h0); // two horizons touch
  builder.set_above(u1, h1);
  builder.set_above(u2, u1); // two units touch

  // Repair adds a unit between h0 and h1 and a horizon between u1 and u2, giving seven items U H U
  // H U H U: horizons go from 2 to 3 and units from 3 to 4.
  EXPECT_TRUE(detail::repair_horizon_stack_if_possible(stack, builder));
  EXPECT_EQ(kinds(stack), (std::vector<bool>{false, true, false, true, false, true, false}));
  EXPECT_EQ(stack.nb_horizons(), 3u);
  EXPECT_EQ(stack.nb_stratigraphic_units(), 4u);
  EXPECT_EQ(stack.under(h0), bottom_unit);
  EXPECT_TRUE(stack.has_stratigraphic_unit(*stack.above(h0)));
  EXPECT_EQ(stack.above(*stack.above(h0)), h1);
  // A second repair has nothing to do.
  EXPECT_TRUE(detail::repair_horizon_stack_if_possible(stack, builder));
  EXPECT_EQ(stack.nb_horizons(), 3u);
}

TEST(HorizonsStackTest, RepairLeavesAStackItCannotOrderUnchanged) {
  struct Case {
    const char* name;
    bool loop;
  };
  // In the first case the unit is linked to nothing, so the items form two chains; in the second,
  // h0 under h1 under unit under h0 closes a loop with no bottom.
  for (const Case& test : {Case{"two separate chains", false}, Case{"a loop", true}}) {
    HorizonsStack3D stack;
    HorizonsStackBuilder3D builder(stack);
    const auto h0 = builder.add_horizon();
    const auto h1 = builder.add_horizon();
    const auto unit = builder.add_stratigraphic_unit();
    builder.set_above(h1, h0);
    if (test.loop) {
      builder.set_above(unit, h1);
      builder.set_above(h0, unit);
    }
    // Neither case fits one order, so repair reports failure and the counts and the h0 to h1 link
    // stay as set.
    EXPECT_FALSE(detail::repair_horizon_stack_if_possible(stack, builder)) << test.name;
    EXPECT_EQ(stack.nb_horizons(), 2u) << test.name;
    EXPECT_EQ(stack.nb_stratigraphic_units(), 1u) << test.name;
    EXPECT_EQ(stack.above(h0), h1) << test.name;
  }
}

} // namespace
} // namespace velta
