/*
 * Initializes the ExplicitBRep library through its singleton, whose initialization step
 * initializes the explicit common library.
 */
#include <velta/explicit_brep/explicit_brep_library.h>

#include <velta/explicit_common/explicit_common_library.h>

namespace velta {

void ExplicitBRepLibrary::initialize() {
  Singleton::instance<ExplicitBRepLibrary>().call_initialize("ExplicitBRep");
}

void ExplicitBRepLibrary::do_initialize() { ExplicitCommonLibrary::initialize(); }

} // namespace velta
