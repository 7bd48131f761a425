/*
 * Checks two things about Timer. The text form of a fresh timer must be a number below 1000
 * followed by " ms", and elapsed_seconds must not decrease between calls or after reset.
 */
#include <velta/basic/timer.h>

#include <string>

#include <gtest/gtest.h>

namespace velta {
namespace {

TEST(TimerTest, ShortDurationIsWrittenInMilliseconds) {
  const Timer timer;
  const std::string text = timer.duration();
  ASSERT_GT(text.size(), 3u);
  EXPECT_EQ(text.substr(text.size() - 3), " ms");
  const double milliseconds = std::stod(text.substr(0, text.size() - 3));
  EXPECT_GE(milliseconds, 0.);
  EXPECT_LT(milliseconds, 1000.);
}

TEST(TimerTest, ElapsedTimeNeverGoesBack) {
  Timer timer;
  const double first = timer.elapsed_seconds();
  EXPECT_GE(first, 0.);
  EXPECT_GE(timer.elapsed_seconds(), first);
  timer.reset();
  EXPECT_GE(timer.elapsed_seconds(), 0.);
}

} // namespace
} // namespace velta
