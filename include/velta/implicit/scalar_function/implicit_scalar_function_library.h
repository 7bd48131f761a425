#pragma once

#include <velta/basic/library.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta {

/// Start-up of the scalar-function library. Call `initialize()` once before the
/// first computation; further calls, from any thread, do nothing.
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ImplicitScalarFunctionLibrary : public Library {
public:
  /// Registers the library under "ImplicitScalarFunction" and starts the mesh library it needs.
  static void initialize();

private:
  friend class Singleton;
  ImplicitScalarFunctionLibrary() = default;
  void do_initialize() final;
};

} // namespace velta
