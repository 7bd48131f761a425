#pragma once

#include <velta/basic/library.h>
#include <velta/model/brevan_model_export.h>

namespace velta {

/// The core model library, registered as "BrevanModel". Starts the mesh library it builds on.
class BREVAN_MODEL_EXPORT BrevanModelLibrary : public Library {
public:
  /// Starts the library up; only the first call in the process does anything.
  static void initialize();

private:
  friend class Singleton;
  BrevanModelLibrary() = default;

  void do_initialize() override;
};

} // namespace velta
