#pragma once

#include <velta/basic/library.h>
#include <velta/implicit/workflows/velta_implicit_workflows_export.h>

namespace velta {

/// Start-up of the workflows library. Call `initialize()` once before the first workflow;
/// further calls, from any thread, do nothing.
class VELTA_IMPLICIT_WORKFLOWS_EXPORT ImplicitWorkflowsLibrary : public Library {
public:
  ~ImplicitWorkflowsLibrary() override;

  /// Registers the library under "ImplicitWorkflows" and starts, in this order, the model
  /// library, the implicit geoscience library, "CommonCore", the model conversion, the
  /// explicit common and BRep modellers, and the implicit explicitation and implicitation
  /// libraries. A failure of one of them propagates unchanged; the next call tries again.
  /// The scalar-function library is not started from here.
  static void initialize();

private:
  friend class Singleton;
  ImplicitWorkflowsLibrary() = default;

  void do_initialize() override;
};

/// A library with nothing to start, registered as "CommonCore" by the workflows' start-up.
class VELTA_IMPLICIT_WORKFLOWS_EXPORT CommonCoreLibrary : public Library {
public:
  ~CommonCoreLibrary() override;

  static void initialize();

private:
  friend class Singleton;
  CommonCoreLibrary() = default;

  void do_initialize() override;
};

} // namespace velta
