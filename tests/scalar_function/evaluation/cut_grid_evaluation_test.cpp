/*
 * Tests CutGridScalarFunction and CutGridGradientContributions on hand-built TestCutGrid fixtures.
 * A linear field written onto an uncut grid checks, in 2D and 3D, that every evaluation form
 * reproduces the field and its slopes exactly. Other tests check that queries on border vertices,
 * points outside the grid, inactive cells or missing value nodes return empty optionals. Across a
 * cut, each duplicate must read only its own side's values. DebugLog captures the logger's debug
 * lines so that the message for a missing value node can be compared word for word.
 */
#include <velta/implicit/scalar_function/evaluation/cut_grid_gradient_contributions.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>

#include "scalar_function/support/test_cut_grid.h"

namespace velta {
namespace {

using internal::CutGridGradientContributions;
using testing::grid_cut_by_vertical_line;
using testing::TestCutGrid;
using testing::vertical_cut_with_jump;

// One tolerance serves for all exact comparisons: a linear field must be reproduced up to rounding
// only.
constexpr double TOLERANCE = 1e-12;

// Routes debug lines to a vector for the lifetime of the object.
class DebugLog {
public:
  // Saves the current level and sink before raising the level to debug, so that the destructor can
  // restore both. The sink keeps debug lines only.
  DebugLog() : previous_level_(Logger::level()) {
    Logger::set_level(Logger::Level::debug);
    previous_sink_ = Logger::set_sink([this](Logger::Level level, std::string_view message) {
      if (level == Logger::Level::debug) lines_.emplace_back(message);
    });
  }
  // Restores the sink before the level, so the captured lambda, which refers to this object, is no
  // longer installed once the object is gone.
  ~DebugLog() {
    Logger::set_sink(previous_sink_);
    Logger::set_level(previous_level_);
  }
  // Copying is deleted because the installed sink captures this specific object's address.
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }

private:
  Logger::Level previous_level_;
  Logger::Sink previous_sink_;
  std::vector<std::string> lines_;
};

// ASSERT_TRUE returns from this helper only, so a missing value skips the axis checks while the
// calling test continues.
template <index_t dimension>
void expect_vector_near(const std::optional<Vector<dimension>>& actual,
                        const std::array<double, dimension>& expected, const std::string& where) {
  ASSERT_TRUE(actual.has_value()) << where;
  for (index_t axis = 0; axis < dimension; ++axis) {
    EXPECT_NEAR(actual->value(axis), expected[axis], TOLERANCE) << where << ", axis " << axis;
  }
}

// A linear field on a 3 x ... x 3-cell grid without cut, with a shifted origin and a
// different cell length per axis so that unit mistakes show.
template <index_t dimension>
struct LinearField {
  // Three slopes cover the largest dimension tested. A 2D field uses only the first two.
  static constexpr std::array<double, 3> slopes{0.5, -2., 3.};
  static constexpr double constant = 1.25;

  // Every grid vertex's value node gets the exact field value at its world position, so any
  // interpolation that is exact for linear functions must return field.at.
  LinearField() : grid(origin(), cells(), lengths()) {
    for (index_t index = 0; index < grid.nb_grid_vertices(); ++index) {
      const auto vertex = grid.vertex_indices(index);
      grid.set_node_value(*grid.value_node_from_grid_vertex_indices(vertex),
                          at(grid.grid_point(vertex)));
    }
  }

