/*
 * Tests the workflow that turns a structural model and a horizons stack into an implicit
 * structural model. Each test builds a box model carrying named scalar fields and a stack of
 * alternating units and horizons. It then gives each horizon a function name and an isovalue, and
 * sometimes gives a unit its own function. Next it calls build once and inspects the blocks, their
 * units, the implicit values, the horizon surfaces, the input-to-output mappings, the logged
 * warnings or the thrown message. Several tests also read the input model's attributes after
 * build: shifted values stay after a success, and original values are back after a refusal or
 * failure.
 */
#include <velta/implicit/workflows/implicit_model/implicit_model_from_structural_model.h>

#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>

#include "box_models.h"
#include "finite_arrays.h"

namespace velta {
namespace {

using testing::box_model;
using testing::Field;
using testing::Fields;

// Keeps the unit and horizon ids in stack order next to the stack, because the stack itself is
// moved into the workflow and the tests still need the ids to look items up there.
struct Stack {
  HorizonsStack<3> stack;
  std::vector<uuid> units;    // bottom to top: U0, U1 ...
  std::vector<uuid> horizons; // bottom to top: H1, H2 ...
};

// Units U0 .. Un alternating with horizons H1 .. Hn.
Stack make_stack(index_t nb_horizons) {
  Stack result;
  HorizonsStackBuilder<3> builder(result.stack);
  // Creates nb_horizons + 1 units so each horizon gets a unit under it and one above it; with 0
  // horizons only U0 exists.
  for (index_t i = 0; i <= nb_horizons; ++i) {
    result.units.push_back(builder.add_stratigraphic_unit());
    builder.set_stratigraphic_unit_name(result.units.back(), "U" + std::to_string(i));
  }
  for (index_t i = 0; i < nb_horizons; ++i) {
    result.horizons.push_back(builder.add_horizon());
    builder.set_horizon_name(result.horizons.back(), "H" + std::to_string(i + 1));
    // Horizon i lies over unit i and under unit i + 1, so two horizons give U0 < H1 < U1 < H2 <
    // U2.
    builder.set_horizon_above(result.horizons.back(), result.units[i]);
    builder.set_horizon_under(result.horizons.back(), result.units[i + 1]);
  }
  return result;
}

// Plain average of the vertex z values, not a volume-weighted centroid; it is only used to tell
// which side of flat horizons a block lies on.
double centroid_z(const TetrahedralSolid<3>& mesh) {
  double z = 0.;
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) z += mesh.point(v).value(2);
  return z / mesh.nb_vertices();
}

// Returns the name of the first unit linked to the block, "none" when it has no unit and "unnamed"
// when the unit has no name, so tests can compare plain strings.
std::string unit_name(const ImplicitStructuralModel& model, const uuid& block) {
  const auto units = model.block_stratigraphic_units(block);
  if (units.begin() == units.end()) return "none";
  return std::string(units.begin()->name().value_or("unnamed"));
}

// The named double attribute is expected to exist on the mesh, since the lookup result is
// dereferenced directly.
double value_at(const TetrahedralSolid<3>& mesh, const std::string& name, index_t v) {
  return mesh.vertex_attribute_manager().find_attribute<double>(name)->value(v);
}

class ImplicitModelFromStructuralModelTest : public ::testing::Test {
protected:
  // Initializes the workflows library once, before any test of the suite builds a workflow.
  static void SetUpTestSuite() { ImplicitWorkflowsLibrary::initialize(); }
};

// Horizons at z levels, given as (function, isovalue); a unit function per unit or none.
struct StackedCase {
  std::string title;
  // Named fields sampled on the box model's vertices; horizons and units refer to them by these
  // names.
  std::vector<std::pair<std::string, Field>> fields;
  std::vector<std::pair<std::string, double>> horizons; // bottom to top
  std::vector<double> levels;                           // z of each horizon
  std::vector<std::string> unit_functions;              // "" for the default
  // Implicit value expected at height z in the unit of that index.
  std::function<double(index_t unit, double z)> expected_value;
  // Isovalue each horizon must carry in the result, after its function's shift.
  std::vector<double> expected_isovalues;
};

TEST_F(ImplicitModelFromStructuralModelTest, BlocksGoToTheirUnitsWithStackedValues) {
  // Second case: on z in [0, 1], f runs over [0, 10] and g over [-5, 5]; H1 at f = 5 sits at z 0.5
  // and H2 at g = 2.5 sits at z 0.75. The 15 equals f's maximum 10 minus g's minimum -5, so g + 15
  // = 10z + 10 and H2's isovalue becomes 17.5. Third case: a falls over [10, 0] and b over [5,
  // -5], and b is lowered by 5 (a's minimum 0 minus b's maximum 5), giving -10z and isovalue -7.5.
  // Last case: U1's own h gives 100 + z, unshifted.
  const std::vector<StackedCase> cases{
      {"one increasing function, one horizon: offsets 0",
       {{"f", [](const Point3D& p) { return 10. * p.value(2); }}},
       {{"f", 5.}},
       {0.5},
       {"", ""},
       [](index_t, double z) { return 10. * z; },
       {5.}},
      {"two functions [0, 10] under [-5, 5]: the upper one shifted by 15",
       {{"f", [](const Point3D& p) { return 10. * p.value(2); }},
        {"g", [](const Point3D& p) { return 10. * p.value(2) - 5.; }}},
       {{"f", 5.}, {"g", 2.5}},
       {0.5, 0.75},
       {"", "", ""},
       [](index_t unit, double z) { return unit < 2 ? 10. * z : 10. * z + 10.; },
       {5., 17.5}},
      // Function names in the order that would read "increasing" if compared first, and one
      // horizon per function: the values falling upwards must set the direction.
      {"two functions decreasing upwards",
       {{"a", [](const Point3D& p) { return 10. - 10. * p.value(2); }},
        {"b", [](const Point3D& p) { return 5. - 10. * p.value(2); }}},
       {{"a", 5.}, {"b", -2.5}},
       {0.5, 0.75},
       {"", "", ""},
       [](index_t unit, double z) { return unit < 2 ? 10. - 10. * z : -10. * z; },
       {5., -7.5}},
      {"one function decreasing upwards, two horizons",
       {{"f", [](const Point3D& p) { return 10. - 10. * p.value(2); }}},
       {{"f", 7.5}, {"f", 2.5}},
       {0.25, 0.75},
       {"", "", ""},
       [](index_t, double z) { return 10. - 10. * z; },
       {7.5, 2.5}},
      {"a unit with its own function",
       {{"f", [](const Point3D& p) { return 10. * p.value(2); }},
        {"h", [](const Point3D& p) { return 100. + p.value(2); }}},
       {{"f", 5.}},
       {0.5},
       {"", "h"},
       [](index_t unit, double z) { return unit == 0 ? 10. * z : 100. + z; },
       {5.}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.title);
    // The unit functions' values must match their formulas, so every named field is sampled on the
    // model, even unused ones.
    StructuralModel model(box_model(4, test.fields));
    auto stack = make_stack(test.horizons.size());
    // Ids are copied before the stack is moved out, then used to query the workflow's own copy of
    // the stack.
    const auto unit_ids = stack.units;
    const auto horizon_ids = stack.horizons;
    ImplicitModelFromStructuralModel workflow(model, std::move(stack.stack));
    for (index_t h = 0; h < horizon_ids.size(); ++h) {
      workflow.set_horizon_scalar_function_and_isovalue(
          workflow.horizons_stack().horizon(horizon_ids[h]), test.horizons[h].first,
          test.horizons[h].second);
    }
    for (index_t u = 0; u < unit_ids.size(); ++u) {
      // An empty entry makes no call, so that unit keeps the default function.
      if (test.unit_functions[u].empty()) continue;
      workflow.set_stratigraphic_unit_scalar_function(
          workflow.horizons_stack().stratigraphic_unit(unit_ids[u]), test.unit_functions[u]);
    }
    // Returns the implicit model and per-type mappings from input to output items, looked up later
    // by names such as "Surface" and "Block".
    auto [result, mappings] = workflow.build();

    // Every horizon here lies inside the box and cuts it, so n horizons give n + 1 blocks.
    ASSERT_EQ(result.nb_blocks(), horizon_ids.size() + 1);
    EXPECT_EQ(result.nb_stratigraphic_units(), unit_ids.size());
    for (const auto& block : result.blocks()) {
      const auto& mesh = block.get_mesh();
      const double z = centroid_z(mesh);
      index_t unit = 0;
      while (unit < test.levels.size() && z > test.levels[unit]) ++unit;
      EXPECT_EQ(unit_name(result, block.id()), "U" + std::to_string(unit)) << "block at z " << z;
      for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        // Every vertex must match the expected stacked value for its unit, within 1e-9.
        ASSERT_NEAR(result.implicit_value(block, v),
                    test.expected_value(unit, mesh.point(v).value(2)), 1e-9)
            << "block at z " << z << ", vertex " << v;
      }
    }
    for (index_t h = 0; h < horizon_ids.size(); ++h) {
      const auto& horizon = result.horizon(horizon_ids[h]);
      EXPECT_EQ(horizon.name(), "H" + std::to_string(h + 1));
      EXPECT_EQ(result.horizon_implicit_value(horizon), test.expected_isovalues[h]);
      // The surface inserted at the horizon's level belongs to it.
      const auto surfaces = result.horizon_items(horizon);
      ASSERT_EQ(std::distance(surfaces.begin(), surfaces.end()), 1);
      const auto& surface_mesh = surfaces.begin()->get_mesh();
      // The surface's vertices must sit on the horizon's flat level within 1e-12, which shows it
      // was cut at the right isovalue.
      for (index_t v = 0; v < surface_mesh.nb_vertices(); ++v) {
        ASSERT_NEAR(surface_mesh.point(v).value(2), test.levels[h], 1e-12);
      }
    }
  }
}

