// A fault surface inserted as a true cut lets the computed function jump across it while
// staying smooth on each side; the same data on an uncut grid cannot jump.

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/implicit/scalar_function/fdm/cut_grid_fdm_curvature_minimization.h>
#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {
namespace {

using internal::CutSolidGrid;

// Attribute name handed to compute_scalar_function; each solve writes its node values under it on
// its own grid.
constexpr char VALUES[] = "values";
// Step between the two sides in layers; the cut solution's west-minus-east difference at the fault
// is expected within 0.05 of it.
constexpr double THROW = 0.8;

// The fault plane x = 0.53 + 0.02 z, leaning slightly, off the grid planes.
double fault_x_at(double z) { return 0.53 + 0.02 * z; }

// Layers f = 4z - 1 west of the fault, shifted down by the throw east of it.
double layers(const Point<3>& point) {
  // Example at z = 0.5, where the fault is at x = 0.54: a west point gives 4 × 0.5 − 1 = 1, and an
  // east point with x = 0.9 gives 1 − 0.8 = 0.2.
  return 4. * point.value(2) - 1. - (point.value(0) > fault_x_at(point.value(2)) ? THROW : 0.);
}

// The four corners run from −0.2 to 1.2 in y and z, beyond the unit cube, so the quad crosses the
// whole grid; each corner lies on fault_x_at(z), and since x is linear in z, both triangles lie in
// the fault plane.
std::unique_ptr<TriangulatedSurface<3>> fault() {
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (const double z : {-0.2, 1.2}) {
    for (const double y : {-0.2, 1.2}) {
      builder->create_point(Point<3>{{fault_x_at(z), y, z}});
    }
  }
  // Corners are created in the order (z, y) = (−0.2, −0.2), (−0.2, 1.2), (1.2, −0.2), (1.2, 1.2),
  // so both triangles share the diagonal from corner 0 to corner 3.
  builder->create_triangle({0, 1, 3});
  builder->create_triangle({0, 3, 2});
  return surface;
}

class FaultJump3DTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ImplicitScalarFunctionLibrary::initialize(); }

  FaultJump3DTest() {
    for (index_t i = 0; i < 10; ++i) {
      for (index_t j = 0; j < 5; ++j) {
        for (const double z : {0.2, 0.45, 0.7}) {
          const Point<3> point{{0.05 + 0.1 * i, 0.1 + 0.2 * j, z}};
          // Only the column i = 5 (x = 0.55) is within 0.05 of the fault, at x 0.534 to 0.544 for
          // these z, so 9 × 5 × 3 = 135 points remain, none in the band around the cut.
          if (std::abs(point.value(0) - fault_x_at(z)) < 0.05) continue;
          constraints_.add_data_point(point, layers(point), 1.);
        }
      }
    }
  }

  // Solves on 16^3 cells over the unit cube, cut by the fault or not.
  std::unique_ptr<CutSolidGrid> solve(bool cut) const {
    auto grid = std::make_unique<CutSolidGrid>(Point<3>{}, std::array<index_t, 3>{16, 16, 16},
                                               std::array<double, 3>{1. / 16, 1. / 16, 1. / 16});
    if (cut) {
      // A failed insertion is recorded as a test failure, but the solve still goes on with an
      // uncut grid.
      EXPECT_TRUE(grid->try_add_discontinuity(*fault_));
    }
    // The nodes are indexed after the discontinuity is added and before the minimization is built
    // on the grid.
    grid->compute_grid_nodes_indexation();
    CutGridFDMCurvatureMinimization<3> minimization{*grid, constraints_};
    minimization.compute_scalar_function(VALUES);
    return grid;
  }

  static double value(const CutSolidGrid& grid, const Point<3>& point) {
    const auto cells = grid.cells(point);
    // The test points are chosen off the grid planes, so each should fall in exactly one cell and
    // in one piece of it; the expectations check this.
    EXPECT_EQ(cells.size(), 1u);
    const auto duplicates = grid.cell_duplicate_index(cells.front(), point);
    EXPECT_EQ(duplicates.size(), 1u);
    const CutGridScalarFunction<3> function{grid};
    const auto result = function.value(point, cells.front(), duplicates.front());
    EXPECT_TRUE(result.has_value());
    // NaN makes every later comparison fail when the function has no value at the point.
    return result.value_or(NAN);
  }

  DataConstraintsManager<3> constraints_;
  std::unique_ptr<TriangulatedSurface<3>> fault_{fault()};
};

TEST_F(FaultJump3DTest, CutGridJumpsAcrossTheFaultAndEachSideFitsItsLayers) {
  const auto cut = solve(true);
  const auto uncut = solve(false);
  // Extra ghost nodes show that the cut actually split cells.
  EXPECT_GT(cut->nb_ghost_nodes(), 0u);
  for (const double y : {0.13, 0.51}) {
    for (const double z : {0.21, 0.47, 0.66}) {
      const double x = fault_x_at(z);
      // 0.004 is far smaller than a cell (1/16 = 0.0625), so both points lie next to the fault,
      // one on each side.
      const Point<3> west{{x - 0.004, y, z}};
      const Point<3> east{{x + 0.004, y, z}};
      // The layers give 4z − 1 on the west side and 4z − 1.8 on the east side, a difference of
      // 0.8.
      EXPECT_NEAR(value(*cut, west) - value(*cut, east), THROW, 0.05) << y << " " << z;
      EXPECT_LT(std::abs(value(*uncut, west) - value(*uncut, east)), 0.15) << y << " " << z;
    }
  }
  double cut_error = 0.;
  double uncut_error = 0.;
  for (index_t i = 0; i < 12; ++i) {
    for (const double y : {0.13, 0.77}) {
      for (const double z : {0.11, 0.37, 0.83}) {
        // x runs from 0.013 to 0.893 in steps of 0.08, so the points lie on both sides of the
        // fault.
        const Point<3> point{{0.013 + 0.08 * i, y, z}};
        if (std::abs(point.value(0) - fault_x_at(z)) < 1e-3) continue;
        cut_error = std::max(cut_error, std::abs(value(*cut, point) - layers(point)));
        uncut_error = std::max(uncut_error, std::abs(value(*uncut, point) - layers(point)));
      }
    }
  }
  // A cut grid can fit the linear layers on each side almost exactly; an uncut grid has to smooth
  // across the step, so its worst error must exceed 0.2.
  EXPECT_LT(cut_error, 0.02);
  EXPECT_GT(uncut_error, 0.2);
}

} // namespace
} // namespace velta
