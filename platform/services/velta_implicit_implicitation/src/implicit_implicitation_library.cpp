/*
 * Registers this library's initialization under its name with the singleton; its own step
 * initializes the model library.
 */
#include <velta/implicit_implicitation/implicit_implicitation_library.h>

#include <velta/model/brevan_model_library.h>

namespace velta {

void ImplicitImplicitationLibrary::initialize() {
  Singleton::instance<ImplicitImplicitationLibrary>().call_initialize("ImplicitImplicitation");
}

void ImplicitImplicitationLibrary::do_initialize() { BrevanModelLibrary::initialize(); }

} // namespace velta
