/*
 * Builds a box model cut below a topography. Topography points are checked and added to a
 * single-surface implicitation, and build then checks that the data fix a height over the plan. It
 * widens the box into a computation box, computes the scalar function on a grid, smooths it twice
 * and turns it into a model whose blocks above the zero level are removed. Impl keeps the box by
 * reference, so it must outlive the workflow. Each build reads all data added so far.
 */
#include <velta/implicit/workflows/box_model/box_model_from_topography.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/cancellation.h>
#include <velta/basic/logger.h>
#include <velta/explicit_brep/brep_volumic_inserter.h>
#include <velta/explicit_brep/tetrahedral_isovalue_split.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/grid/computation_grid.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/implicit/workflows/common/brep_from_computation_grid.h>
#include <velta/implicit_implicitation/single_surface_implicitation.h>
#include <velta/mesh/point_set.h>
#include <velta/model/brep_builder.h>

#include "common/input_checks.h"

namespace velta {
namespace {

using internal::SingleSurfaceImplicitation;

// The share of the neighbours' weighted mean in each smoothing pass: 0.5 mixes each value half and
// half with it.
constexpr double SMOOTHING_FACTOR = 0.5;
// Neighbours closer than this are skipped, which keeps the 1/distance weights bounded.
constexpr double MIN_NEIGHBOR_DISTANCE = 1e-6;

BoundingBox<3> computation_box(const BoundingBox<3>& box, const BoundingBox<3>& data_box) {
  BoundingBox<3> result = box;
  // For a 10×10×2 box the diagonal is about 14.28, so the box is extended by about 0.286.
  result.extends(box.diagonal().length() / 50.);
  const double height = box.diagonal().value(2);
  // The lift is capped by the box's height and by a quarter of the data's extent: with a box
  // height of 2 and a data diagonal of 4 it is min(2, 1) = 1, so the top reaches one unit above
  // the box.
  const double lift = std::min(height, 0.25 * data_box.diagonal().length());
  result.add_point(box.max() + Point<3>{{0., 0., lift}});
  return result;
}

// The largest and smallest value of the function over every block mesh.
std::pair<double, double> value_range(const BRep& model, std::string_view attribute_name) {
  // With no block vertex the range stays (inf, -inf); the tolerance computed from it then falls to
  // 0.
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  for (const auto& block : model.blocks()) {
    const auto& mesh = block.get_mesh();
    const auto values = mesh.vertex_attribute_manager().find_attribute<double>(attribute_name);
    for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
      low = std::min(low, values->value(vertex));
      high = std::max(high, values->value(vertex));
    }
  }
  return {low, high};
}

// One vertex above the tolerance is enough; vertices within it, of either sign, count as lying on
// the topography.
bool has_vertex_above(const Block3D& block, std::string_view attribute_name, double tolerance) {
  const auto& mesh = block.get_mesh();
  const auto values = mesh.vertex_attribute_manager().find_attribute<double>(attribute_name);
  for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
    if (values->value(vertex) > tolerance) return true;
  }
  return false;
}

template <typename Range>
std::vector<uuid> ids_of(const Range& range) {
  std::vector<uuid> ids;
  for (const auto& component : range) ids.push_back(component.id());
  return ids;
}

// Removes the block and whatever bounds only it, then makes a new model boundary from the surfaces
// it shared with other blocks.
void remove_block(BRep& model, const uuid& block_id) {
  BRepBuilder builder{model};
  const auto& block = model.block(block_id);
  auto surfaces = ids_of(model.internal_surfaces(block));
  auto lines = ids_of(model.internal_lines(block));
  auto corners = ids_of(model.internal_corners(block));
  std::vector<uuid> future_boundary;
  // A surface with more than one incidence also bounds another block and is kept; a surface
  // bounding only this block is removed.
  for (const auto& surface : model.boundaries(block)) {
    (model.nb_incidences(surface.id()) > 1 ? future_boundary : surfaces).push_back(surface.id());
  }
  for (const auto& surface : surfaces) builder.remove_surface(surface);
  // Lines are gathered only after the surfaces are gone, so that lines left with no incidence are
  // removed too, without listing one twice; corners follow the lines for the same reason.
  for (const auto& line : model.lines()) {
    if (model.nb_incidences(line.id()) == 0 &&
        std::find(lines.begin(), lines.end(), line.id()) == lines.end()) {
      lines.push_back(line.id());
    }
  }
  for (const auto& line : lines) builder.remove_line(line);
  for (const auto& corner : model.corners()) {
    if (model.nb_incidences(corner.id()) == 0 &&
        std::find(corners.begin(), corners.end(), corner.id()) == corners.end()) {
      corners.push_back(corner.id());
    }
  }
  for (const auto& corner : corners) builder.remove_corner(corner);
  // The block goes last, once none of its own components is left.
  builder.remove_block(block_id);
  builder.delete_isolated_vertices();
  const auto boundary = builder.add_model_boundary();
  for (const auto& surface : future_boundary)
    builder.add_surface_in_model_boundary(surface, boundary);
}

} // namespace

