#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include <velta/basic/common.h>

namespace velta {

/// Writes the file at `path` whole or not at all.
///
/// `write` fills a stream opened on a new temporary file in the same folder as `path`. The
/// temporary file is flushed, closed, synced to disk and renamed over `path` only when every
/// write succeeded, so a reader never sees a half-written file and an earlier file of the same
/// name survives any failure. On failure the temporary file is removed and a `BrevanException`
/// names the path and the reason ("[write_file_atomically] ..."); an exception thrown by `write`
/// itself is passed on unchanged after the clean-up. `binary` opens the stream in binary mode.
BREVAN_BASIC_EXPORT void write_file_atomically(const std::string& path,
                                               const std::function<void(std::ostream&)>& write,
                                               bool binary = false);

/// Writes several files as one set: a reader finds either the whole set or none of it.
///
/// Each file is first written to a temporary file in the folder of its final path; `commit`
/// renames them into place, in the order they were added. Before `commit` no final path is
/// touched, and a set destroyed without a successful `commit` removes its temporary files. When
/// a rename fails, the files of the set already renamed are removed too (an earlier file of the
/// same name that was replaced is not brought back) and a `BrevanException` names the path and
/// the reason ("[AtomicFileSet::commit] ..."). Adding is refused after `commit`.
class BREVAN_BASIC_EXPORT AtomicFileSet {
public:
  AtomicFileSet();
  ~AtomicFileSet();
  AtomicFileSet(const AtomicFileSet&) = delete;
  AtomicFileSet& operator=(const AtomicFileSet&) = delete;

  /// Writes the future file at `path` through `write`, as write_file_atomically does.
  void add(const std::string& path, const std::function<void(std::ostream&)>& write,
           bool binary = false);
  /// An empty temporary file in the folder of `path`, for a writer that only takes a file name;
  /// whatever that writer leaves in it becomes `path` on commit.
  std::string add_temporary(const std::string& path);
  /// Moves every file into place.
  void commit();

private:
  struct Entry {
    std::string temporary;
    std::string path;
  };
  std::vector<Entry> entries_;
  bool committed_{false};
};

} // namespace velta
