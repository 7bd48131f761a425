#pragma once

#include <vector>

#include <velta/geometry/point.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta {

template <index_t dimension>
class DataConstraintsManager;

/// A measured orientation of the layering (a dip): the normal of the horizons at a position.
/// Its sign and length do not matter.
template <index_t dimension>
struct OrientationDatum {
  Point<dimension> position;
  Vector<dimension> normal;
  double weight{1.};
};

/// How orientation data become constraints.
struct VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT OrientationOptions {
  enum class Mode : unsigned char {
    /// A gradient datum along the normal wherever the value points around it give the rate
    /// at which the field changes across the layers there; tangential data where they do not.
    local_gradient,
    /// Tangential data only (dim - 1 per orientation): orientation without magnitude.
    tangents,
  };
  Mode mode{Mode::local_gradient};
  /// Radius of the cylinder around the normal line in which value points count; 0 takes a
  /// twentieth of the diagonal of the value points' bounding box.
  double search_radius{0.};
};

/// What add_orientation_data wrote.
struct VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT OrientationSummary {
  index_t nb_gradient_data{0};
  index_t nb_tangential_data{0};
  /// Orientations that became tangential data under local_gradient.
  index_t nb_without_magnitude{0};
};

/// Adds orientation data to the constraints.
///
/// A tangent only says that the field does not change along one direction: in 2D it fixes
/// one direction and nothing of the magnitude, and the field is free to change as fast or as
/// slowly as it likes across the layers, so dips as tangents can make predictions worse than
/// no dips at all. A gradient datum fixes both, but needs the magnitude. Under local_gradient
/// each orientation looks along its normal line: the value points within the search radius of
/// the line are grouped by value (a horizon each), each group placed at its median offset
/// along the line; the nearest group on each side of the position (or the two nearest on one
/// side when the other has none) give the rate of change, value difference over offset
/// difference, whose sign also orients the normal. With fewer than two groups, or groups at
/// the same offset, the orientation becomes dim - 1 tangential data instead.
///
/// Throws BrevanDataException, adding nothing, for a zero or non-finite normal, a non-finite
/// position, a negative or non-finite weight or search radius.
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT OrientationSummary
add_orientation_data(DataConstraintsManager<dimension>& constraints,
                     const std::vector<OrientationDatum<dimension>>& orientations,
                     const OrientationOptions& options = {});

} // namespace velta
