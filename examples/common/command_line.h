#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velta::examples {

/// The Claudius data set shipped with the examples.
std::filesystem::path claudius_data_folder();

/// Options every Claudius example understands.
struct CommonOptions {
  CommonOptions() = default;
  /// The defaults with another largest number of refinements.
  explicit CommonOptions(int default_steps) : steps(default_steps) {}

  /// The Claudius data set unless --data gives another folder.
  std::filesystem::path data_dir{claudius_data_folder()};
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

/// The value of the flag being read: the next argument. A flag without one ends the program
/// through exit_bad_argument.
using NextValue = std::function<std::string()>;

/// Reads a flag of the program's own: true when `flag` is one of them (its value, if it takes
/// one, given by `next`), false otherwise.
using OwnFlagReader = std::function<bool(const std::string& flag, const NextValue& next)>;

/// Reads the command line into `options`, one flag after the other: --help or -h prints
/// `usage` and exits with status 0; the common flags (parse_common_flag), then `own_flag`, read
/// the others; an unknown flag or a bad value ends the program through exit_bad_argument.
void parse_command_line(int argc, char** argv, std::string_view program, std::string_view usage,
                        CommonOptions& options, const OwnFlagReader& own_flag = {});

/// parse_command_line for a program knowing the common flags only, from `defaults`.
CommonOptions parse_common_command_line(int argc, char** argv, std::string_view program,
                                        std::string_view usage, CommonOptions defaults);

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

/// What an example's main does once its command line is read: exits with status 1 and one line
/// unless the --data folder exists (require_folder), then runs `run` through
/// run_reporting_failures; status 0 when it returns.
int run_example(std::string_view program, const CommonOptions& options,
                const std::function<void()>& run);

/// run_example with the program's run function of its options.
template <typename Options>
int run_example(std::string_view program, const Options& options, void (*run)(const Options&)) {
  return run_example(program, options, std::function<void()>([&options, run] { run(options); }));
}

} // namespace velta::examples