// After a successful build the input block's own attributes carry the shifted values: f stays as
// it was and g is raised by 15, the same offset as in the stacked case.
TEST_F(ImplicitModelFromStructuralModelTest, InputValuesAreShiftedInPlace) {
  StructuralModel model(
      box_model(2, {{"f", [](const Point3D& p) { return 10. * p.value(2); }},
                    {"g", [](const Point3D& p) { return 10. * p.value(2) - 5.; }}}));
  auto stack = make_stack(2);
  ImplicitModelFromStructuralModel workflow(model, std::move(stack.stack));
  workflow.set_horizon_scalar_function_and_isovalue(
      workflow.horizons_stack().horizon(stack.horizons[0]), "f", 5.);
  workflow.set_horizon_scalar_function_and_isovalue(
      workflow.horizons_stack().horizon(stack.horizons[1]), "g", 2.5);
  workflow.build();
  // The input model is read back after build to see what was written into it.
  const auto& mesh = model.blocks().begin()->get_mesh();
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    const double z = mesh.point(v).value(2);
    EXPECT_EQ(value_at(mesh, "f", v), 10. * z);
    EXPECT_EQ(value_at(mesh, "g", v), 10. * z - 5. + 15.);
  }
}

// Second calls for the same horizon or unit are ignored. H1 keeps f at 5 and U1 keeps f, so every
// block's implicit value equals raw f, and g is never used or shifted.
TEST_F(ImplicitModelFromStructuralModelTest, FirstSettingIsKept) {
  StructuralModel model(box_model(2, {{"f", [](const Point3D& p) { return 10. * p.value(2); }},
                                      {"g", [](const Point3D& p) { return -p.value(2); }}}));
  auto stack = make_stack(1);
  ImplicitModelFromStructuralModel workflow(model, std::move(stack.stack));
  const auto& horizon = workflow.horizons_stack().horizon(stack.horizons[0]);
  const auto& top = workflow.horizons_stack().stratigraphic_unit(stack.units[1]);
  workflow.set_horizon_scalar_function_and_isovalue(horizon, "f", 5.);
  workflow.set_horizon_scalar_function_and_isovalue(horizon, "g", -0.25);
  workflow.set_stratigraphic_unit_scalar_function(top, "f");
  workflow.set_stratigraphic_unit_scalar_function(top, "g");
  auto [result, mappings] = workflow.build();
  EXPECT_EQ(result.horizon_implicit_value(result.horizon(stack.horizons[0])), 5.);
  for (const auto& block : result.blocks()) {
    EXPECT_EQ(result.implicit_value(block, 0), value_at(block.get_mesh(), "f", 0));
  }
}

