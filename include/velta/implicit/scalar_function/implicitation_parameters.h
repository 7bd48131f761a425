#pragma once

#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta {

/// User-tunable parameters of a scalar-function computation.
struct VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ImplicitationParameters {
  ImplicitationParameters() = default;

  /// Largest number of grid refinements of the multigrid computation. It always
  /// refines at least once, so 0 acts as 1; values above 4 act as 4.
  unsigned char max_nb_multi_grid_steps{3};

  /// What the field does where the data say little.
  enum class FieldModel : unsigned char {
    /// The curvature system alone, its smoothing weight falling as the grid is refined:
    /// the finest grids nearly interpolate the data, and away from the data the field
    /// continues their curvature, which can fold it back (ghost horizons) and ring single
    /// value points with closed contours.
    plain_curvature,
    /// The same smoothing weight on every grid, independent of the coordinates' unit, and
    /// a weak pull of the gradient towards the regional gradient of the data that governs
    /// the field far from the data.
    regional_trend,
  };
  FieldModel field_model{FieldModel::regional_trend};
};

} // namespace velta
