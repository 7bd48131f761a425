/*
 * Starting ConversionModel through its singleton also starts BrevanMeshLibrary, then reports
 * readiness in the debug log.
 */
#include <velta/conversion/conversion_model_library.h>

#include <velta/basic/logger.h>
#include <velta/mesh/brevan_mesh_library.h>

namespace velta {

void ConversionModelLibrary::initialize() {
  Singleton::instance<ConversionModelLibrary>().call_initialize("ConversionModel");
}

void ConversionModelLibrary::do_initialize() {
  BrevanMeshLibrary::initialize();
  Logger::debug("ConversionModel library ready");
}

} // namespace velta
