#include <velta/mesh/brevan_mesh_library.h>

#include <velta/basic/logger.h>

namespace velta {

void BrevanMeshLibrary::initialize() {
  Singleton::instance<BrevanMeshLibrary>().call_initialize("BrevanMesh");
}

void BrevanMeshLibrary::do_initialize() {
  // Meshes need no process-wide set-up yet; the line tells hosts the library is loaded.
  Logger::debug("BrevanMesh library ready");
}

} // namespace velta
