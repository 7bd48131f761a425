#pragma once

#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta {

/// User-tunable parameters of a scalar-function computation.
struct VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ImplicitationParameters {
  ImplicitationParameters() = default;

  /// Largest number of grid refinements of the multigrid computation. It always
  /// refines at least once, so 0 acts as 1; values above 4 act as 4.
  unsigned char max_nb_multi_grid_steps{3};
};

} // namespace velta
