#pragma once

#include <string>
#include <string_view>

#include <velta/basic/common.h>

namespace velta {

/// Checks that `path` names a file that can be opened for reading. Throws
/// BrevanDataException "[function] 'path' is a folder, not a file." for a folder and
/// "[function] Cannot open 'path': reason." when the file cannot be opened.
BREVAN_BASIC_EXPORT void check_readable_file(std::string_view function, const std::string& path);

/// The bytes of the file, after the checks of check_readable_file; a failure while reading
/// is a BrevanDataException naming the function and the file as well.
BREVAN_BASIC_EXPORT std::string read_file_content(std::string_view function,
                                                  const std::string& path);

} // namespace velta
