// A fault inserted as a true cut lets the computed function jump across it while staying
// smooth on each side; the same data on an uncut grid cannot jump.

#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/implicit/scalar_function/fdm/cut_grid_fdm_curvature_minimization.h>
#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>

#include "scalar_function/support/dimensions.h"
#include "scalar_function/support/test_meshes.h"

namespace velta {
namespace {

using internal::CutSolidGrid;
using internal::CutSurfaceGrid;

constexpr char VALUES[] = "values";
constexpr double THROW = 0.8;

// The fault, the data around it and the points where the solutions are read, in each
// dimension. The fault runs from bottom to top of the unit square or cube, off the grid
// lines; the layers are f = 4h - 1 (h the last coordinate) west of it, shifted down by the
// throw east of it.
template <index_t dimension>
struct FaultJump;

template <>
struct FaultJump<2> {
  using Grid = CutSurfaceGrid;
  static constexpr double FAULT_X = 0.53;

  // The fault bends slightly east at mid-height.
  static double fault_x_at(double y) {
    return y < 0.5 ? FAULT_X + 0.01 * (y + 0.2) / 0.7 : FAULT_X + 0.01 * (1.2 - y) / 0.7;
  }
  static std::unique_ptr<EdgedCurve<2>> fault() {
    return test::polyline(
        {Point<2>{{FAULT_X, -0.2}}, Point<2>{{FAULT_X + 0.01, 0.5}}, Point<2>{{FAULT_X, 1.2}}},
        false);
  }
  static std::vector<Point<2>> data_points() {
    std::vector<Point<2>> points;
    for (index_t i = 0; i < 20; ++i) {
      const double x = 0.025 + 0.05 * i;
      if (std::abs(x - FAULT_X) < 0.04) continue;
      for (const double y : {0.2, 0.45, 0.7}) points.push_back(Point<2>{{x, y}});
    }
    return points;
  }
  // 32 x 32 cells over the unit square.
  static std::unique_ptr<Grid> grid(const EdgedCurve<2>* fault) {
    auto grid = std::make_unique<Grid>(Point<2>{}, std::array<index_t, 2>{32, 32},
                                       std::array<double, 2>{1. / 32, 1. / 32});
    if (fault) grid->add_discontinuity(*fault);
    return grid;
  }
  static std::vector<Point<2>> points_on_fault() {
    std::vector<Point<2>> points;
    for (const double y : {0.1, 0.33, 0.51, 0.61, 0.9}) points.push_back(Point<2>{{0., y}});
    return points;
  }
  static std::vector<Point<2>> fit_points() {
    std::vector<Point<2>> points;
    for (index_t i = 0; i < 25; ++i) {
      for (index_t j = 0; j < 25; ++j) {
        points.push_back(Point<2>{{0.013 + 0.04 * i, 0.013 + 0.04 * j}});
      }
    }
    return points;
  }
};

template <>
struct FaultJump<3> {
  using Grid = CutSolidGrid;

  // The fault plane x = 0.53 + 0.02 z, leaning slightly.
  static double fault_x_at(double z) { return 0.53 + 0.02 * z; }
  static std::unique_ptr<TriangulatedSurface<3>> fault() {
    return test::CrossingFault<3>::leaning(fault_x_at);
  }
  static std::vector<Point<3>> data_points() {
    std::vector<Point<3>> points;
    for (index_t i = 0; i < 10; ++i) {
      for (index_t j = 0; j < 5; ++j) {
        for (const double z : {0.2, 0.45, 0.7}) {
          const Point<3> point{{0.05 + 0.1 * i, 0.1 + 0.2 * j, z}};
          if (std::abs(point.value(0) - fault_x_at(z)) < 0.05) continue;
          points.push_back(point);
        }
      }
    }
    return points;
  }
  // 16^3 cells over the unit cube.
  static std::unique_ptr<Grid> grid(const TriangulatedSurface<3>* fault) {
    auto grid = std::make_unique<Grid>(Point<3>{}, std::array<index_t, 3>{16, 16, 16},
                                       std::array<double, 3>{1. / 16, 1. / 16, 1. / 16});
    if (fault) {
      EXPECT_TRUE(grid->try_add_discontinuity(*fault));
    }
    return grid;
  }
  static std::vector<Point<3>> points_on_fault() {
    std::vector<Point<3>> points;
    for (const double y : {0.13, 0.51}) {
      for (const double z : {0.21, 0.47, 0.66}) points.push_back(Point<3>{{0., y, z}});
    }
    return points;
  }
  static std::vector<Point<3>> fit_points() {
    std::vector<Point<3>> points;
    for (index_t i = 0; i < 12; ++i) {
      for (const double y : {0.13, 0.77}) {
        for (const double z : {0.11, 0.37, 0.83}) {
          points.push_back(Point<3>{{0.013 + 0.08 * i, y, z}});
        }
      }
    }
    return points;
  }
};

template <typename Dimension>
class FaultJumpTest : public ::testing::Test {
protected:
  static constexpr index_t dimension = Dimension::value;
  using Case = FaultJump<dimension>;
  using Grid = typename Case::Grid;

