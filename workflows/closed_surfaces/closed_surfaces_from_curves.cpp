#include <velta/implicit/workflows/closed_surfaces/closed_surfaces_from_curves.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/cancellation.h>
#include <velta/basic/logger.h>
#include <velta/explicit_brep/brep_volumic_inserter.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/field/scalar_field.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>
#include <velta/implicit/workflows/common/brep_from_computation_grid.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/mesh_copy.h>
#include <velta/mesh/triangulated_surface.h>

#include "common/input_checks.h"

namespace velta {
namespace {

constexpr const char* ATTRIBUTE_NAME = "velta_closed_surface";
constexpr double CURVE_VALUE = 1.;
constexpr double OFFSET_VALUE = 1.;
constexpr double BORDER_VALUE = 3.;
// The data values run from 0 to 2.
constexpr double VALUE_SCALE = 2.;
constexpr double SURFACE_ISOVALUE = CURVE_VALUE;

// Bisectors shorter than this cannot orient a chain; those whose squared length is below the
// second one mark a straight stretch, which gets no offset points.
constexpr double SHORT_BISECTOR_LENGTH = 4.9999999999999996e-6;
constexpr double STRAIGHT_BISECTOR_LENGTH2 = 3e-6;
constexpr double SHORT_NORMAL_LENGTH = 0.001;
constexpr double SHORTEST_EDGE_LENGTH = 1e-30;

// An axis along which the data have no extent (one planar contour) would give a flat box;
// such axes take a share of the diagonal length instead.
constexpr double FLAT_AXIS_RATIO = 1e-9;

Vector3D unit_vector(const Point3D& from, const Point3D& to) {
  const Vector3D vector{from, to};
  const double length = vector.length();
  if (length <= SHORTEST_EDGE_LENGTH) {
    throw BrevanDataException("[Point::operator/] Cannot divide Point by something close to zero");
  }
  return vector / length;
}

// Sum of the unit vectors from the vertex along each of its edges: points into the bend.
Vector3D bisector(const EdgedCurve<3>& curve, index_t vertex) {
  Vector3D sum;
  for (const index_t edge : curve.edges_around_vertex(vertex)) {
    const index_t other = curve.edge_vertex(edge, 0) == vertex ? curve.edge_vertex(edge, 1)
                                                               : curve.edge_vertex(edge, 0);
    sum = sum + unit_vector(curve.point(vertex), curve.point(other));
  }
  return sum;
}

index_t other_end(const EdgedCurve<3>& curve, index_t edge, index_t vertex) {
  return curve.edge_vertex(edge, 0) == vertex ? curve.edge_vertex(edge, 1)
                                              : curve.edge_vertex(edge, 0);
}

// The vertices reached from `start` by leaving each vertex along its first edge that does not
// lead back. The walk stops on coming back to a vertex of the chain, so that a loop hanging
// off a tail, which never leads back to `start`, is walked once.
std::vector<index_t> walk_chain(const EdgedCurve<3>& curve, index_t start,
                                std::vector<bool>& in_chain) {
  std::vector<index_t> chain{start};
  in_chain[start] = true;
  index_t previous = start;
  index_t current = other_end(curve, curve.edges_around_vertex(start).front(), start);
  while (!in_chain[current]) {
    chain.push_back(current);
    in_chain[current] = true;
    std::optional<index_t> next;
    for (const index_t edge : curve.edges_around_vertex(current)) {
      const index_t other = other_end(curve, edge, current);
      if (other != previous) {
        next = other;
        break;
      }
    }
    if (!next) break;
    previous = current;
    current = *next;
  }
  for (const index_t vertex : chain) in_chain[vertex] = false;
  return chain;
}

// The vertex with the lowest (or highest) third coordinate, the first one on ties.
index_t extreme_vertex(const EdgedCurve<3>& curve, const std::vector<index_t>& chain, bool lowest) {
  index_t best = 0;
  for (index_t i = 1; i < chain.size(); ++i) {
    const double z = curve.point(chain[i]).value(2);
    const double best_z = curve.point(chain[best]).value(2);
    if (lowest ? z < best_z : z > best_z) best = i;
  }
  return best;
}

// A normal that orients the whole chain, taken at one of its extreme vertices, where the
// bisector points into the loop whatever the loop's shape.
Vector3D chain_orientation(const EdgedCurve<3>& curve, const std::vector<index_t>& chain) {
  index_t position = extreme_vertex(curve, chain, true);
  Vector3D bend = bisector(curve, chain[position]);
  if (bend.length() <= SHORT_BISECTOR_LENGTH) {
    position = extreme_vertex(curve, chain, false);
    bend = bisector(curve, chain[position]);
  }
  const Point3D& point = curve.point(chain[position]);
  const Point3D& next = curve.point(chain[(position + 1) % chain.size()]);
  const Vector3D forward = cross(bend, unit_vector(point, next));
  if (forward.length() >= SHORT_NORMAL_LENGTH) return forward;
  const Point3D& previous = curve.point(chain[(position + chain.size() - 1) % chain.size()]);
  const Vector3D backward = cross(bend, Vector3D{point, previous});
  if (backward.length() >= SHORT_NORMAL_LENGTH) return backward * -1.;
  return Vector3D{{1., 1., 1.}};
}

struct ValuePoint {
  Point3D position;
  double value;
  double weight;
};

void add_chain_points(const EdgedCurve<3>& curve, const std::vector<index_t>& chain, double spacing,
                      double weight, std::vector<ValuePoint>& points) {
  const Vector3D orientation = chain_orientation(curve, chain);
  std::optional<Point3D> last_used;
  for (index_t i = 0; i < chain.size(); ++i) {
    const Point3D& point = curve.point(chain[i]);
    if (last_used && Vector3D{*last_used, point}.length() <= spacing) continue;
    points.push_back({point, CURVE_VALUE, 2. * weight});
    // Straight stretches get no offset points (no side to tell), but they count for thinning
    // all the same, so that a dense straight stretch is thinned like a bent one.
    last_used = point;
    const Vector3D bend = bisector(curve, chain[i]);
    if (bend.length2() <= STRAIGHT_BISECTOR_LENGTH2) continue;
    const Vector3D offset_direction = bend.normalize() * (2. * spacing);
    const Vector3D to_next{point, curve.point(chain[(i + 1) % chain.size()])};
    const double side = cross(bend, to_next).dot(orientation) > 0. ? 1. : -1.;
    const Vector3D offset = offset_direction * side;
    points.push_back({point + offset, CURVE_VALUE - OFFSET_VALUE, 0.75 * weight});
    points.push_back({point - offset, CURVE_VALUE + OFFSET_VALUE, 0.75 * weight});
  }
}

void check_curve(const EdgedCurve<3>& curve, double spacing, double weight) {
  constexpr const char* FUNCTION = "[ClosedSurfacesFromCurves::add_closed_curve_data] ";
  if (!std::isfinite(spacing) || spacing <= 0.) {
    throw BrevanDataException(FUNCTION, "The spacing (", spacing,
                              ") should be a positive finite length.");
  }
  if (!std::isfinite(weight) || weight <= 0.) {
    throw BrevanDataException(FUNCTION, "The weight (", weight,
                              ") should be a positive finite number.");
  }
  for (index_t v = 0; v < curve.nb_vertices(); ++v) {
    for (index_t axis = 0; axis < 3; ++axis) {
      if (!std::isfinite(curve.point(v).value(axis))) {
        throw BrevanDataException(FUNCTION, "Vertex ", v, " of the curve is not finite.");
      }
    }
    if (curve.edges_around_vertex(v).empty()) {
      throw BrevanDataException(FUNCTION, "Vertex ", v,
                                " of the curve has no edge: a closed curve has none such.");
    }
  }
  // Every chain a loop: two edges at every vertex. One edge ends an open chain (a segment, a
  // polyline, a tail hanging off a loop); three or more make chains branch, and which way
  // round a loop goes would then be the walk's choice, not the data's.
  for (index_t v = 0; v < curve.nb_vertices(); ++v) {
    const auto nb_edges = curve.edges_around_vertex(v).size();
    if (nb_edges == 1) {
      throw BrevanDataException(FUNCTION, "The curve is not closed: vertex ", v, " (at [",
                                curve.point(v).string(),
                                "]) ends an open chain; every vertex of a closed curve has "
                                "exactly two edges.");
    }
    if (nb_edges > 2) {
      throw BrevanDataException(FUNCTION, "The curve branches: vertex ", v, " (at [",
                                curve.point(v).string(), "]) has ", nb_edges,
                                " edges; every vertex of a closed curve has exactly two.");
    }
  }
  for (index_t e = 0; e < curve.nb_edges(); ++e) {
    unit_vector(curve.point(curve.edge_vertex(e, 0)), curve.point(curve.edge_vertex(e, 1)));
  }
}

// A loop whose vertices all lie on one line (back and forth along a segment) encloses
// nothing: it has no inside to give the value 0 to.
void check_loop_encloses(const EdgedCurve<3>& curve, const std::vector<index_t>& chain) {
  std::vector<Point3D> points;
  points.reserve(chain.size());
  for (const index_t vertex : chain) points.push_back(curve.point(vertex));
  constexpr const char* FUNCTION = "[ClosedSurfacesFromCurves::add_closed_curve_data] ";
  if (internal::lie_at_one_point(points)) {
    throw BrevanDataException(FUNCTION, "The loop through vertex ", chain.front(), " (at [",
                              points.front().string(),
                              "]) is too small to be told from rounding at its coordinates.");
  }
  if (!internal::lie_on_one_line(points)) return;
  throw BrevanDataException(FUNCTION, "The loop through vertex ", chain.front(), " (at [",
                            points.front().string(), "]) lies on one line: it encloses nothing.");
}

// The data box with `ratio` times its extent added on every side; an axis without extent
// takes `ratio` times the diagonal length.
BoundingBox<3> enlarged_box(const BoundingBox<3>& box, double ratio) {
  const Vector3D diagonal = box.diagonal();
  const double length = diagonal.length();
  Vector3D margin;
  for (index_t axis = 0; axis < 3; ++axis) {
    const double extent = diagonal.value(axis);
    margin.set_value(axis, ratio * (extent <= FLAT_AXIS_RATIO * length ? length : extent));
  }
  return BoundingBox<3>{box.min() - margin, box.max() + margin};
}

} // namespace

struct ClosedSurfacesFromCurves::Impl {
  DataConstraintsManager<3> data;
  // Fixed by the first build.
  std::optional<BoundingBox<3>> computation_box;
  LinearSolver::ProgressCallback progress;
};

ClosedSurfacesFromCurves::ClosedSurfacesFromCurves() : impl_(std::make_unique<Impl>()) {}
ClosedSurfacesFromCurves::ClosedSurfacesFromCurves(ClosedSurfacesFromCurves&&) noexcept = default;
ClosedSurfacesFromCurves&
ClosedSurfacesFromCurves::operator=(ClosedSurfacesFromCurves&&) noexcept = default;
ClosedSurfacesFromCurves::~ClosedSurfacesFromCurves() = default;

void ClosedSurfacesFromCurves::add_closed_curve_data(const EdgedCurve<3>& curve, double spacing,
                                                     double weight) {
  check_curve(curve, spacing, weight);
  // Every point is made before any is added, so that a failure leaves the data as they were.
  std::vector<ValuePoint> points;
  std::vector<bool> visited(curve.nb_vertices(), false);
  std::vector<bool> in_chain(curve.nb_vertices(), false);
  for (index_t start = 0; start < curve.nb_vertices(); ++start) {
    if (visited[start]) continue;
    const auto chain = walk_chain(curve, start, in_chain);
    for (const index_t vertex : chain) visited[vertex] = true;
    check_loop_encloses(curve, chain);
    add_chain_points(curve, chain, spacing, weight, points);
  }
  for (const auto& point : points) {
    impl_->data.add_data_point(point.position, point.value, point.weight);
  }
}

std::vector<std::unique_ptr<TriangulatedSurface<3>>>
ClosedSurfacesFromCurves::build(const ImplicitationParameters& parameters) {
  constexpr const char* FUNCTION = "[ClosedSurfacesFromCurves::build] ";
  Logger::info("Computing closed surface scalar function");
  const BoundingBox<3> data_box = impl_->data.data_bounding_box();
  if (impl_->data.nb_data_points() == 0) {
    throw BrevanDataException(FUNCTION, "No closed curve has been added.");
  }
  const double scale =
      std::max({std::abs(data_box.min().value(0)), std::abs(data_box.min().value(1)),
                std::abs(data_box.min().value(2)), std::abs(data_box.max().value(0)),
                std::abs(data_box.max().value(1)), std::abs(data_box.max().value(2))});
  const double extent = data_box.diagonal().length();
  if (extent == 0.) {
    throw BrevanDataException(FUNCTION, "Every data point lies at [", data_box.min().string(),
                              "]: the curves enclose nothing.");
  }
  if (extent <= internal::COORDINATE_RESOLUTION * scale) {
    throw BrevanDataException(
        FUNCTION, "The data extend over ", extent, " only, from [", data_box.min().string(),
        "]: too little to be told from rounding at coordinates of ", scale, ".");
  }
  if (!impl_->computation_box) impl_->computation_box = enlarged_box(data_box, 1. / 3.);
  ScalarFieldOptions options;
  options.attribute_name = ATTRIBUTE_NAME;
  options.value_scale = VALUE_SCALE;
  options.parameters = parameters;
  options.boundary_value = BORDER_VALUE;
  options.progress = impl_->progress;
  const auto field = compute_scalar_field(*impl_->computation_box, impl_->data, {}, {}, options);

  check_cancellation("ClosedSurfacesFromCurves::build");
  Logger::info("Expliciting surface");
  const std::array<double, 1> isovalues{SURFACE_ISOVALUE};
  BRep model =
      internal::brep_from_computation_grid(enlarged_box(data_box, 0.25), field.grid(), isovalues);
  check_cancellation("ClosedSurfacesFromCurves::build");
  Logger::info("Inserting closed surfaces");
  BRepVolumicInserter inserter(model);
  inserter.add_scalar_isovalues(ATTRIBUTE_NAME, isovalues);
  inserter.build();

  std::vector<std::unique_ptr<TriangulatedSurface<3>>> surfaces;
  for (const auto& surface : model.surfaces()) {
    if (model.nb_incidences(surface.id()) == 2) surfaces.push_back(clone_mesh(surface.get_mesh()));
  }
  Logger::info("Closed surfaces built: ", surfaces.size());
  return surfaces;
}

void ClosedSurfacesFromCurves::set_progress_callback(LinearSolver::ProgressCallback callback) {
  impl_->progress = std::move(callback);
}

const DataConstraintsManager<3>& ClosedSurfacesFromCurves::data_manager() const {
  return impl_->data;
}

} // namespace velta