TEST_F(ImplicitModelFromStructuralModelTest, WholeBlockStillGetsItsUnitAndValues) {
  // The horizon lies above the model: nothing is inserted, the block is left whole.
  StructuralModel model(box_model(2, {{"f", [](const Point3D& p) { return 10. * p.value(2); }}}));
  auto stack = make_stack(1);
  ImplicitModelFromStructuralModel workflow(model, std::move(stack.stack));
  // 20 is above f = 10z's maximum of 10 on the box, whose z range is [0, 1].
  workflow.set_horizon_scalar_function_and_isovalue(
      workflow.horizons_stack().horizon(stack.horizons[0]), "f", 20.);
  auto [result, mappings] = workflow.build();
  ASSERT_EQ(result.nb_blocks(), 1u);
  const auto& block = *result.blocks().begin();
  EXPECT_EQ(unit_name(result, block.id()), "U0");
  for (index_t v = 0; v < block.get_mesh().nb_vertices(); ++v) {
    EXPECT_EQ(result.implicit_value(block, v), 10. * block.get_mesh().point(v).value(2));
  }
}

TEST_F(ImplicitModelFromStructuralModelTest, FaultsAndFaultBlocksAreCarriedOver) {
  StructuralModel model(box_model(2, {{"f", [](const Point3D& p) { return 10. * p.value(2); }}}));
  // A face crossed by the horizon stands for a fault surface; a fault without surface too.
  uuid face_x0;
  for (const auto& surface : model.surfaces()) {
    bool on_x0 = true;
    const auto& mesh = surface.get_mesh();
    // on_x0 stays true only if every vertex of the surface has x exactly 0.
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) on_x0 = on_x0 && mesh.point(v).value(0) == 0.;
    if (on_x0) face_x0 = surface.id();
  }
  const uuid input_block = model.blocks().begin()->id();
  {
    StructuralModelBuilder builder(model);
    const uuid fault = builder.add_fault();
    builder.set_fault_name(fault, "F1");
    builder.set_fault_type(fault, Fault3D::FAULT_TYPE::normal);
    builder.add_surface_in_fault(face_x0, fault);
    // This second fault has no surface; the result's fault count of 1 shows that it is not carried
    // over.
    builder.set_fault_name(builder.add_fault(), "empty");
    const uuid fault_block = builder.add_fault_block();
    builder.set_fault_block_name(fault_block, "FB");
    // The fault block holds the model's single input block, which H1 later splits in two.
    builder.add_block_in_fault_block(input_block, fault_block);
  }
  auto stack = make_stack(1);
  ImplicitModelFromStructuralModel workflow(model, std::move(stack.stack));
  workflow.set_horizon_scalar_function_and_isovalue(
      workflow.horizons_stack().horizon(stack.horizons[0]), "f", 5.);
  auto [result, mappings] = workflow.build();

  ASSERT_EQ(result.nb_faults(), 1u);
  const auto& fault = *result.faults().begin();
  EXPECT_EQ(fault.name(), "F1");
  EXPECT_EQ(fault.fault_type(), Fault3D::FAULT_TYPE::normal);
  std::vector<uuid> fault_surfaces;
  for (const auto& surface : result.fault_items(fault)) fault_surfaces.push_back(surface.id());
  // The output fault's surfaces must be exactly the pieces the Surface mapping lists for the x = 0
  // face, in the same order.
  EXPECT_EQ(fault_surfaces, mappings.at("Surface").in2out(face_x0));
  EXPECT_EQ(fault_surfaces.size(), 2u); // the horizon splits the face
  ASSERT_EQ(result.nb_fault_blocks(), 1u);
  const auto& fault_block = *result.fault_blocks().begin();
  EXPECT_EQ(fault_block.name(), "FB");
  std::vector<uuid> blocks;
  for (const auto& block : result.fault_block_items(fault_block)) blocks.push_back(block.id());
  // Both halves of the split block must belong to FB, matching the Block mapping.
  EXPECT_EQ(blocks, mappings.at("Block").in2out(input_block));
  EXPECT_EQ(blocks.size(), 2u);
}

