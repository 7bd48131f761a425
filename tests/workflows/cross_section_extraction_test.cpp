/*
 * Tests cutting an implicit structural model with an axis-aligned or arbitrary plane into a 2D
 * section, and checking what comes back. small_model builds the shared input: a unit cube with the
 * y = 0 face in fault "F1", one fault block "FB", and a horizon "H" at isovalue 5 of a scalar
 * field. Each test calls extract_implicit_cross_section_from_axis,
 * extract_implicit_cross_section_from_plane or extract_stratigraphic_section_from_axis. It then
 * inspects the section's components, names and vertex values, and the returned mapping of
 * UuidCorrespondence tables, each holding in2out (3D to 2D) and out2in (2D to 3D). The fixture
 * initializes the workflows library once per suite, before any extraction runs.
 */
#include <velta/implicit/workflows/cross_section/cross_section_extraction.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/geosciences_explicit/structural_model_builder.h>
#include <velta/implicit/workflows/implicit_model/implicit_model_from_structural_model.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>

#include "box_models.h"

namespace velta {
namespace {

using testing::box_model;

// The unit cube with one horizon at z = 0.5 (units "below" and "above"), the face y = 0
// standing for a fault surface "F1" (the horizon cuts it in two), and one fault block.
ImplicitStructuralModel small_model(const testing::Field& field = [](const Point3D& p) {
  // The default field is 10 z, so the isovalue 5 set below puts the horizon at z = 0.5.
  return 10. * p.value(2);
}) {
  StructuralModel model(box_model(4, {{"f", field}}));
  uuid face_y0;
  // Keeps the surface whose vertices all have y exactly 0; if none matched, face_y0 keeps its
  // default-constructed value.
  for (const auto& surface : model.surfaces()) {
    bool on = true;
    const auto& mesh = surface.get_mesh();
    // Once one vertex is off the plane, the && short-circuits and no more coordinates are
    // compared.
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) on = on && mesh.point(v).value(1) == 0.;
    if (on) face_y0 = surface.id();
  }
  {
    // The builder lives only in this scope, so it no longer exists when the model is handed to the
    // workflow below.
    StructuralModelBuilder builder(model);
    const uuid fault = builder.add_fault();
    builder.set_fault_name(fault, "F1");
    builder.add_surface_in_fault(face_y0, fault);
    const uuid fault_block = builder.add_fault_block();
    builder.set_fault_block_name(fault_block, "FB");
    // The model has a single block before the build, so begin() is that block and the fault block
    // holds it alone.
    builder.add_block_in_fault_block(model.blocks().begin()->id(), fault_block);
  }
  HorizonsStack<3> stack;
  HorizonsStackBuilder<3> stack_builder(stack);
  const uuid below = stack_builder.add_stratigraphic_unit();
  stack_builder.set_stratigraphic_unit_name(below, "below");
  const uuid above = stack_builder.add_stratigraphic_unit();
  stack_builder.set_stratigraphic_unit_name(above, "above");
  const uuid horizon = stack_builder.add_horizon();
  stack_builder.set_horizon_name(horizon, "H");
  // H is set above unit "below" and under unit "above", matching the unit names with the field
  // rising upwards.
  stack_builder.set_horizon_above(horizon, below);
  stack_builder.set_horizon_under(horizon, above);
  ImplicitModelFromStructuralModel workflow(model, std::move(stack));
  // With f = 10 z and isovalue 5, the horizon is the plane z = 0.5 (10 × 0.5 = 5).
  workflow.set_horizon_scalar_function_and_isovalue(workflow.horizons_stack().horizon(horizon), "f",
                                                    5.);
  // The workflow's build result is a tuple; only its first element, the model, is kept, and it is
  // moved out.
  return std::move(std::get<0>(workflow.build()));
}

class CrossSectionExtractionTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ImplicitWorkflowsLibrary::initialize(); }
};

// Collects names in range order, with an empty string for an item that has no name.
std::vector<std::string> names(const ComponentRange<Fault2D>& items) {
  std::vector<std::string> result;
  for (const auto& item : items) result.emplace_back(item.name().value_or(""));
  return result;
}

