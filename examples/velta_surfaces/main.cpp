// velta-surfaces: surfaces from anyone's data files, one sub-command per workflow.
//
//   velta-surfaces closed-surfaces contours.pl --spacing 50 --output out
//   velta-surfaces <sub-command> --help
//
// Exit codes: 0 done, 1 the data or the computation failed (the message names the file and
// line where it can), 2 a bad command line.
#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>

#include "velta_surfaces/commands.h"

namespace {

using namespace velta::surfaces_cli;

std::vector<Command> commands() {
  return {single_surface_command(), closed_surfaces_command(), box_model_command()};
}

void print_overview(std::ostream& out) {
  out << "usage: velta-surfaces <sub-command> [options] FILES...\n\nsub-commands:\n";
  for (const auto& command : commands()) {
    out << "  " << command.name
        << std::string(18 - std::min<std::size_t>(command.name.size(), 16), ' ') << command.summary
        << "\n";
  }
  out << "\n'velta-surfaces <sub-command> --help' tells more.\n";
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
    print_overview(arguments.empty() ? std::cerr : std::cout);
    return arguments.empty() ? 2 : 0;
  }
  for (const auto& command : commands()) {
    if (command.name != arguments[0]) continue;
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
      std::cout << command.usage;
      return 0;
    }
    try {
      const Options options = parse_options(rest, command.accepted_options);
      velta::ImplicitScalarFunctionLibrary::initialize();
      velta::ImplicitWorkflowsLibrary::initialize();
      return command.run(options);
    } catch (const UsageError& error) {
      std::cerr << "error: " << error.message << "\n\n" << command.usage;
      return 2;
    } catch (const std::exception& error) {
      std::cerr << "error: " << error.what() << "\n";
      return 1;
    }
  }
  std::cerr << "error: unknown sub-command '" << arguments[0] << "'\n\n";
  print_overview(std::cerr);
  return 2;
}
