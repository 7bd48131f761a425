/*
 * Builds one 3D triangulated surface from weighted data points and curves. Inputs are checked and
 * accumulated in a SingleSurfaceImplicitation. build then fits a scalar function over a padded
 * box, extracts its zero level set as a boundary representation, remeshes it on the target-size
 * path, and returns a surface mesh from it. An outline given through add_outline is also fed in as
 * low-weight data, and the extracted surface is cut to the part that outline encloses. Both build
 * overloads check that the data fixes a surface before doing any work.
 */
#include <velta/implicit/workflows/single_surface/single_surface_from_vertices.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/cancellation.h>
#include <velta/basic/logger.h>
#include <velta/explicit_brep/brep_volumic_inserter.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/grid/computation_grid.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/implicit/workflows/common/brep_from_computation_grid.h>
#include <velta/implicit_implicitation/single_surface_implicitation.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/mesh_copy.h>
#include <velta/mesh/point_set.h>
#include <velta/simplex_brep/brep_remesh.h>
#include <velta/simplex_metric/brep_isotropic_metric_constraints.h>

#include "common/input_checks.h"
#include "single_surface/outline_cut.h"

namespace velta {
namespace {

// Weight with which add_outline feeds the outline into the implicitation as a data curve.
constexpr double OUTLINE_WEIGHT = 1e-6;
// Flat data (all picks at one height, say) would give a box without thickness, which no grid
// can cover: every side is given at least this fraction of the longest.
constexpr double MIN_SIDE_RATIO = 0.1;

// Pads the data box by a quarter of its diagonal on every side, then widens any side shorter than
// the minimum equally on both ends. Example: data spanning 0..10 in x and y and flat at z=0 pads
// to -2.5..12.5 in x and y with sides 15, 15, 0. The minimum is 1.5, so z becomes -0.75..0.75.
BoundingBox<3> computation_box(const DataConstraintsManager<3>& data) {
  BoundingBox<3> box = data.data_bounding_box();
  const auto diagonal = box.diagonal();
  // Subtracting and adding the diagonal itself pads each axis by a quarter of that axis's own
  // extent.
  box.add_point(box.min() - diagonal * 0.25);
  box.add_point(box.max() + diagonal * 0.25);
  const auto sides = box.diagonal();
  const double longest = std::max({sides.value(0), sides.value(1), sides.value(2)});
  // A single point still needs a box: a unit one around it.
  const double minimum = longest > 0. ? MIN_SIDE_RATIO * longest : 1.;
  Point<3> low = box.min();
  Point<3> high = box.max();
  for (index_t axis = 0; axis < 3; ++axis) {
    const double missing = minimum - sides.value(axis);
    if (missing > 0.) {
      low.set_value(axis, low.value(axis) - missing / 2.);
      high.set_value(axis, high.value(axis) + missing / 2.);
    }
  }
  return BoundingBox<3>{low, high};
}

BoundingBox<3> shrunk_grid_box(const BoundingBox<3>& grid_box) {
  const auto step = grid_box.diagonal() / 50.;
  return BoundingBox<3>{grid_box.min() + step, grid_box.max() - step};
}

// Inside the grid box: the minimum corner at the outline's minimum (clamped to the grid box),
// the maximum corner where it is without outline (the grid box shrunk by a fiftieth of its
// diagonal), but never below the outline's maximum while that lies in the grid. Along the
// projection axis the surface may rise above the outline inside it; across, whatever lies
// outside the outline is cut away afterwards anyway.
BoundingBox<3> outline_explicitation_box(const BoundingBox<3>& grid_box,
                                         const BoundingBox<3>& outline_box) {
  const auto shrunk = shrunk_grid_box(grid_box);
  Point<3> low;
  Point<3> high;
  for (index_t axis = 0; axis < 3; ++axis) {
    const double grid_min = grid_box.min().value(axis);
    const double grid_max = grid_box.max().value(axis);
    low.set_value(axis, std::clamp(outline_box.min().value(axis), grid_min, grid_max));
    const double outline_max = std::clamp(outline_box.max().value(axis), grid_min, grid_max);
    // Including low keeps the box from inverting. When the outline's minimum clamps above the
    // shrunk maximum, the box is flat at that value instead.
    high.set_value(axis, std::max({shrunk.max().value(axis), outline_max, low.value(axis)}));
  }
  return BoundingBox<3>{low, high};
}

// Throws on the first vertex with a NaN or infinite coordinate, naming its index and position.
template <typename Mesh>
void check_finite_vertices(const Mesh& vertices, const char* function, const char* what) {
  for (index_t vertex = 0; vertex < vertices.nb_vertices(); ++vertex) {
    const auto& point = vertices.point(vertex);
    if (!std::isfinite(point.value(0)) || !std::isfinite(point.value(1)) ||
        !std::isfinite(point.value(2))) {
      throw BrevanDataException("[", function, "] ", what, " ", vertex, " (", point.string(),
                                ") is not at a finite position.");
    }
  }
}

// Shared by add_data_curve and add_outline: the weight must be positive, the spacing finite and
// every vertex finite.
void check_curve(const EdgedCurve<3>& curve, double weight, double spacing, const char* function) {
  internal::check_positive(weight, function, "weight");
  if (!std::isfinite(spacing)) {
    throw BrevanDataException("[", function, "] The spacing must be finite, not ", spacing, ".");
  }
  check_finite_vertices(curve, function, "Curve vertex");
}

} // namespace

// Holds the data accumulated between calls and the outline used for cutting, which is null until
// add_outline succeeds.
struct SingleSurfaceFromVertices::Impl {
  // Before any work: the data must fix a surface.
  void check_data(const char* function) const {
    internal::check_points_fix_a_surface(
        internal::data_point_positions(implicitation.data_manager()), function, "data point");
  }

