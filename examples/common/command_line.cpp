#include "common/command_line.h"

#include <cstdlib>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>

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
    try {
      options.steps = velta::parse_max_nb_multi_grid_steps(next());
    } catch (const velta::BrevanDataException&) {
      options.steps = 0;
    }
    if (options.steps < 1 || options.steps > 4) usage("--steps needs 1 to 4");
  } else if (flag == "--no-fault") {
    options.fault = false;
  } else {
    return false;
  }
  return true;
}

} // namespace velta::examples
