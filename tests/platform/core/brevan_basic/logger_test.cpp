/*
 * Tests Logger's level filter, how it joins message pieces, and its replaceable sink. The
 * LoggerTest fixture installs a sink that records each (level, text) pair into lines_. When the
 * test ends, it resets the sink with an empty function and restores the saved level, so the global
 * Logger state does not carry over into other tests. Each test sets a level, logs, then reads
 * lines_.
 */
#include <velta/basic/logger.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velta {
namespace {

using Lines = std::vector<std::pair<Logger::Level, std::string>>;

// Records what reaches the sink; puts back the default sink and the level afterwards.
class LoggerTest : public ::testing::Test {
protected:
  LoggerTest() : saved_level_(Logger::level()) {
    // The lambda captures this, so the recording sink must be replaced before the fixture's
    // members go away.
    Logger::set_sink([this](Logger::Level level, std::string_view message) {
      lines_.emplace_back(level, std::string(message));
    });
  }
  // Runs before lines_ is destroyed, so no later log call can reach the captured this.
  ~LoggerTest() override {
    Logger::set_sink({});
    Logger::set_level(saved_level_);
  }

  // Writes one single-letter message per level, from lowest to highest, so the joined output shows
  // which levels passed the filter.
  static void log_every_level() {
    Logger::trace("t");
    Logger::debug("d");
    Logger::info("i");
    Logger::warn("w");
    Logger::error("e");
  }

  Lines lines_;
  Logger::Level saved_level_;
};

TEST_F(LoggerTest, LevelFiltersLowerMessages) {
  using L = Logger::Level;
  // Each level lets through itself and every level above it. At warn, "t", "d" and "i" are dropped
  // and "we" remains; off lets nothing through.
  const std::vector<std::pair<L, std::string>> cases{{L::trace, "tdiwe"}, {L::debug, "diwe"},
                                                     {L::info, "iwe"},    {L::warn, "we"},
                                                     {L::err, "e"},       {L::off, ""}};
  for (const auto& [level, expected] : cases) {
    lines_.clear();
    Logger::set_level(level);
    log_every_level();
    std::string written;
    for (const auto& line : lines_) written += line.second;
    EXPECT_EQ(written, expected) << "level " << static_cast<int>(level);
  }
}

TEST_F(LoggerTest, PiecesAreConcatenated) {
  Logger::set_level(Logger::Level::info);
  // Pieces of any streamable type are joined with no separator. 0.1234567 comes out as 0.123457,
  // six significant digits.
  Logger::warn("value ", 3, " and ", 0.1234567);
  EXPECT_EQ(lines_, (Lines{{Logger::Level::warn, "value 3 and 0.123457"}}));
}

TEST_F(LoggerTest, OffIsNotALevelToWriteAt) {
  Logger::set_level(Logger::Level::trace);
  // off works as a filter setting, but writing at off itself produces nothing, even at the most
  // permissive level.
  Logger::log(Logger::Level::off, "never");
  EXPECT_TRUE(lines_.empty());
}

TEST_F(LoggerTest, SettingASinkHandsBackThePreviousOne) {
  Logger::set_level(Logger::Level::info);
  Lines other;
  // set_sink returns the sink it replaced, here the fixture's recorder. Calling it directly still
  // appends to lines_, while new log calls go to other.
  auto previous = Logger::set_sink([&other](Logger::Level level, std::string_view message) {
    other.emplace_back(level, std::string(message));
  });
  Logger::info("to other");
  ASSERT_TRUE(previous);
  previous(Logger::Level::err, "to first");
  EXPECT_EQ(other, (Lines{{Logger::Level::info, "to other"}}));
  EXPECT_EQ(lines_, (Lines{{Logger::Level::err, "to first"}}));
}

} // namespace
} // namespace velta
