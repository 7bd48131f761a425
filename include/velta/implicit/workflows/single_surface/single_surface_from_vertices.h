#pragma once

#include <memory>

#include <velta/implicit/workflows/velta_implicit_workflows_export.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {

template <index_t dimension>
class PointSet;
template <index_t dimension>
class EdgedCurve;

struct ImplicitationParameters;

/// One triangulated surface through scattered points and curves, optionally limited to the
/// part enclosed by an outline: an implicit function whose zero level passes through the data
/// is computed (internal::SingleSurfaceImplicitation), turned into a one-block model of a box
/// inside its grid, the zero level is inserted into the model, and the inserted surface is
/// returned, cut along the outline seen along the axis the surface faces most.
class VELTA_IMPLICIT_WORKFLOWS_EXPORT SingleSurfaceFromVertices {
public:
  SingleSurfaceFromVertices();
  SingleSurfaceFromVertices(SingleSurfaceFromVertices&& other) noexcept;
  SingleSurfaceFromVertices& operator=(SingleSurfaceFromVertices&& other) noexcept;
  SingleSurfaceFromVertices(const SingleSurfaceFromVertices&) = delete;
  SingleSurfaceFromVertices& operator=(const SingleSurfaceFromVertices&) = delete;
  ~SingleSurfaceFromVertices();

  /// Points on the surface: `weight` of their equations, `spacing` unused for points
  /// (internal::SingleSurfaceImplicitation::add_data_points). BrevanDataException, adding
  /// nothing, for a point not at a finite position or a weight that is not positive and finite.
  void add_data_points(const PointSet<3>& points, double weight, double spacing);
  /// A curve on the surface: `weight` of its equations, `spacing` at which its edges are
  /// sampled, <= 0 for its vertices only (internal::SingleSurfaceImplicitation::add_data_curve).
  /// BrevanDataException, adding nothing, for a vertex not at a finite position, a weight that
  /// is not positive and finite or a spacing that is not finite.
  void add_data_curve(const EdgedCurve<3>& curve, double weight, double spacing);
  /// Keeps a copy of the outline (replacing any earlier one, which stays in the data) and adds
  /// it as a curve of weight 1e-6 sampled at `spacing`. BrevanDataException, changing nothing,
  /// as for add_data_curve.
  void add_outline(const EdgedCurve<3>& outline, double spacing);

  /// The surface of the insertion's own triangulation; empty when the zero level does not
  /// cross the model (or, with an outline, when the outline closes nothing off).
  /// Before any work, BrevanDataException when the data so far (points, curve vertices and
  /// samples, outlines) do not fix a surface: there are none, they all lie at one point, or
  /// they all lie on one line (within a millionth of their extent, or closer than their
  /// coordinates resolve), about which the surface could turn without the data telling.
  std::unique_ptr<TriangulatedSurface<3>> build(const ImplicitationParameters& parameters);
  /// Same, the function's finest cells and the model remeshed to `target_size`;
  /// BrevanDataException also when `target_size` is not positive and finite.
  std::unique_ptr<TriangulatedSurface<3>> build(double target_size);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
