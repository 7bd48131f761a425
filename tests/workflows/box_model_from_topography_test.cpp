#include <velta/implicit/workflows/box_model/box_model_from_topography.h>

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include <velta/basic/attribute_manager.h>
#include <velta/implicit/scalar_function/grid/computation_grid.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>
#include <velta/mesh/point_set.h>

namespace velta {
namespace {

constexpr const char* NAME = "f";
const BoundingBox<3> UNIT_BOX{Point<3>{{0., 0., 0.}}, Point<3>{{1., 1., 1.}}};

// The unit box in 4^3 cells holding the function at its vertices.
ComputationGrid<3> grid_with(const std::function<double(const Point<3>&)>& function) {
  ComputationGrid<3> grid(Point<3>{{0., 0., 0.}}, {4, 4, 4}, {0.25, 0.25, 0.25});
  grid.set_node_values_attribute_name(NAME);
  auto values =
      grid.grid_vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
          NAME, std::numeric_limits<double>::quiet_NaN(), AttributeProperties{false, true, true});
  for (index_t vertex = 0; vertex < grid.nb_grid_vertices(); ++vertex) {
    values->set_value(vertex, function(grid.grid_point(grid.vertex_indices(vertex))));
  }
  return grid;
}

double value_at(const ComputationGrid<3>& grid, index_t vertex) {
  return grid.grid_vertex_attribute_manager().find_attribute<double>(NAME)->value(vertex);
}

class BoxModelFromTopographyTest : public testing::Test {
protected:
  static void SetUpTestSuite() { ImplicitWorkflowsLibrary::initialize(); }
};

struct CutCase {
  const char* name;
  std::function<double(const Point<3>&)> function;
  index_t nb_blocks;
  // Besides the box's own.
  index_t nb_model_boundaries;
};

// The function is positive above the topography: what is cut off above it goes, each removed
// block leaving its own model boundary; vertices exactly at 0 do not count as above.
TEST_F(BoxModelFromTopographyTest, blocks_above_zero_are_removed_each_with_its_boundary) {
  const CutCase cases[] = {
      {"negative throughout", [](const Point<3>& p) { return p.value(2) - 2.; }, 1, 0},
      {"positive throughout", [](const Point<3>& p) { return p.value(2) + 1.; }, 0, 1},
      {"zero on the top face only", [](const Point<3>& p) { return p.value(2) - 1.; }, 1, 0},
      {"one cut", [](const Point<3>& p) { return p.value(2) - 0.6; }, 1, 1},
      {"two blocks above", [](const Point<3>& p) { return std::abs(p.value(0) - 0.5) - 0.3; }, 1,
       2},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto grid = grid_with(test.function);
    const auto model = detail::box_model_below_zero_level(UNIT_BOX, grid);
    EXPECT_EQ(model.nb_blocks(), test.nb_blocks);
    // The box's own outer boundary comes with the model.
    EXPECT_EQ(model.nb_model_boundaries(), 1 + test.nb_model_boundaries);
    for (const auto& block : model.blocks()) {
      const auto& mesh = block.get_mesh();
      const auto values = mesh.vertex_attribute_manager().find_attribute<double>(NAME);
      for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
        EXPECT_LE(values->value(vertex), 0.);
      }
    }
    for (const auto& boundary : model.model_boundaries()) {
      // A boundary left by a removed block holds the surfaces it shared with the block left.
      for (const auto& surface : model.model_boundary_items(boundary)) {
        EXPECT_EQ(model.nb_incidences(surface.id()), 1u);
      }
    }
    // Nothing dangles: every surface bounds a block, every line a surface.
    for (const auto& surface : model.surfaces()) {
      EXPECT_GE(model.nb_incidences(surface.id()), 1u);
    }
    for (const auto& line : model.lines()) {
      EXPECT_GE(model.nb_incidences(line.id()), 1u);
    }
  }
}

TEST_F(BoxModelFromTopographyTest, smoothing_keeps_a_constant_and_averages_a_spike) {
  auto grid = grid_with([](const Point<3>&) { return 3.5; });
  detail::smooth_grid_function(grid, NAME, 0.5);
  for (index_t vertex = 0; vertex < grid.nb_grid_vertices(); ++vertex) {
    EXPECT_DOUBLE_EQ(value_at(grid, vertex), 3.5);
  }
  // A spike of 1 at an interior vertex keeps half of itself; each of its six neighbours, whose
  // own neighbours are equally far, gets half of their mean, a sixth; vertices further away
  // see nothing of it.
  auto spiked = grid_with([](const Point<3>& p) {
    return p.inexact_equal(Point<3>{{0.5, 0.5, 0.5}}, 1e-12) ? 1. : 0.;
  });
  detail::smooth_grid_function(spiked, NAME, 0.5);
  const auto centre = spiked.vertex_index({2, 2, 2});
  EXPECT_DOUBLE_EQ(value_at(spiked, centre), 0.5);
  EXPECT_DOUBLE_EQ(value_at(spiked, spiked.vertex_index({2, 2, 3})), 0.5 / 6.);
  EXPECT_DOUBLE_EQ(value_at(spiked, spiked.vertex_index({2, 3, 3})), 0.);
}

// Topography points over the box: the workflow end to end keeps the box below them.
TEST_F(BoxModelFromTopographyTest, build_keeps_the_box_below_the_topography) {
  auto points = PointSet<3>::create();
  auto builder = PointSetBuilder<3>::create(*points);
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      const double x = i / 8.;
      const double y = j / 8.;
      builder->create_point(Point<3>{{x, y, 0.6 + 0.1 * x}});
    }
  }
  BoxModelFromTopography box_model{UNIT_BOX};
  box_model.add_topography(*points, 1., 0.);
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 1;
  const auto model = box_model.build(parameters);
  ASSERT_EQ(model.nb_blocks(), 1u);
  EXPECT_EQ(model.nb_model_boundaries(), 2u);
  const auto& mesh = model.blocks().begin()->get_mesh();
  double top = -1.;
  for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
    const auto& point = mesh.point(vertex);
    top = std::max(top, point.value(2));
    EXPECT_LE(point.value(2), 0.6 + 0.1 * point.value(0) + 0.02);
  }
  EXPECT_GT(top, 0.65);
}

} // namespace
} // namespace velta
