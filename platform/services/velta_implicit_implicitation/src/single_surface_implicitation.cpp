#include <velta/implicit_implicitation/single_surface_implicitation.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <queue>
#include <tuple>
#include <vector>

#include <Eigen/Eigenvalues>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/field/scalar_field.h>
#include <velta/implicit/scalar_function/grid/computation_grid.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/point_set.h>

#include "nearest_neighbors.h"

namespace velta::internal {
namespace {

// Neighbours of the plane fitted at each datum: enough to average out picking noise, few
// enough to follow the bends of the surface.
constexpr index_t NB_NORMAL_NEIGHBORS = 12;
// Weight of the unit-gradient rows relative to the value rows of the same datum. The
// gradient rows only orient the function; on a curved surface a unit gradient everywhere
// contradicts the smooth field the curvature rows ask for, and heavier rows pull the zero
// level off the data: on a dome sampled at one point per cell, 2, 0.25 and 0.13 cell lengths
// off between the data at ratios 1, 0.1 and 0.01, under 0.1 from 0.003 down.
constexpr double GRADIENT_WEIGHT_RATIO = 0.003;

bool is_finite(const Point<3>& point) {
  return std::isfinite(point.value(0)) && std::isfinite(point.value(1)) &&
         std::isfinite(point.value(2));
}

void check_box(const BoundingBox<3>& box) {
  for (index_t axis = 0; axis < 3; ++axis) {
    const double length = box.max().value(axis) - box.min().value(axis);
    if (box.empty() || !std::isfinite(length) || !(length > 0.)) {
      throw BrevanDataException("[SingleSurfaceImplicitation::compute_surface_function] The box "
                                "must have a positive finite length along every axis; along axis ",
                                axis, " it goes from ", box.min().value(axis), " to ",
                                box.max().value(axis), ".");
    }
  }
}

void check_weight(double weight, std::string_view operation) {
  if (!std::isfinite(weight) || !(weight > 0.)) {
    throw BrevanDataException("[SingleSurfaceImplicitation::", operation,
                              "] The weight must be positive and finite, not ", weight, ".");
  }
}

// Unit normal of the plane fitted (weighted least squares) to the points; sign arbitrary.
Vector<3> fitted_plane_normal(const std::vector<Point<3>>& points,
                              const std::vector<double>& weights,
                              const std::vector<index_t>& neighbors) {
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();
  double total = 0.;
  for (const auto id : neighbors) {
    centre += weights[id] *
              Eigen::Vector3d{points[id].value(0), points[id].value(1), points[id].value(2)};
    total += weights[id];
  }
  centre /= total;
  Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
  for (const auto id : neighbors) {
    const Eigen::Vector3d offset =
        Eigen::Vector3d{points[id].value(0), points[id].value(1), points[id].value(2)} - centre;
    covariance += weights[id] * offset * offset.transpose();
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver{covariance};
  // Eigenvalues come in increasing order: the first vector is across the plane. Fewer than
  // three distinct neighbours leave it undetermined; the vertical is then the best guess.
  if (neighbors.size() < 3 || solver.info() != Eigen::Success) {
    return Vector<3>{{0., 0., 1.}};
  }
  const Eigen::Vector3d normal = solver.eigenvectors().col(0);
  return Vector<3>{{normal.x(), normal.y(), normal.z()}}.normalize();
}

// Orientation of one connected group: up, or along +X then +Y for a vertical group.
bool points_downwards(const Vector<3>& sum) {
  const double tolerance = 1e-6 * std::max(sum.length(), 1e-300);
  for (index_t axis : {2, 0, 1}) {
    if (std::abs(sum.value(axis)) > tolerance) return sum.value(axis) < 0.;
  }
  return false;
}

// Unit normals of the data, consistent across neighbours and turned upwards per connected
// group of neighbours. Propagation goes through the most parallel neighbour pairs first
// (a maximum spanning tree of |n_i . n_j|), which carries the orientation around folds and
// vertical stretches without flipping it at the first noisy neighbour.
std::vector<Vector<3>> oriented_normals(const std::vector<Point<3>>& points,
                                        const std::vector<double>& weights) {
  const auto nb_points = static_cast<index_t>(points.size());
  const NearestNeighbors3D tree{points};
  std::vector<std::vector<index_t>> neighbors(nb_points);
  std::vector<Vector<3>> normals(nb_points);
  const index_t k = std::min<index_t>(NB_NORMAL_NEIGHBORS, nb_points);
  for (index_t point = 0; point < nb_points; ++point) {
    neighbors[point] = tree.nearest(points[point], k);
    normals[point] = fitted_plane_normal(points, weights, neighbors[point]);
  }
  // The neighbour relation made symmetric, so that groups are the same from either side.
  std::vector<std::vector<index_t>> graph = neighbors;
  for (index_t point = 0; point < nb_points; ++point) {
    for (const auto other : neighbors[point]) graph[other].push_back(point);
  }
  std::vector<bool> done(nb_points, false);
  std::vector<index_t> order(nb_points);
  for (index_t point = 0; point < nb_points; ++point) order[point] = point;
  // Seeds: the most horizontal normals first, where the upward orientation is least in doubt.
  std::stable_sort(order.begin(), order.end(), [&normals](index_t a, index_t b) {
    return std::abs(normals[a].value(2)) > std::abs(normals[b].value(2));
  });
  using Step = std::tuple<double, index_t, index_t>;
  for (const auto seed : order) {
    if (done[seed]) continue;
    std::vector<index_t> group;
    std::priority_queue<Step> queue;
    queue.emplace(2., seed, seed);
    while (!queue.empty()) {
      const auto [alignment, from, to] = queue.top();
      queue.pop();
      if (done[to]) continue;
      done[to] = true;
      group.push_back(to);
      if (normals[to].dot(normals[from]) < 0.) normals[to] = normals[to] * -1.;
      for (const auto next : graph[to]) {
        if (!done[next]) queue.emplace(std::abs(normals[to].dot(normals[next])), to, next);
      }
    }
    Vector<3> sum;
    for (const auto point : group) sum = sum + normals[point] * weights[point];
    if (points_downwards(sum)) {
      for (const auto point : group) normals[point] = normals[point] * -1.;
    }
  }
  return normals;
}

} // namespace

struct SingleSurfaceImplicitation::Impl {
  void add_point(const Point<3>& point, double weight) {
    points.push_back(point);
    weights.push_back(weight);
    constraints.add_data_point(point, 0., weight);
  }

