/*
 * Parses text data files line by line and reports what is wrong with them. The free functions turn
 * a token into a finite double or an integer and return an error message instead of throwing.
 * exact_text writes a double back in a form that reads back to the same bits. LineReader owns the
 * open file, the current line and its number: callers loop on next(), split the line with words()
 * and convert words with to_double or to_integer. Every failure goes through fail or fail_file,
 * which throw BrevanDataException naming the reporting function and the path, and for fail also
 * the line.
 */
#include "io/text_reading.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/file_reading.h>

namespace velta::internal {
namespace {

constexpr std::size_t MAX_SHOWN_TOKEN_LENGTH = 40;

} // namespace

std::string shown_token(std::string_view token) {
  // Example: "abc" gives "'abc'", while a 100-character token gives its first 40 characters, then
  // "...' (100 characters)".
  if (token.size() <= MAX_SHOWN_TOKEN_LENGTH) return "'" + std::string(token) + "'";
  return "'" + std::string(token.substr(0, MAX_SHOWN_TOKEN_LENGTH)) + "...' (" +
         std::to_string(token.size()) + " characters)";
}

std::string parse_finite_double(std::string_view token, double& value) {
  std::string_view digits = token;
  // std::from_chars rejects a leading '+', so it is dropped before parsing, but messages still
  // show the whole token.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double parsed = 0.;
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  // Out of range is reported only when the whole token was consumed, as for "1e400"; a range error
  // with trailing characters falls through to "not a number".
  if (error == std::errc::result_out_of_range && stop == digits.data() + digits.size()) {
    return shown_token(token) + " is out of the range of a double.";
  }
  // Covers invalid text, trailing characters such as "12abc", an empty token and a bare "+".
  if (error != std::errc{} || stop != digits.data() + digits.size() || digits.empty()) {
    return shown_token(token) + " is not a number.";
  }
  // from_chars accepts "nan" and "inf", so finiteness needs its own check.
  if (std::isnan(parsed)) return shown_token(token) + " is not a finite number (NaN).";
  if (std::isinf(parsed)) return shown_token(token) + " is not a finite number (infinite).";
  // value is written only on success, so on failure the caller's variable keeps what it held.
  value = parsed;
  return {};
}

std::string parse_integer(std::string_view token, long long& value) {
  std::string_view digits = token;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  long long parsed = 0;
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  if (error == std::errc::result_out_of_range && stop == digits.data() + digits.size()) {
    return shown_token(token) + " is out of the range of an integer.";
  }
  if (error != std::errc{} || stop != digits.data() + digits.size() || digits.empty()) {
    return shown_token(token) + " is not an integer.";
  }
  value = parsed;
  return {};
}

std::string exact_text(double value) {
  char buffer[32];
  // With no format given, to_chars writes the shortest text that reads back to the same double.
  // The output is not null-terminated, so result.ptr marks its end.
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

LineReader::LineReader(std::string function, const std::string& path)
    : function_(std::move(function)), path_(path) {
  check_readable_file(function_, path_);
  // Binary mode keeps the '\r' of CRLF lines, which next() strips, so CRLF and LF files read
  // alike.
  file_.open(path_, std::ios::binary);
  if (!file_) {
    throw BrevanDataException("[", function_, "] Cannot open '", path, "'.");
  }
}

bool LineReader::next() {
  if (!std::getline(file_, line_)) return false;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  ++number_;
  return true;
}

void LineReader::fail(const std::string& message) const {
  throw BrevanDataException("[", function_, "] '", path_, "' line ", number_, ": ", message);
}

void LineReader::fail_file(const std::string& message) const {
  throw BrevanDataException("[", function_, "] '", path_, "' ", message);
}

std::vector<std::string_view> LineReader::words() const {
  std::vector<std::string_view> result;
  // The views point into line_, so they are valid only until the next call to next().
  std::string_view rest(line_);
  while (true) {
    // Example: "  a\tb  " gives "a" and "b", and a blank line gives no words.
    const auto start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // For the last word find_first_of returns npos, and min clamps it to the remaining size.
    const auto end = std::min(rest.find_first_of(" \t"), rest.size());
    result.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  return result;
}

double LineReader::to_double(std::string_view word) const {
  double value = 0.;
  const auto problem = parse_finite_double(word, value);
  // fail never returns, so value is returned only after a successful parse.
  if (!problem.empty()) fail(problem);
  return value;
}

long long LineReader::to_integer(std::string_view word) const {
  long long value = 0;
  const auto problem = parse_integer(word, value);
  if (!problem.empty()) fail(problem);
  return value;
}

void LineReader::expect_at_least(const std::vector<std::string_view>& words, std::size_t count,
                                 const char* what) const {
  if (words.size() < count) fail(std::string("expected ") + what + ".");
}

} // namespace velta::internal
