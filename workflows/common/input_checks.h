// Checks the surface workflows run on their input before any work, so that data which cannot
// fix what a workflow builds are refused with a message naming the workflow, the input and the
// reason, rather than turned into an empty model or a surface chosen by nothing in the data.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <absl/types/span.h>

#include <velta/geometry/bounding_box.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>

namespace velta {
namespace internal {

/// The positions of the value points of `data`, in id order.
std::vector<Point<3>> data_point_positions(const DataConstraintsManager<3>& data);

/// Coordinates resolve lengths down to about this fraction of their magnitude (a few million
/// times the rounding unit): a shorter extent is noise in the coordinates, not a size.
inline constexpr double COORDINATE_RESOLUTION = 1e-9;
/// Points whose spread across the line through the two farthest of them is below this
/// fraction of their extent lie on one line for the workflows: the surface could turn about
/// that line without the data telling.
inline constexpr double COLLINEAR_RATIO = 1e-6;

/// "x", "y" or "z".
const char* axis_name(index_t axis);

/// BrevanDataException "[function] <what> ..." unless `box` has finite corners and an extent
/// along every axis that its coordinates resolve (above COORDINATE_RESOLUTION times their
/// largest magnitude along that axis). `what` starts the message, e.g. "The box".
void check_box_extent(const BoundingBox<3>& box, std::string_view function, std::string_view what);

/// Whether the points (at least one, finite) all lie at one point (closer than their
/// coordinates resolve), in the sense of check_points_fix_a_surface.
bool lie_at_one_point(absl::Span<const Point<3>> points);
/// Whether the points (at least one, finite) all lie at one point or on one line, in the sense
/// of check_points_fix_a_surface.
bool lie_on_one_line(absl::Span<const Point<3>> points);

/// BrevanDataException "[function] ..." unless the points fix a surface: there is at least
/// one, every one is finite, and they neither lie at one point nor on one line (spread across
/// the line through the two farthest points at most COLLINEAR_RATIO times their distance, or
/// not resolved by the coordinates). `what` names the points in the message, e.g. "topography
/// point" (plural formed by adding "s").
void check_points_fix_a_surface(absl::Span<const Point<3>> points, std::string_view function,
                                std::string_view what);

/// BrevanDataException "[function] The <what> must be positive and finite, not <value>."
void check_positive(double value, std::string_view function, std::string_view what);

/// The index of the first point that is not at a finite position, if any.
std::optional<index_t> first_non_finite(absl::Span<const Point<3>> points);

} // namespace internal
} // namespace velta