  // With parameters, those drive the function computation and target_size is unused. Without them,
  // target_size sets both the function resolution and the isotropic remesh size.
  std::unique_ptr<TriangulatedSurface<3>>
  build(const std::optional<ImplicitationParameters>& parameters, double target_size) {
    Logger::info("Computing single surface scalar function");
    const auto box = computation_box(implicitation.data_manager());
    if (parameters) {
      implicitation.compute_surface_function(box, *parameters);
    } else {
      implicitation.compute_surface_function(box, target_size);
    }
    // Checked once the costly function computation is done and before the explicitation starts.
    check_cancellation("SingleSurfaceFromVertices::build");
    Logger::info("Expliciting surface");
    const auto& grid = implicitation.resulting_grid();
    const auto grid_box = grid.grid_bounding_box();
    const auto explicitation_box =
        outline ? outline_explicitation_box(grid_box, outline->bounding_box())
                : shrunk_grid_box(grid_box);
    // The single isovalue 0 makes the extracted surface the zero level set of the scalar function.
    const std::array<double, 1> isovalues{0.};
    auto model = internal::brep_from_computation_grid(explicitation_box, grid, isovalues);
    {
      // The inserter lives only in this block, so it is finished with the model before the model
      // is remeshed or its surfaces are read.
      BRepVolumicInserter inserter{model};
      inserter.add_scalar_isovalues(internal::SingleSurfaceImplicitation::SCALAR_FUNCTION_NAME,
                                    isovalues);
      inserter.build();
    }
    if (!parameters) {
      BRepIsotropicMetricConstraints constraints{model};
      constraints.set_default_metric(target_size);
      brep_simplex_remesh(model, SimplexRemeshOptions{constraints.build_metric()});
    }
    // Surfaces not incident to exactly two items are skipped. The first one that is gets returned,
    // cut by the outline if one is set and copied otherwise.
    for (const auto& surface : model.surfaces()) {
      if (model.nb_incidences(surface.id()) != 2) continue;
      return outline ? internal::outline_cut(surface.get_mesh(), *outline)
                     : clone_mesh(surface.get_mesh());
    }
    // When no surface qualifies, the result is an empty surface rather than a null pointer.
    return TriangulatedSurface<3>::create();
  }

  internal::SingleSurfaceImplicitation implicitation;
  std::unique_ptr<EdgedCurve<3>> outline;
};

// Moves transfer the Impl pointer, so the moved-from object holds none.
SingleSurfaceFromVertices::SingleSurfaceFromVertices() : impl_(std::make_unique<Impl>()) {}
SingleSurfaceFromVertices::SingleSurfaceFromVertices(SingleSurfaceFromVertices&&) noexcept =
    default;
SingleSurfaceFromVertices&
SingleSurfaceFromVertices::operator=(SingleSurfaceFromVertices&&) noexcept = default;
SingleSurfaceFromVertices::~SingleSurfaceFromVertices() = default;

void SingleSurfaceFromVertices::add_data_points(const PointSet<3>& points, double weight,
                                                double spacing) {
  constexpr const char* FUNCTION = "SingleSurfaceFromVertices::add_data_points";
  internal::check_positive(weight, FUNCTION, "weight");
  check_finite_vertices(points, FUNCTION, "Point");
  impl_->implicitation.add_data_points(points, weight, spacing);
}

void SingleSurfaceFromVertices::add_data_curve(const EdgedCurve<3>& curve, double weight,
                                               double spacing) {
  check_curve(curve, weight, spacing, "SingleSurfaceFromVertices::add_data_curve");
  impl_->implicitation.add_data_curve(curve, weight, spacing);
}

void SingleSurfaceFromVertices::add_outline(const EdgedCurve<3>& outline, double spacing) {
  // Added as data first: a refused curve leaves the earlier outline in place.
  check_curve(outline, OUTLINE_WEIGHT, spacing, "SingleSurfaceFromVertices::add_outline");
  impl_->implicitation.add_data_curve(outline, OUTLINE_WEIGHT, spacing);
  // Only the latest outline is kept for the cut, replacing any earlier one.
  impl_->outline = clone_mesh(outline);
}

std::unique_ptr<TriangulatedSurface<3>>
SingleSurfaceFromVertices::build(const ImplicitationParameters& parameters) {
  impl_->check_data("SingleSurfaceFromVertices::build");
  // The 0 passed as target size is never read on the parameters path.
  return impl_->build(parameters, 0.);
}

std::unique_ptr<TriangulatedSurface<3>> SingleSurfaceFromVertices::build(double target_size) {
  constexpr const char* FUNCTION = "SingleSurfaceFromVertices::build";
  // The target size is checked before the data, so a bad size is reported even when the data is
  // also insufficient.
  internal::check_positive(target_size, FUNCTION, "target size");
  impl_->check_data(FUNCTION);
  return impl_->build(std::nullopt, target_size);
}

} // namespace velta