TEST_F(ImplicitModelFromStructuralModelTest, RefusesStacksAndFunctionsItCannotUse) {
  const Field f = [](const Point3D& p) { return 10. * p.value(2); };
  {
    SCOPED_TRACE("a stack without horizons");
    StructuralModel model(box_model(1, {{"f", f}}));
    // make_stack(0) gives a single unit and no horizon, which build refuses.
    ImplicitModelFromStructuralModel workflow(model, std::move(make_stack(0).stack));
    EXPECT_THROW(workflow.build(), BrevanDataException);
  }
  {
    SCOPED_TRACE("a horizon without function");
    StructuralModel model(box_model(1, {{"f", f}}));
    auto stack = make_stack(1);
    ImplicitModelFromStructuralModel workflow(model, std::move(stack.stack));
    // try/catch with FAIL is used instead of EXPECT_THROW so the full message can be compared.
    try {
      workflow.build();
      FAIL();
    } catch (const BrevanDataException& error) {
      EXPECT_EQ(std::string(error.what()),
                "[ImplicitModelFromStructuralModel::scalar_function_names] No implicit function "
                "was defined for Horizon 'H1' with uuid " +
                    stack.horizons[0].string());
    }
  }
  {
    // H2 on f would be shifted, while H1 names a function the model lacks; the refusal must leave
    // f's input values unshifted.
    SCOPED_TRACE("a function no block carries, beside one that would be shifted");
    StructuralModel model(box_model(1, {{"f", f}}));
    auto stack = make_stack(2);
    ImplicitModelFromStructuralModel workflow(model, std::move(stack.stack));
    workflow.set_horizon_scalar_function_and_isovalue(
        workflow.horizons_stack().horizon(stack.horizons[0]), "missing", 1.);
    workflow.set_horizon_scalar_function_and_isovalue(
        workflow.horizons_stack().horizon(stack.horizons[1]), "f", 5.);
    try {
      workflow.build();
      FAIL();
    } catch (const BrevanDataException& error) {
      EXPECT_NE(std::string(error.what()).find("scalar function 'missing'"), std::string::npos)
          << error.what();
    }
    const auto& mesh = model.blocks().begin()->get_mesh();
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      EXPECT_EQ(value_at(mesh, "f", v), 10. * mesh.point(v).value(2));
    }
  }
  {
    SCOPED_TRACE("a horizon of another stack, a non-finite isovalue");
    StructuralModel model(box_model(1, {{"f", f}}));
    // other is a separate stack, so its horizon is unknown to the workflow and the setter throws
    // at once rather than at build.
    auto other = make_stack(1);
    ImplicitModelFromStructuralModel workflow(model, std::move(make_stack(1).stack));
    EXPECT_THROW(workflow.set_horizon_scalar_function_and_isovalue(
                     other.stack.horizon(other.horizons[0]), "f", 1.),
                 BrevanDataException);
    const auto& horizon = *workflow.horizons_stack().horizons().begin();
    // A NaN isovalue is refused by the setter itself.
    EXPECT_THROW(workflow.set_horizon_scalar_function_and_isovalue(horizon, "f", NAN),
                 BrevanDataException);
  }
}

