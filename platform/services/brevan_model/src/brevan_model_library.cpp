/*
 * Runs library setup once through a singleton under the name BrevanModel; that setup initializes
 * the mesh library.
 */
#include <velta/model/brevan_model_library.h>

#include <velta/mesh/brevan_mesh_library.h>

namespace velta {

void BrevanModelLibrary::initialize() {
  Singleton::instance<BrevanModelLibrary>().call_initialize("BrevanModel");
}

void BrevanModelLibrary::do_initialize() { BrevanMeshLibrary::initialize(); }

} // namespace velta
