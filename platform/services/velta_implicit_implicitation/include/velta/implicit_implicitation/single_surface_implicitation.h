#pragma once

#include <memory>
#include <string_view>

#include <velta/geometry/bounding_box.h>
#include <velta/implicit_implicitation/velta_implicit_implicitation_export.h>

namespace velta {

template <index_t dimension>
class PointSet;
template <index_t dimension>
class EdgedCurve;
template <index_t dimension>
class DataConstraintsManager;
template <index_t dimension>
class ComputationGrid;
struct ImplicitationParameters;

namespace internal {

/// An implicit function whose zero level is one surface through scattered points and curves.
///
/// The data only say where the surface is; its orientation is estimated from them: every data
/// point gets the normal of the plane fitted to its nearest neighbours, and the normals are
/// made consistent by propagation between neighbours (most parallel first), then each
/// connected group of data is turned so that the sum of its normals points upwards (+Z). The
/// data become value points of value 0 and, at the same places, gradient data of unit length
/// along those normals, so that near the data the function is close to the signed distance to
/// the surface: positive above it (the side the average normal points to when turned towards
/// +Z), negative below. For a vertical surface (normals summing to nothing along Z) the
/// positive side is the one the summed normal points to along +X, or +Y when it has no X
/// component either.
///
/// Data accumulate from one computation to the next; each computation uses all of them.
class VELTA_IMPLICIT_IMPLICITATION_EXPORT SingleSurfaceImplicitation {
public:
  /// Name of the double grid-vertex attribute holding the function.
  static constexpr std::string_view SCALAR_FUNCTION_NAME = "velta_single_surface_function";

  SingleSurfaceImplicitation();
  SingleSurfaceImplicitation(SingleSurfaceImplicitation&& other) noexcept;
  SingleSurfaceImplicitation& operator=(SingleSurfaceImplicitation&& other) noexcept;
  SingleSurfaceImplicitation(const SingleSurfaceImplicitation&) = delete;
  SingleSurfaceImplicitation& operator=(const SingleSurfaceImplicitation&) = delete;
  ~SingleSurfaceImplicitation();

  /// Every point lies on the surface. `weight` (positive) is the weight of each point's
  /// equations in the least-squares fit, relative to the other data; `spacing` is unused for
  /// points (kept for symmetry with add_data_curve). BrevanDataException, adding nothing, for
  /// a non-finite point or a weight that is not positive and finite.
  void add_data_points(const PointSet<3>& points, double weight, double spacing);
  /// The curve lies on the surface. `weight` as for points. `spacing` > 0 samples every edge
  /// with points at most `spacing` apart (the vertices included); `spacing` <= 0 takes the
  /// curve vertices only. BrevanDataException, adding nothing, for a non-finite vertex, a
  /// weight that is not positive and finite, or a non-finite spacing.
  void add_data_curve(const EdgedCurve<3>& curve, double weight, double spacing);

  /// Value points of every datum so far; gradient data appear once a function was computed.
  const DataConstraintsManager<3>& data_manager() const;

  /// Computes the function over `box` (multigrid, at most the parameters' number of
  /// refinements). The computation runs with the box moved to the origin and scaled to a
  /// longest side of 1, so that the surface does not depend on the units or on how far the
  /// data lie from the origin; the resulting grid is in world coordinates and its function in
  /// world lengths. BrevanDataException when there is no datum or the box is not a box.
  void compute_surface_function(const BoundingBox<3>& box,
                                const ImplicitationParameters& parameters);
  /// Same, refining until the finest cells are at most `target_size` long (within the
  /// refinement limit and the cell cap of the scalar-function computation).
  /// BrevanDataException when `target_size` is not positive and finite.
  void compute_surface_function(const BoundingBox<3>& box, double target_size);

  /// The grid of the last computation, covering the whole box with every cell active, its
  /// node values in the vertex attribute SCALAR_FUNCTION_NAME. Writable so that callers may
  /// smooth or otherwise post-process the values in place. BrevanException before the first
  /// computation.
  ComputationGrid<3>& resulting_grid();
  const ComputationGrid<3>& resulting_grid() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace internal
} // namespace velta