TEST_F(ImplicitModelFromStructuralModelTest, SurfaceOfTwoHorizonsFailsAndInputIsRestored) {
  // U1's own function is constant at H2's isovalue: the surface at H1 shows H1's value on one
  // side and H2's on the other. H3's function is shifted before the failure and must be put
  // back.
  StructuralModel model(box_model(2, {{"f", [](const Point3D& p) { return p.value(2); }},
                                      {"c", [](const Point3D&) { return 0.6; }},
                                      {"h", [](const Point3D& p) { return p.value(2) - 5.; }}}));
  auto stack = make_stack(3);
  ImplicitModelFromStructuralModel workflow(model, std::move(stack.stack));
  const auto& horizons = workflow.horizons_stack();
  // H1 and H2 lie on f at z 0.3 and 0.6, and h = z - 5 at -4.2 puts H3 at z 0.8.
  workflow.set_horizon_scalar_function_and_isovalue(horizons.horizon(stack.horizons[0]), "f", 0.3);
  workflow.set_horizon_scalar_function_and_isovalue(horizons.horizon(stack.horizons[1]), "f", 0.6);
  workflow.set_horizon_scalar_function_and_isovalue(horizons.horizon(stack.horizons[2]), "h", -4.2);
  workflow.set_stratigraphic_unit_scalar_function(horizons.stratigraphic_unit(stack.units[1]), "c");
  // The error comes from the horizon expliciter during build and is caught through
  // BrevanException.
  try {
    workflow.build();
    FAIL();
  } catch (const BrevanException& error) {
    EXPECT_EQ(std::string(error.what()),
              "[ImplicitStructuralModelHorizonExpliciter::rebuild_geological_info_on_inserted_"
              "horizons] Found an explicited surface part of two different horizons.");
  }
  // h must read z - 5 again, with no shift left from the failed build.
  const auto& mesh = model.blocks().begin()->get_mesh();
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    EXPECT_EQ(value_at(mesh, "h", v), mesh.point(v).value(2) - 5.);
  }
  EXPECT_THROW(workflow.build(), BrevanException); // built once
}

// Horizons the model cannot place soundly are refused before any work, naming the workflow,
// the horizons and their isovalues, and leave the input model's values as they were.
struct DegenerateCase {
  std::string title;
  // Named fields sampled on the box model, reused below to check the values are untouched.
  Fields fields;
  std::vector<std::pair<std::string, double>> horizons; // bottom to top
  std::string expected;                                 // in the message
};

