#pragma once

#include <functional>
#include <string_view>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/common.h>

namespace velta {

/// Raised by check_cancellation() once the caller asked a computation to stop.
class BREVAN_BASIC_EXPORT BrevanCancelledException : public BrevanException {
public:
  using BrevanException::BrevanException;
};

/// Whether a scope of the calling thread asks to stop. Free when the thread has no scope.
BREVAN_BASIC_EXPORT bool cancellation_requested();

/// Lets the code that starts a long computation stop it: while a scope lives, the loops of the
/// library (solvers, meshing, remeshing, model building) that run on the thread which made it
/// ask `should_stop` at their next check and throw BrevanCancelledException when it answers
/// true. From then on every check of that thread throws, so that a computation that recovers
/// from one failed step still stops. What the computation was building is discarded; the
/// objects it was given keep their data but may hold a partial result where the computation
/// writes into them (a model being remeshed, for example).
///
/// `should_stop` is asked at every check: a costly question (one that takes a lock, for
/// example) should space itself out. Scopes nest: a check asks the innermost scope first, then
/// the ones around it.
class BREVAN_BASIC_EXPORT CancellationScope {
public:
  using StopRequest = std::function<bool()>;

  explicit CancellationScope(StopRequest should_stop);
  ~CancellationScope();
  CancellationScope(const CancellationScope&) = delete;
  CancellationScope& operator=(const CancellationScope&) = delete;

  /// Whether a check of this scope has seen a request to stop.
  bool stopped() const { return stopped_; }

private:
  friend bool cancellation_requested();

  bool ask();

  StopRequest should_stop_;
  bool stopped_{false};
  CancellationScope* outer_{nullptr};
};

/// Throws BrevanCancelledException "[function] Stopped at the caller's request." when
/// cancellation_requested(). A loop calls it once per step of its outer loop.
BREVAN_BASIC_EXPORT void check_cancellation(std::string_view function);

} // namespace velta
