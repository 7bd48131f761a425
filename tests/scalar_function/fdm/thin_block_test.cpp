// A fault parallel to a face of the grid, less than two cells from it, leaves a block too
// thin for the curvature rows to tie its gradient across the fault's normal: without data
// that fix that gradient the field there could take any slope. The block gets the
// treatment a box whose data fix no gradient gets: held constant along the free axis, so
// that every value stays within the data's range, and the main block is left as it was.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/implicit/scalar_function/fdm/cut_grid_fdm_curvature_minimization.h>
#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

#include "scalar_function/computer/computer_test_support.h"
#include "scalar_function/support/thin_block_layers.h"

namespace velta {
namespace {

using internal::CutSolidGrid;
using internal::CutSurfaceGrid;

constexpr char VALUES[] = "values";
constexpr index_t NB_CELLS = 8;
constexpr double CELL = 1. / NB_CELLS;
// The two field models, as the driver sets them.
enum class Model { plain_curvature, regional_trend };

template <index_t dimension>
typename CutGridFDMCurvatureMinimization<dimension>::Regularization regularization(Model model) {
  typename CutGridFDMCurvatureMinimization<dimension>::Regularization result;
  if (model == Model::regional_trend) {
    result.resolution_independent = true;
    result.smoothness = 1e-2;
    result.regional_trend = 7e-2;
    result.monotone = 4.;
  }
  return result;
}

struct ThinBlockCase {
  // Distance of the fault from the face x = 0, in cells.
  double fault_cells;
  bool data_in_thin_block;
  Model model;
};

std::string describe(const ThinBlockCase& thin_case) {
  return test::describe_thin_block(thin_case.fault_cells, thin_case.data_in_thin_block) +
         (thin_case.model == Model::plain_curvature ? "plain_curvature" : "regional_trend");
}

// Value points on a lattice of each block, the layers' value at each; the thin block's
// points sit in the middle of the block along x.
template <index_t dimension>
DataConstraintsManager<dimension> layered_data(double fault_x, bool data_in_thin_block) {
  return test::layered_data<dimension>(fault_x + 0.6 * CELL, 1.7 * CELL,
                                       data_in_thin_block ? std::optional<double>{0.5 * fault_x}
                                                          : std::nullopt);
}

// The unit square or cube on NB_CELLS cells per axis, cut by the fault x = fault_x when
// one is given; the grid holds the fault by reference, so it comes with it.
template <index_t dimension>
struct CutUnitGrid;

template <>
struct CutUnitGrid<2> {
  explicit CutUnitGrid(std::optional<double> fault_x)
      : grid(Point<2>{}, {NB_CELLS, NB_CELLS}, {CELL, CELL}) {
    if (fault_x) {
      fault = test::CrossingFault<2>::vertical(*fault_x);
      grid.add_discontinuity(*fault);
    }
    grid.compute_grid_nodes_indexation();
  }
  std::unique_ptr<EdgedCurve<2>> fault;
  CutSurfaceGrid grid;
};

template <>
struct CutUnitGrid<3> {
  explicit CutUnitGrid(std::optional<double> fault_x)
      : grid(Point<3>{}, {NB_CELLS, NB_CELLS, NB_CELLS}, {CELL, CELL, CELL}) {
    if (fault_x) {
      fault = test::CrossingFault<3>::vertical(*fault_x);
      EXPECT_TRUE(grid.try_add_discontinuity(*fault));
    }
    grid.compute_grid_nodes_indexation();
  }
  std::unique_ptr<TriangulatedSurface<3>> fault;
  CutSolidGrid grid;
};

template <index_t dimension>
void solve(CutUnitGrid<dimension>& cut, const DataConstraintsManager<dimension>& constraints,
           Model model) {
  CutGridFDMCurvatureMinimization<dimension> minimization{cut.grid, constraints};
  minimization.set_regularization(regularization<dimension>(model));
  minimization.compute_scalar_function(VALUES);
}

// Every sample of each block lies within the data's range widened by half its spread on
// either side: the layers' values over the whole box (-1 to 3.5) are within that margin of
// the data (-0.4 to 2.9), and the fault before the fix gave ten times the spread. Samples of
// the main block more than a cell from the fault match `reference`, the field computed from
// the main block's data without the fault (the thin block's data would bend it).
template <index_t dimension>
void check_thin_block(const ThinBlockCase& thin_case, CutUnitGrid<dimension>& faulted,
                      const CutUnitGrid<dimension>& reference) {
  SCOPED_TRACE(describe(thin_case));
  const double fault_x = thin_case.fault_cells * CELL;
  const auto constraints = layered_data<dimension>(fault_x, thin_case.data_in_thin_block);
  const auto [low, high] = test::data_range(constraints);
  const double margin = 0.5 * (high - low);
  solve<dimension>(faulted, constraints, thin_case.model);
  const auto& grid = faulted.grid;
  EXPECT_GT(grid.nb_ghost_nodes(), 0u);
  for (const auto& point : test::samples<dimension>(0.01 * CELL, fault_x - 0.01 * CELL)) {
    const auto value = test::evaluate<dimension>(grid, point);
    ASSERT_TRUE(value) << point.string();
    EXPECT_GE(*value, low - margin) << "thin block " << point.string();
    EXPECT_LE(*value, high + margin) << "thin block " << point.string();
  }
  for (const auto& point : test::samples<dimension>(fault_x + 0.01 * CELL, 1. - 0.01 * CELL)) {
    const auto value = test::evaluate<dimension>(grid, point);
    ASSERT_TRUE(value) << point.string();
    EXPECT_GE(*value, low - margin) << "main block " << point.string();
    EXPECT_LE(*value, high + margin) << "main block " << point.string();
    if (point.value(0) > fault_x + CELL) {
      const auto expected = test::evaluate<dimension>(reference.grid, point);
      ASSERT_TRUE(expected);
      EXPECT_NEAR(*value, *expected, 0.02 * (high - low)) << "main block " << point.string();
    }
  }
}

// One cut grid per fault distance, solved for each case in turn (cutting is the slow part).
template <index_t dimension>
void check_every_case() {
  for (const double fault_cells : {0.3, 1., 1.5}) {
    const double fault_x = fault_cells * CELL;
    CutUnitGrid<dimension> faulted{fault_x};
    CutUnitGrid<dimension> reference{std::nullopt};
    for (const auto model : {Model::plain_curvature, Model::regional_trend}) {
      solve<dimension>(reference, layered_data<dimension>(fault_x, false), model);
      for (const bool data_in_thin_block : {false, true}) {
        check_thin_block<dimension>({fault_cells, data_in_thin_block, model}, faulted, reference);
      }
    }
  }
}

class ThinBlock : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ImplicitScalarFunctionLibrary::initialize(); }
};

TEST_F(ThinBlock, FieldStaysInTheDataRange2D) { check_every_case<2>(); }

TEST_F(ThinBlock, FieldStaysInTheDataRange3D) { check_every_case<3>(); }

} // namespace
} // namespace velta