TEST_F(ImplicitModelFromStructuralModelTest, RefusesHorizonsItCannotPlace) {
  const Field z = [](const Point3D& p) { return p.value(2); };
  // Its isosurface 0.5 falls from z = 0.5 at x = 0 to z = -0.5 at x = 1, under f's at z = 0.5.
  const Field tilted = [](const Point3D& p) { return p.value(2) + p.value(0); };
  // f = z rises upwards, so isovalues 0.75 then 0.25 place H1 above H2. 0.25, 0.75, 0.5 turn back
  // along the stack. Equal isovalues coincide. g's tilted plane meets f's flat one inside the box.
  const std::vector<DegenerateCase> cases{
      {"reversed: a function rising with elevation, isovalues falling up the stack",
       {{"f", z}},
       {{"f", 0.75}, {"f", 0.25}},
       "Horizon 'H1' (isovalue 0.75 of function 'f') lies under Horizon 'H2' (isovalue 0.25"},
      {"not monotone along the stack",
       {{"f", z}},
       {{"f", 0.25}, {"f", 0.75}, {"f", 0.5}},
       "do not run one way along the horizons stack"},
      {"two horizons of one function at one isovalue",
       {{"f", z}},
       {{"f", 0.5}, {"f", 0.5}},
       "hold the same isovalue"},
      {"two functions whose horizons cross",
       {{"f", z}, {"g", tilted}},
       {{"f", 0.5}, {"g", 0.5}},
       "Horizon 'H1' (isovalue 0.5 of function 'f') and Horizon 'H2' (isovalue 0.5 of "
       "function 'g') cross"},
      {"a unit function no block carries", {{"f", z}}, {{"f", 0.5}}, "'missing'"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.title);
    StructuralModel model(box_model(2, test.fields));
    auto stack = make_stack(test.horizons.size());
    ImplicitModelFromStructuralModel workflow(model, std::move(stack.stack));
    for (index_t h = 0; h < stack.horizons.size(); ++h) {
      workflow.set_horizon_scalar_function_and_isovalue(
          workflow.horizons_stack().horizon(stack.horizons[h]), test.horizons[h].first,
          test.horizons[h].second);
    }
    // The last case is recognised by its expected text; U1 is given a function named "missing"
    // that no block carries.
    if (test.expected == "'missing'") {
      workflow.set_stratigraphic_unit_scalar_function(
          workflow.horizons_stack().stratigraphic_unit(stack.units[1]), "missing");
    }
    try {
      workflow.build();
      ADD_FAILURE() << "built";
    } catch (const BrevanDataException& error) {
      const std::string message = error.what();
      // rfind with position 0 matches only at the start, so the message must begin with the build
      // tag.
      EXPECT_EQ(message.rfind("[ImplicitModelFromStructuralModel::build] ", 0), 0u) << message;
      EXPECT_NE(message.find(test.expected), std::string::npos) << message;
    }
    // Every field must still equal its formula at every vertex, exactly, because the refusal comes
    // before any value is shifted.
    const auto& mesh = model.blocks().begin()->get_mesh();
    for (const auto& [name, field] : test.fields) {
      for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        ASSERT_EQ(value_at(mesh, name, v), field(mesh.point(v))) << name;
      }
    }
  }
}

TEST_F(ImplicitModelFromStructuralModelTest, RefusesStacksOfTheWrongShape) {
  const Field z = [](const Point3D& p) { return p.value(2); };
  // Builds and requires a BrevanDataException containing the expected text; a build that succeeds
  // is recorded as a failure without stopping the test.
  const auto expect_refused = [](ImplicitModelFromStructuralModel& workflow,
                                 const std::string& expected) {
    try {
      workflow.build();
      ADD_FAILURE() << "built";
    } catch (const BrevanDataException& error) {
      EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
    }
  };
  {
    SCOPED_TRACE("a bottom horizon without a unit under it");
    // A hand-made stack whose single horizon has the unit only above it.
    HorizonsStack<3> stack;
    HorizonsStackBuilder<3> builder(stack);
    const uuid unit = builder.add_stratigraphic_unit();
    const uuid horizon = builder.add_horizon();
    builder.set_horizon_name(horizon, "bottom");
    builder.set_horizon_under(horizon, unit);
    StructuralModel model(box_model(1, {{"f", z}}));
    ImplicitModelFromStructuralModel workflow(model, std::move(stack));
    workflow.set_horizon_scalar_function_and_isovalue(workflow.horizons_stack().horizon(horizon),
                                                      "f", 0.5);
    expect_refused(workflow, "Horizon 'bottom' has no stratigraphic unit under it");
  }
  {
    SCOPED_TRACE("two separate chains");
    HorizonsStack<3> stack;
    HorizonsStackBuilder<3> builder(stack);
    std::vector<uuid> horizons;
    // Each pass creates a pair of units joined by one horizon; the two pairs share nothing, which
    // leaves two separate chains.
    for (index_t chain = 0; chain < 2; ++chain) {
      const uuid under = builder.add_stratigraphic_unit();
      const uuid above = builder.add_stratigraphic_unit();
      horizons.push_back(builder.add_horizon());
      builder.set_horizon_above(horizons.back(), under);
      builder.set_horizon_under(horizons.back(), above);
    }
    StructuralModel model(box_model(1, {{"f", z}}));
    ImplicitModelFromStructuralModel workflow(model, std::move(stack));
    for (index_t h = 0; h < 2; ++h) {
      workflow.set_horizon_scalar_function_and_isovalue(
          workflow.horizons_stack().horizon(horizons[h]), "f", 0.25 + 0.5 * h);
    }
    expect_refused(workflow, "not one chain");
  }
}

