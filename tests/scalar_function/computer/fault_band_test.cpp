// Faults on the default path, where the cells they meet are switched off: no grid vertex
// may stay a corner of active cells on both sides of the band they leave, or the two sides
// share that vertex's value and the throw leaks across it.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>
#include <velta/implicit/scalar_function/grid/computation_grid.h>
#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>
#include <velta/mesh/grid_rasterization.h>

#include "scalar_function/computer/computer_test_support.h"

namespace velta {
namespace {

using internal::ScalarFunctionComputer2D;
using internal::ScalarFunctionComputer3D;

constexpr double THROW = 200.;
constexpr double SIDE = 1000.;
constexpr double CELL = 125.;

// Vertices around which the active cells fall into groups that no shared side joins.
template <index_t dimension>
index_t nb_vertices_joining_sides(const ComputationGrid<dimension>& grid) {
  index_t count = 0;
  std::array<index_t, dimension> vertex{};
  const auto visit = [&] {
    std::vector<std::array<index_t, dimension>> active;
    for (const auto& cell : grid.cells_around(vertex)) {
      if (grid.is_cell_active(cell)) active.push_back(cell);
    }
    std::vector<bool> reached(active.size(), active.empty());
    std::vector<std::size_t> stack;
    if (!active.empty()) {
      reached[0] = true;
      stack.push_back(0);
    }
    while (!stack.empty()) {
      const auto current = stack.back();
      stack.pop_back();
      for (std::size_t other = 0; other < active.size(); ++other) {
        index_t nb_differences = 0;
        for (index_t axis = 0; axis < dimension; ++axis) {
          nb_differences += active[current][axis] != active[other][axis];
        }
        if (!reached[other] && nb_differences == 1) {
          reached[other] = true;
          stack.push_back(other);
        }
      }
    }
    if (std::find(reached.begin(), reached.end(), false) != reached.end()) ++count;
  };
  // Odometer over every grid vertex.
  while (true) {
    visit();
    index_t axis = 0;
    for (; axis < dimension; ++axis) {
      if (++vertex[axis] <= grid.nb_cells_in_direction(axis)) break;
      vertex[axis] = 0;
    }
    if (axis == dimension) break;
  }
  return count;
}

void add_met_cells(const Grid<2>& grid, const EdgedCurve<2>& fault,
                   absl::flat_hash_set<std::array<index_t, 2>>& cells) {
  for (index_t edge = 0; edge < fault.nb_edges(); ++edge) {
    for (const auto& cell : conservative_rasterize_segment(grid, fault.segment(edge))) {
      cells.insert(cell);
    }
  }
}

void add_met_cells(const Grid<3>& grid, const TriangulatedSurface<3>& fault,
                   absl::flat_hash_set<std::array<index_t, 3>>& cells) {
  for (index_t triangle = 0; triangle < fault.nb_polygons(); ++triangle) {
    for (const auto& cell : conservative_rasterize_triangle(grid, fault.triangle(triangle))) {
      cells.insert(cell);
    }
  }
}

// The same grid with only the cells the faults meet switched off.
template <index_t dimension, typename Mesh>
ComputationGrid<dimension> band_of_met_cells(const Grid<dimension>& like,
                                             const std::vector<const Mesh*>& faults) {
  std::array<index_t, dimension> counts;
  std::array<double, dimension> lengths;
  for (index_t axis = 0; axis < dimension; ++axis) {
    counts[axis] = like.nb_cells_in_direction(axis);
    lengths[axis] = like.cell_length_in_direction(axis);
  }
  ComputationGrid<dimension> grid{like.origin(), counts, lengths};
  absl::flat_hash_set<std::array<index_t, dimension>> cells;
  for (const auto* fault : faults) add_met_cells(grid, *fault, cells);
  grid.set_inactive_cells(cells);
  return grid;
}

// Two faults stepping over one another: x = 475 from the top down to z = 510, and x = 525
// from the bottom up to z = 490. On 125 m cells their bands meet only diagonally, at the
// vertex (500, 500), which the cells beside them on the west (below) and the east (above)
// share: the west block's data sit 200 below the east block's.
constexpr double UPPER_FAULT_X = 475.;
constexpr double LOWER_FAULT_X = 525.;
constexpr double UPPER_FAULT_BOTTOM = 510.;
constexpr double LOWER_FAULT_TOP = 490.;

bool is_east(double x, double z) { return z > 500. ? x > UPPER_FAULT_X : x > LOWER_FAULT_X; }
double stepped_layers(double x, double z) { return is_east(x, z) ? z + THROW : z; }

// Next to the shared vertex, the west cell below it and the east cell one further east
// above it (the cell east above it is switched off once the band separates the sides) keep
// their own block's values.
template <index_t dimension, typename Grid, typename At>
void expect_blocks_kept_beside_the_step(const Grid& grid, const At& at) {
  for (const auto& [x, z] :
       {std::array<double, 2>{495., 495.}, std::array<double, 2>{630., 505.}}) {
    const auto value = test::evaluate<dimension>(grid, at(x, z));
    ASSERT_TRUE(value) << x << " " << z;
    EXPECT_NEAR(*value, stepped_layers(x, z), 0.1 * THROW) << x << " " << z;
  }
}

TEST(FaultBand, Section2DStepOverSeparatesTheSides) {
  DataConstraintsManager<2> constraints;
  for (double x = 25.; x < SIDE; x += 150.) {
    for (double z = 75.; z < SIDE; z += 150.) {
      if (std::abs(x - 500.) > 100.) {
        constraints.add_data_point(Point<2>{{x, z}}, stepped_layers(x, z), 1.);
      }
    }
  }
  const auto upper = test::polyline(
      {Point<2>{{UPPER_FAULT_X, UPPER_FAULT_BOTTOM}}, Point<2>{{UPPER_FAULT_X, SIDE + 100.}}},
      false);
  const auto lower = test::polyline(
      {Point<2>{{LOWER_FAULT_X, -100.}}, Point<2>{{LOWER_FAULT_X, LOWER_FAULT_TOP}}}, false);
  const BoundingBox<2> box{Point<2>{{0., 0.}}, Point<2>{{SIDE, SIDE}}};
  ScalarFunctionComputer2D computer{box, constraints};
  computer.add_internal_discontinuity(*upper);
  computer.add_internal_discontinuity(*lower);
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 1;
  computer.compute_scalar_function("strati", CELL, parameters);
  const auto& grid = computer.grid_with_results();
  ASSERT_DOUBLE_EQ(grid.cell_length_in_direction(0), CELL);
  ASSERT_DOUBLE_EQ(grid.origin().value(0), 0.);

  // The cells the faults meet alone leave the vertex (500, 500) to both sides.
  EXPECT_EQ(nb_vertices_joining_sides(
                band_of_met_cells<2, EdgedCurve<2>>(grid, {upper.get(), lower.get()})),
            1u);
  EXPECT_EQ(nb_vertices_joining_sides(grid), 0u);
  expect_blocks_kept_beside_the_step<2>(grid, [](double x, double z) { return Point<2>{{x, z}}; });
}

// The same step-over, extruded along y: the bands then meet along a grid edge.
std::unique_ptr<TriangulatedSurface<3>> wall(double x, double z_low, double z_high) {
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->create_point(Point<3>{{x, -100., z_low}});
  builder->create_point(Point<3>{{x, SIDE + 100., z_low}});
  builder->create_point(Point<3>{{x, SIDE + 100., z_high}});
  builder->create_point(Point<3>{{x, -100., z_high}});
  builder->create_triangle({0, 1, 2});
  builder->create_triangle({0, 2, 3});
  return surface;
}

TEST(FaultBand, Volume3DStepOverSeparatesTheSides) {
  DataConstraintsManager<3> constraints;
  for (double x = 25.; x < SIDE; x += 150.) {
    for (double z = 75.; z < SIDE; z += 150.) {
      if (std::abs(x - 500.) <= 100.) continue;
      for (double y = 100.; y < SIDE; y += 400.) {
        constraints.add_data_point(Point<3>{{x, y, z}}, stepped_layers(x, z), 1.);
      }
    }
  }
  const auto upper = wall(UPPER_FAULT_X, UPPER_FAULT_BOTTOM, SIDE + 100.);
  const auto lower = wall(LOWER_FAULT_X, -100., LOWER_FAULT_TOP);
  const BoundingBox<3> box{Point<3>{{0., 0., 0.}}, Point<3>{{SIDE, SIDE, SIDE}}};
  ScalarFunctionComputer3D computer{box, constraints};
  computer.add_internal_discontinuity(*upper);
  computer.add_internal_discontinuity(*lower);
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 1;
  computer.compute_scalar_function("strati", CELL, parameters);
  const auto& grid = computer.grid_with_results();
  ASSERT_DOUBLE_EQ(grid.cell_length_in_direction(0), CELL);
  ASSERT_DOUBLE_EQ(grid.origin().value(0), 0.);

  EXPECT_GT(nb_vertices_joining_sides(
                band_of_met_cells<3, TriangulatedSurface<3>>(grid, {upper.get(), lower.get()})),
            0u);
  EXPECT_EQ(nb_vertices_joining_sides(grid), 0u);
  expect_blocks_kept_beside_the_step<3>(grid, [](double x, double z) {
    return Point<3>{{x, 500., z}};
  });
}

} // namespace
} // namespace velta
