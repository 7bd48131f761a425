#pragma once

#include <velta/basic/library.h>
#include <velta/explicit_common/velta_explicit_common_export.h>

namespace velta {

/// What the explicit modellers share: the library's start-up, registered as "ExplicitCommon".
class VELTA_EXPLICIT_COMMON_EXPORT ExplicitCommonLibrary : public Library {
public:
  /// Starts the library and those it builds on; only the first call in the process does
  /// anything.
  static void initialize();

private:
  friend class Singleton;
  ExplicitCommonLibrary() = default;

  void do_initialize() override;
};

} // namespace velta
