#include <velta/basic/brevan_exception.h>

#include <execinfo.h>

#include <absl/debugging/symbolize.h>

namespace velta {

BrevanException::BrevanException(std::string message) : std::runtime_error(std::move(message)) {
  // glibc's unwinder reads the unwind tables, so it works in code built without frame
  // pointers, where absl::GetStackTrace finds no frame at all. One extra frame is taken
  // and this constructor's own dropped, so that the first frame is the throwing function.
  void* frames[MAX_STACK_FRAMES + 1];
  const int depth = ::backtrace(frames, MAX_STACK_FRAMES + 1);
  if (depth > 1) frames_.assign(frames + 1, frames + depth);
}

std::string BrevanException::stack_trace() const {
  std::string trace;
  char symbol[1024];
  for (size_t i = 0; i < frames_.size(); ++i) {
    const char* name = "(unknown)";
    // Return addresses point after the call; step back one byte to land in the caller.
    if (absl::Symbolize(static_cast<char*>(frames_[i]) - 1, symbol, sizeof(symbol))) {
      name = symbol;
    }
    absl::StrAppend(&trace, "#", i, " ", name, "\n");
  }
  return trace;
}

} // namespace velta
