/*
 * Defines two singleton libraries: initializing the workflows library first initializes, in turn,
 * each library it builds on, including the common core library defined here, which has nothing of
 * its own to start.
 */
#include <velta/implicit/workflows/implicit_workflows_library.h>

#include <velta/conversion/conversion_model_library.h>
#include <velta/explicit_brep/explicit_brep_library.h>
#include <velta/explicit_common/explicit_common_library.h>
#include <velta/geosciences_implicit/geosciences_implicit_library.h>
#include <velta/implicit_explicitation/implicit_explicitation_library.h>
#include <velta/implicit_implicitation/implicit_implicitation_library.h>
#include <velta/model/brevan_model_library.h>

namespace velta {

ImplicitWorkflowsLibrary::~ImplicitWorkflowsLibrary() = default;

void ImplicitWorkflowsLibrary::initialize() {
  // Creation and registration under the singleton lock; the start-up itself runs once.
  Singleton::instance<ImplicitWorkflowsLibrary>().call_initialize("ImplicitWorkflows");
}

// Runs the dependencies' initializers in this order; each goes through its own singleton's
// call_initialize.
void ImplicitWorkflowsLibrary::do_initialize() {
  BrevanModelLibrary::initialize();
  GeosciencesImplicitLibrary::initialize();
  CommonCoreLibrary::initialize();
  ConversionModelLibrary::initialize();
  ExplicitCommonLibrary::initialize();
  ExplicitBRepLibrary::initialize();
  ImplicitExplicitationLibrary::initialize();
  ImplicitImplicitationLibrary::initialize();
}

CommonCoreLibrary::~CommonCoreLibrary() = default;

void CommonCoreLibrary::initialize() {
  Singleton::instance<CommonCoreLibrary>().call_initialize("CommonCore");
}

// Empty: the common core library only needs to exist as a registered singleton.
void CommonCoreLibrary::do_initialize() {}

} // namespace velta
