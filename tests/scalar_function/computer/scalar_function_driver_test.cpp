/*
 * Tests the scalar-function driver in 2D and 3D: internal discontinuities and computation
 * boundaries switching grid cells off or cutting them, meshes with non-finite coordinates being
 * refused, and the grid update run between multigrid steps. A DriverTest fixture builds a driver
 * on the unit box from a constraints manager it owns and limits the computation to one refinement.
 * It feeds value points on the layers f = 4h - 1, and Inputs<dimension> supplies the geometry for
 * each dimension. The private update_grid_with_discontinuities is reached through a tag whose
 * friend get() returns its member pointer. Tests check inactive cells, duplicated cells, log lines
 * and field values.
 */
#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/mesh/triangulated_surface.h>

#include "scalar_function/computer/computer_test_support.h"
#include "scalar_function/support/dimensions.h"

namespace velta {
namespace test {

// The grid update that the multigrid loop runs between its steps, reached directly.
template <index_t dimension>
struct UpdateWithDiscontinuities;

// The 2D tag: its type is the member-function pointer type, and get is called with a tag object at
// the fixture's update_with_discontinuities, where argument-dependent lookup finds this friend.
template <>
struct UpdateWithDiscontinuities<2> {
  using type = bool (internal::ScalarFunctionComputer2D::*)(double, std::string_view);
  friend type get(UpdateWithDiscontinuities);
};
// An explicit instantiation may name a private member, which ordinary code cannot, so this is
// where the tag's get is tied to the 2D update method.
template struct PrivateMember<
    UpdateWithDiscontinuities<2>,
    &internal::ScalarFunctionComputer2D::update_grid_with_discontinuities>;

// The same tag for the 3D computer.
template <>
struct UpdateWithDiscontinuities<3> {
  using type = bool (internal::ScalarFunctionComputer3D::*)(double, std::string_view);
  friend type get(UpdateWithDiscontinuities);
};
template struct PrivateMember<
    UpdateWithDiscontinuities<3>,
    &internal::ScalarFunctionComputer3D::update_grid_with_discontinuities>;

} // namespace test

namespace {

using internal::ScalarFunctionDriver;
using test::LogCapture;

// Name under which the result is stored; the direct grid update is given the same name, so it
// carries that attribute over to the new grid.
const std::string ATTRIBUTE = "result";
// Exact trace text the 3D tests count when an update is refused.
constexpr char NOT_UPDATED[] = "Grid will not be updated by discontinuity insertion.";
// Warning text logged when a discontinuity's cells are left active because too many value points
// lie in them.
constexpr char TOO_MANY_CELLS[] =
    "Too many cells on discontinuity, they will not be deactivated for this step.";

// The inputs of the checks that both dimensions run, on the unit square or cube: the value
// data are the layers f = 4h - 1 (h the last coordinate) in columns above the given
// abscissas, on the lines or planes where f is 0, 1 and 2.
template <index_t dimension>
struct Inputs;

// In 2D a cell is indexed (x, y) and faults and boundaries are polylines.
template <>
struct Inputs<2> {
  using Cell = std::array<index_t, 2>;
  using Mesh = EdgedCurve<2>;

  // Columns of the computations that do not fit layers.
  static std::vector<double> few_columns() { return {0.1, 0.9}; }

  // A fault crossing the square at x = 0.53, in the fifth column of cells.
  static std::unique_ptr<Mesh> fault() {
    // Worked: 0.53 / 0.125 = 4.24 gives column 4, and y from 0.1 to 0.9 reaches rows 0 (0.8) to 7
    // (7.2), hence the cells listed below.
    return test::polyline({Point<2>{{0.53, 0.1}}, Point<2>{{0.53, 0.9}}}, false);
  }
  // None of these abscissas lies in column 4 (x from 0.5 to 0.625), so no data sit in the fault's
  // cells and the driver may switch them off without a warning.
  static std::vector<double> columns_beside_fault() { return {0.1, 0.3, 0.8, 0.95}; }
  static std::vector<Cell> cells_on_fault() {
    std::vector<Cell> cells;
    // The order must match the grid-index order in which inactive_cells walks, because the tests
    // compare the whole vectors.
    for (index_t j = 0; j < 8; ++j) cells.push_back({4, j});
    return cells;
  }

