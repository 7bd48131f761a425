#pragma once

#include <velta/basic/library.h>
#include <velta/implicit_implicitation/velta_implicit_implicitation_export.h>

namespace velta {

/// Implicit functions from data on models: the library's start-up, registered as
/// "ImplicitImplicitation".
class VELTA_IMPLICIT_IMPLICITATION_EXPORT ImplicitImplicitationLibrary : public Library {
public:
  /// Starts the library and those it builds on; only the first call in the process does
  /// anything.
  static void initialize();

private:
  friend class Singleton;
  ImplicitImplicitationLibrary() = default;

  void do_initialize() override;
};

} // namespace velta
