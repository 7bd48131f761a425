#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <velta/basic/strings.h>

#include <velta/basic/common.h>

namespace velta {

/// Failure raised by a check of the library. `what()` is exactly the message;
/// the call stack at the throw site (at most `MAX_STACK_FRAMES` frames) is kept
/// for diagnostics.
class BREVAN_BASIC_EXPORT BrevanException : public std::runtime_error {
public:
  static constexpr int MAX_STACK_FRAMES = 10;

  explicit BrevanException(std::string message);
  /// Builds the message by concatenating the pieces (numbers as absl::StrCat prints them).
  template <typename First, typename Second, typename... Rest>
  BrevanException(const First& first, const Second& second, const Rest&... rest)
      : BrevanException(concatenate(first, second, rest...)) {}

  /// Return addresses of the captured frames, innermost first.
  const std::vector<void*>& stack_frames() const { return frames_; }
  /// One line per captured frame, with its symbol name when it can be found.
  std::string stack_trace() const;

private:
  std::vector<void*> frames_;
};

/// Failure caused by invalid caller data (meshes, attributes, constraints).
class BREVAN_BASIC_EXPORT BrevanDataException : public BrevanException {
public:
  using BrevanException::BrevanException;
};

} // namespace velta
