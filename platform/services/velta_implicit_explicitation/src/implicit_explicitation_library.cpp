/*
 * Provides the library's one-time start-up under its registered name, which in turn starts the
 * Brevan model library.
 */
#include <velta/implicit_explicitation/implicit_explicitation_library.h>

#include <velta/model/brevan_model_library.h>

namespace velta {

void ImplicitExplicitationLibrary::initialize() {
  Singleton::instance<ImplicitExplicitationLibrary>().call_initialize("ImplicitExplicitation");
}

void ImplicitExplicitationLibrary::do_initialize() { BrevanModelLibrary::initialize(); }

} // namespace velta
