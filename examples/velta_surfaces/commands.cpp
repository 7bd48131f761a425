/*
 * Appends the output options shared by every sub-command to a Command: to its help text after the
 * command's own lines, and to its accepted options.
 */
#include "velta_surfaces/commands.h"

namespace velta::surfaces_cli {

Command with_output_options(Command command, const std::string& name_help) {
  command.usage += "  --output DIR      where to write (default velta-output)\n" + name_help +
                   "  --quiet           print warnings only\n";
  command.accepted_options.insert({"--output", "--name", "--quiet"});
  return command;
}

} // namespace velta::surfaces_cli
