/*
 * Initializes the implicit geosciences library through its singleton; its setup step initializes
 * the explicit geosciences library first.
 */
#include <velta/geosciences_implicit/geosciences_implicit_library.h>

#include <velta/geosciences_explicit/geosciences_explicit_library.h>

namespace velta {

void GeosciencesImplicitLibrary::initialize() {
  Singleton::instance<GeosciencesImplicitLibrary>().call_initialize("GeosciencesImplicit");
}

void GeosciencesImplicitLibrary::do_initialize() { GeosciencesExplicitLibrary::initialize(); }

} // namespace velta
