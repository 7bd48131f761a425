// Boundaries and faults placed where grid geometry is degenerate for a cut: on grid lines
// and planes, through grid vertices, along cell sides, ending exactly on a boundary, a
// boundary equal to the grid border. Each arrangement must give a grid the solver can use,
// the same one in every run, and a field that fits layered data.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/implicit/scalar_function/fdm/cut_grid_fdm_curvature_minimization.h>
#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

#include "scalar_function/support/test_meshes.h"

namespace velta {
namespace {

using internal::CutSolidGrid;
using internal::CutSurfaceGrid;

// Name of the vertex attribute the minimization writes the field into.
constexpr char VALUES[] = "values";

// Tries each active cell around the point and returns the first value given by a duplicate
// containing it. It gives nullopt when none does, as outside the domain.
template <index_t dimension>
std::optional<double> value_at(const CutGrid<dimension>& grid, const Point<dimension>& point) {
  const CutGridScalarFunction<dimension> function{grid};
  for (const auto& cell : grid.active_cells_around(point)) {
    // Empty when no duplicate of this cell holds the point.
    const auto duplicates = grid.cell_duplicate_index(cell, point);
    if (duplicates.empty()) continue;
    if (auto value = function.value(point, cell, duplicates.front())) return value;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// 2D: a 16 x 5 grid of unit cells over [0, 16] x [0, 5].

struct Polyline {
  std::vector<Point<2>> points;
  // Whether the last point joins back to the first.
  bool closed;
};

std::unique_ptr<EdgedCurve<2>> make_curve(const Polyline& polyline) {
  return test::polyline(polyline.points, polyline.closed);
}

// Closed outline with corners (x0,y0), (x1,y0), (x1,y1), (x0,y1) in that order.
Polyline rectangle(double x0, double y0, double x1, double y1) {
  return {{Point<2>{{x0, y0}}, Point<2>{{x1, y0}}, Point<2>{{x1, y1}}, Point<2>{{x0, y1}}}, true};
}

Polyline segment(double x0, double y0, double x1, double y1) {
  return {{Point<2>{{x0, y0}}, Point<2>{{x1, y1}}}, false};
}

struct Case2D {
  std::string name;
  Polyline outline;
  std::vector<Polyline> faults;
};

// Layers f = y, shifted by 0.5 for every fault line x = c with the point east of it: the
// data on each side decide the field there.
double layers_2d(const Point<2>& point, const std::vector<double>& fault_xs) {
  // E.g. point (6, 2) with faults at 5.3 and 11 gives 2 - 0.5 = 1.5.
  double value = point.value(1);
  for (const double x : fault_xs) {
    if (point.value(0) > x) value -= 0.5;
  }
  return value;
}

// Lets gtest print a case by its name in failure messages.
void PrintTo(const Case2D& arrangement, std::ostream* out) { *out << arrangement.name; }

class CutSurfaceGridGeometry : public ::testing::TestWithParam<Case2D> {
protected:
  // Initializes the library once for the whole suite.
  static void SetUpTestSuite() { ImplicitScalarFunctionLibrary::initialize(); }

  static std::unique_ptr<CutSurfaceGrid> build(const Case2D& arrangement,
                                               std::vector<std::unique_ptr<EdgedCurve<2>>>& keep) {
    auto grid = std::make_unique<CutSurfaceGrid>(Point<2>{}, std::array<index_t, 2>{16, 5},
                                                 std::array<double, 2>{1., 1.});
    keep.push_back(make_curve(arrangement.outline));
    grid->add_discontinuity(*keep.back());
    for (const auto& fault : arrangement.faults) {
      keep.push_back(make_curve(fault));
      grid->add_discontinuity(*keep.back());
    }
    // Cells outside the outline are inactivated before the nodes are indexed, so the numbering
    // covers only the domain.
    grid->inactivate_grid_outside_domain();
    grid->compute_grid_nodes_indexation();
    return grid;
  }
};

// Vertical faults only, so that the data know on which side they are.
std::vector<double> vertical_fault_xs(const Case2D& arrangement) {
  std::vector<double> xs;
  for (const auto& fault : arrangement.faults) {
    // Only vertical segments count, since both ends share an x. The slanted polyline and the
    // horizontal fault of the last case do not shift the layers.
    if (fault.points.front().value(0) == fault.points.back().value(0)) {
      xs.push_back(fault.points.front().value(0));
    }
  }
  return xs;
}

TEST_P(CutSurfaceGridGeometry, GivesTheSameGridEveryTimeAndFitsTheLayers) {
  const auto& arrangement = GetParam();
  std::vector<std::unique_ptr<EdgedCurve<2>>> keep;
  std::unique_ptr<CutSurfaceGrid> grid;
  ASSERT_NO_THROW(grid = build(arrangement, keep));
  ASSERT_GT(grid->nb_active_cells(), 0u);

  // Built again from new curves, the grid numbers everything the same way.
  std::vector<std::unique_ptr<EdgedCurve<2>>> keep_again;
  // Rebuilt from fresh curve objects; equal counts and per-corner node ids show that the numbering
  // depends only on the geometry.
  const auto again = build(arrangement, keep_again);
  ASSERT_EQ(again->nb_value_nodes(), grid->nb_value_nodes());
  ASSERT_EQ(again->nb_duplicated_cells(), grid->nb_duplicated_cells());
  for (index_t index = 0; index < grid->nb_cells(); ++index) {
    const auto cell = grid->cell_indices(index);
    ASSERT_EQ(again->nb_cell_duplicates(cell), grid->nb_cell_duplicates(cell));
    for (index_t duplicate = 0; duplicate < grid->nb_cell_duplicates(cell); ++duplicate) {
      // Four corners per 2D cell.
      for (local_index_t corner = 0; corner < 4; ++corner) {
        EXPECT_EQ(again->value_node_in_cut_grid(cell, corner, duplicate),
                  grid->value_node_in_cut_grid(cell, corner, duplicate));
      }
    }
  }

  const auto fault_xs = vertical_fault_xs(arrangement);
  DataConstraintsManager<2> constraints;
  std::vector<Point<2>> points;
  // Samples at x = 0.35, 1.05, ... in three rows; points within 0.2 of a vertical fault are
  // skipped, as their side is too close to call.
  for (double x = 0.35; x < 16.; x += 0.7) {
    for (const double y : {1.45, 2.35, 3.55}) {
      const Point<2> point{{x, y}};
      bool near_fault = false;
      for (const double fx : fault_xs) near_fault = near_fault || std::abs(x - fx) < 0.2;
      if (near_fault) continue;
      constraints.add_data_point(point, layers_2d(point, fault_xs), 1.);
      points.push_back(point);
    }
  }
  CutGridFDMCurvatureMinimization<2> minimization{*grid, constraints};
  // Fits the field to the samples and stores it under VALUES.
  ASSERT_NO_THROW(minimization.compute_scalar_function(VALUES));
  // The outlines are rectangles: the field lives inside, and nowhere outside.
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const auto& corner : arrangement.outline.points) {
    x0 = std::min(x0, corner.value(0));
    x1 = std::max(x1, corner.value(0));
    y0 = std::min(y0, corner.value(1));
    y1 = std::max(y1, corner.value(1));
  }
  for (const auto& point : points) {
    const auto value = value_at<2>(*grid, point);
    const double x = point.value(0);
    const double y = point.value(1);
    // Points more than 0.01 inside must get a value close to the layers, and points more than 0.01
    // outside must get none. Points within that margin are left unchecked. E.g. x = 0.35 lies
    // outside OutlineOneCellIn, whose x0 is 1.
    if (x > x0 + 0.01 && x < x1 - 0.01 && y > y0 + 0.01 && y < y1 - 0.01) {
      ASSERT_TRUE(value) << x << " " << y;
      EXPECT_NEAR(*value, layers_2d(point, fault_xs), 0.05) << x << " " << y;
    } else if (x < x0 - 0.01 || x > x1 + 0.01 || y < y0 - 0.01 || y > y1 + 0.01) {
      EXPECT_FALSE(value) << x << " " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arrangements, CutSurfaceGridGeometry,
    ::testing::Values(Case2D{"OutlineOnTheBorder", rectangle(0., 0., 16., 5.), {}},
                      Case2D{"OutlineOnTheBorderTwoFaults",
                             rectangle(0., 0., 16., 5.),
                             {segment(5.3, -1., 5.3, 6.), segment(11., -1., 11., 6.)}},
                      Case2D{"OutlineOneCellIn", rectangle(1., 1., 15., 4.), {}},
                      Case2D{"OutlineOneCellInTwoFaults",
                             rectangle(1., 1., 15., 4.),
                             {segment(5.3, 0., 5.3, 5.), segment(11., 0., 11., 5.)}},
                      Case2D{"OutlineTwoCellsIn", rectangle(2., 2., 14., 4.), {}},
                      Case2D{"FaultEndingOnTheOutline",
                             rectangle(0.5, 0.5, 15.5, 4.5),
                             {segment(7.3, 0.5, 7.3, 4.5)}},
                      Case2D{"FaultEndingOnAGridLineOutline",
                             rectangle(1., 1., 15., 4.),
                             {segment(7.3, 1., 7.3, 4.)}},
                      Case2D{"FaultOnAGridLineInsideAMidCellOutline",
                             rectangle(0.5, 0.5, 15.5, 4.5),
                             {segment(8., 0., 8., 5.)}},
                      Case2D{"FaultOnAGridLineInsideAGridLineOutline",
                             rectangle(1., 1., 15., 4.),
                             {segment(8., 0., 8., 5.)}},
                      Case2D{
                          "FaultThroughGridVertices",
                          rectangle(0.5, 0.5, 15.5, 4.5),
                          {{{Point<2>{{3., 0.}}, Point<2>{{6., 3.}}, Point<2>{{6., 5.}}}, false}}},
                      Case2D{"FaultEndingOnAnotherFault",
                             rectangle(0.5, 0.5, 15.5, 4.5),
                             {segment(8.3, 0., 8.3, 5.), segment(8.3, 2.5, 13.7, 2.5)}}),
    [](const ::testing::TestParamInfo<Case2D>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// 3D: a 10 x 10 x 10 grid of unit cells over [0, 10]^3.

std::unique_ptr<TriangulatedSurface<3>> plane_x(double x, double low, double high) {
  // A square in the plane x, spanning [low, high] in y and z, split into two triangles along a
  // diagonal. With -1 and 11 it reaches past the whole grid.
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->create_point(Point<3>{{x, low, low}});
  builder->create_point(Point<3>{{x, high, low}});
  builder->create_point(Point<3>{{x, high, high}});
  builder->create_point(Point<3>{{x, low, high}});
  builder->create_triangle({0, 1, 2});
  builder->create_triangle({0, 2, 3});
  return surface;
}

struct Case3D {
  std::string name;
  double box_low;
  double box_high;
  // Empty means no fault.
  std::optional<double> fault_x;
};

void PrintTo(const Case3D& arrangement, std::ostream* out) { *out << arrangement.name; }

class CutSolidGridGeometry : public ::testing::TestWithParam<Case3D> {
protected:
  static void SetUpTestSuite() { ImplicitScalarFunctionLibrary::initialize(); }
};

TEST_P(CutSolidGridGeometry, InsertsAndFitsTheLayers) {
  const auto& arrangement = GetParam();
  // Closed box surface from the test meshes, used as the domain boundary.
  const auto boundary = test::cube_surface(arrangement.box_low, arrangement.box_high);
  std::unique_ptr<TriangulatedSurface<3>> fault;
  if (arrangement.fault_x) fault = plane_x(*arrangement.fault_x, -1., 11.);
  CutSolidGrid grid{Point<3>{}, {10, 10, 10}, {1., 1., 1.}};
  // try_add_discontinuity reports success as a bool, which must hold for every arrangement.
  ASSERT_TRUE(grid.try_add_discontinuity(*boundary));
  if (fault) {
    ASSERT_TRUE(grid.try_add_discontinuity(*fault));
  }
  ASSERT_NO_THROW(grid.inactivate_grid_outside_domain());
  ASSERT_NO_THROW(grid.compute_grid_nodes_indexation());
  ASSERT_GT(grid.nb_active_cells(), 0u);

  // f = z, lowered by 0.5 east of the fault.
  const auto layers = [&](const Point<3>& point) {
    return point.value(2) -
           (arrangement.fault_x && point.value(0) > *arrangement.fault_x ? 0.5 : 0.);
  };
  DataConstraintsManager<3> constraints;
  std::vector<Point<3>> points;
  // Samples run from 2.35 to 7.85, inside every box, so each of them must get a value.
  for (double x = 2.35; x < 8.; x += 1.1) {
    if (arrangement.fault_x && std::abs(x - *arrangement.fault_x) < 0.2) continue;
    for (double y = 2.35; y < 8.; y += 1.1) {
      for (const double z : {3.45, 5.55}) {
        const Point<3> point{{x, y, z}};
        constraints.add_data_point(point, layers(point), 1.);
        points.push_back(point);
      }
    }
  }
  CutGridFDMCurvatureMinimization<3> minimization{grid, constraints};
  ASSERT_NO_THROW(minimization.compute_scalar_function(VALUES));
  for (const auto& point : points) {
    const auto value = value_at<3>(grid, point);
    ASSERT_TRUE(value);
    EXPECT_NEAR(*value, layers(point), 0.05);
  }
}

// Boxes lying on grid planes or mid-cell, combined with faults on a grid plane or mid-cell.
INSTANTIATE_TEST_SUITE_P(Arrangements, CutSolidGridGeometry,
                         ::testing::Values(Case3D{"BoxOnTheBorder", 0., 10., std::nullopt},
                                           Case3D{"BoxOneCellIn", 1., 9., std::nullopt},
                                           Case3D{"GridPlaneFaultInAMidCellBox", 0.5, 9.5, 5.},
                                           Case3D{"MidCellFaultInAGridPlaneBox", 1., 9., 5.3},
                                           Case3D{"GridPlaneFaultInAGridPlaneBox", 1., 9., 5.}),
                         [](const ::testing::TestParamInfo<Case3D>& info) {
                           return info.param.name;
                         });

} // namespace
} // namespace velta