  // Closed square ring from 0.2 to 0.8, used with a grid refined to 0.0625.
  static std::unique_ptr<Mesh> boundary() {
    return test::polyline(
        {Point<2>{{0.2, 0.2}}, Point<2>{{0.8, 0.2}}, Point<2>{{0.8, 0.8}}, Point<2>{{0.2, 0.8}}},
        true);
  }
  // Lies in cell (0, 0), outside the ring.
  static Point<2> outside_boundary() { return Point<2>{{0.05, 0.05}}; }
  // With cells of 0.0625, x = 0.51, 0.53 and 0.55 all fall in cell 8 and y = 0.47 in cell 7, so
  // these three points share the cell the fault splits and lie on either side of it.
  static Point<2> on_fault() { return Point<2>{{0.53, 0.47}}; }
  static Point<2> below_fault() { return Point<2>{{0.51, 0.47}}; }
  static Point<2> above_fault() { return Point<2>{{0.55, 0.47}}; }
  // On the 16-cell grid this vertex sits at (0.5, 0.5), where 4h - 1 = 1, the value the
  // carried-over result is checked against.
  static Cell middle_vertex() { return {8, 8}; }

  // One vertex has an infinite coordinate; both ways of adding a mesh must throw on it.
  static std::unique_ptr<Mesh> without_finite_points() {
    return test::polyline(
        {Point<2>{{0.5, 0.1}}, Point<2>{{0.5, std::numeric_limits<double>::infinity()}}}, false);
  }
};

// In 3D a cell is indexed (x, y, z) and faults and boundaries are triangulated surfaces.
template <>
struct Inputs<3> {
  using Cell = std::array<index_t, 3>;
  using Mesh = TriangulatedSurface<3>;

  static std::vector<double> few_columns() { return {0.2, 0.8}; }

  // A fault ending inside the box: the layer of cells 4 along z, up to cell 4 along x.
  static std::unique_ptr<Mesh> fault() {
    return test::horizontal_rectangle(0., 0.55, 0., 1., 0.53);
  }
  static std::vector<double> columns_beside_fault() { return {0.1, 0.7, 0.9}; }
  static std::vector<Cell> cells_on_fault() {
    std::vector<Cell> cells;
    for (index_t j = 0; j < 8; ++j) {
      // Worked: 5 cells along x (0 to 4) times 8 along y gives 40 cells in layer z = 4, listed
      // with x varying fastest.
      for (index_t i = 0; i <= 4; ++i) cells.push_back({i, j, 4});
    }
    return cells;
  }

  // Closed cube surface from 0.1 to 0.9.
  static std::unique_ptr<Mesh> boundary() { return test::cube_surface(0.1, 0.9); }
  static Point<3> outside_boundary() { return Point<3>{{0.03, 0.03, 0.03}}; }
  // At z = 0.53 on the fault; 0.51 and 0.55 bracket it inside the same cell once cells are 0.0625.
  static Point<3> on_fault() { return Point<3>{{0.3, 0.3, 0.53}}; }
  static Point<3> below_fault() { return Point<3>{{0.3, 0.3, 0.51}}; }
  static Point<3> above_fault() { return Point<3>{{0.3, 0.3, 0.55}}; }
  // Vertex at (0.5, 0.5, 0.5), where 4h - 1 = 1.
  static Cell middle_vertex() { return {8, 8, 8}; }

