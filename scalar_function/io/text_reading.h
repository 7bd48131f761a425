#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace velta::internal {

/// The token as a message shows it: quoted, and cut after a few dozen characters so
/// that a runaway field (a whole binary line, a missing delimiter) does not flood the
/// message.
std::string shown_token(std::string_view token);

/// Why a token is not a finite double, or an empty string when it is one (then stored in
/// `value`). A leading '+' is accepted. Non-finite numbers are named as such ("is not
/// finite (NaN)"), numbers that a double cannot hold (1e400) are called out of range.
std::string parse_finite_double(std::string_view token, double& value);

/// Same for a decimal integer.
std::string parse_integer(std::string_view token, long long& value);

/// Writes a double so that reading it back gives the same bits (shortest form).
std::string exact_text(double value);

/// Reads a text file line by line and reports errors with the reporting function, the
/// file and the line: "[function] 'path' line N: message", as BrevanDataException.
class LineReader {
public:
  /// Throws BrevanDataException when the file cannot be opened or is a folder.
  LineReader(std::string function, const std::string& path);

  /// Moves to the next line (a trailing '\r' dropped); false at the end of the file.
  bool next();
  const std::string& line() const { return line_; }
  std::size_t number() const { return number_; }
  const std::string& path() const { return path_; }

  /// Throws BrevanDataException naming the file and the current line.
  [[noreturn]] void fail(const std::string& message) const;
  /// Throws BrevanDataException naming the file only.
  [[noreturn]] void fail_file(const std::string& message) const;

  /// Blank-separated words of the current line.
  std::vector<std::string_view> words() const;
  /// The word as a finite double, or a failure naming it.
  double to_double(std::string_view word) const;
  /// The word as an integer, or a failure naming it.
  long long to_integer(std::string_view word) const;
  /// Fails with "expected <what>." when the line has fewer words.
  void expect_at_least(const std::vector<std::string_view>& words, std::size_t count,
                       const char* what) const;

private:
  std::string function_;
  std::string path_;
  std::ifstream file_;
  std::string line_;
  std::size_t number_{0};
};

} // namespace velta::internal
