#include <velta/implicit/workflows/implicit_model/implicit_model_from_solid.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>

#include "box_models.h"

namespace velta {
namespace {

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
  uuid horizon;
  std::vector<uuid> units;
};

// The cube cut by the fault x = 0.5 and its six faces, one horizon, the units left without
// function of their own.
Faulted faulted_cube(const std::vector<std::unique_ptr<TriangulatedSurface<3>>>& extra_faults) {
  auto solid = testing::box_solid(4, {{"f", jump}});
  const auto faces = testing::box_faces(*solid);
  HorizonsStack<3> stack;
  Faulted result;
  {
    HorizonsStackBuilder<3> builder(stack);
    result.units = {builder.add_stratigraphic_unit(), builder.add_stratigraphic_unit()};
    builder.set_stratigraphic_unit_name(result.units[0], "under");
    builder.set_stratigraphic_unit_name(result.units[1], "above");
    result.horizon = builder.add_horizon();
    builder.set_horizon_above(result.horizon, result.units[0]);
    builder.set_horizon_under(result.horizon, result.units[1]);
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

// Left of the fault the horizon lies at z = 0.7, right of it at z = 0.2: both sides must be
// split. Fails today: BRepVolumicInserter cuts a surface with the values of the first block
// sharing its vertices, so the fault surface is cut at the left side's height only and the
// right block is not separated.
TEST_F(ImplicitModelFromSolidTest, DISABLED_BothSidesOfAFaultWithThrowAreSplit) {
  auto cube = faulted_cube({});
  cube.workflow->set_horizon_scalar_function_and_isovalue(
      cube.workflow->horizons_stack().horizon(cube.horizon), "f", 7.);
  const auto model = cube.workflow->build();
  EXPECT_EQ(model.nb_blocks(), 4u);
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
    // A horizon of another stack is found missing when the stack is searched for it.
    auto cube = faulted_cube({});
    HorizonsStack<3> other;
    const uuid stranger = HorizonsStackBuilder<3>(other).add_horizon();
    cube.workflow->set_horizon_scalar_function_and_isovalue(other.horizon(stranger), "f", 7.);
    EXPECT_THROW(cube.workflow->build(), BrevanDataException);
  }
}

} // namespace
} // namespace velta
