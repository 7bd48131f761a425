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

/// A new empty temporary file in the folder of `path`, removed again unless released.
TemporaryFile create_temporary(const std::string& path) {
  if (path.empty()) {
    throw BrevanDataException("[write_file_atomically] The file path is empty.");
  }
  std::string pattern = path + ".tmp-XXXXXX";
  const int descriptor = ::mkstemp(pattern.data());
  if (descriptor < 0) {
    fail(path, system_reason(errno));
  }
  ::close(descriptor);
  return TemporaryFile{pattern};
}

/// Fills the temporary file of `path` through `write`, then flushes and syncs it to disk and
/// gives it the usual permissions.
void fill_temporary(const std::string& path, const std::string& temporary,
                    const std::function<void(std::ostream&)>& write, bool binary) {
  {
    std::ofstream stream{temporary, binary ? std::ios::out | std::ios::trunc | std::ios::binary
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
  const int sync_descriptor = ::open(temporary.c_str(), O_RDONLY);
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
  ::chmod(temporary.c_str(), 0666 & ~mask);
}

} // namespace

void write_file_atomically(const std::string& path, const std::function<void(std::ostream&)>& write,
                           bool binary) {
  TemporaryFile temporary = create_temporary(path);
  fill_temporary(path, temporary.name(), write, binary);
  if (std::rename(temporary.name().c_str(), path.c_str()) != 0) {
    fail(path, system_reason(errno));
  }
  temporary.release();
}

AtomicFileSet::AtomicFileSet() = default;

AtomicFileSet::~AtomicFileSet() {
  if (committed_) return;
  for (const auto& entry : entries_) std::remove(entry.temporary.c_str());
}

std::string AtomicFileSet::add_temporary(const std::string& path) {
  if (committed_) {
    throw BrevanException("[AtomicFileSet::add] The set is already committed; '", path,
                          "' was not written.");
  }
  entries_.reserve(entries_.size() + 1);
  TemporaryFile temporary = create_temporary(path);
  entries_.push_back({temporary.name(), path});
  temporary.release();
  return entries_.back().temporary;
}

void AtomicFileSet::add(const std::string& path, const std::function<void(std::ostream&)>& write,
                        bool binary) {
  // The set owns the temporary file from here on: it is removed with the set on failure.
  fill_temporary(path, add_temporary(path), write, binary);
}

void AtomicFileSet::commit() {
  if (committed_) return;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (std::rename(entries_[i].temporary.c_str(), entries_[i].path.c_str()) != 0) {
      const int error = errno;
      const std::string path = entries_[i].path;
      for (std::size_t done = 0; done < i; ++done) std::remove(entries_[done].path.c_str());
      for (std::size_t rest = i; rest < entries_.size(); ++rest) {
        std::remove(entries_[rest].temporary.c_str());
      }
      entries_.clear();
      throw BrevanException("[AtomicFileSet::commit] Could not move \"", path,
                            "\" into place: ", system_reason(error), ".");
    }
  }
  committed_ = true;
}

} // namespace velta
