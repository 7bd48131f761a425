/*
 * Checks that a path names an existing file that is not a folder and can be opened, and reads such
 * a file whole into a string. Each failure raises BrevanDataException tagged with the calling
 * function's name.
 */
#include <velta/basic/file_reading.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <sys/stat.h>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

// An errno of 0 means the stream failed without a system error to report.
std::string reason_of(int error) {
  return error == 0 ? std::string{"the stream failed"} : std::string{std::strerror(error)};
}

} // namespace

void check_readable_file(std::string_view function, const std::string& path) {
  if (path.empty()) throw BrevanDataException("[", function, "] The file path is empty.");
  // stat reports a missing path first and supplies the st_mode needed for the folder check.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    throw BrevanDataException("[", function, "] Cannot open '", path, "': ", reason_of(errno), ".");
  }
  if (S_ISDIR(status.st_mode)) {
    throw BrevanDataException("[", function, "] '", path, "' is a folder, not a file.");
  }
  std::ifstream file{path, std::ios::binary};
  if (!file) {
    throw BrevanDataException("[", function, "] Cannot open '", path, "': ", reason_of(errno), ".");
  }
}

std::string read_file_content(std::string_view function, const std::string& path) {
  check_readable_file(function, path);
  std::ifstream file{path, std::ios::binary};
  if (!file) {
    throw BrevanDataException("[", function, "] Cannot open '", path, "': ", reason_of(errno), ".");
  }
  std::string content;
  char buffer[1 << 16];
  // A read error (an I/O error, a special file) sets badbit: istream::read keeps the
  // standard library's own exception inside the stream state.
  while (file.read(buffer, sizeof(buffer)) || file.gcount() > 0) {
    content.append(buffer, static_cast<std::size_t>(file.gcount()));
    if (!file) break;
  }
  // End of file sets eof and fail but not bad, so only a real read error throws here.
  if (file.bad()) {
    throw BrevanDataException("[", function, "] Cannot read '", path, "': ", reason_of(errno), ".");
  }
  return content;
}

} // namespace velta