  static std::unique_ptr<Mesh> without_finite_points() {
    // A NaN bound gives the rectangle non-finite coordinates.
    return test::horizontal_rectangle(0., std::numeric_limits<double>::quiet_NaN(), 0., 1., 0.5);
  }
};

// On the unit square or cube a computation limited to one refinement ends on 8 cells of
// length 0.125 along each axis.
template <index_t dimension>
class DriverTest : public ::testing::Test {
protected:
  using Cell = typename Inputs<dimension>::Cell;

  // constraints_ is declared before computer_, so it is already built when the driver receives it;
  // swapping the two declarations would hand over an unconstructed manager.
  DriverTest() : computer_(box(), constraints_) { parameters_.max_nb_multi_grid_steps = 1; }

  static BoundingBox<dimension> box() {
    std::array<double, dimension> ones;
    ones.fill(1.);
    return {Point<dimension>{}, Point<dimension>{ones}};
  }

  // Value points of the layers in the columns above every abscissa (along every horizontal
  // axis in 3D).
  void add_layer_points(const std::vector<double>& abscissas) {
    Point<dimension> point;
    add_layer_points(abscissas, 0, point);
  }

  void compute() { computer_.compute_scalar_function(ATTRIBUTE, 2., parameters_); }

  bool update_with_discontinuities() {
    // Half of the final 0.125 cell is passed, so a successful update refines the grid to 0.0625
    // cells.
    return (computer_.*get(test::UpdateWithDiscontinuities<dimension>{}))(0.0625, ATTRIBUTE);
  }

  // Walks every cell index and keeps those the grid reports inactive, in index order.
  std::vector<Cell> inactive_cells() const {
    const auto& grid = computer_.grid_with_results();
    std::vector<Cell> cells;
    for (index_t index = 0; index < grid.nb_cells(); ++index) {
      if (!grid.is_cell_active(grid.cell_indices(index))) {
        cells.push_back(grid.cell_indices(index));
      }
    }
    return cells;
  }

  // The computed function crosses 0, 1 and 2 at the heights of the layers above every
  // column's foot, to a tenth of a cell.
  void expect_layers_at(const std::vector<Point<dimension>>& feet) const {
    const auto& grid = computer_.grid_with_results();
    // Worked: with 0.125 cells the tolerance is 0.0125.
    const double tolerance = 0.1 * grid.cell_length_in_direction(0);
    for (const auto& foot : feet) {
      for (const auto& [isovalue, height] :
           std::vector<std::pair<double, double>>{{0., 0.25}, {1., 0.5}, {2., 0.75}}) {
        // Searches the column above the foot between heights 0 and 1 for where the field reaches
        // the isovalue; an empty result means no crossing was found.
        const auto found = test::crossing_height(grid, foot, 0., 1., isovalue);
        // A failed assertion returns from this helper only, so the calling test continues.
        ASSERT_TRUE(found) << foot.string();
        EXPECT_NEAR(*found, height, tolerance) << foot.string() << " isovalue " << isovalue;
      }
    }
  }