// A horizon outside its function's range over the model meets no block: the model is built
// with every block on one side of it, and a warning says so.
TEST_F(ImplicitModelFromStructuralModelTest, HorizonOutsideTheModelIsReported) {
  std::vector<std::string> warnings;
  // Captures warning-level messages only; set_sink returns the previous sink, which is put back
  // right after build.
  const auto previous = Logger::set_sink([&warnings](Logger::Level level, std::string_view text) {
    if (level == Logger::Level::warn) warnings.emplace_back(text);
  });
  StructuralModel model(box_model(2, {{"f", [](const Point3D& p) { return p.value(2); }}}));
  auto stack = make_stack(2);
  ImplicitModelFromStructuralModel workflow(model, std::move(stack.stack));
  workflow.set_horizon_scalar_function_and_isovalue(
      workflow.horizons_stack().horizon(stack.horizons[0]), "f", 0.5);
  workflow.set_horizon_scalar_function_and_isovalue(
      workflow.horizons_stack().horizon(stack.horizons[1]), "f", 3.);
  auto [result, mappings] = workflow.build();
  Logger::set_sink(previous);
  // Exactly one warning, so H1 at 0.5, which lies inside the range, logs nothing.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("[ImplicitModelFromStructuralModel::build] Horizon 'H2' (isovalue "
                             "3 of function 'f') lies outside the range [0, 1]"),
            std::string::npos)
      << warnings[0];
  ASSERT_EQ(result.nb_blocks(), 2u);
  for (const auto& block : result.blocks()) {
    // Blocks below z 0.5 go to U0 and the rest to U1; with H2 outside the model, U2 gets no block.
    EXPECT_EQ(unit_name(result, block.id()), centroid_z(block.get_mesh()) < 0.5 ? "U0" : "U1");
  }
  const auto h2 = result.horizon_items(result.horizon(stack.horizons[1]));
  // H2 meets no block, so no surface is attached to it.
  EXPECT_EQ(std::distance(h2.begin(), h2.end()), 0);
}

// Horizons on grid planes and between them, with values exact or carrying rounding noise of
// either sign: every block goes to the unit its position gives, whatever the noise.
TEST_F(ImplicitModelFromStructuralModelTest, UnitsDoNotHangOnRoundingNoise) {
  const std::vector<std::pair<std::string, Field>> fields{
      {"exact", [](const Point3D& p) { return p.value(2); }},
      {"noisy",
       [](const Point3D& p) {
         // The sign follows the parity of round(7x + 3y + 5z), so neighbouring vertices get +4e-16
         // or -4e-16 in a scattered pattern.
         const double sign =
             std::fmod(std::round(7. * p.value(0) + 3. * p.value(1) + 5. * p.value(2)), 2.) == 0.
                 ? 1.
                 : -1.;
         return p.value(2) + sign * 4e-16;
       }},
  };
  for (const auto& [title, field] : fields) {
    // 0.5 + 1e-13 and 0.75 - 1e-13 lie barely off a level but still far beyond the 4e-16 noise.
    for (const double level : {0.25, 0.3, 0.5, 0.5 + 1e-13, 0.75 - 1e-13}) {
      SCOPED_TRACE(title + " at " + std::to_string(level));
      StructuralModel model(box_model(4, {{"f", field}}));
      auto stack = make_stack(1);
      ImplicitModelFromStructuralModel workflow(model, std::move(stack.stack));
      workflow.set_horizon_scalar_function_and_isovalue(
          workflow.horizons_stack().horizon(stack.horizons[0]), "f", level);
      auto [result, mappings] = workflow.build();
      ASSERT_EQ(result.nb_blocks(), 2u);
      std::set<std::string> units;
      for (const auto& block : result.blocks()) {
        const auto& mesh = block.get_mesh();
        const std::string unit = unit_name(result, block.id());
        units.insert(unit);
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
          const double z = mesh.point(v).value(2);
          // U0 vertices may not rise above the level and U1 vertices may not fall below it, with a
          // 1e-12 slack.
          if (unit == "U0") {
            ASSERT_LE(z, level + 1e-12);
          } else {
            ASSERT_GE(z, level - 1e-12);
          }
        }
      }
      // Both units must receive a block, so no level leaves the model uncut.
      EXPECT_EQ(units, (std::set<std::string>{"U0", "U1"}));
    }
  }
}

