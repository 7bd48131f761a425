#pragma once

#include <memory>
#include <string_view>

#include <velta/geometry/bounding_box.h>
#include <velta/implicit/workflows/velta_implicit_workflows_export.h>
#include <velta/model/brep.h>

namespace velta {

template <index_t dimension>
class PointSet;
template <index_t dimension>
class ComputationGrid;
struct ImplicitationParameters;

/// A model of an axis-aligned box cut by a topography given as scattered points, keeping what
/// lies below it: an implicit function whose zero level is the topography (positive above,
/// internal::SingleSurfaceImplicitation) is computed, smoothed, turned into a one-block model
/// of the box, the model is cut along the zero level, and every block above it is removed, the
/// surfaces it shared with the blocks left becoming a new model boundary of their own.
class VELTA_IMPLICIT_WORKFLOWS_EXPORT BoxModelFromTopography {
public:
  /// The box is held by reference: it must outlive this object. BrevanDataException when a
  /// corner is not finite or the box has no extent along an axis (none that its coordinates
  /// resolve: at least a billionth of their magnitude).
  explicit BoxModelFromTopography(const BoundingBox<3>& box);
  BoxModelFromTopography(BoxModelFromTopography&& other) noexcept;
  BoxModelFromTopography& operator=(BoxModelFromTopography&& other) noexcept;
  BoxModelFromTopography(const BoxModelFromTopography&) = delete;
  BoxModelFromTopography& operator=(const BoxModelFromTopography&) = delete;
  ~BoxModelFromTopography();

  /// Topography points: `weight` of their equations, `spacing` unused for points
  /// (internal::SingleSurfaceImplicitation::add_data_points). BrevanDataException, adding
  /// nothing, for a point not at a finite position or a weight that is not positive and finite.
  void add_topography(const PointSet<3>& points, double weight, double spacing);

  /// The model of the box below the topography, recomputed from all the points so far.
  /// Before any work, BrevanDataException when the box (which the caller may have changed
  /// since construction) is refused as by the constructor, or when the points so far do not
  /// fix a topography: none, all at one point, all on one line, or all above one line in plan
  /// (a DEM of one row), within a millionth of their extent; or when they lie beside the box
  /// (not over it along x or y, and not within its margins). Where the topography lies above the
  /// whole box, the whole box is the one block; where it lies below the whole box, the model has no
  /// block, and a warning says so (a determined result: nothing of the box is below the
  /// topography).
  BRep build(const ImplicitationParameters& parameters);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

namespace detail {

/// One smoothing pass of the grid's double vertex attribute `attribute_name`: every vertex
/// value becomes (1 - factor) times itself plus factor times the inverse-distance weighted mean
/// of its up to six axis neighbours (those closer than 1e-6 left out; a vertex without any
/// keeps its value), all computed from the values before the pass.
VELTA_IMPLICIT_WORKFLOWS_EXPORT void smooth_grid_function(const ComputationGrid<3>& grid,
                                                          std::string_view attribute_name,
                                                          double factor);

/// The one-block model of `box` from the grid function (the grid's node values, whose name the
/// block attribute takes: internal::brep_from_computation_grid), cut along its zero level, without
/// the blocks holding a vertex where the function is above 0; each removed block's surfaces shared
/// with other blocks make one new model boundary. Values within the insertion's tolerance of 0
/// (IsovalueSplitOptions::relative_tolerance times the function's range over the block) lie on
/// the zero level whatever their sign, so that rounding noise on vertices of a zero level along
/// a grid plane decides nothing. A function positive throughout the box leaves no block, with a
/// warning. BrevanDataException when the box is not finite or has no extent along an axis.
VELTA_IMPLICIT_WORKFLOWS_EXPORT BRep box_model_below_zero_level(const BoundingBox<3>& box,
                                                                const ComputationGrid<3>& grid);

} // namespace detail
} // namespace velta
