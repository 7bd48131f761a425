#pragma once

#include <velta/basic/library.h>
#include <velta/mesh/brevan_mesh_export.h>

namespace velta {

/// The mesh library of the platform, registered as "BrevanMesh".
class BREVAN_MESH_EXPORT BrevanMeshLibrary : public Library {
public:
  /// Starts the library up; only the first call in the process does anything.
  static void initialize();

private:
  // The singleton registry creates the one instance.
  friend class Singleton;
  BrevanMeshLibrary() = default;

  void do_initialize() override;
};

} // namespace velta
