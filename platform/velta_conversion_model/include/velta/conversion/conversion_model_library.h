#pragma once

#include <velta/basic/library.h>
#include <velta/conversion/velta_conversion_model_export.h>

namespace velta {

/// The library that turns standalone meshes into models, registered as "ConversionModel".
class VELTA_CONVERSION_MODEL_EXPORT ConversionModelLibrary : public Library {
public:
  /// Starts the library up; only the first call in the process does anything.
  static void initialize();

private:
  // The singleton registry creates the one instance.
  friend class Singleton;
  ConversionModelLibrary() = default;

  void do_initialize() override;
};

} // namespace velta
