#pragma once

#include <ctime>
#include <fstream>
#include <string>

namespace velta::bench {

/// Peak resident memory of the process so far, in MiB (VmHWM).
inline double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.;
  }
  return 0.;
}

/// CPU time of the whole process (all threads): unlike wall time, barely affected by other
/// processes competing for the cores.
inline double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

} // namespace velta::bench
