#include <velta/implicit/workflows/implicit_model/implicit_model_from_solid.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>
#include <velta/model/model_mesh_queries.h>

#include "box_models.h"
#include "finite_arrays.h"

namespace velta {
namespace {

using testing::expect_conforming;

// Values jump by 5 across x = 0.5; the vertices on that plane hold the left side's value.
double jump(const Point3D& p) { return 10. * p.value(2) + (p.value(0) > 0.5 ? 5. : 0.); }

// A vertical plane at x, reaching beyond the unit cube (or lying away from it).
std::unique_ptr<TriangulatedSurface<3>> plane_at_x(double x) {
  auto plane = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*plane);
  builder->create_point(Point3D{{x, -0.5, -0.5}});
  builder->create_point(Point3D{{x, 1.5, -0.5}});
  builder->create_point(Point3D{{x, 1.5, 1.5}});
  builder->create_point(Point3D{{x, -0.5, 1.5}});
  builder->create_triangle({0, 1, 2});
  builder->create_triangle({0, 2, 3});
  builder->compute_polygon_adjacencies();
  return plane;
}

struct Faulted {
  std::unique_ptr<ImplicitModelFromSolid> workflow;
  uuid horizon; // the lowest one
  std::vector<uuid> horizons;
  std::vector<uuid> units;
};

// The cube cut by the fault x = 0.5 and its six faces, horizons stacked from the bottom, the
// units left without function of their own. With one horizon the units are "under" and
// "above", with more "unit 0", "unit 1", ... upwards.
Faulted faulted_cube(const std::vector<std::unique_ptr<TriangulatedSurface<3>>>& extra_faults,
                     index_t nb_horizons = 1) {
  auto solid = testing::box_solid(4, {{"f", jump}});
  const auto faces = testing::box_faces(*solid);
  HorizonsStack<3> stack;
  Faulted result;
  {
    HorizonsStackBuilder<3> builder(stack);
    for (index_t u = 0; u <= nb_horizons; ++u) {
      result.units.push_back(builder.add_stratigraphic_unit());
      builder.set_stratigraphic_unit_name(result.units.back(), nb_horizons == 1
                                                                   ? (u == 0 ? "under" : "above")
                                                                   : "unit " + std::to_string(u));
    }
    for (index_t h = 0; h < nb_horizons; ++h) {
      result.horizons.push_back(builder.add_horizon());
      builder.set_horizon_above(result.horizons.back(), result.units[h]);
      builder.set_horizon_under(result.horizons.back(), result.units[h + 1]);
    }
    if (!result.horizons.empty()) result.horizon = result.horizons.front();
  }
  result.workflow = std::make_unique<ImplicitModelFromSolid>(std::move(solid), std::move(stack));
  for (const auto& face : faces) result.workflow->add_model_boundary_surface(*face);
  result.workflow->add_fault_surface(*plane_at_x(0.5));
  for (const auto& fault : extra_faults) result.workflow->add_fault_surface(*fault);
  return result;
}

class ImplicitModelFromSolidTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ImplicitWorkflowsLibrary::initialize(); }
};

