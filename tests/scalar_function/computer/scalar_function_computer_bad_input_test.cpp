// Data, magnitudes and box shapes a host may hand the multigrid drivers by mistake or by
// necessity: each gives a determined field, a clear exception or a result flagged as such,
// never an arbitrary field, a hang or a result passed off as sound.

#include <velta/implicit/scalar_function/computer/scalar_function_computer.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>

#include "scalar_function/computer/computer_test_support.h"

namespace velta {
namespace {

using internal::ScalarFunctionComputer2D;
using internal::ScalarFunctionComputer3D;
using test::LogCapture;

const std::string ATTRIBUTE = "result";
// Prefix of the warning logged once per computation when the data leave some slope direction free.
constexpr char FREE_DIRECTIONS[] =
    "[ScalarFunctionComputer::compute_scalar_function] The data do not fix the gradient";

// Maps a dimension to its computer type so that templated helpers can build either computer.
template <index_t dimension>
struct DriverOf;
template <>
struct DriverOf<2> {
  using type = ScalarFunctionComputer2D;
};
template <>
struct DriverOf<3> {
  using type = ScalarFunctionComputer3D;
};

template <index_t dimension>
BoundingBox<dimension> cube_box(double side) {
  Point<dimension> high;
  // Box from Point<dimension>{} to side on every axis; the tests use it as [0, side] to the
  // dimension.
  for (index_t axis = 0; axis < dimension; ++axis) high.set_value(axis, side);
  return {Point<dimension>{}, high};
}

template <index_t dimension>
Point<dimension> point_at(const std::array<double, dimension>& coordinates) {
  Point<dimension> point;
  for (index_t axis = 0; axis < dimension; ++axis) point.set_value(axis, coordinates[axis]);
  return point;
}

// Field values at probes spread over the box (corners included), after one computation.
template <index_t dimension>
std::vector<double> compute_and_probe(const BoundingBox<dimension>& box,
                                      const DataConstraintsManager<dimension>& constraints,
                                      const std::vector<Point<dimension>>& probes,
                                      unsigned char max_steps = 1) {
  // The computer is local, so every probe is evaluated here, before the computer and its grid are
  // destroyed.
  typename DriverOf<dimension>::type computer{box, constraints};
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = max_steps;
  computer.compute_scalar_function(ATTRIBUTE, 1., parameters);
  std::vector<double> values;
  for (const auto& probe : probes) {
    const auto value = test::evaluate(computer.grid_with_results(), probe);
    // A probe with no value becomes NaN, so the vector keeps one entry per probe and any NEAR
    // check against it fails.
    values.push_back(value ? *value : std::numeric_limits<double>::quiet_NaN());
  }
  return values;
}

template <index_t dimension>
std::vector<Point<dimension>> unit_probes() {
  std::vector<Point<dimension>> probes;
  // Bit axis of corner chooses 0.97 or 0.02 on that axis; in 3D, corner 5 (binary 101) gives
  // (0.97, 0.02, 0.97). This yields 4 corners in 2D and 8 in 3D.
  for (index_t corner = 0; corner < (1u << dimension); ++corner) {
    Point<dimension> point;
    for (index_t axis = 0; axis < dimension; ++axis) {
      point.set_value(axis, (corner >> axis) & 1u ? 0.97 : 0.02);
    }
    probes.push_back(point);
  }
  // A zero-filled array gives the box origin; the inner point that follows is (0.3, 0.5) in 2D and
  // (0.3, 0.5, 0.7) in 3D.
  probes.push_back(point_at<dimension>({}));
  Point<dimension> inner;
  for (index_t axis = 0; axis < dimension; ++axis) inner.set_value(axis, 0.3 + 0.2 * axis);
  probes.push_back(inner);
  return probes;
}

// Data that fix the field's values but not its slope along every direction, and the field
// the computation then returns: the same in every run, constant along the free directions.
template <index_t dimension>
struct UnderdeterminedCase {
  std::string name;
  // Adds the case's data to an empty manager.
  std::function<void(DataConstraintsManager<dimension>&)> fill;
  // Field the computation must return at any probe for this case.
  std::function<double(const Point<dimension>&)> expected;
};

template <index_t dimension>
void check_underdetermined(const UnderdeterminedCase<dimension>& data_case) {
  SCOPED_TRACE(data_case.name);
  DataConstraintsManager<dimension> constraints;
  data_case.fill(constraints);
  const auto probes = unit_probes<dimension>();
  const LogCapture log;
  const auto first = compute_and_probe(cube_box<dimension>(1.), constraints, probes);
  const auto second = compute_and_probe(cube_box<dimension>(1.), constraints, probes);
  // Two computations, each of which must warn exactly once about the free directions.
  EXPECT_EQ(log.lines(Logger::Level::warn, FREE_DIRECTIONS).size(), 2u);
  for (std::size_t probe = 0; probe < probes.size(); ++probe) {
    EXPECT_NEAR(first[probe], data_case.expected(probes[probe]), 1e-4) << probes[probe].string();
    // The first comparison checks the field against the expected one; the second requires the two
    // runs to agree within 1e-9.
    EXPECT_NEAR(first[probe], second[probe], 1e-9) << probes[probe].string();
  }
}

TEST(UnderdeterminedData, FieldIsHeldConstantAlongTheDirectionsTheDataLeaveFree3D) {
  const std::vector<UnderdeterminedCase<3>> cases{
      {"one value point",
       [](auto& constraints) {
         constraints.add_data_point(Point<3>{{0.3, 0.6, 0.2}}, 7., 1.);
       },
       [](const Point<3>&) { return 7.; }},
      {"ten points at one place, values 0 to 9",
       [](auto& constraints) {
         for (int value = 0; value < 10; ++value) {
           // Ten conflicting values at one point are fitted by their mean: (0 + 9) / 2 = 4.5, held
           // over the whole box.
           constraints.add_data_point(Point<3>{{0.4, 0.4, 0.4}}, value, 1.);
         }
       },
       [](const Point<3>&) { return 4.5; }},
      {"points on one line",
       [](auto& constraints) {
         for (const double x : {0.1, 0.3, 0.5, 0.7, 0.9}) {
           // Values 2x along the line y = z = 0.5 fix only the slope along x; the field must be
           // constant along y and z.
           constraints.add_data_point(Point<3>{{x, 0.5, 0.5}}, 2. * x, 1.);
         }
       },
       [](const Point<3>& point) { return 2. * point.value(0); }},
      {"one horizon on one plane",
       [](auto& constraints) {
         for (const double x : {0.1, 0.5, 0.9}) {
           for (const double y : {0.2, 0.8}) {
             constraints.add_data_point(Point<3>{{x, y, 0.5}}, 3., 1.);
           }
         }
       },
       [](const Point<3>&) { return 3.; }},
  };
  for (const auto& data_case : cases) check_underdetermined(data_case);
}

TEST(UnderdeterminedData, FieldIsHeldConstantAlongTheDirectionsTheDataLeaveFree2D) {
  const std::vector<UnderdeterminedCase<2>> cases{
      {"one value point",
       [](auto& constraints) {
         constraints.add_data_point(Point<2>{{0.3, 0.6}}, 7., 1.);
       },
       [](const Point<2>&) { return 7.; }},
      {"points on one line",
       [](auto& constraints) {
         for (const double x : {0.1, 0.4, 0.9}) {
           // Weight 2 instead of 1; the values x - 1 still fix only the slope along x.
           constraints.add_data_point(Point<2>{{x, 0.3}}, x - 1., 2.);
         }
       },
       [](const Point<2>& point) { return point.value(0) - 1.; }},
  };
  for (const auto& data_case : cases) check_underdetermined(data_case);
}

TEST(UnderdeterminedData, GradientOrTangentialDataAcrossTheLineFixTheFieldWithoutAWarning) {
  DataConstraintsManager<3> constraints;
  for (const double x : {0.1, 0.5, 0.9}) {
    constraints.add_data_point(Point<3>{{x, 0.5, 0.5}}, x, 1.);
  }
  // The gradient (1, 0, 3) fixes the slope along z, which the points on the x line left free. At
  // (0.5, 0.5, 0.9) the field is the value 0.5 at the centre plus 3 * 0.4 = 1.7.
  constraints.add_gradient_data(Point<3>{{0.5, 0.5, 0.5}}, Vector<3>{{1., 0., 3.}}, 1.);
  const LogCapture log;
  const auto values = compute_and_probe(cube_box<3>(1.), constraints, {Point<3>{{0.5, 0.5, 0.9}}});
  EXPECT_TRUE(log.lines(Logger::Level::warn, FREE_DIRECTIONS).empty());
  EXPECT_NEAR(values.front(), 0.5 + 3. * 0.4, 0.05);
}

TEST(UnusableData, DataThatFixNothingAreRefusedBeforeAnyGrid) {
  struct Case {
    std::string name;
    std::function<void(DataConstraintsManager<3>&)> fill;
    std::string message;
  };
  const std::vector<Case> cases{
      {"every weight zero",
       [](auto& constraints) {
         // Both points have zero weight, so nothing fixes the field; the message counts the 2
         // points.
         constraints.add_data_point(Point<3>{{0.2, 0.2, 0.2}}, 1., 0.);
         constraints.add_data_point(Point<3>{{0.8, 0.8, 0.8}}, 2., 0.);
       },
       "[ScalarFunctionComputer::compute_scalar_function] Every one of the 2 value points has a "
       "zero weight"},
      {"every point outside the box",
       [](auto& constraints) {
         constraints.add_data_point(Point<3>{{2., 0.2, 0.2}}, 1., 1.);
         // Both points with weight lie outside the box, and the one inside weighs nothing, so the
         // second message applies.
         constraints.add_data_point(Point<3>{{0.5, 0.5, -1.}}, 2., 1.);
         // Inside, but weighing nothing.
         constraints.add_data_point(Point<3>{{0.5, 0.5, 0.5}}, 2., 0.);
       },
       "[ScalarFunctionComputer::compute_scalar_function] No value point with a non-zero weight "
       "lies in the computation box"},
  };
  for (const auto& data_case : cases) {
    SCOPED_TRACE(data_case.name);
    DataConstraintsManager<3> constraints;
    data_case.fill(constraints);
    ScalarFunctionComputer3D computer{cube_box<3>(1.), constraints};
    try {
      computer.compute_scalar_function(ATTRIBUTE, 1., ImplicitationParameters{});
      ADD_FAILURE() << "no exception";
    } catch (const BrevanDataException& error) {
      // Matches only the start of the message.
      EXPECT_EQ(std::string(error.what()).rfind(data_case.message, 0), 0u) << error.what();
    }
    // The refused computation built no grid, so asking for its results throws as well.
    EXPECT_THROW(computer.grid_with_results(), BrevanException);
  }
}

// Value points of f = a (4z - 1) on three planes, in the unit cube, with weight w.
DataConstraintsManager<3> layers(double amplitude, double weight) {
  DataConstraintsManager<3> constraints;
  for (const double x : {0.2, 0.5, 0.8}) {
    for (const double y : {0.2, 0.5, 0.8}) {
      for (const double z : {0.25, 0.5, 0.75}) {
        // At z = 0.25, 0.5 and 0.75 the values are 0, amplitude and 2 * amplitude, on a 3 x 3 grid
        // of columns.
        constraints.add_data_point(Point<3>{{x, y, z}}, amplitude * (4. * z - 1.), weight);
      }
    }
  }
  return constraints;
}

TEST(ExtremeMagnitudes, HugeValuesAndWeightsGiveTheFieldOfOrdinaryOnes) {
  const std::vector<Point<3>> probes{Point<3>{{0.5, 0.5, 0.1}}, Point<3>{{0.3, 0.7, 0.6}},
                                     Point<3>{{0.9, 0.1, 0.9}}};
  // Field for unit amplitude and weight, against which every extreme case is compared.
  const auto reference = compute_and_probe(cube_box<3>(1.), layers(1., 1.), probes);
  struct Case {
    std::string name;
    DataConstraintsManager<3> constraints;
    double value_unit;
  };
  std::vector<Case> cases;
  cases.push_back({"values up to 3e300", layers(1e300, 1.), 1e300});
  cases.push_back({"values near 1e-300", layers(1e-300, 1.), 1e-300});
  cases.push_back({"every weight 1e200", layers(1., 1e200), 1.});
  cases.push_back({"every weight 1e-200", layers(1., 1e-200), 1.});
  for (auto& data_case : cases) {
    SCOPED_TRACE(data_case.name);
    const LogCapture log;
    ScalarFunctionComputer3D computer{cube_box<3>(1.), data_case.constraints};
    ImplicitationParameters parameters;
    parameters.max_nb_multi_grid_steps = 1;
    // The case's value unit goes to the computation as its second argument and also divides the
    // probed values below. So a field scaled by 1e300 must come back as the reference once it is
    // divided by 1e300.
    computer.compute_scalar_function(ATTRIBUTE, data_case.value_unit, parameters);
    for (const auto& step : computer.step_statistics()) {
      // Every step must converge, even with values near the limits of double.
      EXPECT_TRUE(step.solver_converged) << "step " << step.step;
    }
    for (std::size_t probe = 0; probe < probes.size(); ++probe) {
      const auto value = test::evaluate(computer.grid_with_results(), probes[probe]);
      ASSERT_TRUE(value);
      EXPECT_NEAR(*value / data_case.value_unit, reference[probe], 1e-3);
    }
  }
}

TEST(ExtremeMagnitudes, OneOverwhelmingWeightKeepsThePointAndTheOthers) {
  auto constraints = layers(1., 1.);
  // On the same layers, but weighing far more than anything double squares can hold.
  constraints.add_data_point(Point<3>{{0.35, 0.65, 0.5}}, 1., 1e200);
  ScalarFunctionComputer3D computer{cube_box<3>(1.), constraints};
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 1;
  computer.compute_scalar_function(ATTRIBUTE, 1., parameters);
  EXPECT_TRUE(computer.step_statistics().back().solver_converged);
  for (const double z : {0.1, 0.35, 0.9}) {
    const auto value = test::evaluate(computer.grid_with_results(), Point<3>{{0.6, 0.4, z}});
    ASSERT_TRUE(value);
    EXPECT_NEAR(*value, 4. * z - 1., 1e-3) << z;
  }
}

// A box of 4 x 4 x 1 solves 9,801 unknowns at its second step: enough for the iterative
// solver, which one iteration cannot bring to its tolerance.
TEST(UnconvergedSolve, FinalStepThrowsUnlessAcceptedAndEveryStepWarns) {
  DataConstraintsManager<3> constraints;
  for (const double x : {0.5, 2., 3.5}) {
    for (const double y : {0.5, 2., 3.5}) {
      for (const double z : {0.25, 0.75}) {
        constraints.add_data_point(Point<3>{{x, y, z}}, std::sin(x) + z, 1.);
      }
    }
  }
  const BoundingBox<3> box{Point<3>{{0., 0., 0.}}, Point<3>{{4., 4., 1.}}};
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 1;
  {
    ScalarFunctionComputer3D computer{box, constraints};
    // One iteration cannot reach the tolerance on the large second grid, so the final step cannot
    // converge.
    computer.set_solver_max_iterations(1);
    EXPECT_FALSE(computer.accepts_unconverged_result());
    const LogCapture log;
    try {
      computer.compute_scalar_function(ATTRIBUTE, 1., parameters);
      ADD_FAILURE() << "no exception";
    } catch (const BrevanDataException& error) {
      ADD_FAILURE() << "not the caller's data: " << error.what();
    } catch (const BrevanException& error) {
      // The error must be a general BrevanException and not a data one, and its text must name
      // step 1 as the final step.
      EXPECT_NE(std::string(error.what())
                    .find("multi-grid step 1 (the final one) did not "
                          "converge"),
                std::string::npos)
          << error.what();
    }
    // Exactly one warning, for the final step only, is expected in this run.
    EXPECT_EQ(log.lines(Logger::Level::warn,
                        "[ScalarFunctionComputer::compute_scalar_function] The least-squares "
                        "solve of multi-grid step 1 (the final one) did not converge")
                  .size(),
              1u);
    // With max_nb_multi_grid_steps set to 1 there are two records, and the last is step 1, the one
    // the message names. They are kept even though the computation threw.
    ASSERT_EQ(computer.step_statistics().size(), 2u);
    EXPECT_FALSE(computer.step_statistics().back().solver_converged);
  }
  {
    ScalarFunctionComputer3D computer{box, constraints};
    computer.set_solver_max_iterations(1);
    // With unconverged results accepted, the computation returns. Its last step is flagged as
    // unconverged, with a relative residual above 1e-5.
    computer.set_accept_unconverged_result(true);
    const LogCapture log;
    computer.compute_scalar_function(ATTRIBUTE, 1., parameters);
    EXPECT_FALSE(computer.step_statistics().back().solver_converged);
    EXPECT_GT(computer.step_statistics().back().solver_relative_residual, 1e-5);
    // Each unconverged step warns: 1 warning when the first step converged, 2 when it did not.
    EXPECT_EQ(log.lines(Logger::Level::warn,
                        "[ScalarFunctionComputer::compute_scalar_function] The least-squares solve")
                  .size(),
              computer.step_statistics().front().solver_converged ? 1u : 2u);
  }
}

// Layered data f = 4x - 1 across the long sides of a thin box; the field must come out
// with grids that respect the cell cap at every step and keep interior vertices across
// the thin side.
TEST(BoxShapes, ThinBoxesUseSmallFirstGridsAndFitTheData) {
  for (const double thickness : {0.01, 0.001}) {
    SCOPED_TRACE(thickness);
    const BoundingBox<3> box{Point<3>{{0., 0., 0.}}, Point<3>{{1., 1., thickness}}};
    DataConstraintsManager<3> constraints;
    for (const double x : {0.1, 0.3, 0.6, 0.9}) {
      for (const double y : {0.15, 0.5, 0.85}) {
        // Points lie mid-thickness, with values 4x - 1 ranging from -0.6 to 2.6; y varies so the
        // layers are fixed across the box.
        constraints.add_data_point(Point<3>{{x, y, thickness / 2.}}, 4. * x - 1., 1.);
      }
    }
    ScalarFunctionComputer3D computer{box, constraints};
    computer.compute_scalar_function(ATTRIBUTE, 4., ImplicitationParameters{});
    const auto& statistics = computer.step_statistics();
    ASSERT_FALSE(statistics.empty());
    // Three refinements may follow: the first grid leaves them room under the cap.
    EXPECT_LE(statistics.front().nb_cells, ScalarFunctionComputer3D::MAX_NB_GRID_CELLS / 512);
    for (const auto& step : statistics) {
      EXPECT_LE(step.nb_cells, ScalarFunctionComputer3D::MAX_NB_GRID_CELLS);
      EXPECT_TRUE(step.solver_converged);
    }
    const auto& grid = computer.grid_with_results();
    // At least 3 vertex layers across the thickness leaves an interior vertex, so the probe at 0.3
    // of the thickness sits between vertices and not on the box's face.
    EXPECT_GE(grid.nb_vertices_in_direction(2), 3u);
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0.2, 0.3}, {0.75, 0.6}}) {
      const auto value = test::evaluate(grid, Point<3>{{x, y, thickness * 0.3}});
      ASSERT_TRUE(value);
      EXPECT_NEAR(*value, 4. * x - 1., 0.01) << x << " " << y;
    }
  }
}