namespace detail {

// Blends each value with the inverse-distance weighted mean of its grid neighbours: value 2 with
// neighbours 0 at distance 1 and 3 at distance 2 gives a mean of (0 + 1.5) / (1 + 0.5) = 1, so
// with factor 0.5 the result is 0.5·2 + 0.5·1 = 1.5.
void smooth_grid_function(const ComputationGrid<3>& grid, std::string_view attribute_name,
                          double factor) {
  auto attribute =
      grid.grid_vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
          attribute_name, 0.);
  const index_t nb_vertices = grid.nb_grid_vertices();
  // New values go to a buffer so that each pass reads only old values; writing in place would make
  // the result depend on vertex order.
  std::vector<double> smoothed(nb_vertices);
  for (index_t index = 0; index < nb_vertices; ++index) {
    const auto vertex = grid.vertex_indices(index);
    const auto position = grid.grid_point(vertex);
    const double value = attribute->value(index);
    double weighted_sum = 0.;
    double weight_sum = 0.;
    for (const auto& neighbor : grid.vertices_around_vertex(vertex)) {
      const double distance = Vector<3>{position, grid.grid_point(neighbor)}.length();
      if (distance < MIN_NEIGHBOR_DISTANCE) continue;
      weighted_sum += attribute->value(grid.vertex_index(neighbor)) / distance;
      weight_sum += 1. / distance;
    }
    // A vertex whose neighbours are all skipped keeps its value.
    smoothed[index] =
        weight_sum > 0. ? (1. - factor) * value + factor * weighted_sum / weight_sum : value;
  }
  for (index_t index = 0; index < nb_vertices; ++index) {
    attribute->set_value(index, smoothed[index]);
  }
}

// Cuts the grid's box model at the zero level and keeps only the blocks lying at or below it,
// within a tolerance.
BRep box_model_below_zero_level(const BoundingBox<3>& box, const ComputationGrid<3>& grid) {
  internal::check_box_extent(box, "box_model_below_zero_level", "The box");
  Logger::info("Creating model from grid");
  const std::array<double, 1> isovalues{0.};
  auto model = internal::brep_from_computation_grid(box, grid, isovalues);
  {
    BRepVolumicInserter inserter{model};
    inserter.add_scalar_isovalues(grid.node_values_attribute_name(), isovalues);
    inserter.build();
  }
  check_cancellation("BoxModelFromTopography::build");
  Logger::info("Removing block(s) above topography");
  const auto attribute_name = grid.node_values_attribute_name();
  // Values this close to 0 are on the topography for the insertion, whichever their sign:
  // rounding leaves noise of either sign on vertices lying on it (a flat topography along a
  // grid plane), and the side of a block must not hang on that noise.
  const auto [low, high] = value_range(model, attribute_name);
  // The tolerance is relative to the function's range over the model and is 0 when there is no
  // range.
  const double tolerance = IsovalueSplitOptions{}.relative_tolerance * std::max(high - low, 0.);
  std::vector<uuid> above;
  for (const auto& block : model.blocks()) {
    if (has_vertex_above(block, attribute_name, tolerance)) above.push_back(block.id());
  }
  // Removal waits for the loop to finish, so the blocks are not changed while they are iterated.
  for (const auto& block : above) remove_block(model, block);
  // A box wholly above the topography gives an empty model with a warning, not an exception.
  if (model.nb_blocks() == 0) {
    Logger::warn("[box_model_below_zero_level] The whole box lies above the topography: no "
                 "block is left.");
  }
  return model;
}

} // namespace detail

struct BoxModelFromTopography::Impl {
  explicit Impl(const BoundingBox<3>& model_box) : box(model_box) {}

  // A reference: the caller's box must outlive the workflow.
  const BoundingBox<3>& box;
  SingleSurfaceImplicitation implicitation;
};

