#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/geosciences_implicit/horizons_stack.h>
#include <velta/mesh/solid_mesh.h>

#include "implicit_model/ordered_table.h"

namespace velta {
namespace internal {

/// Values of one function over the block meshes carrying it (finite values only).
struct FunctionRange {
  double min = 0.;
  double max = 0.;
  // Correlation of the value with the elevation, 0 when either does not vary.
  double elevation_correlation = 0.;

  /// Below this distance a value counts as lying on an isovalue: values interpolated on a
  /// mesh carry rounding noise of either sign around the isovalues inserted into it.
  double tolerance() const;
};

/// What the implicit-model workflows take from their horizons once checked.
struct CheckedHorizons {
  /// The horizon functions in bottom-to-top order of first use.
  std::vector<std::string> functions;
  absl::flat_hash_map<std::string, FunctionRange> ranges;
  /// Whether values increase from the bottom to the top of the stack.
  bool increasing = true;
};

using HorizonSettings = OrderedTable<std::pair<std::string, double>>;

/// Throws BrevanDataException beginning with "[workflow] " unless the stack has horizons,
/// forms one chain and has a unit above and under every horizon.
void check_stack_shape(std::string_view workflow, const HorizonsStack<3>& stack);

/// Checks, before any work, that the horizons can be inserted and the units placed, and throws
/// BrevanDataException beginning with "[workflow] " otherwise:
/// - the shape of the stack (check_stack_shape);
/// - every horizon has a function and a finite isovalue, and every horizon or unit function
///   is carried (with finite values) by one of `meshes` at least;
/// - the isovalues of the horizons sharing a function are strictly monotone along the stack,
///   all in the same direction, and that direction does not run against the elevation where a
///   function clearly follows it (a correlation of 0.5 or more): a stack given upside down;
/// - no mesh vertex lies under a horizon and above a higher one, beyond the tolerance of their
///   functions: horizons that cross.
/// A horizon whose isovalue lies outside its function's range over the meshes meets no block:
/// it is reported as a warning (when `warn`) and inserts nothing, its units staying in the
/// stack.
CheckedHorizons check_horizons(std::string_view workflow, const HorizonsStack<3>& stack,
                               const HorizonSettings& horizons,
                               const OrderedTable<std::string>& units,
                               const std::vector<const SolidMesh<3>*>& meshes, bool warn = true);

/// Which side of the isovalue a block lies on: -1 under it, 1 above it (values running in
/// the direction `increasing` upwards), 0 when every vertex lies on it within `tolerance`.
/// The vertex farthest from the isovalue decides, so that rounding noise on the vertices of
/// an inserted isosurface does not.
int block_side(const SolidMesh<3>& mesh, const std::string& function, double isovalue,
               double tolerance, bool increasing);

} // namespace internal
} // namespace velta
