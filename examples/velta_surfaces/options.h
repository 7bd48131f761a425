#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <velta/geometry/bounding_box.h>

namespace velta::surfaces_cli {

/// Thrown for a bad command line: the message is printed with the sub-command's usage.
struct UsageError {
  std::string message;
};

/// What a sub-command was given. Only the options the sub-command accepts can be set.
struct Options {
  /// Data files, in the order given.
  std::vector<std::string> inputs;
  std::optional<BoundingBox<3>> box;
  std::optional<double> target_size;
  std::optional<int> steps;
  double weight{1.};
  std::optional<double> spacing;
  std::optional<std::string> outline;
  std::optional<std::string> topography;
  /// Share of the data used for the fit (single surface); the rest is held back and only
  /// measured against the surface.
  std::optional<double> fit_fraction;
  /// Share of the points read (box model).
  double keep_fraction{1.};
  std::filesystem::path output_dir{"velta-output"};
  std::string name;
  bool quiet{false};
};

/// Reads the arguments after the sub-command. `accepted` lists the flags the sub-command
/// takes (for example "--box"); anything else, a flag without its value or a value that does
/// not parse throws UsageError.
Options parse_options(const std::vector<std::string>& arguments,
                      const std::set<std::string>& accepted);

/// "xmin,ymin,zmin,xmax,ymax,zmax" as a box; UsageError unless six finite numbers with every
/// minimum below its maximum.
BoundingBox<3> parse_box(const std::string& text);

} // namespace velta::surfaces_cli
