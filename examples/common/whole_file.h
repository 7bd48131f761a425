#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace velta::examples {

/// Writes the file at `path` whole or not at all: `write` fills a temporary file in the same
/// folder, which replaces `path` only when every write succeeded. On failure no partial file
/// remains, an earlier file of that name is kept, and std::runtime_error names the path and
/// the reason.
void write_whole_file(const std::string& path, bool binary,
                      const std::function<void(std::ostream&)>& write);

} // namespace velta::examples
