#include <velta/implicit/workflows/box_model/box_model_from_topography.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/grid/computation_grid.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>
#include <velta/mesh/point_set.h>

#include "box_models.h"
#include "height_samples.h"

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

class BoxModelFromTopographyTest : public ::testing::Test {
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

double kept_volume(const BRep& model) {
  double volume = 0.;
  for (const auto& block : model.blocks()) {
    const auto& mesh = block.get_mesh();
    for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
      volume += std::abs(testing::tetrahedron_volume(mesh, t));
    }
  }
  return volume;
}

// No block of the model is empty, or flat (below a millionth of the box's volume).
void expect_no_empty_block(const BRep& model, double box_volume = 1.) {
  for (const auto& block : model.blocks()) {
    const auto& mesh = block.get_mesh();
    EXPECT_GT(mesh.nb_polyhedra(), 0u);
    double volume = 0.;
    for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
      volume += std::abs(testing::tetrahedron_volume(mesh, t));
    }
    EXPECT_GT(volume, 1e-6 * box_volume);
  }
}

// Flat topographies on the grid's planes (every quarter) and between them, with rounding noise
// of 5e-16 on the vertices, of either sign or both: the box below the topography is kept, in
// one block, whatever the noise. At the bottom face nothing is left; at the top the whole box.
TEST_F(BoxModelFromTopographyTest, flat_topographies_on_and_between_grid_planes) {
  struct Noise {
    const char* name;
    std::function<double(const Point<3>&)> sign;
  };
  const Noise noises[] = {
      {"none", [](const Point<3>&) { return 0.; }},
      {"above", [](const Point<3>&) { return 1.; }},
      {"below", [](const Point<3>&) { return -1.; }},
      {"alternating",
       [](const Point<3>& p) {
         const auto parity = std::lround(4. * (p.value(0) + p.value(1) + p.value(2)));
         return parity % 2 == 0 ? 1. : -1.;
       }},
  };
  const double heights[] = {0., 0.125, 0.25, 0.3, 0.5, 0.6, 0.75, 0.875, 1.};
  for (const auto& noise : noises) {
    for (const double height : heights) {
      SCOPED_TRACE(std::string(noise.name) + " noise, topography at z = " + std::to_string(height));
      const auto grid =
          grid_with([&](const Point<3>& p) { return p.value(2) - height + 5e-16 * noise.sign(p); });
      const auto model = detail::box_model_below_zero_level(UNIT_BOX, grid);
      EXPECT_EQ(model.nb_blocks(), height > 0. ? 1u : 0u);
      EXPECT_NEAR(kept_volume(model), height, 1e-9);
      expect_no_empty_block(model);
      for (const auto& block : model.blocks()) {
        const auto& mesh = block.get_mesh();
        for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
          EXPECT_LE(mesh.point(vertex).value(2), height + 1e-9);
        }
      }
    }
  }
}

std::unique_ptr<PointSet<3>> point_set(const std::vector<Point<3>>& points) {
  auto set = PointSet<3>::create();
  auto builder = PointSetBuilder<3>::create(*set);
  for (const auto& point : points) builder->create_point(point);
  return set;
}

BoundingBox<3> cube(double low, double side) {
  return BoundingBox<3>{Point<3>{{low, low, low}}, Point<3>{{low + side, low + side, low + side}}};
}

