#pragma once

#include <velta/basic/library.h>
#include <velta/geosciences_explicit/brevan_geosciences_explicit_export.h>

namespace velta {

/// The explicit geological models (structural models, cross-sections): the library's start-up,
/// registered as "GeosciencesExplicit".
class BREVAN_GEOSCIENCES_EXPLICIT_EXPORT GeosciencesExplicitLibrary : public Library {
public:
  /// Starts the library and those it builds on; only the first call in the process does
  /// anything.
  static void initialize();

private:
  friend class Singleton;
  GeosciencesExplicitLibrary() = default;

  void do_initialize() override;
};

} // namespace velta
