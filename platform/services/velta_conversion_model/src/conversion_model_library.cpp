/*
 * Registers the ConversionModel library with its singleton; initializing it first initializes
 * BrevanModelLibrary.
 */
#include <velta/conversion/conversion_model_library.h>

#include <velta/model/brevan_model_library.h>

namespace velta {

void ConversionModelLibrary::initialize() {
  Singleton::instance<ConversionModelLibrary>().call_initialize("ConversionModel");
}

void ConversionModelLibrary::do_initialize() { BrevanModelLibrary::initialize(); }

} // namespace velta
