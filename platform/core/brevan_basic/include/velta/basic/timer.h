#pragma once

#include <chrono>
#include <string>

#include <velta/basic/common.h>

namespace velta {

/// Wall-clock stopwatch started at construction.
class BREVAN_BASIC_EXPORT Timer {
public:
  Timer();
  /// Elapsed time as text, for example "1.25 s" or "340 ms" (or "2 min 3.5 s").
  std::string duration() const;
  double elapsed_seconds() const;
  void reset();

private:
  std::chrono::steady_clock::time_point start_;
};

} // namespace velta