  // Axis a starts at 1 - a, giving (1, 0) in 2D and (1, 0, -1) in 3D.
  static Point<dimension> origin() {
    Point<dimension> point;
    for (index_t axis = 0; axis < dimension; ++axis) point.set_value(axis, 1. - axis);
    return point;
  }
  static std::array<index_t, dimension> cells() {
    std::array<index_t, dimension> cells;
    cells.fill(3);
    return cells;
  }
  static std::array<double, dimension> lengths() {
    std::array<double, dimension> lengths;
    // Cell lengths are 0.5, 1.5 and 2.5 per axis, all distinct, so swapping axes or forgetting a
    // length changes the results.
    for (index_t axis = 0; axis < dimension; ++axis) lengths[axis] = 0.5 + axis;
    return lengths;
  }
  static double at(const Point<dimension>& point) {
    double value = constant;
    for (index_t axis = 0; axis < dimension; ++axis) value += slopes[axis] * point.value(axis);
    return value;
  }
  static std::array<double, dimension> gradient() {
    std::array<double, dimension> gradient;
    for (index_t axis = 0; axis < dimension; ++axis) gradient[axis] = slopes[axis];
    return gradient;
  }
  // World point at the given grid-unit coordinates.
  Point<dimension> point(const std::array<double, dimension>& grid_units) const {
    return grid.grid_coordinate_system().global_coordinates(Point<dimension>{grid_units});
  }

