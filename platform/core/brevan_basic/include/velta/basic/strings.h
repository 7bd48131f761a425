#pragma once

#include <string>
#include <string_view>

#include <absl/strings/str_cat.h>

namespace velta {
namespace detail {

// Debian's Abseil has its own string_view type; hand it std::string_view as one.
template <typename T>
const T& as_string_piece(const T& value) {
  return value;
}
inline absl::string_view as_string_piece(std::string_view value) {
  return {value.data(), value.size()};
}

} // namespace detail

/// Concatenates text pieces and numbers: integers in decimal, floating-point numbers
/// with six significant digits in the shortest general form.
template <typename... Pieces>
std::string concatenate(const Pieces&... pieces) {
  return absl::StrCat(detail::as_string_piece(pieces)...);
}

/// Appends the pieces to `text`, formatted as by `concatenate`.
template <typename... Pieces>
void append(std::string& text, const Pieces&... pieces) {
  absl::StrAppend(&text, detail::as_string_piece(pieces)...);
}

} // namespace velta
