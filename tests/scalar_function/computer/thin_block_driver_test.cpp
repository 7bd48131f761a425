// Through the drivers, a fault parallel to a face of the box and less than two cells of the
// final grid from it leaves a thin block: cut off, or between the fault's band of
// switched-off cells and the face. Its field stays within the data's range in both field
// models and both ways of applying faults, and the main block's field is the one computed
// without the fault.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/field/scalar_field.h>
#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

#include "scalar_function/computer/computer_test_support.h"
#include "scalar_function/support/thin_block_layers.h"

namespace velta {
namespace {

using internal::ScalarFunctionComputer2D;
using internal::ScalarFunctionComputer3D;
using FieldModel = ImplicitationParameters::FieldModel;

// The unit box; one refinement brings the quarter-side cells of the first grid to 1/8.
constexpr double FINAL_CELL = 1. / 8.;

struct DriverCase {
  double fault_cells;
  bool data_in_thin_block;
  FieldModel model;
  DiscontinuityMode mode;
};

std::string describe(const DriverCase& driver_case) {
  return test::describe_thin_block(driver_case.fault_cells, driver_case.data_in_thin_block) +
         (driver_case.model == FieldModel::plain_curvature ? "plain_curvature, "
                                                           : "regional_trend, ") +
         (driver_case.mode == DiscontinuityMode::cut_cells ? "cut cells" : "switched-off cells");
}

template <index_t dimension>
DataConstraintsManager<dimension> layered_data(double fault_x, bool data_in_thin_block) {
  // The main block's data keep out of the cells the fault crosses: with more than a quarter
  // of the points there, the driver would not switch them off.
  const double first_x = (std::floor(fault_x / FINAL_CELL) + 1.3) * FINAL_CELL;
  return test::layered_data<dimension>(first_x, 1.7 * FINAL_CELL,
                                       data_in_thin_block ? std::optional<double>{0.5 * fault_x}
                                                          : std::nullopt);
}

template <index_t dimension>
struct Driver : test::CrossingFault<dimension> {
  using Computer = internal::ScalarFunctionDriver<dimension>;
};

template <index_t dimension>
BoundingBox<dimension> unit_box() {
  std::array<double, dimension> ones;
  ones.fill(1.);
  return {Point<dimension>{}, Point<dimension>{ones}};
}

// Every value the field has in each block lies within the data's range widened by half
// its spread on either side (the layers over the whole box stay within it); away from the
// fault (two cells, past the band of switched-off cells) the main block matches the field
// computed from its data without the fault, `reference`. With one refinement allowed the
// value scale decides nothing: both computations solve the same two grids.
template <index_t dimension>
void check_driver(const DriverCase& driver_case, const CutGrid<dimension>& reference) {
  SCOPED_TRACE(describe(driver_case));
  const double fault_x = driver_case.fault_cells * FINAL_CELL;
  const auto constraints = layered_data<dimension>(fault_x, driver_case.data_in_thin_block);
  const auto [low, high] = test::data_range(constraints);
  const double margin = 0.5 * (high - low);
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 1;
  parameters.field_model = driver_case.model;
  const auto box = unit_box<dimension>();
  const auto fault = Driver<dimension>::vertical(fault_x);
  typename Driver<dimension>::Computer faulted{box, constraints};
  faulted.add_internal_discontinuity(*fault);
  faulted.set_discontinuity_mode(driver_case.mode);
  faulted.compute_scalar_function("field", high - low, parameters);
  const auto& grid = faulted.grid_with_results();
  ASSERT_DOUBLE_EQ(grid.cell_length_in_direction(0), FINAL_CELL);
  index_t nb_thin_values = 0;
  for (const auto& point :
       test::samples<dimension>(0.01 * FINAL_CELL, fault_x - 0.01 * FINAL_CELL)) {
    const auto value = test::evaluate<dimension>(grid, point);
    if (!value) continue; // switched off with the fault's band
    ++nb_thin_values;
    EXPECT_GE(*value, low - margin) << "thin block " << point.string();
    EXPECT_LE(*value, high + margin) << "thin block " << point.string();
  }
  if (driver_case.mode == DiscontinuityMode::cut_cells) {
    EXPECT_GT(nb_thin_values, 0u);
  }
  for (const auto& point : test::samples<dimension>(fault_x + 0.01 * FINAL_CELL, 0.99)) {
    const auto value = test::evaluate<dimension>(grid, point);
    if (!value) continue;
    EXPECT_GE(*value, low - margin) << "main block " << point.string();
    EXPECT_LE(*value, high + margin) << "main block " << point.string();
    if (point.value(0) > fault_x + 2. * FINAL_CELL) {
      const auto expected = test::evaluate<dimension>(reference, point);
      ASSERT_TRUE(expected);
      EXPECT_NEAR(*value, *expected, 0.02 * (high - low)) << "main block " << point.string();
    }
  }
}

// The reference without the fault is computed once per distance and field model.
template <index_t dimension>
void check_every_case() {
  for (const double fault_cells : {0.3, 1., 1.5}) {
    const double fault_x = fault_cells * FINAL_CELL;
    const auto reference_data = layered_data<dimension>(fault_x, false);
    for (const auto model : {FieldModel::plain_curvature, FieldModel::regional_trend}) {
      ImplicitationParameters parameters;
      parameters.max_nb_multi_grid_steps = 1;
      parameters.field_model = model;
      typename Driver<dimension>::Computer reference{unit_box<dimension>(), reference_data};
      reference.compute_scalar_function("field", 1., parameters);
      for (const bool data_in_thin_block : {false, true}) {
        for (const auto mode :
             {DiscontinuityMode::cut_cells, DiscontinuityMode::switch_cells_off}) {
          check_driver<dimension>({fault_cells, data_in_thin_block, model, mode},
                                  reference.grid_with_results());
        }
      }
    }
  }
}

class ThinBlockDriver : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ImplicitScalarFunctionLibrary::initialize(); }
};

TEST_F(ThinBlockDriver, FieldStaysInTheDataRange2D) { check_every_case<2>(); }

TEST_F(ThinBlockDriver, FieldStaysInTheDataRange3D) { check_every_case<3>(); }

// The host's entry point, on the measured case: a fault a third of a cell from the face,
// cut into the grid, the default field model and plain curvature, data in both blocks (the
// sliver's all at one abscissa). Before, the sliver reached ten times the data's spread.
TEST_F(ThinBlockDriver, ComputedScalarFieldStaysInTheDataRange) {
  const double fault_x = 0.3 * FINAL_CELL;
  const auto constraints = layered_data<3>(fault_x, true);
  const auto fault = Driver<3>::vertical(fault_x);
  for (const auto model : {FieldModel::plain_curvature, FieldModel::regional_trend}) {
    ScalarFieldOptions options;
    options.parameters.max_nb_multi_grid_steps = 1;
    options.parameters.field_model = model;
    options.discontinuity_mode = DiscontinuityMode::cut_cells;
    const auto field =
        compute_scalar_field<3>(unit_box<3>(), constraints, {fault.get()}, {}, options);
    // The data run from -0.4 to 2.9: half their spread on either side.
    for (const auto& point : test::samples<3>(0.01 * FINAL_CELL, 0.99)) {
      const auto value = field.value(point);
      ASSERT_TRUE(value) << point.string();
      EXPECT_GE(*value, -2.05) << point.string();
      EXPECT_LE(*value, 4.55) << point.string();
    }
  }
}

} // namespace
} // namespace velta
