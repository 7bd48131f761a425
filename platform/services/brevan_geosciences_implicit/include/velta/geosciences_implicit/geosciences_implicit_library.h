#pragma once

#include <velta/basic/library.h>
#include <velta/geosciences_implicit/brevan_geosciences_implicit_export.h>

namespace velta {

/// The implicit geological models (horizons stacks, implicit and stratigraphic models): the
/// library's start-up, registered as "GeosciencesImplicit".
class BREVAN_GEOSCIENCES_IMPLICIT_EXPORT GeosciencesImplicitLibrary : public Library {
public:
  /// Starts the library and those it builds on; only the first call in the process does
  /// anything.
  static void initialize();

private:
  friend class Singleton;
  GeosciencesImplicitLibrary() = default;

  void do_initialize() override;
};

} // namespace velta