  static void SetUpTestSuite() { ImplicitScalarFunctionLibrary::initialize(); }

  static double fault_x_at(const Point<dimension>& point) {
    return Case::fault_x_at(point.value(dimension - 1));
  }

  static double layers(const Point<dimension>& point) {
    return 4. * point.value(dimension - 1) - 1. - (point.value(0) > fault_x_at(point) ? THROW : 0.);
  }

  FaultJumpTest() {
    for (const auto& point : Case::data_points()) {
      constraints_.add_data_point(point, layers(point), 1.);
    }
  }

  // Solves on the grid, cut by the fault or not.
  std::unique_ptr<Grid> solve(bool cut) const {
    auto grid = Case::grid(cut ? fault_.get() : nullptr);
    grid->compute_grid_nodes_indexation();
    CutGridFDMCurvatureMinimization<dimension> minimization{*grid, constraints_};
    minimization.compute_scalar_function(VALUES);
    return grid;
  }

  // The value at the point, from the piece of its cell that holds it.
  static double value(const Grid& grid, const Point<dimension>& point) {
    const auto cells = grid.cells(point);
    EXPECT_EQ(cells.size(), 1u);
    const auto duplicates = grid.cell_duplicate_index(cells.front(), point);
    EXPECT_EQ(duplicates.size(), 1u);
    const CutGridScalarFunction<dimension> function{grid};
    const auto result = function.value(point, cells.front(), duplicates.front());
    EXPECT_TRUE(result.has_value());
    return result.value_or(NAN);
  }

  DataConstraintsManager<dimension> constraints_;
  decltype(Case::fault()) fault_{Case::fault()};
};

TYPED_TEST_SUITE(FaultJumpTest, test::Dimensions, test::DimensionNames);

TYPED_TEST(FaultJumpTest, CutGridJumpsAcrossTheFaultAndUncutGridCannot) {
  const auto cut = this->solve(true);
  const auto uncut = this->solve(false);
  EXPECT_GT(cut->nb_ghost_nodes(), 0u);
  for (auto west : TestFixture::Case::points_on_fault()) {
    const double x = this->fault_x_at(west);
    auto east = west;
    west.set_value(0, x - 0.004);
    east.set_value(0, x + 0.004);
    const double cut_jump = this->value(*cut, west) - this->value(*cut, east);
    const double uncut_jump = this->value(*uncut, west) - this->value(*uncut, east);
    EXPECT_NEAR(cut_jump, THROW, 0.05) << west.string();
    EXPECT_LT(std::abs(uncut_jump), 0.15) << west.string();
  }
}

TYPED_TEST(FaultJumpTest, EachSideStaysSmoothAndFitsItsLayers) {
  const auto cut = this->solve(true);
  const auto uncut = this->solve(false);
  double cut_error = 0.;
  double uncut_error = 0.;
  for (const auto& point : TestFixture::Case::fit_points()) {
    if (std::abs(point.value(0) - this->fault_x_at(point)) < 1e-3) continue;
    cut_error = std::max(cut_error, std::abs(this->value(*cut, point) - this->layers(point)));
    uncut_error = std::max(uncut_error, std::abs(this->value(*uncut, point) - this->layers(point)));
  }
  // Linear layers on each side are reproduced almost exactly by a cut grid; without the
  // cut the fit must bend them around the fault.
  EXPECT_LT(cut_error, 0.02);
  EXPECT_GT(uncut_error, 0.2);
}

} // namespace
} // namespace velta
