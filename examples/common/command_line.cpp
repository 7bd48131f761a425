#include "common/command_line.h"

#include <cstdlib>

namespace velta::examples {

bool parse_common_flag(const std::string& flag, const std::function<std::string()>& next,
                       CommonOptions& options,
                       const std::function<void(const std::string&)>& usage) {
  if (flag == "--data") {
    options.data_dir = next();
  } else if (flag == "--output") {
    options.output_dir = next();
  } else if (flag == "--keep") {
    options.keep_fraction = std::atof(next().c_str());
    if (!(options.keep_fraction > 0.)) usage("--keep needs a fraction in (0, 1]");
  } else if (flag == "--steps") {
    options.steps = std::atoi(next().c_str());
    if (options.steps < 1 || options.steps > 4) usage("--steps needs 1 to 4");
  } else if (flag == "--no-fault") {
    options.fault = false;
  } else {
    return false;
  }
  return true;
}

} // namespace velta::examples