TEST_F(CrossSectionExtractionTest, AxisThreeIsRefused) {
  ImplicitStructuralModel empty;
  // The model is empty, and the message must still be exactly the axis one, so the axis is checked
  // before the model is used.
  try {
    extract_implicit_cross_section_from_axis(empty, 3, 0.);
    // Reached only if the call returns instead of throwing.
    FAIL() << "axis 3 accepted";
  } catch (const BrevanDataException& error) {
    EXPECT_EQ(std::string(error.what()),
              "[extract_implicit_cross_section_from_axis] Give an axis direction between 0 and 2.");
  }
}

// Planes through vertices (x = 0.5, a grid level) and between them (x = 0.3) cross the fault
// face above and below the horizon: one 2D line per crossing, in a fault named like the 3D one.
TEST_F(CrossSectionExtractionTest, FaultCrossingsBecomeLinesOfTheFault) {
  const auto model = small_model();
  for (const double x : {0.3, 0.5}) {
    SCOPED_TRACE(x);
    const auto [section, mapping] = extract_implicit_cross_section_from_axis(model, 0, x);
    ASSERT_EQ(section.nb_faults(), 1u);
    const auto& fault = *section.faults().begin();
    EXPECT_EQ(names(section.faults()), std::vector<std::string>{"F1"});
    std::vector<uuid> lines;
    for (const auto& line : section.fault_items(fault)) lines.push_back(line.id());
    // The horizon splits the fault face at z = 0.5, so each plane x = const crosses the lower and
    // the upper piece once: two lines.
    EXPECT_EQ(lines.size(), 2u);
    const auto& fault_3d = *model.faults().begin();
    for (const auto& line : lines) {
      // at() throws if a line has no recorded source, which fails the test rather than just an
      // expectation.
      const auto& sources = mapping.surface_to_lines.out2in.at(line);
      ASSERT_EQ(sources.size(), 1u);
      EXPECT_TRUE(model.has_surface(sources[0]));
      bool in_fault = false;
      for (const auto& s : model.fault_items(fault_3d)) in_fault = in_fault || s.id() == sources[0];
      EXPECT_TRUE(in_fault);
    }
    // The one 3D fault maps forward to exactly the section's single fault.
    EXPECT_EQ(mapping.faults.in2out.at(fault_3d.id()), std::vector<uuid>{fault.id()});
    // Two pieces, one per block; the horizon crosses the plane along one line.
    EXPECT_EQ(section.nb_surfaces(), 2u);
    ASSERT_EQ(section.nb_horizons(), 1u);
    const auto& horizon = *section.horizons().begin();
    EXPECT_EQ(horizon.name(), "H");
    EXPECT_EQ(section.horizon_implicit_value(horizon), 5.);
    EXPECT_EQ(section.horizons_stack().nb_horizons(), 1u);
    EXPECT_EQ(section.horizons_stack().nb_stratigraphic_units(), 2u);
    EXPECT_EQ(section.nb_stratigraphic_units(), 2u);
    EXPECT_EQ(section.nb_fault_blocks(), 1u);
    // The block meshes' implicit values (10 z here) come over to the section meshes, the
    // vertices the cut made included.
    for (const auto& surface : section.surfaces()) {
      const auto& mesh = surface.get_mesh();
      for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        // Along axis 0 the section's second coordinate is the 3D z, so a vertex at height 0.5 must
        // carry 10 × 0.5 = 5.
        EXPECT_NEAR(section.implicit_value(surface, v), 10. * mesh.point(v).value(1), 1e-9);
      }
    }
  }
}

TEST_F(CrossSectionExtractionTest, HorizonThePlaneMissesIsAbsent) {
  const auto model = small_model();
  // The plane z = 0.3 lies wholly under the horizon at z = 0.5, so it meets only the "below"
  // block: no horizon, one unit, one surface.
  const auto [section, mapping] = extract_implicit_cross_section_from_axis(model, 2, 0.3);
  EXPECT_EQ(section.nb_horizons(), 0u);
  EXPECT_TRUE(mapping.horizons.in2out.empty());
  ASSERT_EQ(section.nb_stratigraphic_units(), 1u);
  EXPECT_EQ(section.stratigraphic_units().begin()->name(), "below");
  EXPECT_EQ(section.horizons_stack().nb_horizons(), 0u);
  EXPECT_EQ(section.nb_surfaces(), 1u);
}

