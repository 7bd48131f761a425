#include "common/whole_file.h"

#include <ostream>
#include <stdexcept>

#include <velta/basic/atomic_file.h>
#include <velta/basic/brevan_exception.h>

namespace velta::examples {

void write_whole_file(const std::string& path, bool binary,
                      const std::function<void(std::ostream&)>& write) {
  try {
    write_file_atomically(path, write, binary);
  } catch (const BrevanException& error) {
    // The example programs report every file problem the same way.
    throw std::runtime_error(error.what());
  }
}

} // namespace velta::examples