  // Rebuilds the constraints from the data: value 0 and a unit gradient along the estimated
  // normal at every datum.
  void build_constraints() {
    constraints = DataConstraintsManager<3>{};
    const auto normals = oriented_normals(points, weights);
    for (index_t point = 0; point < points.size(); ++point) {
      constraints.add_data_point(points[point], 0., weights[point]);
      constraints.add_gradient_data(points[point], normals[point],
                                    GRADIENT_WEIGHT_RATIO * weights[point]);
    }
  }

  // The computation runs in a frame of its own: the box centred on the origin, its longest
  // side of length 1. The weights of the data against the smoothness rows depend on the
  // lengths, so that the same data in kilometres or millimetres, or far from the origin,
  // would otherwise give different surfaces (a plane 7 % of the extent off at 1e6, no
  // convergence at 1e-9); in this frame they give the same one, in world units.
  struct Frame {
    Point<3> centre;
    double scale{1.};
    Point<3> to_local(const Point<3>& point) const { return (point - centre) / scale; }
  };

  static Frame frame_of(const BoundingBox<3>& box) {
    const auto sides = box.diagonal();
    const double longest = std::max({sides.value(0), sides.value(1), sides.value(2)});
    Frame frame;
    frame.centre = box.center();
    frame.scale = std::isfinite(longest) && longest > 0. ? longest : 1.;
    return frame;
  }

