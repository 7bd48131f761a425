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

Command closed_surfaces_command();
Command single_surface_command();
Command box_model_command();

} // namespace velta::surfaces_cli
