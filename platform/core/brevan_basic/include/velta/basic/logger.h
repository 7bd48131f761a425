#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <velta/basic/strings.h>

#include <velta/basic/common.h>

namespace velta {

/// Process-wide text logger. Messages are built from pieces by concatenation
/// (floating-point numbers with six significant digits, as absl::StrCat prints
/// them). A host chooses the lowest level written and may replace the sink that
/// receives the lines; the default sink writes to standard error.
class BREVAN_BASIC_EXPORT Logger {
public:
  enum struct Level { trace = 0, debug = 1, info = 2, warn = 3, err = 4, off = 5 };
  using Sink = std::function<void(Level, std::string_view)>;

  static void set_level(Level level);
  static Level level();
  static bool is_enabled(Level level) { return level >= Logger::level(); }

  /// Replaces the sink; an empty function restores the default one. Returns the previous sink.
  static Sink set_sink(Sink sink);

  static void log(Level level, std::string_view message);

  template <typename... Pieces>
  static void trace(const Pieces&... pieces) {
    log_pieces(Level::trace, pieces...);
  }
  template <typename... Pieces>
  static void debug(const Pieces&... pieces) {
    log_pieces(Level::debug, pieces...);
  }
  template <typename... Pieces>
  static void info(const Pieces&... pieces) {
    log_pieces(Level::info, pieces...);
  }
  template <typename... Pieces>
  static void warn(const Pieces&... pieces) {
    log_pieces(Level::warn, pieces...);
  }
  template <typename... Pieces>
  static void error(const Pieces&... pieces) {
    log_pieces(Level::err, pieces...);
  }

private:
  template <typename... Pieces>
  static void log_pieces(Level level, const Pieces&... pieces) {
    // Building the text costs more than the check: skip it for silenced levels.
    if (is_enabled(level)) {
      log(level, concatenate(pieces...));
    }
  }
};

} // namespace velta
