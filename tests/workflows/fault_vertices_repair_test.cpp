#include <velta/implicit/workflows/implicit_model/fault_vertices_repair.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/geosciences_explicit/structural_model_builder.h>

#include "box_models.h"

namespace velta {
namespace {

double linear(const Point3D& p) { return 2. * p.value(0) + p.value(1) - 3. * p.value(2); }

// The cube whose faces x = 0 and x = 1 are two fault surfaces (one fault each), with no value
// on the block vertices lying on them.
StructuralModel faulted_box() {
  StructuralModel model(testing::box_model(3, {{"f", linear}}));
  StructuralModelBuilder builder(model);
  for (const auto& surface : model.surfaces()) {
    const auto& mesh = surface.get_mesh();
    const double x = mesh.point(0).value(0);
    bool constant_x = true;
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      constant_x = constant_x && mesh.point(v).value(0) == x;
    }
    if (constant_x) builder.add_surface_in_fault(surface.id(), builder.add_fault());
  }
  const auto& block = model.blocks().begin()->get_mesh();
  auto values =
      block.vertex_attribute_manager().find_or_create_attribute<VariableAttribute>("f", 0.);
  for (index_t v = 0; v < block.nb_vertices(); ++v) {
    const double x = block.point(v).value(0);
    if (x == 0. || x == 1.) values->set_value(v, NAN);
  }
  return model;
}

TEST(FaultVerticesRepairTest, EveryFaultSurfaceRepairsItsBlocksOncePerFunction) {
  const auto model = faulted_box();
  ASSERT_EQ(model.nb_faults(), 2u);
  const auto& block = model.blocks().begin()->get_mesh();
  const auto values = block.vertex_attribute_manager().find_attribute<double>("f");

  EXPECT_EQ(internal::repair_fault_vertices_scalar_functions(model, {}), 0u);
  index_t garbage = 0;
  for (index_t v = 0; v < block.nb_vertices(); ++v) garbage += std::isnan(values->value(v));
  EXPECT_EQ(garbage, 2u * 16u);

  // One block touched by two fault surfaces: repaired twice.
  EXPECT_EQ(internal::repair_fault_vertices_scalar_functions(model, std::vector<std::string>{"f"}),
            2u);
  for (index_t v = 0; v < block.nb_vertices(); ++v) {
    EXPECT_NEAR(values->value(v), linear(block.point(v)), 1e-9) << v;
  }
  // The gradient fitted on the way, NaN on the repaired vertices, is not left on the block.
  EXPECT_FALSE(block.vertex_attribute_manager().attribute_exists("f_gradient"));
  EXPECT_THROW(
      internal::repair_fault_vertices_scalar_functions(model, std::vector<std::string>{"missing"}),
      BrevanDataException);
}

} // namespace
} // namespace velta