// Degenerate boxes and topographies: each is refused, before any work and with a message
// naming the workflow and the reason, or gives a model that is what the data say.
TEST_F(BoxModelFromTopographyTest, degenerate_input_is_refused_or_gives_a_sound_model) {
  const auto flat = [](double) { return [](double, double) { return 0.5; }; };
  const std::vector<Point<3>> row{Point<3>{{0., 0.5, 0.5}}, Point<3>{{0.25, 0.5, 0.55}},
                                  Point<3>{{0.5, 0.5, 0.6}}, Point<3>{{1., 0.5, 0.7}}};
  std::vector<Point<3>> nearly_a_row = row;
  nearly_a_row[1].set_value(1, 0.5 + 1e-9);
  std::vector<Point<3>> varied_row = row;
  varied_row[1].set_value(2, 0.8);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double offset = 1e12;
  struct Case {
    const char* name;
    BoundingBox<3> box;
    std::vector<Point<3>> points;
    // Empty: a model is expected, holding `volume` (within 2 %).
    std::string error;
    double volume;
  };
  const std::vector<Case> cases{
      {"no point", UNIT_BOX, {}, "[BoxModelFromTopography::build] No topography point", 0.},
      {"one point",
       UNIT_BOX,
       {Point<3>{{0.5, 0.5, 0.5}}},
       "[BoxModelFromTopography::build] The only topography point lies at [0.5 0.5 0.5]",
       0.},
      {"coincident points", UNIT_BOX, std::vector<Point<3>>(5, Point<3>{{0.5, 0.5, 0.5}}),
       "[BoxModelFromTopography::build] All 5 topography points lie at [0.5 0.5 0.5]", 0.},
      {"a DEM of one row", UNIT_BOX, row,
       "[BoxModelFromTopography::build] The 4 topography points lie on one line", 0.},
      {"one row within 1e-9", UNIT_BOX, nearly_a_row,
       "[BoxModelFromTopography::build] The 4 topography points lie on one line", 0.},
      {"one row of varied heights", UNIT_BOX, varied_row,
       "[BoxModelFromTopography::build] The 4 topography points lie above one line in plan "
       "(x, y)",
       0.},
      {"NaN point",
       UNIT_BOX,
       {Point<3>{{0., 0., 0.}}, Point<3>{{0.5, nan, 0.5}}},
       "[BoxModelFromTopography::add_topography] Topography point 1 (0.5 nan 0.5) is not at a "
       "finite position.",
       0.},
      {"box flat along x", BoundingBox<3>{Point<3>{{0.5, 0., 0.}}, Point<3>{{0.5, 1., 1.}}},
       height_samples(0., 1., 4, flat(0.)),
       "[BoxModelFromTopography] The box has no extent along axis 0 (x): it lies at x = 0.5.", 0.},
      {"box flat along y", BoundingBox<3>{Point<3>{{0., 0.5, 0.}}, Point<3>{{1., 0.5, 1.}}},
       height_samples(0., 1., 4, flat(0.)),
       "[BoxModelFromTopography] The box has no extent along axis 1 (y)", 0.},
      {"box flat along z", BoundingBox<3>{Point<3>{{0., 0., 0.5}}, Point<3>{{1., 1., 0.5}}},
       height_samples(0., 1., 4, flat(0.)),
       "[BoxModelFromTopography] The box has no extent along axis 2 (z)", 0.},
      {"box not finite", BoundingBox<3>{Point<3>{{0., 0., 0.}}, Point<3>{{1., nan, 1.}}},
       height_samples(0., 1., 4, flat(0.)), "[BoxModelFromTopography] The box (between [", 0.},
      {"box lost in huge coordinates", cube(offset, 1.), height_samples(offset, 1., 4, flat(0.)),
       "[BoxModelFromTopography] The box has an extent of 1 along axis 0 (x), too small to be "
       "told from rounding",
       0.},
      // A flat topography on a plane of the first grids.
      {"flat topography at mid-height", UNIT_BOX, height_samples(0., 1., 8, flat(0.)), "", 0.5},
      {"topography below the box", UNIT_BOX,
       height_samples(0., 1., 8, [](double, double) { return -0.5; }), "", 0.},
      {"topography above the box", UNIT_BOX,
       height_samples(0., 1., 8, [](double, double) { return 1.5; }), "", 1.},
      {"topography beside the box", UNIT_BOX, height_samples(2., 1., 8, flat(0.)),
       "[BoxModelFromTopography::build] The topography points (x from 2 to 3) lie beside the "
       "box (x from 0 to 1): nothing in them says where the topography runs over it.",
       0.},
      {"huge coordinates", cube(offset, 1e4),
       height_samples(offset, 1e4, 8, [offset](double, double) { return offset + 5e3; }), "",
       0.5e12},
      {"tiny extent", cube(0., 1e-9),
       height_samples(0., 1e-9, 8, [](double, double) { return 0.5e-9; }), "", 0.5e-27},
  };
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 1;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto points = point_set(test.points);
    try {
      BoxModelFromTopography workflow{test.box};
      workflow.add_topography(*points, 1., 0.);
      const auto model = workflow.build(parameters);
      EXPECT_TRUE(test.error.empty()) << "no exception";
      if (!test.error.empty()) continue;
      const auto sides = test.box.diagonal();
      const double box_volume = sides.value(0) * sides.value(1) * sides.value(2);
      EXPECT_NEAR(kept_volume(model), test.volume, 0.02 * box_volume);
      expect_no_empty_block(model, box_volume);
    } catch (const BrevanDataException& error) {
      EXPECT_EQ(std::string(error.what()).rfind(test.error, 0), 0u) << error.what();
      EXPECT_FALSE(test.error.empty()) << error.what();
    }
  }
}

// The same through the whole workflow: flat topographies (of 9 x 9 points) on the grid planes
// of the first grids and between them keep the box below them, in one block.
TEST_F(BoxModelFromTopographyTest, build_keeps_the_box_below_flat_topographies) {
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 1;
  for (const double height : {0.25, 0.3, 0.5, 0.6, 0.75}) {
    SCOPED_TRACE("topography at z = " + std::to_string(height));
    BoxModelFromTopography workflow{UNIT_BOX};
    workflow.add_topography(
        *point_set(height_samples(0., 1., 8, [height](double, double) { return height; })), 1., 0.);
    const auto model = workflow.build(parameters);
    EXPECT_EQ(model.nb_blocks(), 1u);
    EXPECT_NEAR(kept_volume(model), height, 0.01);
    expect_no_empty_block(model);
  }
}

// A refused point set adds nothing: the next build sees only the points accepted.
TEST_F(BoxModelFromTopographyTest, a_refused_point_set_is_not_added) {
  BoxModelFromTopography workflow{UNIT_BOX};
  const auto good = point_set(height_samples(0., 1., 8, [](double, double) { return 0.5; }));
  auto bad = point_set({Point<3>{{0.5, 0.5, 0.2}}, Point<3>{{0.5, 0.5, std::nan("")}}});
  EXPECT_THROW(workflow.add_topography(*bad, 1., 0.), BrevanDataException);
  EXPECT_THROW(workflow.add_topography(*good, -1., 0.), BrevanDataException);
  EXPECT_THROW(workflow.build(ImplicitationParameters{}), BrevanDataException);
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