// The horizon at value 2 lies at z = 0.2 left of the fault and under the model right of it:
// the right block stays whole, above the horizon.
TEST_F(ImplicitModelFromSolidTest, CutsRepairsFaultVerticesAndDistributesUnits) {
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> outside;
  outside.push_back(plane_at_x(5.)); // a fault surface that makes no model surface
  auto cube = faulted_cube(outside);
  auto& workflow = *cube.workflow;
  const auto& horizon = workflow.horizons_stack().horizon(cube.horizon);
  workflow.set_horizon_scalar_function_and_isovalue(horizon, "f", 2.);
  workflow.set_horizon_scalar_function_and_isovalue(horizon, "f", 7.); // ignored
  const auto model = workflow.build();

  EXPECT_EQ(model.horizon_implicit_value(model.horizon(cube.horizon)), 2.);
  // The fault outside the solid has no surface and is dropped.
  ASSERT_EQ(model.nb_faults(), 1u);
  for (const auto& surface : model.fault_items(*model.faults().begin())) {
    const auto& mesh = surface.get_mesh();
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) EXPECT_EQ(mesh.point(v).value(0), 0.5);
  }
  ASSERT_EQ(model.nb_blocks(), 3u);
  double volume = 0.;
  for (const auto& block : model.blocks()) {
    const auto& mesh = block.get_mesh();
    double x = 0., z = 0.;
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      x += mesh.point(v).value(0) / mesh.nb_vertices();
      z += mesh.point(v).value(2) / mesh.nb_vertices();
    }
    for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
      volume += testing::tetrahedron_volume(mesh, t);
    }
    const bool right = x > 0.5;
    const bool upper = right || z > 0.2;
    const auto units = model.block_stratigraphic_units(block.id());
    ASSERT_NE(units.begin(), units.end());
    EXPECT_EQ(units.begin()->name(), upper ? "above" : "under") << "block at x " << x << " z " << z;
    // Vertices on the fault hold the value of their own side (no unit function was set: the
    // units take the horizon's function, whose fault vertices are repaired too).
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      const auto& p = mesh.point(v);
      ASSERT_NEAR(model.implicit_value(block, v), 10. * p.value(2) + (right ? 5. : 0.), 1e-9)
          << "vertex at " << p.string() << (right ? " right" : " left");
    }
  }
  EXPECT_NEAR(volume, 1., 1e-12);

  // The six faces are the model boundaries, split where the fault and the horizon cross them.
  ASSERT_EQ(model.nb_model_boundaries(), 6u);
  index_t nb_boundary_surfaces = 0;
  for (const auto& boundary : model.model_boundaries()) {
    for (const auto& surface : model.model_boundary_items(boundary)) {
      EXPECT_EQ(model.nb_incidences(surface.id()), 1u);
      ++nb_boundary_surfaces;
    }
  }
  index_t nb_border_surfaces = 0;
  for (const auto& surface : model.surfaces()) {
    nb_border_surfaces += model.nb_incidences(surface.id()) == 1 ? 1 : 0;
  }
  EXPECT_EQ(nb_boundary_surfaces, nb_border_surfaces);
  EXPECT_GT(nb_boundary_surfaces, 6u);
}

// Horizons at values 6 and 8 lie at z = 0.6 and 0.8 left of the fault and at z = 0.1 and 0.3
// right of it (the throw): both sides are split by their own values, every block between two
// horizons on its own side, and the meshes stay conforming across the fault.
TEST_F(ImplicitModelFromSolidTest, BothSidesOfAFaultWithThrowAreSplit) {
  const std::vector<std::vector<double>> cases{{7.}, {6., 8.}};
  for (const auto& isovalues : cases) {
    SCOPED_TRACE(isovalues.size());
    auto cube = faulted_cube({}, static_cast<index_t>(isovalues.size()));
    for (index_t h = 0; h < isovalues.size(); ++h) {
      cube.workflow->set_horizon_scalar_function_and_isovalue(
          cube.workflow->horizons_stack().horizon(cube.horizons[h]), "f", isovalues[h]);
    }
    const auto model = cube.workflow->build();
    ASSERT_EQ(model.nb_blocks(), 2 * (isovalues.size() + 1));
    expect_conforming(model);
    // Nothing a viewer would show empty or NaN (the fault repair's gradients among others).
    testing::expect_viewable(model);
    double total = 0.;
    std::set<std::pair<bool, index_t>> seen;
    for (const auto& block : model.blocks()) {
      const auto& mesh = block.get_mesh();
      double x = 0.;
      double lowest = std::numeric_limits<double>::infinity();
      double highest = -lowest;
      for (index_t v = 0; v < mesh.nb_vertices(); ++v) x += mesh.point(v).value(0);
      const bool right = x / mesh.nb_vertices() > 0.5;
      for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const auto& p = mesh.point(v);
        const double value = model.implicit_value(block, v);
        ASSERT_NEAR(value, 10. * p.value(2) + (right ? 5. : 0.), 1e-9) << p.string();
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
      }
      // The interval between two horizons the block fills, on its side of the fault.
      index_t interval = 0;
      while (interval < isovalues.size() && isovalues[interval] <= lowest + 1e-9) ++interval;
      EXPECT_TRUE(interval == isovalues.size() || highest <= isovalues[interval] + 1e-9)
          << "block on both sides of a horizon, right " << right;
      EXPECT_TRUE(seen.emplace(right, interval).second);
      const double bottom =
          interval == 0 ? 0. : (isovalues[interval - 1] - (right ? 5. : 0.)) / 10.;
      const double top =
          interval == isovalues.size() ? 1. : (isovalues[interval] - (right ? 5. : 0.)) / 10.;
      double volume = 0.;
      for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
        volume += testing::tetrahedron_volume(mesh, t);
      }
      EXPECT_NEAR(volume, 0.5 * (top - bottom), 1e-12) << "right " << right << " " << interval;
      total += volume;
      const auto units = model.block_stratigraphic_units(block.id());
      ASSERT_NE(units.begin(), units.end());
      EXPECT_EQ(units.begin()->name(), isovalues.size() == 1 ? (interval == 0 ? "under" : "above")
                                                             : "unit " + std::to_string(interval));
    }
    EXPECT_NEAR(total, 1., 1e-12);
  }
}

