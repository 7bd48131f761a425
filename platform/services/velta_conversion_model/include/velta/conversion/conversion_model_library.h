#pragma once

#include <velta/basic/library.h>
#include <velta/conversion/velta_conversion_model_export.h>

namespace velta {

/// Conversion of standalone meshes into models: the library's start-up, registered as
/// "ConversionModel".
class VELTA_CONVERSION_MODEL_EXPORT ConversionModelLibrary : public Library {
public:
  /// Starts the library and those it builds on; only the first call in the process does
  /// anything.
  static void initialize();

private:
  friend class Singleton;
  ConversionModelLibrary() = default;

  void do_initialize() override;
};

} // namespace velta
