/*
 * Provides the library's one-time start-up, which in turn starts the Brevan model library.
 */
#include <velta/explicit_common/explicit_common_library.h>

#include <velta/model/brevan_model_library.h>

namespace velta {

void ExplicitCommonLibrary::initialize() {
  Singleton::instance<ExplicitCommonLibrary>().call_initialize("ExplicitCommon");
}

void ExplicitCommonLibrary::do_initialize() { BrevanModelLibrary::initialize(); }

} // namespace velta