  DataConstraintsManager<dimension> constraints_;
  ScalarFunctionDriver<dimension> computer_;
  ImplicitationParameters parameters_;

private:
  // Recurses one axis at a time: each abscissa is set on every axis but the last, and on the last
  // axis the three heights are added. Worked: abscissas {0.1, 0.9} give 2 × 3 = 6 points in 2D and
  // 2 × 2 × 3 = 12 in 3D, with values 0, 1 and 2.
  void add_layer_points(const std::vector<double>& abscissas, index_t axis,
                        Point<dimension>& point) {
    if (axis + 1 == dimension) {
      for (const double height : {0.25, 0.5, 0.75}) {
        point.set_value(axis, height);
        constraints_.add_data_point(point, 4. * height - 1., 1.);
      }
      return;
    }
    for (const double abscissa : abscissas) {
      point.set_value(axis, abscissa);
      add_layer_points(abscissas, axis + 1, point);
    }
  }
};

// Turns the typed test's dimension type into the fixture's non-type parameter.
template <typename Dimension>
class ScalarFunctionDriverTest : public DriverTest<Dimension::value> {
protected:
  using In = Inputs<Dimension::value>;
};

TYPED_TEST_SUITE(ScalarFunctionDriverTest, test::Dimensions, test::DimensionNames);

TYPED_TEST(ScalarFunctionDriverTest, DiscontinuitySwitchesItsCellsOff) {
  using In = typename TestFixture::In;
  const auto fault = In::fault();
  // The fault is added before computing, so the driver deals with it during the multigrid loop.
  this->computer_.add_internal_discontinuity(*fault);
  this->add_layer_points(In::columns_beside_fault());
  const LogCapture log;
  this->compute();
  EXPECT_EQ(this->inactive_cells(), In::cells_on_fault());
  // Only the 40 fault cells go inactive in 3D (8 in 2D), and the too-many-cells warning must not
  // appear.
  EXPECT_TRUE(log.lines(Logger::Level::warn, TOO_MANY_CELLS).empty());
}

// Computes first, then adds the boundary and the fault and calls the update directly, as the loop
// would between steps.
TYPED_TEST(ScalarFunctionDriverTest, InsertionCutsTheCellsAndCarriesTheResultOver) {
  using In = typename TestFixture::In;
  this->add_layer_points(In::few_columns());
  this->compute();
  const auto boundary = In::boundary();
  const auto fault = In::fault();
  this->computer_.add_computation_boundary(*boundary);
  this->computer_.add_internal_discontinuity(*fault);
  ASSERT_TRUE(this->update_with_discontinuities());

  const auto& grid = this->computer_.grid_with_results();
  EXPECT_EQ(grid.cell_length_in_direction(0), 0.0625);
  EXPECT_GT(grid.nb_duplicated_cells(), 0u);
  EXPECT_GT(grid.nb_ghost_nodes(), 0u);
  // After the update, every grid value node is a computation node.
  EXPECT_EQ(grid.nb_grid_value_nodes(), grid.nb_computation_nodes());
  // Outside the boundary nothing is active; the fault splits the cells it crosses.
  EXPECT_FALSE(grid.is_cell_active(grid.cells(In::outside_boundary()).front()));
  const auto faulted = grid.cells(In::on_fault()).front();
  ASSERT_TRUE(grid.cell_is_duplicated(faulted));
  const auto below = grid.cell_duplicate_index(faulted, In::below_fault());
  const auto above = grid.cell_duplicate_index(faulted, In::above_fault());
  ASSERT_EQ(below.size(), 1u);
  ASSERT_EQ(above.size(), 1u);
  // Each side of the fault maps to exactly one duplicate of the split cell, and the two sides map
  // to different duplicates.
  EXPECT_NE(below, above);
  // The previous result is carried over to the grid vertices.
  const auto result =
      grid.grid_vertex_attribute_manager().template find_attribute<double>(ATTRIBUTE);
  EXPECT_NEAR(result->value(grid.vertex_index(In::middle_vertex())), 1., 0.1);
}

// Refused meshes are not registered: after computing, no cell is switched off.
TYPED_TEST(ScalarFunctionDriverTest, MeshesWithoutFinitePointsAreRefused) {
  using In = typename TestFixture::In;
  const auto mesh = In::without_finite_points();
  EXPECT_THROW(this->computer_.add_computation_boundary(*mesh), BrevanDataException);
  EXPECT_THROW(this->computer_.add_internal_discontinuity(*mesh), BrevanDataException);
  this->add_layer_points(In::few_columns());
  this->compute();
  EXPECT_TRUE(this->inactive_cells().empty());
}

// ---------------------------------------------------------------------------------------
// 2D: boundary and fault curves.

using ScalarFunctionComputer2DTest = DriverTest<2>;

TEST_F(ScalarFunctionComputer2DTest, WithoutCurvesEveryCellStaysActive) {
  add_layer_points({0.1, 0.5, 0.9});
  compute();
  // Worked: 8 cells along each axis give 64.
  EXPECT_EQ(computer_.grid_with_results().nb_cells(), 64u);
  EXPECT_TRUE(inactive_cells().empty());
}

TEST_F(ScalarFunctionComputer2DTest, BoundaryRingKeepsOnlyWhatItEncloses) {
  // Corners in cells 2 and 5 along both axes: the ring covers cells 2 to 5, and holds 3 and 4.
  const auto ring = test::polyline(
      {Point<2>{{0.3, 0.3}}, Point<2>{{0.7, 0.3}}, Point<2>{{0.7, 0.7}}, Point<2>{{0.3, 0.7}}},
      true);
  // Worked: 0.3 / 0.125 = 2.4 and 0.7 / 0.125 = 5.6 give cells 2 to 5, so 4 × 4 = 16 cells stay
  // active.
  computer_.add_computation_boundary(*ring);
  for (const double x : {0.4, 0.5, 0.6}) {
    for (const double y : {0.4, 0.6}) {
      // The value equals the height y.
      constraints_.add_data_point(Point<2>{{x, y}}, y, 1.);
    }
  }
  compute();
  const auto& grid = computer_.grid_with_results();
  EXPECT_EQ(grid.nb_active_cells(), 16u);
  for (const auto& cell : inactive_cells()) {
    EXPECT_TRUE(cell[0] < 2 || cell[0] > 5 || cell[1] < 2 || cell[1] > 5)
        << cell[0] << "," << cell[1];
  }
}

TEST_F(ScalarFunctionComputer2DTest, BoundaryAroundTheWholeBoxKeepsEveryCell) {
  const auto ring = test::polyline(
      {Point<2>{{-1., -1.}}, Point<2>{{2., -1.}}, Point<2>{{2., 2.}}, Point<2>{{-1., 2.}}}, true);
  computer_.add_computation_boundary(*ring);
  add_layer_points({0.1, 0.9});
  compute();
  EXPECT_TRUE(inactive_cells().empty());
  // The ring encloses the whole box, so every cell stays active; at height 0.5 the layers give 4 ×
  // 0.5 - 1 = 1.
  const auto value = test::evaluate(computer_.grid_with_results(), Point<2>{{0.5, 0.5}});
  ASSERT_TRUE(value);
  EXPECT_NEAR(*value, 1., 1e-4);
}

TEST_F(ScalarFunctionComputer2DTest, DiscontinuityOverMostDataStaysActive) {
  const auto fault = Inputs<2>::fault();
  computer_.add_internal_discontinuity(*fault);
  // Abscissas 0.55 and 0.6 lie in the fault's column, so 6 of the 9 value points sit in its cells;
  // the driver keeps them active and warns once.
  add_layer_points({0.55, 0.6});
  add_layer_points({0.1});
  const LogCapture log;
  compute();
  EXPECT_TRUE(inactive_cells().empty());
  EXPECT_EQ(log.lines(Logger::Level::warn, TOO_MANY_CELLS).size(), 1u);
}

// In 2D the update returns false with no curves and with only a discontinuity, and logs no refusal
// line at trace level, whereas the 3D test counts two.
TEST_F(ScalarFunctionComputer2DTest, InsertionIsRefusedWithoutBoundaryOrDiscontinuity) {
  add_layer_points({0.1, 0.9});
  compute();
  const auto* grid = &computer_.grid_with_results();
  const auto curve = Inputs<2>::fault();
  {
    const LogCapture log;
    EXPECT_FALSE(update_with_discontinuities());
    computer_.add_internal_discontinuity(*curve);
    EXPECT_FALSE(update_with_discontinuities());
    EXPECT_TRUE(log.lines(Logger::Level::trace, "Grid will not be updated").empty());
  }
  // The same address means the driver kept its grid rather than building a new one.
  EXPECT_EQ(&computer_.grid_with_results(), grid);
  EXPECT_EQ(grid->nb_cells(), 64u);
}

TEST_F(ScalarFunctionComputer2DTest, RecoversLayersAcrossAFault) {
  const auto fault = Inputs<2>::fault();
  computer_.add_internal_discontinuity(*fault);
  add_layer_points({0.05, 0.15, 0.25, 0.35, 0.45, 0.55, 0.65, 0.75, 0.85, 0.95});
  // Default parameters lift the one-refinement limit set in the fixture, so the grid can be
  // refined further.
  parameters_ = ImplicitationParameters{};
  compute();

  const auto& grid = computer_.grid_with_results();
  for (const double y : {0.15, 0.45, 0.85}) {
    // The point falls in exactly one cell, and that cell is inactive: the fault's cells are
    // switched off, not duplicated.
    const auto around = grid.cells(Point<2>{{0.53, y}});
    ASSERT_EQ(around.size(), 1u);
    EXPECT_FALSE(grid.is_cell_active(around.front())) << y;
  }
  std::vector<Point<2>> feet;
  // The feet avoid the fault at x = 0.53, so each column crosses the layers without passing
  // through switched-off cells.
  for (const double x : {0.1, 0.3, 0.8, 0.97}) feet.push_back(Point<2>{{x, 0.}});
  expect_layers_at(feet);
}

// ---------------------------------------------------------------------------------------
// 3D: boundary and fault surfaces.

using ScalarFunctionComputer3DTest = DriverTest<3>;

TEST_F(ScalarFunctionComputer3DTest, BoundarySurfaceKeepsOnlyWhatItEncloses) {
  // Faces in cells 2 and 5 along every axis: the shell covers cells 2 to 5.
  const auto cube = test::cube_surface(0.3, 0.7);
  // Worked: faces at 0.3 and 0.7 fall in cells 2 and 5, so 4³ = 64 of the 8³ = 512 cells stay
  // active.
  computer_.add_computation_boundary(*cube);
  for (const double x : {0.4, 0.6}) {
    for (const double y : {0.4, 0.6}) {
      for (const double z : {0.4, 0.6}) {
        constraints_.add_data_point(Point<3>{{x, y, z}}, z, 1.);
      }
    }
  }
  compute();
  const auto& grid = computer_.grid_with_results();
  ASSERT_EQ(grid.nb_cells(), 512u);
  EXPECT_EQ(grid.nb_active_cells(), 64u);
  for (const auto& cell : inactive_cells()) {
    bool inside = true;
    for (const auto index : cell) inside = inside && index >= 2 && index <= 5;
    EXPECT_FALSE(inside) << cell[0] << "," << cell[1] << "," << cell[2];
  }
}

TEST_F(ScalarFunctionComputer3DTest, DiscontinuityOverMostDataStaysActive) {
  // Unlike Inputs<3>::fault, this rectangle crosses the whole box at z = 0.53.
  const auto fault = test::horizontal_rectangle(0., 1., 0., 1., 0.53);
  computer_.add_internal_discontinuity(*fault);
  add_layer_points({0.2, 0.8});
  for (const double x : {0.2, 0.4, 0.6, 0.8}) {
    for (const double y : {0.2, 0.4, 0.6, 0.8}) {
      // Sixteen extra points at z = 0.55 put most of the 28 value points in the fault's layer of
      // cells.
      constraints_.add_data_point(Point<3>{{x, y, 0.55}}, 1.2, 1.);
    }
  }
  const LogCapture log;
  compute();
  EXPECT_TRUE(inactive_cells().empty());
  const auto warnings = log.lines(Logger::Level::warn, TOO_MANY_CELLS);
  ASSERT_EQ(warnings.size(), 1u);
  // The warning mentions the value points.
  EXPECT_NE(warnings.front().find("value points"), std::string::npos) << warnings.front();
}

TEST_F(ScalarFunctionComputer3DTest, InsertionIsRefusedWithoutBoundaryOrDiscontinuity) {
  add_layer_points({0.2, 0.8});
  compute();
  const auto* grid = &computer_.grid_with_results();
  const auto fault = Inputs<3>::fault();
  const LogCapture log;
  EXPECT_FALSE(update_with_discontinuities());
  computer_.add_internal_discontinuity(*fault);
  EXPECT_FALSE(update_with_discontinuities());
  // In 3D each refused update logs the trace line once, hence two.
  EXPECT_EQ(log.lines(Logger::Level::trace, NOT_UPDATED).size(), 2u);
  EXPECT_EQ(&computer_.grid_with_results(), grid);
}

TEST_F(ScalarFunctionComputer3DTest, FailedInsertionNamesTheSurfaceAndKeepsTheGrid) {
  add_layer_points({0.2, 0.8});
  compute();
  const auto* grid = &computer_.grid_with_results();
  // A cube whose last triangle is flat: that triangle cannot be inserted.
  const auto cube = test::cube_surface(0.1, 0.9);
  {
    // The builder lives only inside this block, so it is gone before the cube is handed to the
    // driver.
    auto builder = TriangulatedSurfaceBuilder<3>::create(*cube);
    const auto first = builder->create_point(Point<3>{{0.1, 0.3, 0.3}});
    builder->create_point(Point<3>{{0.1, 0.4, 0.4}});
    builder->create_point(Point<3>{{0.1, 0.5, 0.5}});
    // The three new points are collinear, so the appended triangle is flat.
    builder->create_triangle({first, first + 1, first + 2});
  }
  const auto fault = Inputs<3>::fault();
  computer_.add_computation_boundary(*cube);
  computer_.add_internal_discontinuity(*fault);
  const LogCapture log;
  EXPECT_FALSE(update_with_discontinuities());
  // The failure is logged at info level with the boundary surface's id.
  EXPECT_TRUE(log.has(Logger::Level::info, concatenate("Could not insert boundary surface ",
                                                       cube->id().string(), " in CutSolidGrid.")));
  EXPECT_TRUE(log.has(Logger::Level::trace, NOT_UPDATED));
  EXPECT_EQ(&computer_.grid_with_results(), grid);
  // The refused insertion leaves the old grid in place with no cell switched off.
  EXPECT_TRUE(inactive_cells().empty());
}

TEST_F(ScalarFunctionComputer3DTest, SurfacesEnclosingNothingLeaveTheGrid) {
  add_layer_points({0.2, 0.8});
  compute();
  const auto* grid = &computer_.grid_with_results();
  // Outside the box, the surfaces cut no cell; they enclose no domain either.
  const auto cube = test::cube_surface(2., 3.);
  const auto fault = test::horizontal_rectangle(2., 3., 2., 3., 2.5);
  computer_.add_computation_boundary(*cube);
  computer_.add_internal_discontinuity(*fault);
  const LogCapture log;
  EXPECT_FALSE(update_with_discontinuities());
  EXPECT_TRUE(log.has(Logger::Level::trace, NOT_UPDATED));
  EXPECT_EQ(&computer_.grid_with_results(), grid);
}

TEST_F(ScalarFunctionComputer3DTest, RecoversThreeParallelLayers) {
  add_layer_points({0.1, 0.3, 0.5, 0.7, 0.9});
  parameters_ = ImplicitationParameters{};
  compute();
  std::vector<Point<3>> feet;
  for (const auto& [x, y] :
       std::vector<std::pair<double, double>>{{0.2, 0.4}, {0.65, 0.85}, {0.03, 0.97}, {0.5, 0.5}}) {
    feet.push_back(Point<3>{{x, y, 0.}});
  }
  expect_layers_at(feet);
}

} // namespace
} // namespace velta