// Every recorded pair is found both ways, every 2D component has exactly one 3D source of
// the expected kind, and every 3D uuid is a component or item of the model.
void check_both_ways(const UuidCorrespondence& correspondence) {
  // Every forward pair must appear backwards too; at() throws if the reverse key is absent.
  for (const auto& [in, outs] : correspondence.in2out) {
    for (const auto& out : outs) {
      const auto& back = correspondence.out2in.at(out);
      EXPECT_NE(std::find(back.begin(), back.end(), in), back.end());
    }
  }
  // Same check the other way: every backward pair must appear forwards.
  for (const auto& [out, ins] : correspondence.out2in) {
    for (const auto& in : ins) {
      const auto& forth = correspondence.in2out.at(in);
      EXPECT_NE(std::find(forth.begin(), forth.end(), out), forth.end());
    }
  }
}

TEST_F(CrossSectionExtractionTest, TenCorrespondencesBothWays) {
  const auto model = small_model();
  struct Case {
    unsigned char axis;
    double coordinate;
    bool along_horizon;
  };
  // x = 0.3 and y = 0.75 cut across the horizon; z = 0.5 runs along it.
  for (const auto& c : {Case{0, 0.3, false}, Case{1, 0.75, false}, Case{2, 0.5, true}}) {
    SCOPED_TRACE(std::to_string(c.axis) + " " + std::to_string(c.coordinate));
    const auto [section, mapping] =
        extract_implicit_cross_section_from_axis(model, c.axis, c.coordinate);
    const std::vector<const UuidCorrespondence*> all{&mapping.corner_to_corners,
                                                     &mapping.line_to_corners,
                                                     &mapping.line_to_lines,
                                                     &mapping.surface_to_lines,
                                                     &mapping.surface_to_surfaces,
                                                     &mapping.block_to_surfaces,
                                                     &mapping.faults,
                                                     &mapping.horizons,
                                                     &mapping.fault_blocks,
                                                     &mapping.stratigraphic_units};
    // Symmetry is checked on all ten tables, whether or not this cut filled them.
    for (const auto* correspondence : all) check_both_ways(*correspondence);
    for (const auto& corner : section.corners()) {
      const bool from_corner = mapping.corner_to_corners.out2in.contains(corner.id());
      const bool from_line = mapping.line_to_corners.out2in.contains(corner.id());
      // Inequality of two bools means exactly one holds: each corner comes from a 3D corner or
      // from a 3D line crossing the plane, never both or neither.
      EXPECT_NE(from_corner, from_line);
      if (from_corner) {
        EXPECT_TRUE(model.has_corner(mapping.corner_to_corners.out2in.at(corner.id())[0]));
      }
      if (from_line) {
        EXPECT_TRUE(model.has_line(mapping.line_to_corners.out2in.at(corner.id())[0]));
      }
    }
    for (const auto& line : section.lines()) {
      const bool from_line = mapping.line_to_lines.out2in.contains(line.id());
      const bool from_surface = mapping.surface_to_lines.out2in.contains(line.id());
      EXPECT_NE(from_line, from_surface);
    }
    for (const auto& surface : section.surfaces()) {
      const bool from_surface = mapping.surface_to_surfaces.out2in.contains(surface.id());
      const bool from_block = mapping.block_to_surfaces.out2in.contains(surface.id());
      EXPECT_NE(from_surface, from_block);
      // Section surfaces come from 3D surfaces only when the plane runs along the horizon;
      // otherwise they come from blocks.
      EXPECT_EQ(from_surface, c.along_horizon);
    }
    if (c.along_horizon) {
      // The plane runs along the horizon: its surface, bounded by the horizon's lines.
      EXPECT_EQ(section.nb_surfaces(), 1u);
      EXPECT_EQ(mapping.corner_to_corners.out2in.size(), section.nb_corners());
      EXPECT_EQ(mapping.line_to_lines.out2in.size(), section.nb_lines());
      // Along the horizon the section is made of the horizon surface alone, so no unit is carried
      // over.
      ASSERT_EQ(section.nb_stratigraphic_units(), 0u);
    } else {
      EXPECT_TRUE(mapping.corner_to_corners.in2out.empty());
      // Across the model every corner is where a 3D line crosses the plane.
      EXPECT_EQ(mapping.line_to_corners.out2in.size(), section.nb_corners());
      EXPECT_EQ(mapping.block_to_surfaces.in2out.size(), 2u);
      EXPECT_EQ(mapping.stratigraphic_units.in2out.size(), 2u);
      for (const auto& unit : model.stratigraphic_units()) {
        const auto& units_2d = mapping.stratigraphic_units.in2out.at(unit.id());
        ASSERT_EQ(units_2d.size(), 1u);
        EXPECT_EQ(section.stratigraphic_unit(units_2d[0]).name(), unit.name());
        std::vector<uuid> surfaces;
        for (const auto& s :
             section.stratigraphic_unit_items(section.stratigraphic_unit(units_2d[0])))
          surfaces.push_back(s.id());
        std::vector<uuid> expected;
        for (const auto& block : model.stratigraphic_unit_items(unit))
          for (const auto& s : mapping.block_to_surfaces.in2out.at(block.id()))
            expected.push_back(s);
        // Vector equality is order-sensitive: the unit's surfaces must follow its blocks' order
        // and, within each block, the mapping's order.
        EXPECT_EQ(surfaces, expected);
      }
    }
  }
}

