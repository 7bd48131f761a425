#pragma once

#include <functional>
#include <iosfwd>
#include <string>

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

} // namespace velta
