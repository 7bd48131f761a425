#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <velta/basic/common.h>
#include <velta/basic/singleton.h>

namespace velta {

/// A library of the platform or of the system: a singleton whose start-up
/// (`do_initialize`) runs once per process, however many threads ask for it.
class BREVAN_BASIC_EXPORT Library : public Singleton {
public:
  /// Number of times the library registered under `name` has completed its start-up (0 or 1).
  static unsigned int nb_initializations(std::string_view name);
  /// Names of the libraries whose start-up has begun, in the order it began (a library that
  /// starts others inside its own start-up comes before them). Once per completed start-up.
  static std::vector<std::string> initialization_order();

protected:
  Library() = default;

  /// Runs `do_initialize()` the first time only; later calls return at once.
  /// If start-up throws, the exception propagates and the next call tries again.
  void call_initialize(std::string_view name);

private:
  virtual void do_initialize() = 0;

  std::once_flag initialized_;
};

} // namespace velta
