/*
 * Measures elapsed time on the steady clock, which wall-clock changes do not affect, and formats
 * it for messages.
 */
#include <velta/basic/timer.h>

#include <cmath>

#include <absl/strings/str_cat.h>

namespace velta {

Timer::Timer() : start_(std::chrono::steady_clock::now()) {}

void Timer::reset() { start_ = std::chrono::steady_clock::now(); }

double Timer::elapsed_seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// For example, 0.25 s gives "250 ms", 12 s gives "12 s" and 125 s gives "2 min 5 s".
std::string Timer::duration() const {
  const double seconds = elapsed_seconds();
  if (seconds < 1.) {
    return absl::StrCat(seconds * 1000., " ms");
  }
  if (seconds < 60.) {
    return absl::StrCat(seconds, " s");
  }
  const double minutes = std::floor(seconds / 60.);
  return absl::StrCat(minutes, " min ", seconds - 60. * minutes, " s");
}

} // namespace velta
