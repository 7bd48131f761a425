/*
 * Tests that BRepVolumicInserter cuts the blocks of a box BRep along isosurfaces of scalar vertex
 * attributes. Each test builds a model with box_model, registers isovalues with
 * add_scalar_isovalues, then calls build, which changes the model in place and returns one mapping
 * per component type. The helpers find the inserted surfaces as those that no input surface maps
 * to, and they sum tetrahedron volumes so that the pieces can be checked against the box's volume
 * of 1. The checks cover block and surface counts, the incidences of new surfaces, attribute
 * values on the split meshes, conformity, and that rejected input leaves the model as it was.
 */
#include <velta/explicit_brep/brep_volumic_inserter.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <gtest/gtest.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/conversion/convert_meshes.h>
#include <velta/explicit_brep/brep_solid_modeler.h>
#include <velta/mesh/mesh_copy.h>
#include <velta/model/brep_builder.h>
#include <velta/model/model_mesh_queries.h>

#include "workflows/box_models.h"

namespace velta {
namespace {

using testing::Field;

using testing::box_model;
using testing::tetrahedron_volume;

using testing::expect_conforming;

// Sums tetrahedron_volume over every polyhedron of the block mesh, so each polyhedron is treated
// as a tetrahedron; the tests compare the total with 1 for the whole box.
double block_volume(const Block3D& block) {
  double volume = 0.;
  for (index_t t = 0; t < block.get_mesh().nb_polyhedra(); ++t) {
    volume += tetrahedron_volume(block.get_mesh(), t);
  }
  return volume;
}

// A surface counts as inserted when it is not an output of the Surface mapping. Kept or split
// boundary surfaces are outputs of some input surface, so only the isosurface pieces are returned.
std::vector<const Surface3D*> inserted_surfaces(const BRep& model, const BRepMappings& mappings) {
  std::vector<const Surface3D*> result;
  for (const auto& surface : model.surfaces()) {
    if (!mappings.at("Surface").has_mapping_output(surface.id())) result.push_back(&surface);
  }
  return result;
}

TEST(BRepVolumicInserterTest, LinearFunctionIsInsertedExactly) {
  // Through no vertex (0.45 is no multiple of 1/4) and through a plane of vertices (0.5).
  for (const double isovalue : {0.45, 0.5}) {
    // f = z + 0.1 x is linear, so interpolating it along tetrahedron edges is exact. For isovalue
    // 0.45 the plane drops from z = 0.45 at x = 0 to z = 0.35 at x = 1.
    BRep model =
        box_model(4, {{"f", [](const Point3D& p) { return p.value(2) + 0.1 * p.value(0); }}});
    // Taken before build so the Block mapping can be asked what the single input block became.
    const uuid old_block = model.blocks().begin()->id();
    BRepVolumicInserter inserter(model);
    inserter.add_scalar_isovalues("f", std::vector<double>{isovalue});
    const auto mappings = inserter.build();
    ASSERT_EQ(model.nb_blocks(), 2u) << isovalue;
    EXPECT_EQ(mappings.at("Block").in2out(old_block).size(), 2u);
    const auto inserted = inserted_surfaces(model, mappings);
    ASSERT_EQ(inserted.size(), 1u);
    // The isosurface separates the two new blocks, so exactly two blocks are incident to it.
    EXPECT_EQ(model.nb_incidences(inserted[0]->id()), 2u);
    const auto& mesh = inserted[0]->get_mesh();
    EXPECT_GT(mesh.nb_polygons(), 0u);
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      const auto& p = mesh.point(v);
      EXPECT_NEAR(p.value(2) + 0.1 * p.value(0), isovalue, 1e-12);
    }
    double total = 0.;
    for (const auto& block : model.blocks()) {
      const auto& solid = block.get_mesh();
      const auto values = solid.vertex_attribute_manager().find_attribute<double>("f");
      // The sign of the summed offsets from the isovalue tells which side the block lies on. It
      // must not be zero, or the side test below would pick -1 by default.
      double sum = 0.;
      for (index_t v = 0; v < solid.nb_vertices(); ++v) {
        const double value = values->value(v);
        // Vertices created by the split must carry a finite value, interpolated so that it still
        // equals f at their position.
        ASSERT_TRUE(std::isfinite(value));
        EXPECT_NEAR(value, solid.point(v).value(2) + 0.1 * solid.point(v).value(0), 1e-12);
        sum += value - isovalue;
      }
      EXPECT_NE(sum, 0.);
      for (index_t v = 0; v < solid.nb_vertices(); ++v) {
        // Every vertex on the block's own side (or on the isosurface).
        EXPECT_GE((values->value(v) - isovalue) * (sum > 0. ? 1. : -1.), -1e-12);
      }
      total += block_volume(block);
    }
    // The pieces tile the unit box, so their volumes add up to 1.
    EXPECT_NEAR(total, 1., 1e-12);
    // The four side faces are split in two, the top and bottom kept.
    EXPECT_EQ(model.nb_surfaces(), 11u);
    // 8 side pieces, the top, the bottom and the inserted surface give 11 surfaces; the box's 8
    // corners plus 4 where the isoline meets the vertical edges give 12 corners.
    EXPECT_EQ(model.nb_corners(), 12u);
    expect_conforming(model);
  }
}

TEST(BRepVolumicInserterTest, SeveralIsovaluesAndCrossingAttributes) {
  // Each case gives the isovalues of each attribute and the expected block count: two z levels
  // give 3 slabs, one z and one x cut give 2 × 2 = 4, and two z levels with one x cut give 3 × 2 =
  // 6.
  struct Case {
    std::vector<std::pair<std::string, std::vector<double>>> isovalues;
    index_t nb_blocks;
  };
  const std::vector<Case> cases{
      {{{"z", {0.3, 0.7}}}, 3},
      {{{"z", {0.3}}, {"x", {0.6}}}, 4},
      {{{"z", {0.3, 0.7}}, {"x", {0.6}}}, 6},
  };
  for (const auto& test : cases) {
    // The y term in "x" tilts that cut slightly away from the grid planes x = const.
    BRep model =
        box_model(3, {{"z", [](const Point3D& p) { return p.value(2); }},
                      {"x", [](const Point3D& p) { return p.value(0) + 0.05 * p.value(1); }}});
    BRepVolumicInserter inserter(model);
    // Isovalues of several attributes are registered before a single build.
    for (const auto& [name, values] : test.isovalues) inserter.add_scalar_isovalues(name, values);
    const auto mappings = inserter.build();
    EXPECT_EQ(model.nb_blocks(), test.nb_blocks);
    double total = 0.;
    for (const auto& block : model.blocks()) total += block_volume(block);
    EXPECT_NEAR(total, 1., 1e-12);
    // Every inserted surface, including isosurface pieces cut by another isosurface, separates
    // exactly two blocks.
    for (const auto* surface : inserted_surfaces(model, mappings)) {
      EXPECT_EQ(model.nb_incidences(surface->id()), 2u);
    }
    expect_conforming(model);
  }
}

TEST(BRepVolumicInserterTest, IsovalueMissingTheBlockChangesNothing) {
  BRep model = box_model(2, {{"z", [](const Point3D& p) { return p.value(2); }}});
  const auto nb_tetrahedra = model.blocks().begin()->get_mesh().nb_polyhedra();
  BRepVolumicInserter inserter(model);
  // z stays within [0, 1] on the box, so isovalue 2 meets no tetrahedron.
  inserter.add_scalar_isovalues("z", std::vector<double>{2.});
  const auto mappings = inserter.build();
  EXPECT_EQ(model.nb_blocks(), 1u);
  EXPECT_EQ(model.nb_surfaces(), 6u);
  EXPECT_EQ(model.blocks().begin()->get_mesh().nb_polyhedra(), nb_tetrahedra);
  // Untouched components map to themselves: each input has exactly one output, which is its own
  // id.
  for (const char* type : {"Corner", "Line", "Surface", "Block"}) {
    for (const auto& input : mappings.at(type).inputs()) {
      ASSERT_EQ(mappings.at(type).in2out(input).size(), 1u);
      EXPECT_EQ(mappings.at(type).in2out(input)[0], input);
    }
  }
  // The mappings still list every input: the 6 box faces and the single block.
  EXPECT_EQ(mappings.at("Surface").nb_inputs(), 6u);
  EXPECT_EQ(mappings.at("Block").nb_inputs(), 1u);
}

TEST(BRepVolumicInserterTest, SphereGivesABlockInsideABlock) {
  // r is the distance to the box centre. Radius 0.3 leaves a gap of 0.2 to every face, so the
  // isosurface is closed and touches no boundary surface.
  BRep model = box_model(6, {{"r", [](const Point3D& p) {
                                const double x = p.value(0) - 0.5, y = p.value(1) - 0.5,
                                             z = p.value(2) - 0.5;
                                return std::sqrt(x * x + y * y + z * z);
                              }}});
  BRepVolumicInserter inserter(model);
  inserter.add_scalar_isovalues("r", std::vector<double>{0.3});
  const auto mappings = inserter.build();
  ASSERT_EQ(model.nb_blocks(), 2u);
  const auto inserted = inserted_surfaces(model, mappings);
  ASSERT_EQ(inserted.size(), 1u);
  EXPECT_EQ(model.nb_incidences(inserted[0]->id()), 2u);
  // The inner ball is bounded by the sphere alone; the outer block has the sphere plus the six
  // faces.
  index_t inner = 0;
  for (const auto& block : model.blocks()) {
    if (model.nb_boundaries(block.id()) == 1) ++inner;
  }
  EXPECT_EQ(inner, 1u);
  // The six untouched faces plus the sphere give 7 surfaces.
  EXPECT_EQ(model.nb_surfaces(), 7u);
  expect_conforming(model);
}

// Blocks meeting along x = 0.5 whose values jump there (a fault with throw): horizons at
// z = 0.6 and 0.8 on the left, z = 0.1 and 0.3 on the right. Each block is cut by its own
// values and the meshes stay conforming across the fault, which is split along both sides'
// isolines. In the second case a surface at x = 0.25 without jump adds a block away from the
// fault.
TEST(BRepVolumicInserterTest, EachBlockIsCutByItsOwnValuesAcrossAJump) {
  // Each block's mesh holds its own copies of the fault vertices, so the same point can carry f =
  // z on the left and z + 0.5 on the right.
  auto jump = [](const Point3D& p, bool right) { return p.value(2) + (right ? 0.5 : 0.); };
  // Two triangles spanning y and z over [-0.5, 1.5], wider than the unit box, so that the plane
  // cuts clean through it.
  auto plane_at_x = [](double x) {
    auto plane = TriangulatedSurface<3>::create();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*plane);
    for (const auto& [y, z] : std::vector<std::pair<double, double>>{
             {-0.5, -0.5}, {1.5, -0.5}, {1.5, 1.5}, {-0.5, 1.5}}) {
      builder->create_point(Point3D{{x, y, z}});
    }
    builder->create_triangle({0, 1, 2});
    builder->create_triangle({0, 2, 3});
    builder->compute_polygon_adjacencies();
    return plane;
  };
  // Starts empty (low = +inf, high = -inf), so the first vertex sets both bounds.
  struct Extent {
    double low{std::numeric_limits<double>::infinity()};
    double high{-std::numeric_limits<double>::infinity()};
  };
  auto x_extent = [](const SolidMesh<3>& mesh) {
    Extent extent;
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      extent.low = std::min(extent.low, mesh.point(v).value(0));
      extent.high = std::max(extent.high, mesh.point(v).value(0));
    }
    return extent;
  };
  const std::vector<double> isovalues{0.6, 0.8};
  for (const std::vector<double>& cuts : {std::vector<double>{0.5}, {0.5, 0.25}}) {
    SCOPED_TRACE(cuts.size());
    // Cutting a copy of the box mesh with the vertical planes gives one block per slab between
    // cuts: 2 with {0.5} and 3 with {0.5, 0.25}.
    BRep model = [&] {
      const BRep box = box_model(4, {});
      BRepSolidModeler modeler{clone_mesh(box.blocks().begin()->get_mesh())};
      for (const double x : cuts) modeler.add_triangulated_surface(*plane_at_x(x));
      return std::get<0>(modeler.build());
    }();
    ASSERT_EQ(model.nb_blocks(), cuts.size() + 1);
    for (const auto& block : model.blocks()) {
      const auto& mesh = block.get_mesh();
      // A block is on the right when none of its vertices lies left of the fault at x = 0.5.
      const bool right = x_extent(mesh).low >= 0.5;
      auto attribute =
          mesh.vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
              "f", std::numeric_limits<double>::quiet_NaN(),
              AttributeProperties{false, true, true});
      for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        attribute->set_value(v, jump(mesh.point(v), right));
      }
    }
    BRepVolumicInserter inserter(model);
    inserter.add_scalar_isovalues("f", isovalues);
    const auto mappings = inserter.build();
    // Both horizons cut every block into three, so 2 blocks give 6 and 3 blocks give 9.
    ASSERT_EQ(model.nb_blocks(), 3 * (cuts.size() + 1));
    expect_conforming(model);
    const auto inserted = inserted_surfaces(model, mappings);
    // Each horizon gives a separate surface in every original block: 4 surfaces with one cut and 6
    // with two.
    ASSERT_EQ(inserted.size(), 2 * (cuts.size() + 1));
    for (const auto* surface : inserted) EXPECT_EQ(model.nb_incidences(surface->id()), 2u);
    // Keys are (left x of the piece, z interval), so a duplicate key means two pieces fill the
    // same slot.
    std::set<std::pair<double, index_t>> seen;
    double total = 0.;
    for (const auto& block : model.blocks()) {
      const auto& mesh = block.get_mesh();
      const auto extent = x_extent(mesh);
      const bool right = extent.low >= 0.5;
      const auto f = mesh.vertex_attribute_manager().find_attribute<double>("f");
      double lowest = std::numeric_limits<double>::infinity();
      for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        EXPECT_NEAR(f->value(v), jump(mesh.point(v), right), 1e-12);
        lowest = std::min(lowest, f->value(v));
      }
      index_t interval = 0;
      while (interval < isovalues.size() && isovalues[interval] <= lowest) ++interval;
      // Every vertex must also be at or below the next isovalue, or else the block straddles a
      // horizon. The top piece, with interval 2, has no upper bound to check.
      for (index_t v = 0; v < mesh.nb_vertices() && interval < isovalues.size(); ++v) {
        ASSERT_LE(f->value(v), isovalues[interval]) << "block on both sides of a horizon";
      }
      EXPECT_TRUE(seen.emplace(extent.low, interval).second);
      const double shift = right ? 0.5 : 0.;
      // The slab's z bounds are the isovalues minus this side's shift. For example, the right
      // piece with interval 1 spans z from 0.6 - 0.5 = 0.1 to 0.8 - 0.5 = 0.3.
      const double bottom = interval == 0 ? 0. : isovalues[interval - 1] - shift;
      const double top = interval == isovalues.size() ? 1. : isovalues[interval] - shift;
      // Each piece is a box of x width times z height times the unit y extent.
      EXPECT_NEAR(block_volume(block), (extent.high - extent.low) * (top - bottom), 1e-12);
      total += block_volume(block);
    }
    EXPECT_NEAR(total, 1., 1e-12);
  }
}

TEST(BRepVolumicInserterTest, BadInputLeavesTheModelAsItWas) {
  BRep model = box_model(1, {{"z", [](const Point3D& p) { return p.value(2); }}});
  BRepVolumicInserter inserter(model);
  // A non-finite isovalue is refused when it is registered.
  EXPECT_THROW(inserter.add_scalar_isovalues("z", std::vector<double>{NAN}), BrevanDataException);
  // An unknown attribute name is accepted here and only reported by build.
  inserter.add_scalar_isovalues("missing", std::vector<double>{0.5});
  try {
    inserter.build();
    FAIL();
  } catch (const BrevanDataException& error) {
    // The message starts with the build prefix.
    EXPECT_EQ(std::string(error.what()).rfind("[BRepVolumicInserter::build] ", 0), 0u);
  }
  // The failed build leaves the single block and its six faces.
  EXPECT_EQ(model.nb_blocks(), 1u);
  EXPECT_EQ(model.nb_surfaces(), 6u);
}

} // namespace
} // namespace velta
