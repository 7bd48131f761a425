#pragma once

#include <velta/basic/library.h>
#include <velta/explicit_brep/velta_explicit_brep_export.h>

namespace velta {

/// Explicit 3D model editing (isosurface insertion, solid modelling): the library's start-up,
/// registered as "ExplicitBRep".
class VELTA_EXPLICIT_BREP_EXPORT ExplicitBRepLibrary : public Library {
public:
  /// Starts the library and those it builds on; only the first call in the process does
  /// anything.
  static void initialize();

private:
  friend class Singleton;
  ExplicitBRepLibrary() = default;

  void do_initialize() override;
};

} // namespace velta
