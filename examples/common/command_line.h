#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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

/// Prints `usage` (the whole help text) on standard output and exits with status 0 when
/// `flag` is --help or -h; returns otherwise.
void answer_help(const std::string& flag, std::string_view usage);

/// Reports a bad command line in one line, "PROGRAM: PROBLEM (see PROGRAM --help)", on
/// standard error and exits with status 2.
[[noreturn]] void exit_bad_argument(std::string_view program, std::string_view problem);

/// `text` as a finite number, or exit_bad_argument naming `flag`.
double parse_finite_number(std::string_view program, const std::string& flag,
                           const std::string& text);

/// Exits with status 1 and one line naming the folder unless `folder` is an existing folder
/// (`what` says which, for example "--data folder").
void require_folder(std::string_view program, std::string_view what,
                    const std::filesystem::path& folder);

/// The first line of a library message, without the trailing newline.
std::string first_line(std::string_view message);

/// Runs `run` and returns its exit status; any exception it throws is reported in one line,
/// "PROGRAM: MESSAGE", on standard error (without the call stack the library's exceptions
/// keep), and gives status 1.
int run_reporting_failures(std::string_view program, const std::function<int()>& run);

} // namespace velta::examples
