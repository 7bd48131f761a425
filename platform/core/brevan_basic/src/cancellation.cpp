/*
 * Keeps a stack of cancellation scopes for each thread, linked through outer_. Constructing a
 * scope pushes it and destroying it pops it, so scopes must end in reverse order on their own
 * thread. Checks ask each scope in turn, from the innermost outwards.
 */
#include <velta/basic/cancellation.h>

#include <utility>

namespace velta {
namespace {

// Innermost scope of each thread.
thread_local CancellationScope* innermost_scope = nullptr;

} // namespace

CancellationScope::CancellationScope(StopRequest should_stop)
    : should_stop_(std::move(should_stop)), outer_(innermost_scope) {
  innermost_scope = this;
}

CancellationScope::~CancellationScope() { innermost_scope = outer_; }

// A true answer is kept, so the callback is not called again after it has asked to stop.
bool CancellationScope::ask() {
  if (stopped_) return true;
  if (!should_stop_) return false;
  stopped_ = should_stop_();
  return stopped_;
}

bool cancellation_requested() {
  for (CancellationScope* scope = innermost_scope; scope != nullptr; scope = scope->outer_) {
    if (scope->ask()) return true;
  }
  return false;
}

void check_cancellation(std::string_view function) {
  if (innermost_scope == nullptr) return;
  if (cancellation_requested()) {
    throw BrevanCancelledException("[", function, "] Stopped at the caller's request.");
  }
}

} // namespace velta
