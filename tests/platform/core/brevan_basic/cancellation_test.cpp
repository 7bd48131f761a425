/*
 * Tests cooperative cancellation. check_cancellation asks every CancellationScope active on the
 * calling thread, and throws BrevanCancelledException with a message naming the caller once any
 * says stop. After that, checks throw without asking again, even after an inner scope ends. A
 * scope stops affecting checks once it ends, and scopes made on one thread do not affect checks on
 * another.
 */
#include <velta/basic/cancellation.h>

#include <algorithm>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace velta {
namespace {

// A loop of `nb_steps` steps checking once per step, as the library's loops do; returns the
// number of steps done before it stopped.
int checked_loop(int nb_steps) {
  int done = 0;
  try {
    for (int step = 0; step < nb_steps; ++step) {
      check_cancellation("checked_loop");
      ++done;
    }
  } catch (const BrevanCancelledException& error) {
    // The message is the caller name in brackets followed by a fixed sentence.
    EXPECT_EQ(std::string(error.what()), "[checked_loop] Stopped at the caller's request.");
  }
  return done;
}

TEST(CancellationTest, WithoutScopeNothingStops) {
  EXPECT_FALSE(cancellation_requested());
  EXPECT_NO_THROW(check_cancellation("anything"));
  EXPECT_EQ(checked_loop(100), 100);
}

TEST(CancellationTest, StopsAtTheCheckWhoseQuestionSaysStop) {
  // Answers "stop" at question `stop_at` (0: never); the loop stops at that step.
  const struct {
    int stop_at;
    int expected_done;
  } cases[] = {{1, 0}, {2, 1}, {7, 6}, {0, 10}, {11, 10}};
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.stop_at);
    int questions = 0;
    const CancellationScope scope([&] { return ++questions == test_case.stop_at; });
    EXPECT_EQ(checked_loop(10), test_case.expected_done);
    EXPECT_EQ(scope.stopped(), test_case.expected_done < 10);
    // One question per check, up to and including the one that said stop.
    EXPECT_EQ(questions, std::min(test_case.stop_at > 0 ? test_case.stop_at : 10, 10));
  }
}

TEST(CancellationTest, CancelledIsABrevanException) {
  const CancellationScope scope([] { return true; });
  EXPECT_THROW(check_cancellation("f"), BrevanException);
}

TEST(CancellationTest, OnceStoppedEveryLaterCheckThrowsWithoutAskingAgain) {
  // A computation that recovers from a failed step must still stop at its next check.
  int questions = 0;
  const CancellationScope scope([&] { return ++questions == 1; });
  EXPECT_THROW(check_cancellation("first"), BrevanCancelledException);
  EXPECT_THROW(check_cancellation("second"), BrevanCancelledException);
  EXPECT_TRUE(cancellation_requested());
  EXPECT_EQ(questions, 1);
}

TEST(CancellationTest, NestedScopesAreAllAskedAndTheOuterOneComesBack) {
  bool outer_says_stop = false;
  const CancellationScope outer([&] { return outer_says_stop; });
  {
    int inner_questions = 0;
    const CancellationScope inner([&] {
      ++inner_questions;
      return false;
    });
    EXPECT_NO_THROW(check_cancellation("f"));
    outer_says_stop = true;
    EXPECT_THROW(check_cancellation("f"), BrevanCancelledException);
    // The inner scope is asked at both checks, including the one where the outer scope says stop.
    EXPECT_EQ(inner_questions, 2);
    // The stop is recorded only on the scope whose callback said it.
    EXPECT_FALSE(inner.stopped());
    EXPECT_TRUE(outer.stopped());
  }
  // With the inner scope gone, the outer scope's recorded stop still makes checks throw.
  EXPECT_THROW(check_cancellation("f"), BrevanCancelledException);
}

TEST(CancellationTest, EndedScopeNoLongerStops) {
  {
    const CancellationScope scope([] { return true; });
    EXPECT_TRUE(cancellation_requested());
  }
  EXPECT_FALSE(cancellation_requested());
  EXPECT_EQ(checked_loop(3), 3);
}

TEST(CancellationTest, ScopesBelongToTheThreadThatMadeThem) {
  const CancellationScope scope([] { return true; });
  int done_elsewhere = 0;
  // The other thread sees no scope, so all five steps run there.
  std::thread other([&] { done_elsewhere = checked_loop(5); });
  other.join();
  EXPECT_EQ(done_elsewhere, 5);
  EXPECT_EQ(checked_loop(5), 0);
}

} // namespace
} // namespace velta