// A horizon clipping a corner of the cube leaves a pocket block. Below a millionth of the
// model's volume it is a sliver: merged into its neighbour, the horizon piece it bounded
// removed, with a warning; above, it is a block of its own.
TEST_F(ImplicitModelFromStructuralModelTest, SliverBlocksAreMergedIntoTheirNeighbours) {
  struct Case {
    double isovalue;
    index_t nb_blocks;
    index_t nb_horizon_surfaces;
  };
  // With f = x + y + z, the region under isovalue c is a corner tetrahedron of volume c³/6. At
  // 0.01 that is about 1.7e-7, under 1e-6 of the unit cube, so it is merged. At 0.2 it is about
  // 1.3e-3 and stays a block.
  for (const auto& test : {Case{0.01, 1, 0}, Case{0.2, 2, 1}}) {
    SCOPED_TRACE(test.isovalue);
    std::vector<std::string> warnings;
    const auto previous = Logger::set_sink([&warnings](Logger::Level level, std::string_view text) {
      if (level == Logger::Level::warn) warnings.emplace_back(text);
    });
    StructuralModel model(box_model(
        4, {{"f", [](const Point3D& p) { return p.value(0) + p.value(1) + p.value(2); }}}));
    auto stack = make_stack(1);
    ImplicitModelFromStructuralModel workflow(model, std::move(stack.stack));
    workflow.set_horizon_scalar_function_and_isovalue(
        workflow.horizons_stack().horizon(stack.horizons[0]), "f", test.isovalue);
    auto [result, mappings] = workflow.build();
    Logger::set_sink(previous);

    EXPECT_EQ(result.nb_blocks(), test.nb_blocks);
    testing::expect_viewable(result);
    // The tetrahedron volumes must add up to the unit cube's volume of 1, so merging loses no
    // cells.
    double volume = 0.;
    for (const auto& block : result.blocks()) {
      for (index_t t = 0; t < block.get_mesh().nb_polyhedra(); ++t) {
        volume += testing::tetrahedron_volume(block.get_mesh(), t);
      }
      EXPECT_NE(unit_name(result, block.id()), "none");
    }
    EXPECT_NEAR(volume, 1., 1e-12);
    const auto surfaces = result.horizon_items(result.horizon(stack.horizons[0]));
    EXPECT_EQ(std::distance(surfaces.begin(), surfaces.end()), test.nb_horizon_surfaces);
    // Every block the mapping names is in the model.
    for (const auto& input : mappings.at("Block").inputs()) {
      for (const auto& output : mappings.at("Block").in2out(input)) {
        EXPECT_TRUE(result.has_block(output));
      }
    }
    if (test.nb_blocks == 1) {
      // The corner pieces of the three faces the pocket touched are joined to their faces
      // again: the cube's 6 faces, 12 edges and 8 corners are all that is left.
      EXPECT_EQ(result.nb_surfaces(), 6u);
      EXPECT_EQ(result.nb_lines(), 12u);
      EXPECT_EQ(result.nb_corners(), 8u);
      // Each of the 6 faces must have exactly one incidence once the pocket's pieces are rejoined.
      for (const auto& surface : result.surfaces())
        EXPECT_EQ(result.nb_incidences(surface.id()), 1u);
    }
    // The warning appears only when a sliver was merged.
    EXPECT_EQ(warnings.size(), test.nb_blocks == 1 ? 1u : 0u);
    if (!warnings.empty()) {
      EXPECT_NE(warnings[0].find("1 block smaller than 1e-06 of the model's volume"),
                std::string::npos)
          << warnings[0];
    }
  }
}

} // namespace
} // namespace velta
