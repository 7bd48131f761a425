// A fault oblique to the grid, on the default path where the cells it meets are switched
// off: the band it leaves is a staircase, and no grid vertex may stay a corner of active
// cells on both sides of it, or the two sides share that vertex's value and the throw
// leaks away next to the fault.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/computer/scalar_function_computer_2d.h>
#include <velta/implicit/scalar_function/computer/scalar_function_computer_3d.h>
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
constexpr double CELL = 50.;

// The fault x = 400 + 0.4 z, and across it a layered field offset by the throw.
double fault_x(double z) { return 400. + 0.4 * z; }
double layers(double x, double z) { return x < fault_x(z) ? z : z + THROW; }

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

// The same grid with only the cells the fault meets switched off.
ComputationGrid<2> band_of_met_cells(const Grid<2>& like, const EdgedCurve<2>& fault) {
  ComputationGrid<2> grid{like.origin(),
                          {like.nb_cells_in_direction(0), like.nb_cells_in_direction(1)},
                          {like.cell_length_in_direction(0), like.cell_length_in_direction(1)}};
  absl::flat_hash_set<std::array<index_t, 2>> cells;
  for (index_t edge = 0; edge < fault.nb_edges(); ++edge) {
    for (const auto& cell : conservative_rasterize_segment(grid, fault.segment(edge))) {
      cells.insert(cell);
    }
  }
  grid.set_inactive_cells(cells);
  return grid;
}

TEST(FaultBand, Section2DStaircaseSeparatesTheSides) {
  DataConstraintsManager<2> constraints;
  for (double z = 100.; z < SIDE; z += 200.) {
    for (const double offset : {-300., -150., 150., 300.}) {
      const double x = fault_x(z) + offset;
      if (x > 0. && x < SIDE) constraints.add_data_point(Point<2>{{x, z}}, layers(x, z), 1.);
    }
  }
  const auto fault = test::polyline(
      {Point<2>{{fault_x(-100.), -100.}}, Point<2>{{fault_x(SIDE + 100.), SIDE + 100.}}}, false);
  const BoundingBox<2> box{Point<2>{{0., 0.}}, Point<2>{{SIDE, SIDE}}};
  ScalarFunctionComputer2D computer{box, constraints};
  computer.add_internal_discontinuity(*fault);
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 2;
  computer.compute_scalar_function("strati", CELL, parameters);
  const auto& grid = computer.grid_with_results();

  // The fixture is one that needs the widening: the cells the fault meets alone leave
  // vertices shared by both sides.
  EXPECT_GT(nb_vertices_joining_sides(band_of_met_cells(grid, *fault)), 0u);
  EXPECT_EQ(nb_vertices_joining_sides(grid), 0u);

  // Next to the band, the jump between the two sides keeps the throw.
  const double length = grid.cell_length_in_direction(0);
  for (double z = 150.; z < SIDE - 100.; z += 100.) {
    std::array<std::optional<double>, 2> beside;
    for (const int side : {0, 1}) {
      const double direction = side == 0 ? -1. : 1.;
      for (double distance = 0.; distance <= 3. * length && !beside[side];
           distance += 0.125 * length) {
        const double x = fault_x(z) + direction * distance;
        if (const auto value = test::evaluate<2>(grid, Point<2>{{x, z}})) beside[side] = value;
      }
      ASSERT_TRUE(beside[side]) << "no value beside the fault at z " << z;
    }
    EXPECT_NEAR(*beside[1] - *beside[0], THROW, 0.2 * THROW) << "z " << z;
  }
}

// The plane x = 400 + 0.4 z + 0.3 y, oblique to every axis of the grid.
TEST(FaultBand, Volume3DStaircaseSeparatesTheSides) {
  const auto plane_x = [](double y, double z) { return 400. + 0.4 * z + 0.3 * (y - 500.); };
  DataConstraintsManager<3> constraints;
  for (double y = 100.; y < SIDE; y += 200.) {
    for (double z = 100.; z < SIDE; z += 200.) {
      for (const double offset : {-300., 300.}) {
        const double x = plane_x(y, z) + offset;
        if (x > 0. && x < SIDE) {
          constraints.add_data_point(Point<3>{{x, y, z}}, offset < 0. ? z : z + THROW, 1.);
        }
      }
    }
  }
  std::vector<Point<3>> corners;
  for (const double y : {-100., SIDE + 100.}) {
    for (const double z : {-100., SIDE + 100.}) corners.push_back(Point<3>{{plane_x(y, z), y, z}});
  }
  auto fault = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*fault);
  for (const auto& corner : corners) builder->create_point(corner);
  builder->create_triangle({0, 1, 3});
  builder->create_triangle({0, 3, 2});
  const BoundingBox<3> box{Point<3>{{0., 0., 0.}}, Point<3>{{SIDE, SIDE, SIDE}}};
  ScalarFunctionComputer3D computer{box, constraints};
  computer.add_internal_discontinuity(*fault);
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 1;
  computer.compute_scalar_function("strati", 2. * CELL, parameters);
  EXPECT_EQ(nb_vertices_joining_sides(computer.grid_with_results()), 0u);
}

} // namespace
} // namespace velta
