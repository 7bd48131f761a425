/*
 * Command-line reading and failure reporting for the examples. parse_command_line walks the
 * arguments, answering --help, then trying the common flags and then the program's own reader.
 * run_example then checks the data folder and runs the program through run_reporting_failures. Bad
 * arguments exit with status 2, and a missing folder or a thrown exception gives status 1.
 */
#include "common/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>

namespace velta::examples {

std::filesystem::path claudius_data_folder() { return VELTA_EXAMPLE_DATA_DIR; }

bool parse_common_flag(const std::string& flag, const std::function<std::string()>& next,
                       CommonOptions& options,
                       const std::function<void(const std::string&)>& usage) {
  if (flag == "--data") {
    options.data_dir = next();
  } else if (flag == "--output") {
    options.output_dir = next();
  } else if (flag == "--keep") {
    const std::string text = next();
    char* end = nullptr;
    // strtod stops at the first character it cannot read, so '0.5x' leaves end short of the text's
    // end and is refused; !(x > 0.) also refuses NaN, so 0.5 and 1 pass while 0 and 1.5 do not.
    options.keep_fraction = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !(options.keep_fraction > 0.) ||
        options.keep_fraction > 1.) {
      usage("--keep needs a fraction in (0, 1], not '" + text + "'");
    }
  } else if (flag == "--steps") {
    const std::string text = next();
    try {
      options.steps = velta::parse_max_nb_multi_grid_steps(text);
    } catch (const velta::BrevanDataException&) {
      // A text the library cannot parse becomes 0, so the range check below reports it with the
      // same message as an out-of-range count.
      options.steps = 0;
    }
    if (options.steps < 1 || options.steps > 4) usage("--steps needs 1 to 4, not '" + text + "'");
  } else if (flag == "--no-fault") {
    options.fault = false;
  } else {
    return false;
  }
  return true;
}

void parse_command_line(int argc, char** argv, std::string_view program, std::string_view usage,
                        CommonOptions& options, const OwnFlagReader& own_flag) {
  const auto bad_argument = [program](const std::string& problem) {
    exit_bad_argument(program, problem);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    answer_help(flag, usage);
    // next advances the shared index i, so the loop skips the value it consumed; a value is
    // therefore never tested as a flag or for --help.
    const NextValue next = [&]() -> std::string {
      if (i + 1 >= argc) exit_bad_argument(program, flag + " needs a value");
      return argv[++i];
    };
    if (parse_common_flag(flag, next, options, bad_argument)) continue;
    // An empty own_flag counts as knowing no flag, so everything beyond the common flags is
    // unknown.
    if (!own_flag || !own_flag(flag, next)) {
      exit_bad_argument(program, "unknown argument '" + flag + "'");
    }
  }
}

CommonOptions parse_common_command_line(int argc, char** argv, std::string_view program,
                                        std::string_view usage, CommonOptions defaults) {
  parse_command_line(argc, argv, program, usage, defaults);
  return defaults;
}

void answer_help(const std::string& flag, std::string_view usage) {
  if (flag != "--help" && flag != "-h") return;
  std::cout << usage;
  std::exit(0);
}

void exit_bad_argument(std::string_view program, std::string_view problem) {
  std::cerr << program << ": " << problem << " (see " << program << " --help)\n";
  std::exit(2);
}

double parse_finite_number(std::string_view program, const std::string& flag,
                           const std::string& text) {
  char* end = nullptr;
  // strtod sets errno only on failure, so it is cleared first; ERANGE refuses an overflow such as
  // '1e999', and isfinite refuses 'inf' and 'nan'.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE ||
      !std::isfinite(value)) {
    exit_bad_argument(program, flag + " needs a finite number, not '" + text + "'");
  }
  return value;
}

void require_folder(std::string_view program, std::string_view what,
                    const std::filesystem::path& folder) {
  std::error_code error;
  // The error_code overloads keep a filesystem error from throwing; a path that cannot be queried
  // is reported as missing.
  if (std::filesystem::is_directory(folder, error)) return;
  std::cerr << program << ": the " << what << " '" << folder.string() << "' "
            << (std::filesystem::exists(folder, error) ? "is not a folder" : "does not exist")
            << "\n";
  std::exit(1);
}

std::string first_line(std::string_view message) {
  // With no newline, find gives npos and substr keeps the whole message.
  return std::string(message.substr(0, message.find('\n')));
}

int run_reporting_failures(std::string_view program, const std::function<int()>& run) {
  try {
    return run();
  } catch (const std::exception& error) {
    std::cerr << program << ": " << first_line(error.what()) << "\n";
  } catch (...) {
    std::cerr << program << ": stopped by an unknown failure\n";
  }
  return 1;
}

int run_example(std::string_view program, const CommonOptions& options,
                const std::function<void()>& run) {
  require_folder(program, "--data folder", options.data_dir);
  return run_reporting_failures(program, [&run] {
    run();
    return 0;
  });
}

} // namespace velta::examples