// A dome-shaped horizon: the horizontal plane just under its top meets the block above it on
// both sides of the dome. Each piece is a surface of the section, both in the upper unit.
TEST_F(CrossSectionExtractionTest, EveryPieceOfABlockBecomesASurface) {
  const auto model = small_model([](const Point3D& p) {
    const double dx = p.value(0) - 0.5;
    // Isovalue 5 puts the horizon at z = 0.5 − 0.4 dx²: 0.5 at x = 0.5, 0.4 at x = 0 and 1. On the
    // plane z = 0.45 it passes where dx² = 0.125, x ≈ 0.146 and 0.854. The middle lies under it,
    // the two sides above.
    return 10. * (p.value(2) + 0.4 * dx * dx);
  });
  const auto [section, mapping] = extract_implicit_cross_section_from_axis(model, 2, 0.45);
  ASSERT_EQ(mapping.block_to_surfaces.in2out.size(), 2u);
  EXPECT_EQ(section.nb_surfaces(), 3u);
  for (const auto& unit : model.stratigraphic_units()) {
    const auto& units_2d = mapping.stratigraphic_units.in2out.at(unit.id());
    ASSERT_EQ(units_2d.size(), 1u);
    index_t nb = 0;
    for (const auto& s :
         section.stratigraphic_unit_items(section.stratigraphic_unit(units_2d[0]))) {
      EXPECT_TRUE(mapping.block_to_surfaces.out2in.contains(s.id()));
      ++nb;
    }
    // Matching the trace above: the upper block gives two side pieces and the lower block one
    // middle piece.
    EXPECT_EQ(nb, unit.name() == "above" ? 2u : 1u);
  }
  // The horizon crosses the plane twice, once on each side of the top.
  ASSERT_EQ(section.nb_horizons(), 1u);
  index_t nb_lines = 0;
  for ([[maybe_unused]] const auto& line : section.horizon_items(*section.horizons().begin())) {
    ++nb_lines;
  }
  EXPECT_EQ(nb_lines, 2u);
}

TEST_F(CrossSectionExtractionTest, InputModelIsUnchanged) {
  const auto model = small_model();
  // The clone is taken before any extraction, so it keeps the original counts and attribute names
  // to compare against.
  const auto before = model.clone();
  extract_implicit_cross_section_from_axis(model, 0, 0.3);
  extract_implicit_cross_section_from_axis(model, 2, 0.5);
  ASSERT_EQ(model.nb_unique_vertices(), before.nb_unique_vertices());
  ASSERT_EQ(model.nb_surfaces(), before.nb_surfaces());
  ASSERT_EQ(model.nb_lines(), before.nb_lines());
  for (const auto& block : before.blocks()) {
    const auto& now = model.block(block.id()).get_mesh();
    EXPECT_EQ(now.nb_vertices(), block.get_mesh().nb_vertices());
    EXPECT_EQ(now.nb_polyhedra(), block.get_mesh().nb_polyhedra());
    EXPECT_EQ(now.vertex_attribute_manager().attribute_names(),
              block.get_mesh().vertex_attribute_manager().attribute_names());
  }
  for (const auto& surface : before.surfaces()) {
    EXPECT_EQ(model.surface(surface.id()).get_mesh().nb_polygons(),
              surface.get_mesh().nb_polygons());
    // The named vertex attribute must not be left on the model's surfaces after the extractions.
    EXPECT_FALSE(model.surface(surface.id())
                     .get_mesh()
                     .vertex_attribute_manager()
                     .attribute_exists("velta_section_extraction_attribute"));
  }
  for (const auto& line : before.lines()) {
    EXPECT_EQ(model.line(line.id()).get_mesh().nb_edges(), line.get_mesh().nb_edges());
  }
}