  TestCutGrid<dimension> grid;
};

template <typename Dimension>
class LinearFieldEvaluation : public ::testing::Test {};
using Dimensions =
    ::testing::Types<std::integral_constant<index_t, 2>, std::integral_constant<index_t, 3>>;
TYPED_TEST_SUITE(LinearFieldEvaluation, Dimensions);

// Three cell and point pairs are tried: a point inside the centre cell, the same point evaluated
// with the corner cell (0, ...), and a point with negative grid units beyond the grid's lower
// edge. All must match because a linear field continues any cell's interpolant exactly. The vertex
// (2, 1, ...) is interior, so its gradient can come from central differences.
TYPED_TEST(LinearFieldEvaluation, EveryFormIsExact) {
  constexpr index_t dimension = TypeParam::value;
  const LinearField<dimension> field;
  const CutGridScalarFunction<dimension> function{field.grid};
  std::array<index_t, dimension> centre_cell;
  centre_cell.fill(1);
  std::array<index_t, dimension> corner_cell{};
  std::array<double, dimension> inside;
  inside.fill(1.3);
  inside[0] = 1.8;
  std::array<double, dimension> beyond;
  beyond.fill(-0.4);
  beyond[0] = 2.7;
  std::array<index_t, dimension> inner_vertex;
  inner_vertex.fill(1);
  inner_vertex[0] = 2;

  for (const auto& [cell, units] : {std::pair{centre_cell, inside}, std::pair{corner_cell, inside},
                                    std::pair{centre_cell, beyond}}) {
    const auto point = field.point(units);
    const auto value = function.value(point, cell, 0);
    ASSERT_TRUE(value.has_value());
    EXPECT_NEAR(*value, field.at(point), TOLERANCE);
    expect_vector_near<dimension>(function.gradient_value(point, cell, 0), field.gradient(),
                                  "in one duplicate");
    expect_vector_near<dimension>(function.gradient_value(point, cell), field.gradient(),
                                  "interpolated vertex gradients");
  }
  expect_vector_near<dimension>(function.gradient_value(inner_vertex), field.gradient(),
                                "central differences");
  const auto vertex_value = function.value(inner_vertex);
  ASSERT_TRUE(vertex_value.has_value());
  EXPECT_NEAR(*vertex_value, field.at(field.grid.grid_point(inner_vertex)), TOLERANCE);
}

TYPED_TEST(LinearFieldEvaluation, VertexGradientsNeedAComputationNode) {
  constexpr index_t dimension = TypeParam::value;
  const LinearField<dimension> field;
  const CutGridScalarFunction<dimension> function{field.grid};
  std::array<index_t, dimension> border_vertex;
  border_vertex.fill(1);
  // (1, ..., 1, 0) lies on the lowest face of the last axis. It has a value node, as asserted
  // below, but gradient_value of the vertex still returns nothing.
  border_vertex[dimension - 1] = 0;
  std::array<index_t, dimension> outside;
  // The index 7 on every axis is beyond the 3-cell grid, so neither value nor gradient exists
  // there.
  outside.fill(7);
  ASSERT_TRUE(field.grid.value_node_from_grid_vertex_indices(border_vertex));
  EXPECT_FALSE(function.gradient_value(border_vertex));
  EXPECT_FALSE(function.gradient_value(outside));
  EXPECT_FALSE(function.value(outside));
}

TYPED_TEST(LinearFieldEvaluation, CellWithABorderCornerFallsBackOnItsInterpolant) {
  constexpr index_t dimension = TypeParam::value;
  const LinearField<dimension> field;
  const CutGridGradientContributions<dimension> contributions{field.grid};
  std::array<index_t, dimension> centre_cell;
  centre_cell.fill(1);
  std::array<index_t, dimension> border_cell = centre_cell;
  // Cell (2, 1, ...) touches the last vertex layer on axis 0, so one of its corners lies on the
  // grid border.
  border_cell[0] = 2;
  std::array<double, dimension> units;
  units.fill(1.4);
  units[0] = 2.4;
  const auto point = field.point(units);

  const auto fallback = contributions.gradient_contributions(point, border_cell);
  ASSERT_TRUE(fallback.has_value());
  // Without a duplicate, the border cell gives exactly the contributions of its duplicate 0
  // interpolant: 2^dim terms per axis, 4 in 2D and 8 in 3D.
  EXPECT_EQ(*fallback, *contributions.gradient_contributions(point, border_cell, 0));
  EXPECT_EQ((*fallback)[0].size(), 1u << dimension);

  const auto interpolated = contributions.gradient_contributions(point, centre_cell);
  ASSERT_TRUE(interpolated.has_value());
  for (const auto& list : *interpolated) {
    // The centre cell interpolates vertex gradients instead, so each axis list has 2 * 2^dim
    // terms: 8 in 2D and 16 in 3D.
    EXPECT_EQ(list.size(), 2u << dimension);
  }
}

TEST(EvaluationOutsideTheDomain, InactiveCellsAndMissingValuesGiveNothing) {
  TestCutGrid<2> grid{Point<2>{}, {3, 3}, {1., 1.}};
  // Cell (2, 2) is the 3 x 3 grid's corner cell. Vertex (3, 3) belongs to it alone.
  grid.set_inactive_cells({{2, 2}});
  const CutGridScalarFunction<2> function{grid};
  const Point<2> inside_inactive{{2.5, 2.5}};
  // Before any node value is set, evaluation throws rather than returning an empty optional.
  EXPECT_THROW(function.value(Point<2>{{0.5, 0.5}}, {0, 0}, 0), BrevanException)
      << "no value has been computed yet";
  for (index_t id = 0; id < grid.nb_value_nodes(); ++id) {
    grid.set_node_value(id, 1.);
  }
  // Once every node holds 1, queries in the inactive cell still return empty, both with and
  // without a duplicate index.
  EXPECT_FALSE(function.value(inside_inactive, {2, 2}, 0));
  EXPECT_FALSE(function.gradient_value(inside_inactive, {2, 2}, 0));
  EXPECT_FALSE(function.gradient_value(inside_inactive, {2, 2}));
  EXPECT_FALSE(function.value({3, 3})) << "the vertex lost its value node";
}

TEST(EvaluationAcrossACut, EachSideReadsItsOwnValues) {
  const auto grid = vertical_cut_with_jump();
  const CutGridScalarFunction<2> function{grid};
  const Point<2> left{{1.25, 0.5}};
  const Point<2> right{{1.75, 1.5}};

  // The expected values match f = x on the left duplicate and f = x + 10 on the right one: 1.25 at
  // x = 1.25, and 11.75 at x = 1.75.
  EXPECT_DOUBLE_EQ(*function.value(left, {1, 0}, 0), 1.25);
  EXPECT_DOUBLE_EQ(*function.value(right, {1, 1}, 1), 11.75);
  EXPECT_DOUBLE_EQ(*function.value(Point<2>{{1.5, 2.5}}, {1, 2}, 1), 11.5)
      << "on the line, each duplicate continues its own side";
  // Vertex (2, 1) reads its own node, 2 + 10 = 12.
  EXPECT_DOUBLE_EQ(*function.value({2, 1}), 12.) << "a vertex answers with its own node";

  expect_vector_near<2>(function.gradient_value(left, {1, 0}, 0), {1., 0.}, "left duplicate");
  expect_vector_near<2>(function.gradient_value(right, {1, 1}, 1), {1., 0.}, "right duplicate");
  // Both vertices next to the line take their neighbour across it from their own side:
  // a gradient of 6 along x would mean the jump leaked in.
  expect_vector_near<2>(function.gradient_value({1, 1}), {1., 0.}, "vertex left of the line");
  expect_vector_near<2>(function.gradient_value({2, 2}), {1., 0.}, "vertex right of the line");
  expect_vector_near<2>(function.gradient_value(Point<2>{{2.5, 1.5}}, {2, 1}), {1., 0.},
                        "uncut cell beside the line");
  // A cut cell queried without a duplicate index gives no gradient instead of mixing both sides.
  EXPECT_FALSE(function.gradient_value(left, {1, 0})) << "a cut cell needs its duplicate";
}

TEST(EvaluationAcrossACut, MissingValueNodeIsLoggedInactiveDuplicateIsNot) {
  TestCutGrid<2> grid{Point<2>{}, {5, 6}, {1., 1.}};
  TestCutGrid<2>::DuplicatedCell cut;
  const auto own = [&](index_t x, index_t y) {
    return grid.value_node_from_grid_vertex_indices({x, y});
  };
  // Duplicate 0 has all four corners' nodes but is flagged false. Duplicate 1 is flagged true and
  // lacks the node of corner 2.
  cut.duplicates.push_back({false, {own(3, 4), own(4, 4), own(3, 5), own(4, 5)}});
  cut.duplicates.push_back({true, {own(3, 4), own(4, 4), std::nullopt, own(4, 5)}});
  cut.corner_owners = {1, 1, 0, 1};
  grid.set_duplicated_cell({3, 4}, std::move(cut));
  for (index_t id = 0; id < grid.nb_value_nodes(); ++id) {
    grid.set_node_value(id, 1.);
  }
  const CutGridScalarFunction<2> function{grid};
  const Point<2> point{{3.5, 4.5}};

  // The log starts after the grid is set up, so it holds only the lines produced by the queries
  // below.
  const DebugLog log;
  EXPECT_FALSE(function.value(point, {3, 4}, 0));
  // Duplicate 0 is the inactive one, so its empty answer is not logged.
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(function.value(point, {3, 4}, 1));
  // The 2D cell is printed with three indices, the third being 0.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[CutGridScalarFunction::value] No value node "
                                                  "found for node 2 of cell [3,4,0] duplicate 1"});
  EXPECT_FALSE(function.gradient_value(point, {3, 4}, 1));
  // Cell (3, 4) has two duplicates, so index 2 throws std::out_of_range instead of returning
  // empty.
  EXPECT_THROW(function.value(point, {3, 4}, 2), std::out_of_range);
}

TEST(EvaluationAcrossACut, MissingValueNodeMessageNamesThe3DCell) {
  TestCutGrid<3> grid{Point<3>{}, {2, 2, 3}, {1., 1., 1.}};
  TestCutGrid<3>::DuplicatedCell cut;
  // The single duplicate is default-constructed, so none of its corners has a value node. The
  // first missing one, corner 0, is reported.
  cut.duplicates.resize(1);
  grid.set_duplicated_cell({1, 0, 2}, std::move(cut));
  const CutGridScalarFunction<3> function{grid};
  const DebugLog log;
  // No node value has been set, yet the query returns empty and logs rather than throwing as in
  // the uncut test above: the missing node is found first.
  EXPECT_FALSE(function.value(Point<3>{{1.5, 0.5, 2.5}}, {1, 0, 2}, 0));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[CutGridScalarFunction::value] No value node "
                                                  "found for node 0 of cell [1,0,2] duplicate 0"});
}

} // namespace
} // namespace velta
