/*
 * Turns the arguments after a sub-command into an Options record, throwing UsageError for anything
 * malformed. parse_options reads the list once, left to right. A word that does not start with
 * "--" becomes an input. A flag must be in `accepted`, and every flag but --quiet takes the next
 * argument as its value. That value is checked by parse_number, parse_positive or parse_box, or
 * kept as text. A repeated flag overwrites the earlier one, and the --steps/--target-size clash is
 * checked only once all arguments are read.
 */
#include "velta_surfaces/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>

namespace velta::surfaces_cli {
namespace {

// Accepts the text only when strtod consumes all of it and gives a finite, in-range value; "1.5x"
// stops at 'x' and "" consumes nothing, so both throw, as do "inf" and "nan".
double parse_number(const std::string& flag, const std::string& text) {
  char* end = nullptr;
  // strtod sets errno only on a range error, so a stale ERANGE left by earlier code would
  // otherwise reject a good number.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE ||
      !std::isfinite(value)) {
    throw UsageError{flag + " needs a finite number, not '" + text + "'"};
  }
  return value;
}

double parse_positive(const std::string& flag, const std::string& text) {
  const double value = parse_number(flag, text);
  // Zero is rejected too: "0" passes parse_number but throws here.
  if (value <= 0.) throw UsageError{flag + " needs a positive number, not '" + text + "'"};
  return value;
}

} // namespace

BoundingBox<3> parse_box(const std::string& text) {
  std::vector<double> values;
  std::stringstream stream(text);
  std::string field;
  while (std::getline(stream, field, ',')) values.push_back(parse_number("--box", field));
  if (values.size() != 6) {
    throw UsageError{"--box needs six numbers xmin,ymin,zmin,xmax,ymax,zmax, not '" + text + "'"};
  }
  for (int axis = 0; axis < 3; ++axis) {
    // Written as a negated less-than so an equal pair (a flat box, xmin == xmax) also throws.
    if (!(values[axis] < values[axis + 3])) {
      throw UsageError{"--box needs every minimum below its maximum, not '" + text + "'"};
    }
  }
  return BoundingBox<3>{Point3D{{values[0], values[1], values[2]}},
                        Point3D{{values[3], values[4], values[5]}}};
}

Options parse_options(const std::vector<std::string>& arguments,
                      const std::set<std::string>& accepted) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Only a "--" prefix marks a flag, so a negative number such as "-5" is taken as an input.
    if (argument.rfind("--", 0) != 0) {
      options.inputs.push_back(argument);
      continue;
    }
    if (accepted.count(argument) == 0) throw UsageError{"unknown option '" + argument + "'"};
    if (argument == "--quiet") {
      options.quiet = true;
      continue;
    }
    // The next argument is taken as the value even if it starts with "--"; "--name --quiet" sets
    // the name to "--quiet".
    if (i + 1 >= arguments.size()) throw UsageError{argument + " needs a value"};
    const std::string& value = arguments[++i];
    if (argument == "--box") {
      options.box = parse_box(value);
    } else if (argument == "--target-size") {
      options.target_size = parse_positive(argument, value);
    } else if (argument == "--steps") {
      try {
        options.steps = parse_max_nb_multi_grid_steps(value);
      } catch (const BrevanDataException&) {
        options.steps = 0;
      }
      if (*options.steps < 1 || *options.steps > 4) {
        throw UsageError{"--steps needs a whole number from 1 to 4, not '" + value + "'"};
      }
    } else if (argument == "--weight") {
      options.weight = parse_positive(argument, value);
    } else if (argument == "--spacing") {
      options.spacing = parse_positive(argument, value);
    } else if (argument == "--outline") {
      options.outline = value;
    } else if (argument == "--topography") {
      options.topography = value;
    } else if (argument == "--fit-fraction") {
      options.fit_fraction = parse_positive(argument, value);
      if (*options.fit_fraction > 1.) {
        throw UsageError{"--fit-fraction needs a number in (0, 1], not '" + value + "'"};
      }
    } else if (argument == "--keep") {
      options.keep_fraction = parse_positive(argument, value);
      if (options.keep_fraction > 1.) {
        throw UsageError{"--keep needs a number in (0, 1], not '" + value + "'"};
      }
    } else if (argument == "--output") {
      options.output_dir = value;
    } else if (argument == "--name") {
      // A '/' would put the files outside output_dir or in a subdirectory of it, so the name must
      // be a single path component.
      if (value.empty() || value.find('/') != std::string::npos) {
        throw UsageError{"--name needs a file name without '/', not '" + value + "'"};
      }
      options.name = value;
    }
  }
  // Checked after the loop so the clash is found whichever flag came first.
  if (options.steps && options.target_size) {
    throw UsageError{"give either --steps or --target-size, not both"};
  }
  return options;
}

} // namespace velta::surfaces_cli