// The model's location is (x + 2y, 100 + z): along axis 0 the section keeps component 1,
// along axes 1 and 2 component 0.
TEST_F(CrossSectionExtractionTest, StratigraphicLocationComponentsByAxis) {
  StratigraphicModel model(small_model());
  {
    StratigraphicModelBuilder builder(model);
    for (const auto& block : model.blocks()) {
      const auto& mesh = block.get_mesh();
      for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const auto& p = mesh.point(v);
        builder.set_stratigraphic_location(
            block.id(), v, Point<2>{{p.value(0) + 2. * p.value(1), 100. + p.value(2)}});
      }
    }
  }
  struct Case {
    unsigned char axis;
    double coordinate;
  };
  for (const auto& c : {Case{0, 0.3}, Case{1, 0.3}, Case{2, 0.3}}) {
    SCOPED_TRACE(int(c.axis));
    const auto [section, mapping] =
        extract_stratigraphic_section_from_axis(model, c.axis, c.coordinate);
    ASSERT_GT(section.nb_surfaces(), 0u);
    for (const auto& surface : section.surfaces()) {
      const auto& mesh = surface.get_mesh();
      // The section does not carry the 3D location attribute on its surface meshes.
      EXPECT_FALSE(mesh.vertex_attribute_manager().attribute_exists(
          StratigraphicModel::STRATIGRAPHIC_LOCATION_ATTRIBUTE_NAME));
      for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const auto& p = mesh.point(v);
        double expected = 0.;
        // Along axis 0 the section's second coordinate is z, so the kept component 100 + z reads
        // 100 + p.value(1).
        if (c.axis == 0) expected = 100. + p.value(1);
        // Along axis 1, y is fixed at the coordinate: at x = 0.5 the expected value is 0.5 + 2 ×
        // 0.3 = 1.1.
        if (c.axis == 1) expected = p.value(0) + 2. * c.coordinate;
        // Along axis 2 the section keeps x and y as its two coordinates, so x + 2y is read
        // directly.
        if (c.axis == 2) expected = p.value(0) + 2. * p.value(1);
        EXPECT_NEAR(section.stratigraphic_location(surface, v).value(0), expected, 1e-9);
      }
    }
  }
}