// The same layered data in a unit box and in boxes of side 1e-7 and 1e-8: the tiny boxes
// must fit the data as the unit box does.
template <index_t dimension>
void check_tiny_boxes() {
  std::vector<double> unit_box_values;
  // The unit box must come first, since the tiny boxes are compared with the values it stores.
  for (const double side : {1., 1e-7, 1e-8}) {
    SCOPED_TRACE(side);
    DataConstraintsManager<dimension> constraints;
    std::vector<std::pair<Point<dimension>, double>> data;
    for (const double u : {0.1, 0.35, 0.6, 0.9}) {
      for (const double v : {0.2, 0.5, 0.8}) {
        std::array<double, dimension> coordinates{};
        // The points scale with side, so every box holds the same shape. In 3D, y = (1 - u) * side
        // moves the points off any plane of constant y; u = 0.1 gives (0.1, 0.9, v) times side.
        coordinates[0] = u * side;
        coordinates[dimension - 1] = v * side;
        if constexpr (dimension == 3) coordinates[1] = (1. - u) * side;
        const auto point = point_at<dimension>(coordinates);
        // Layers of range 4 across the last axis.
        const double value = 5. * v - 1.;
        constraints.add_data_point(point, value, 1.);
        data.emplace_back(point, value);
      }
    }
    typename DriverOf<dimension>::type computer{cube_box<dimension>(side), constraints};
    computer.compute_scalar_function(ATTRIBUTE, 4., ImplicitationParameters{});
    for (const auto& step : computer.step_statistics()) {
      EXPECT_TRUE(step.solver_converged) << "step " << step.step;
    }
    std::vector<double> values;
    for (const auto& [point, value] : data) {
      const auto found = test::evaluate(computer.grid_with_results(), point);
      ASSERT_TRUE(found);
      // Each data point must be fitted within 0.02 in every box.
      EXPECT_NEAR(*found, value, 0.02) << point.string();
      values.push_back(*found);
    }
    if (side == 1.) {
      unit_box_values = values;
    } else {
      ASSERT_EQ(values.size(), unit_box_values.size());
      for (std::size_t i = 0; i < values.size(); ++i) {
        // The values must match those of the unit box within 1e-3, so shrinking the box by 1e7 or
        // 1e8 changes nothing.
        EXPECT_NEAR(values[i], unit_box_values[i], 1e-3) << data[i].first.string();
      }
    }
  }
}