TEST_F(ImplicitModelFromSolidTest, BuildsOnceAndChecksStackItems) {
  {
    auto cube = faulted_cube({});
    cube.workflow->set_horizon_scalar_function_and_isovalue(
        cube.workflow->horizons_stack().horizon(cube.horizon), "f", 7.);
    cube.workflow->build();
    EXPECT_THROW(cube.workflow->build(), BrevanException);
    EXPECT_THROW(cube.workflow->horizons_stack(), BrevanException);
  }
  {
    // A horizon or a unit of another stack, a NaN isovalue: refused when set.
    auto cube = faulted_cube({});
    HorizonsStack<3> other;
    const uuid stranger = HorizonsStackBuilder<3>(other).add_horizon();
    const uuid stranger_unit = HorizonsStackBuilder<3>(other).add_stratigraphic_unit();
    EXPECT_THROW(
        cube.workflow->set_horizon_scalar_function_and_isovalue(other.horizon(stranger), "f", 7.),
        BrevanDataException);
    EXPECT_THROW(cube.workflow->set_stratigraphic_unit_scalar_function(
                     other.stratigraphic_unit(stranger_unit), "f"),
                 BrevanDataException);
    EXPECT_THROW(cube.workflow->set_horizon_scalar_function_and_isovalue(
                     cube.workflow->horizons_stack().horizon(cube.horizon), "f",
                     std::numeric_limits<double>::quiet_NaN()),
                 BrevanDataException);
  }
}

// Horizons the model cannot place are refused before the solid is cut, with the workflow's
// name, the horizons and their isovalues; the workflow can still be built once they are set
// right.
TEST_F(ImplicitModelFromSolidTest, RefusesHorizonsItCannotPlaceBeforeCutting) {
  struct Case {
    std::string title;
    index_t nb_horizons;
    std::vector<double> isovalues; // bottom to top, fewer than the horizons when some lack one
    std::string expected;
  };
  const std::vector<Case> cases{
      {"an empty stack", 0, {}, "The horizons stack has no horizon"},
      {"a horizon without function", 2, {4.}, "No implicit function was defined for Horizon"},
      {"reversed", 2, {8., 4.}, "runs against the elevation"},
      {"two horizons at one isovalue", 2, {6., 6.}, "hold the same isovalue"},
      {"not monotone", 3, {2., 8., 4.}, "do not run one way"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.title);
    auto cube = faulted_cube({}, test.nb_horizons);
    for (index_t h = 0; h < test.isovalues.size(); ++h) {
      cube.workflow->set_horizon_scalar_function_and_isovalue(
          cube.workflow->horizons_stack().horizon(cube.horizons[h]), "f", test.isovalues[h]);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        cube.workflow->build();
        ADD_FAILURE() << "built";
      } catch (const BrevanDataException& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("[ImplicitModelFromSolid::build] ", 0), 0u) << message;
        EXPECT_NE(message.find(test.expected), std::string::npos) << message;
      }
    }
  }
}

} // namespace
} // namespace velta
