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
  /// The box is held by reference: it must outlive this object.
  explicit BoxModelFromTopography(const BoundingBox<3>& box);
  BoxModelFromTopography(BoxModelFromTopography&& other) noexcept;
  BoxModelFromTopography& operator=(BoxModelFromTopography&& other) noexcept;
  BoxModelFromTopography(const BoxModelFromTopography&) = delete;
  BoxModelFromTopography& operator=(const BoxModelFromTopography&) = delete;
  ~BoxModelFromTopography();

  /// Topography points: `weight` of their equations, `spacing` unused for points
  /// (internal::SingleSurfaceImplicitation::add_data_points).
  void add_topography(const PointSet<3>& points, double weight, double spacing);

  /// The model of the box below the topography, recomputed from all the points so far.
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
/// with other blocks make one new model boundary.
VELTA_IMPLICIT_WORKFLOWS_EXPORT BRep box_model_below_zero_level(const BoundingBox<3>& box,
                                                                const ComputationGrid<3>& grid);

} // namespace detail
} // namespace velta