TEST(BoxShapes, TinyBoxesFitTheDataAsTheUnitBoxDoes2D) { check_tiny_boxes<2>(); }
TEST(BoxShapes, TinyBoxesFitTheDataAsTheUnitBoxDoes3D) { check_tiny_boxes<3>(); }

TEST(BoxShapes, NaNCornerIsShownAsNaN) {
  const DataConstraintsManager<3> constraints;
  try {
    // A NaN corner makes the constructor throw a data exception whose text shows the NaN as "nan".
    ScalarFunctionComputer3D computer{
        {Point<3>{{0., std::numeric_limits<double>::quiet_NaN(), 0.}}, Point<3>{{1., 1., 1.}}},
        constraints};
    ADD_FAILURE() << "no exception";
  } catch (const BrevanDataException& error) {
    EXPECT_NE(std::string(error.what()).find("nan"), std::string::npos) << error.what();
  }
}

TEST(UnusableGeometry, BoundaryThatEnclosesNothingIsNamed) {
  const auto data = layers(1., 1.);
  {
    // A flat rectangle is an open surface: it encloses no cell, so the computation must refuse it
    // and name the surface in the full message.
    const auto open_surface = test::horizontal_rectangle(0.2, 0.8, 0.2, 0.8, 0.5);
    ScalarFunctionComputer3D computer{cube_box<3>(1.), data};
    computer.add_computation_boundary(*open_surface);
    try {
      computer.compute_scalar_function(ATTRIBUTE, 1., ImplicitationParameters{});
      ADD_FAILURE() << "no exception";
    } catch (const BrevanDataException& error) {
      EXPECT_EQ(std::string(error.what()),
                "[ScalarFunctionComputer3D::update_computation_grid] The computation boundary " +
                    open_surface->id().string() +
                    " encloses no cell of the grid: a boundary must be closed and hold part of "
                    "the box.");
    }
  }
  {
    DataConstraintsManager<2> constraints;
    constraints.add_data_point(Point<2>{{0.2, 0.3}}, 0., 1.);
    constraints.add_data_point(Point<2>{{0.7, 0.6}}, 1., 1.);
    constraints.add_data_point(Point<2>{{0.4, 0.9}}, 1., 1.);
    // With its closing flag false, the three-point polyline is open, so it encloses no cell, and
    // the message must name it.
    const auto open_curve =
        test::polyline({Point<2>{{0.2, 0.2}}, Point<2>{{0.8, 0.2}}, Point<2>{{0.8, 0.8}}}, false);
    ScalarFunctionComputer2D computer{cube_box<2>(1.), constraints};
    computer.add_computation_boundary(*open_curve);
    try {
      computer.compute_scalar_function(ATTRIBUTE, 1., ImplicitationParameters{});
      ADD_FAILURE() << "no exception";
    } catch (const BrevanDataException& error) {
      EXPECT_NE(std::string(error.what()).find(open_curve->id().string() + " encloses no cell"),
                std::string::npos)
          << error.what();
    }
  }
}

} // namespace
} // namespace velta
