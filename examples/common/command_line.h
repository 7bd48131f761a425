#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace velta::examples {

/// Options every Claudius example understands.
struct CommonOptions {
  std::filesystem::path data_dir;
  std::filesystem::path output_dir{"velta-output"};
  /// Fraction of the picks kept (rows with Cutoff below it).
  double keep_fraction{1.};
  /// Largest number of multigrid refinements.
  int steps{3};
  bool fault{true};
};

/// Reads one of --data DIR, --output DIR, --keep FRACTION, --steps N, --no-fault into
/// `options`; false when `flag` is none of them. `next` gives the flag's value, `usage`
/// reports a bad value and does not return.
bool parse_common_flag(const std::string& flag, const std::function<std::string()>& next,
                       CommonOptions& options,
                       const std::function<void(const std::string&)>& usage);

} // namespace velta::examples