  // The computed grid in world coordinates, the function in world lengths.
  void build_world_grid(const ScalarField<3>& field, const Frame& frame) {
    const auto& local = field.grid();
    std::array<index_t, 3> nb_cells{};
    std::array<double, 3> lengths{};
    for (index_t axis = 0; axis < 3; ++axis) {
      nb_cells[axis] = local.nb_vertices_in_direction(axis) - 1;
      lengths[axis] = local.cell_length_in_direction(axis) * frame.scale;
    }
    world_grid = std::make_unique<ComputationGrid<3>>(frame.centre + local.origin() * frame.scale,
                                                      nb_cells, lengths);
    world_grid->set_node_values_attribute_name(SCALAR_FUNCTION_NAME);
    const auto local_values =
        local.grid_vertex_attribute_manager().find_attribute<double>(SCALAR_FUNCTION_NAME);
    auto values = world_grid->grid_vertex_attribute_manager()
                      .find_or_create_attribute<VariableAttribute, double>(
                          SCALAR_FUNCTION_NAME, std::numeric_limits<double>::quiet_NaN(),
                          AttributeProperties{false, true, true});
    for (index_t vertex = 0; vertex < world_grid->nb_grid_vertices(); ++vertex) {
      values->set_value(vertex, local_values->value(vertex) * frame.scale);
    }
  }

  void compute(const BoundingBox<3>& box, std::optional<ImplicitationParameters> parameters,
               double target_size) {
    if (points.empty()) {
      throw BrevanDataException(
          "[SingleSurfaceImplicitation::compute_surface_function] No data point or curve has "
          "been given.");
    }
    check_box(box);
    build_constraints();
    world_grid.reset();
    const Frame frame = frame_of(box);
    // The constraints in the computation's frame.
    DataConstraintsManager<3> local_constraints;
    for (index_t point = 0; point < constraints.nb_data_points(); ++point) {
      local_constraints.add_data_point(frame.to_local(constraints.data_point_position(point)),
                                       constraints.data_point_value(point),
                                       constraints.data_point_weight(point));
    }
    for (index_t gradient = 0; gradient < constraints.nb_gradient_data(); ++gradient) {
      local_constraints.add_gradient_data(
          frame.to_local(constraints.gradient_data_position(gradient)),
          constraints.gradient_data_value(gradient), constraints.gradient_data_weight(gradient));
    }
    const BoundingBox<3> local_box{frame.to_local(box.min()), frame.to_local(box.max())};
    target_size /= frame.scale;
    // The function grows like the distance to the surface, so its errors are lengths: with
    // parameters they are measured against the first grid's cell length, and the computation
    // stops refining once the data fit within a hundredth of it. A target size fixes the
    // finest cells instead: errors are then measured against a billionth of the target, which
    // no fit below rounding passes, so the refinement goes on until the target is reached.
    ScalarFieldOptions options;
    options.attribute_name = SCALAR_FUNCTION_NAME;
    options.value_scale = multi_grid_cell_length(local_box, 0);
    if (parameters) {
      options.parameters = *parameters;
    } else {
      options.parameters.max_nb_multi_grid_steps = static_cast<unsigned char>(
          std::max<local_index_t>(1, multi_grid_steps_to_cell_length(local_box, target_size)));
      options.value_scale = 1e-9 * target_size;
    }
    const auto field = compute_scalar_field(local_box, local_constraints, {}, {}, options);
    try {
      build_world_grid(field, frame);
    } catch (...) {
      // A half-built grid is no result.
      world_grid.reset();
      throw;
    }
  }