BoxModelFromTopography::BoxModelFromTopography(const BoundingBox<3>& box)
    : impl_(std::make_unique<Impl>(box)) {
  internal::check_box_extent(box, "BoxModelFromTopography", "The box");
}
BoxModelFromTopography::BoxModelFromTopography(BoxModelFromTopography&&) noexcept = default;
BoxModelFromTopography&
BoxModelFromTopography::operator=(BoxModelFromTopography&&) noexcept = default;
BoxModelFromTopography::~BoxModelFromTopography() = default;

void BoxModelFromTopography::add_topography(const PointSet<3>& points, double weight,
                                            double spacing) {
  constexpr const char* FUNCTION = "BoxModelFromTopography::add_topography";
  internal::check_positive(weight, FUNCTION, "weight");
  // Every point is checked before any is added, so a refused set leaves the data unchanged.
  for (index_t vertex = 0; vertex < points.nb_vertices(); ++vertex) {
    const auto& point = points.point(vertex);
    if (!std::isfinite(point.value(0)) || !std::isfinite(point.value(1)) ||
        !std::isfinite(point.value(2))) {
      throw BrevanDataException("[", FUNCTION, "] Topography point ", vertex, " (", point.string(),
                                ") is not at a finite position.");
    }
  }
  impl_->implicitation.add_data_points(points, weight, spacing);
}

BRep BoxModelFromTopography::build(const ImplicitationParameters& parameters) {
  constexpr const char* FUNCTION = "BoxModelFromTopography::build";
  auto& implicitation = impl_->implicitation;
  internal::check_box_extent(impl_->box, FUNCTION, "The box");
  // Positions of every data point added so far, from all add_topography calls.
  const auto points = internal::data_point_positions(implicitation.data_manager());
  internal::check_points_fix_a_surface(points, FUNCTION, "topography point");
  {
    // A topography is a height over the plan: points above one line in plan (one row of a
    // DEM, however its heights vary) say nothing of it across that line.
    std::vector<Point<3>> plan = points;
    // Heights are dropped so that points along one line in plan are refused whatever their
    // heights, e.g. (0, 0, 5), (1, 1, 0), (2, 2, 9).
    for (auto& point : plan) point.set_value(2, 0.);
    if (internal::lie_on_one_line(plan)) {
      throw BrevanDataException("[", FUNCTION, "] The ", points.size(),
                                " topography points lie above one line in plan (x, y): the "
                                "topography across it is not fixed; points spread in x and y "
                                "are needed.");
    }
  }
  const auto data_box = implicitation.data_manager().data_bounding_box();
  auto box = computation_box(impl_->box, data_box);
  // Only when no data point falls inside the computation box is the box checked against the data
  // and widened.
  if (std::none_of(points.begin(), points.end(),
                   [&box](const Point<3>& point) { return box.contains(point); })) {
    // The topography lies wholly above or below the box, or beside it. Above or below, the
    // function is computed up to the topography, and the box is found wholly below it (one
    // block) or wholly above it (no block); beside it, nothing in the data says where the
    // topography runs over the box.
    for (index_t axis = 0; axis < 2; ++axis) {
      // Only x and y are tested, because data wholly above or below the box are allowed; an axis
      // passes when the two ranges overlap on it.
      if (data_box.max().value(axis) >= box.min().value(axis) &&
          data_box.min().value(axis) <= box.max().value(axis)) {
        continue;
      }
      throw BrevanDataException("[", FUNCTION, "] The topography points (",
                                internal::axis_name(axis), " from ", data_box.min().value(axis),
                                " to ", data_box.max().value(axis), ") lie beside the box (",
                                internal::axis_name(axis), " from ", impl_->box.min().value(axis),
                                " to ", impl_->box.max().value(axis),
                                "): nothing in them says where the topography runs "
                                "over it.");
    }
    // Widened to the data, so that the function is computed up to the topography.
    box.add_box(data_box);
  }
  implicitation.compute_surface_function(box, parameters);
  auto& grid = implicitation.resulting_grid();
  // Makes sure the function attribute exists on the grid, with 0 as its default value.
  grid.grid_vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
      SingleSurfaceImplicitation::SCALAR_FUNCTION_NAME, 0.);
  check_cancellation("BoxModelFromTopography::build");
  Logger::info("Smoothing function before export");
  detail::smooth_grid_function(grid, SingleSurfaceImplicitation::SCALAR_FUNCTION_NAME,
                               SMOOTHING_FACTOR);
  // The second pass reads the values the first pass wrote.
  detail::smooth_grid_function(grid, SingleSurfaceImplicitation::SCALAR_FUNCTION_NAME,
                               SMOOTHING_FACTOR);
  // The model is cut to the caller's box, not to the widened computation box.
  return detail::box_model_below_zero_level(impl_->box, grid);
}

} // namespace velta
