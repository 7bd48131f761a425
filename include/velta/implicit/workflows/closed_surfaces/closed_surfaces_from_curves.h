#pragma once

#include <memory>
#include <vector>

#include <velta/basic/common.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/implicit/workflows/velta_implicit_workflows_export.h>
#include <velta/numerics/linear_solver.h>

namespace velta {

template <index_t dimension>
class DataConstraintsManager;
template <index_t dimension>
class EdgedCurve;
template <index_t dimension>
class TriangulatedSurface;

/// Closed triangulated surfaces through closed curves, such as the contours of a salt or ore
/// body. Every curve becomes value points of a scalar function: 1 on the curve, 0 on the side
/// its bends turn to (inside a convex loop) and 2 on the other side, offset by twice the
/// spacing. The function is computed over a box a third of the data's extent larger on every
/// side, rising to 3 on the box border, and its level 1 is returned as surfaces.
class VELTA_IMPLICIT_WORKFLOWS_EXPORT ClosedSurfacesFromCurves {
public:
  ClosedSurfacesFromCurves();
  ClosedSurfacesFromCurves(ClosedSurfacesFromCurves&& other) noexcept;
  ClosedSurfacesFromCurves& operator=(ClosedSurfacesFromCurves&& other) noexcept;
  ClosedSurfacesFromCurves(const ClosedSurfacesFromCurves&) = delete;
  ClosedSurfacesFromCurves& operator=(const ClosedSurfacesFromCurves&) = delete;
  ~ClosedSurfacesFromCurves();

  /// Adds the curve as value data. Its vertices are walked in chains along the edges; along
  /// a chain, a vertex within `spacing` of the last one used is skipped, so that dense curves
  /// are thinned to about one point per `spacing`. Every vertex used gives a point of value 1
  /// with weight 2·`weight`; where the curve bends, it also gives the points of value 0 and 2
  /// at 2·`spacing` on either side along the bend's bisector, with weight 0.75·`weight`.
  ///
  /// The curve must be closed: one or more loops, every vertex with exactly two edges.
  /// BrevanDataException, adding nothing, when `spacing` or `weight` is not a positive finite
  /// number, when a vertex is not finite or has no edge, when the curve is open (a vertex with
  /// one edge: a segment, a polyline, a tail off a loop) or branches (a vertex with three or
  /// more), the message naming the vertex, when a loop lies on one line (it encloses nothing),
  /// or when an edge has no length ("[Point::operator/] Cannot divide Point by something close
  /// to zero").
  void add_closed_curve_data(const EdgedCurve<3>& curve, double spacing, double weight);

  /// Computes the function from all data added so far and returns, in model order, the
  /// level-1 surfaces that separate two regions (each a closed surface, or open where it
  /// meets the border of the modelled box: the data box enlarged by a quarter of its diagonal
  /// on every side). The computation box and its border value are fixed by the first build;
  /// later builds compute again on that box, so data added afterwards outside it make the
  /// modelled box reach outside the grid (BrevanException from the grid-to-model step).
  /// BrevanDataException when no data has been added or all of it lies at one point (within
  /// what the coordinates resolve: a billionth of their magnitude).
  std::vector<std::unique_ptr<TriangulatedSurface<3>>>
  build(const ImplicitationParameters& parameters);

  /// Called after every iteration of every least-squares solve of the next builds, for a
  /// progress bar; returning false cancels the build, which then throws BrevanException. An
  /// empty callback removes it.
  void set_progress_callback(LinearSolver::ProgressCallback callback);

  /// The value points made from the curves so far.
  const DataConstraintsManager<3>& data_manager() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
