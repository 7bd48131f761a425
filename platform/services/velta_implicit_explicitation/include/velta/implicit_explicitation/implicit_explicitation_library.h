#pragma once

#include <velta/basic/library.h>
#include <velta/implicit_explicitation/velta_implicit_explicitation_export.h>

namespace velta {

/// Explicit meshes from implicit functions: the library's start-up, registered as
/// "ImplicitExplicitation".
class VELTA_IMPLICIT_EXPLICITATION_EXPORT ImplicitExplicitationLibrary : public Library {
public:
  /// Starts the library and those it builds on; only the first call in the process does
  /// anything.
  static void initialize();

private:
  friend class Singleton;
  ImplicitExplicitationLibrary() = default;

  void do_initialize() override;
};

} // namespace velta