  std::vector<Point<3>> points;
  std::vector<double> weights;
  DataConstraintsManager<3> constraints;
  std::unique_ptr<ComputationGrid<3>> world_grid;
};

SingleSurfaceImplicitation::SingleSurfaceImplicitation() : impl_(std::make_unique<Impl>()) {}
SingleSurfaceImplicitation::SingleSurfaceImplicitation(SingleSurfaceImplicitation&&) noexcept =
    default;
SingleSurfaceImplicitation&
SingleSurfaceImplicitation::operator=(SingleSurfaceImplicitation&&) noexcept = default;
SingleSurfaceImplicitation::~SingleSurfaceImplicitation() = default;

void SingleSurfaceImplicitation::add_data_points(const PointSet<3>& points, double weight,
                                                 double /*spacing*/) {
  check_weight(weight, "add_data_points");
  for (index_t vertex = 0; vertex < points.nb_vertices(); ++vertex) {
    if (!is_finite(points.point(vertex))) {
      throw BrevanDataException("[SingleSurfaceImplicitation::add_data_points] Point ", vertex,
                                " is not at a finite position.");
    }
  }
  for (index_t vertex = 0; vertex < points.nb_vertices(); ++vertex) {
    impl_->add_point(points.point(vertex), weight);
  }
}

void SingleSurfaceImplicitation::add_data_curve(const EdgedCurve<3>& curve, double weight,
                                                double spacing) {
  check_weight(weight, "add_data_curve");
  if (!std::isfinite(spacing)) {
    throw BrevanDataException("[SingleSurfaceImplicitation::add_data_curve] The spacing must be "
                              "finite, not ",
                              spacing, ".");
  }
  for (index_t vertex = 0; vertex < curve.nb_vertices(); ++vertex) {
    if (!is_finite(curve.point(vertex))) {
      throw BrevanDataException("[SingleSurfaceImplicitation::add_data_curve] Vertex ", vertex,
                                " is not at a finite position.");
    }
  }
  for (index_t vertex = 0; vertex < curve.nb_vertices(); ++vertex) {
    impl_->add_point(curve.point(vertex), weight);
  }
  if (!(spacing > 0.)) return;
  for (index_t edge = 0; edge < curve.nb_edges(); ++edge) {
    const auto& start = curve.point(curve.edge_vertex(edge, 0));
    const auto& end = curve.point(curve.edge_vertex(edge, 1));
    const double length = Vector<3>{start, end}.length();
    const auto nb_pieces = static_cast<index_t>(std::ceil(length / spacing));
    for (index_t piece = 1; piece < nb_pieces; ++piece) {
      const double t = static_cast<double>(piece) / nb_pieces;
      impl_->add_point(start * (1. - t) + end * t, weight);
    }
  }
}

const DataConstraintsManager<3>& SingleSurfaceImplicitation::data_manager() const {
  return impl_->constraints;
}

void SingleSurfaceImplicitation::compute_surface_function(
    const BoundingBox<3>& box, const ImplicitationParameters& parameters) {
  impl_->compute(box, parameters, 0.);
}

void SingleSurfaceImplicitation::compute_surface_function(const BoundingBox<3>& box,
                                                          double target_size) {
  if (!std::isfinite(target_size) || !(target_size > 0.)) {
    throw BrevanDataException("[SingleSurfaceImplicitation::compute_surface_function] The target "
                              "size must be positive and finite, not ",
                              target_size, ".");
  }
  impl_->compute(box, std::nullopt, target_size);
}

ComputationGrid<3>& SingleSurfaceImplicitation::resulting_grid() {
  if (!impl_->world_grid) {
    throw BrevanException("[SingleSurfaceImplicitation::resulting_grid] No function has been "
                          "computed yet.");
  }
  return *impl_->world_grid;
}

const ComputationGrid<3>& SingleSurfaceImplicitation::resulting_grid() const {
  if (!impl_->world_grid) {
    throw BrevanException("[SingleSurfaceImplicitation::resulting_grid] No function has been "
                          "computed yet.");
  }
  return *impl_->world_grid;
}

} // namespace velta::internal