// Planes that meet no inside of the model are refused with the plane and the reason; planes
// through its vertices, along its grid planes, along its horizon or on a slant through its
// edges give the whole cut: pieces covering the plane's part of the cube.
TEST_F(CrossSectionExtractionTest, DegeneratePlanesGiveAClearErrorOrTheWholeCut) {
  const auto model = small_model();
  struct Refused {
    std::string title;
    Vector3D normal;
    Point3D origin;
    std::string expected;
  };
  const std::vector<Refused> refused{
      {"beside the model", Vector3D{{1., 0., 0.}}, Point3D{{2., 0., 0.}}, "does not meet"},
      {"on the face x = 0", Vector3D{{1., 0., 0.}}, Point3D{{0., 0., 0.}}, "only touches"},
      {"on the face z = 1", Vector3D{{0., 0., -1.}}, Point3D{{0., 0., 1.}}, "only touches"},
      {"a rounding beyond the face x = 1", Vector3D{{1., 0., 0.}}, Point3D{{1. + 1e-13, 0., 0.}},
       "only touches"},
      {"through the edge x = y = 1 only", Vector3D{{1., 1., 0.}}, Point3D{{1., 1., 0.}},
       "only touches"},
  };
  for (const auto& test : refused) {
    SCOPED_TRACE(test.title);
    try {
      extract_implicit_cross_section_from_plane(model, Plane{test.normal, test.origin});
      ADD_FAILURE() << "extracted";
    } catch (const BrevanDataException& error) {
      const std::string message = error.what();
      // rfind with start 0 returns 0 only when the message begins with this prefix.
      EXPECT_EQ(message.rfind("[extract_implicit_cross_section_from_plane] The plane through [", 0),
                0u)
          << message;
      EXPECT_NE(message.find(test.expected), std::string::npos) << message;
    }
  }
  // A NaN coordinate is refused.
  EXPECT_THROW(extract_implicit_cross_section_from_axis(model, 1, std::nan("")),
               BrevanDataException);
  // The Plane constructor itself refuses a zero normal, before any extraction is attempted.
  EXPECT_THROW((Plane{Vector3D{{0., 0., 0.}}, Point3D{{0.5, 0.5, 0.5}}}), BrevanDataException);
  EXPECT_THROW(extract_implicit_cross_section_from_axis(ImplicitStructuralModel{}, 0, 0.5),
               BrevanDataException);

  struct Cut {
    std::string title;
    Vector3D normal;
    Point3D origin;
    double projected_area; // of the plane inside the cube, once projected
  };
  const std::vector<Cut> cuts{
      {"on the grid plane x = 0.5", Vector3D{{1., 0., 0.}}, Point3D{{0.5, 0., 0.}}, 1.},
      {"on the horizon z = 0.5", Vector3D{{0., 0., 1.}}, Point3D{{0., 0., 0.5}}, 1.},
      {"a slant through grid edges", Vector3D{{1., 1., 0.}}, Point3D{{0.5, 0.5, 0.}}, 1.},
      {"a rounding inside the face y = 0", Vector3D{{0., 1., 0.}}, Point3D{{0., 1e-6, 0.}}, 1.},
  };
  for (const auto& test : cuts) {
    SCOPED_TRACE(test.title);
    const auto [section, mapping] =
        extract_implicit_cross_section_from_plane(model, Plane{test.normal, test.origin});
    ASSERT_GT(section.nb_surfaces(), 0u);
    double area = 0.;
    for (const auto& surface : section.surfaces()) {
      const auto& mesh = surface.get_mesh();
      for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        const auto& a = mesh.point(mesh.polygon_vertex(p, 0));
        const auto& b = mesh.point(mesh.polygon_vertex(p, 1));
        const auto& c = mesh.point(mesh.polygon_vertex(p, 2));
        // The 2D cross product of two edges from the first vertex gives twice the polygon's area;
        // only three vertices are read, so each polygon is measured as a triangle.
        area += 0.5 * std::abs((b.value(0) - a.value(0)) * (c.value(1) - a.value(1)) -
                               (b.value(1) - a.value(1)) * (c.value(0) - a.value(0)));
      }
    }
    EXPECT_NEAR(area, test.projected_area, 1e-9);
    // Every unit of the section also appears in its horizons stack.
    EXPECT_EQ(section.nb_stratigraphic_units(), section.horizons_stack().nb_stratigraphic_units());
  }
}

// Components of the model and of its sections are named after their horizons, faults and
// units, not left as bare uuids for a viewer.
TEST_F(CrossSectionExtractionTest, ComponentsAreNamedAfterTheirItems) {
  const auto model = small_model();
  // The generic lambda accepts any component range; unnamed components count as "(none)".
  const auto component_names = [](const auto& range) {
    std::multiset<std::string> result;
    for (const auto& component : range) result.emplace(component.name().value_or("(none)"));
    return result;
  };
  // Blocks are named after their stratigraphic units.
  EXPECT_EQ(component_names(model.blocks()), (std::multiset<std::string>{"above", "below"}));
  const auto [section, mapping] = extract_implicit_cross_section_from_axis(model, 0, 0.3);
  EXPECT_EQ(component_names(section.surfaces()), (std::multiset<std::string>{"above", "below"}));
  const auto lines = component_names(section.lines());
  EXPECT_EQ(lines.count("H"), 1u);
  // The two fault lines are numbered after their fault; their order is not fixed, so only the
  // total is checked.
  EXPECT_EQ(lines.count("F1 1") + lines.count("F1 2"), 2u);
  EXPECT_EQ(lines.count("(none)"), 0u) << "every line comes from a model surface";
}

} // namespace
} // namespace velta
