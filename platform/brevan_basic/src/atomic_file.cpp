#include <velta/basic/atomic_file.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw BrevanException("[write_file_atomically] Could not write \"", path, "\": ", reason, ".");
}

std::string system_reason(int error) {
  return error == 0 ? std::string{"the stream failed"} : std::string{std::strerror(error)};
}

/// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
public:
  explicit TemporaryFile(std::string name) : name_(std::move(name)) {}
  ~TemporaryFile() {
    if (!name_.empty()) {
      std::remove(name_.c_str());
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& name() const { return name_; }
  void release() { name_.clear(); }

private:
  std::string name_;
};

} // namespace

void write_file_atomically(const std::string& path, const std::function<void(std::ostream&)>& write,
                           bool binary) {
  if (path.empty()) {
    throw BrevanDataException("[write_file_atomically] The file path is empty.");
  }
  std::string pattern = path + ".tmp-XXXXXX";
  const int descriptor = ::mkstemp(pattern.data());
  if (descriptor < 0) {
    fail(path, system_reason(errno));
  }
  ::close(descriptor);
  TemporaryFile temporary{pattern};
  {
    std::ofstream stream{temporary.name(), binary
                                               ? std::ios::out | std::ios::trunc | std::ios::binary
                                               : std::ios::out | std::ios::trunc};
    if (!stream) {
      fail(path, system_reason(errno));
    }
    write(stream);
    stream.flush();
    if (!stream) {
      fail(path, system_reason(errno));
    }
    stream.close();
    if (stream.fail()) {
      fail(path, system_reason(errno));
    }
  }
  // Data must reach the disk before the rename makes it visible, or a crash could leave an empty
  // file under the final name.
  const int sync_descriptor = ::open(temporary.name().c_str(), O_RDONLY);
  if (sync_descriptor < 0 || ::fsync(sync_descriptor) != 0) {
    const int error = errno;
    if (sync_descriptor >= 0) {
      ::close(sync_descriptor);
    }
    fail(path, system_reason(error));
  }
  ::close(sync_descriptor);
  // mkstemp creates the file readable by its owner only; give it the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temporary.name().c_str(), 0666 & ~mask);
  if (std::rename(temporary.name().c_str(), path.c_str()) != 0) {
    fail(path, system_reason(errno));
  }
  temporary.release();
}

} // namespace velta
