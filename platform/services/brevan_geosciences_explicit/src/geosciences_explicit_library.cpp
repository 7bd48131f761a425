/*
 * Starts this library through its singleton under the name "GeosciencesExplicit"; its start-up
 * step starts the model library.
 */
#include <velta/geosciences_explicit/geosciences_explicit_library.h>

#include <velta/model/brevan_model_library.h>

namespace velta {

void GeosciencesExplicitLibrary::initialize() {
  Singleton::instance<GeosciencesExplicitLibrary>().call_initialize("GeosciencesExplicit");
}

void GeosciencesExplicitLibrary::do_initialize() { BrevanModelLibrary::initialize(); }

} // namespace velta
