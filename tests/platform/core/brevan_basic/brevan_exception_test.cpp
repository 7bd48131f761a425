/*
 * Tests BrevanException. Its variadic constructor streams every argument into the exact what()
 * text, a BrevanDataException is caught as a BrevanException, and a captured stack holds at least
 * one frame and at most MAX_STACK_FRAMES, printed by stack_trace one line each.
 */
#include <velta/basic/brevan_exception.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace velta {
namespace {

TEST(BrevanExceptionTest, WhatIsExactlyTheMessage) {
  const std::string_view name = "grid";
  const struct {
    BrevanException error;
    std::string expected;
  } cases[] = {
      {BrevanException("[A::b] plain text"), "[A::b] plain text"},
      {BrevanException("[A::b] value ", 3, " and ", 0.1234567), "[A::b] value 3 and 0.123457"},
      {BrevanException("[A::b] ", name, " has ", size_t{12}, " cells of ", 1e-7, " m"),
       "[A::b] grid has 12 cells of 1e-07 m"},
      {BrevanException("[A::b] ", -2, std::string(" left")), "[A::b] -2 left"},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(test_case.error.what(), test_case.expected);
  }
}

TEST(BrevanExceptionTest, DataExceptionIsCaughtAsBrevanException) {
  try {
    throw BrevanDataException("[Mesh::check] vertex ", 4, " is missing");
  } catch (const BrevanException& error) {
    EXPECT_EQ(std::string(error.what()), "[Mesh::check] vertex 4 is missing");
    EXPECT_NE(dynamic_cast<const BrevanDataException*>(&error), nullptr);
  }
}

// Kept out of line so that it has its own frame on the stack.
[[gnu::noinline]] void throw_here() { throw BrevanException("[Test::throw_here] failed"); }

// Each level does work after the call so that it cannot become a loop.
[[gnu::noinline]] int recurse_then_throw(int depth) {
  // volatile forces a read after the recursive call returns, so the call is not the last step.
  volatile int after = depth;
  if (depth == 0) throw BrevanException("[Test::recurse] bottom");
  const int result = recurse_then_throw(depth - 1);
  return result + after;
}

TEST(BrevanExceptionTest, StackIsCapturedUpToTenFrames) {
  try {
    throw_here();
    FAIL() << "no exception";
  } catch (const BrevanException& error) {
    EXPECT_GE(error.stack_frames().size(), 1u);
    EXPECT_LE(error.stack_frames().size(), size_t(BrevanException::MAX_STACK_FRAMES));
    const auto trace = error.stack_trace();
    EXPECT_EQ(size_t(std::count(trace.begin(), trace.end(), '\n')), error.stack_frames().size());
  }

  try {
    // 41 nested calls, more than the frame limit, so the capture must be cut at exactly
    // MAX_STACK_FRAMES.
    recurse_then_throw(40);
    FAIL() << "no exception";
  } catch (const BrevanException& error) {
    EXPECT_EQ(error.stack_frames().size(), size_t(BrevanException::MAX_STACK_FRAMES));
  }
}

} // namespace
} // namespace velta
