#pragma once

#include <string>
#include <string_view>

#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta {

/// User-tunable parameters of a scalar-function computation.
struct VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ImplicitationParameters {
  ImplicitationParameters() = default;

  /// Largest number of grid refinements of the multigrid computation. It always
  /// refines at least once, so 0 acts as 1; values above 4 act as 4. A small number, not a
  /// character: print it with to_string and read it with parse_max_nb_multi_grid_steps.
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

/// The parameters as text, every field as a number: "max_nb_multi_grid_steps=3".
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::string
to_string(const ImplicitationParameters& parameters);

/// Reads a refinement limit written as a decimal number from 0 to 255 (blanks around it
/// allowed). Throws BrevanDataException ("[parse_max_nb_multi_grid_steps] ...") for anything
/// else, a character included: "3" is 3, not the code of '3'.
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT unsigned char
parse_max_nb_multi_grid_steps(std::string_view text);

} // namespace velta
