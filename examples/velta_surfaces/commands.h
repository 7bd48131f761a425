#pragma once

#include <set>
#include <string>
#include <vector>

#include "velta_surfaces/options.h"

namespace velta::surfaces_cli {

/// One sub-command of velta-surfaces.
struct Command {
  std::string name;
  /// One line for the list of sub-commands.
  std::string summary;
  /// The whole help text of the sub-command.
  std::string usage;
  std::set<std::string> accepted_options;
  /// Returns the process exit code.
  int (*run)(const Options& options);
};

/// The help line of --steps, which every sub-command takes.
inline constexpr const char* STEPS_HELP =
    "  --steps N         grid refinements, 1 to 4 (default 3)\n";

/// The command with the options every sub-command ends with, --output, --name and --quiet,
/// added to its accepted options and to the end of its help text; `name_help` says what the
/// files are called.
Command with_output_options(Command command, const std::string& name_help);

Command closed_surfaces_command();
Command single_surface_command();
Command box_model_command();

} // namespace velta::surfaces_cli
