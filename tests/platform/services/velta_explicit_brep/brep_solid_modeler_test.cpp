/*
 * Tests BRepSolidModeler, which cuts a tetrahedral box [0, 2]^3 carrying a linear vertex field by
 * triangulated surfaces. The order of calls is: construct with the solid, add surfaces, then call
 * build() once, which returns the BRep and its mappings. The cut helper runs that sequence. Tests
 * then trace input surfaces to output pieces through the "Surface" mapping and compare block
 * volumes and surface areas with hand-computed values. expect_sound checks tetrahedron
 * orientation, facet sharing, border coverage, field interpolation and total volume.
 */
#include <velta/explicit_brep/brep_solid_modeler.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>

#include "workflows/box_models.h"

namespace velta {
namespace {

using Triple = std::array<index_t, 3>;

// The field is affine, so linear interpolation at any cut point reproduces it exactly, up to
// rounding. For example, (1,1,1) gives 1 + 1 + 2 − 3 = 1.
double field(const Point3D& p) { return 1. + p.value(0) + 2. * p.value(1) - 3. * p.value(2); }

using testing::tetrahedron_volume;

// The box [0, 2]^3 on an n^3 lattice, each cell cut into six tetrahedra around its main
// diagonal (Kuhn), carrying `field` as the vertex attribute "f".
std::unique_ptr<TetrahedralSolid<3>> box_solid(index_t n) {
  auto solid = testing::kuhn_box_solid(n, 2.);
  // The attribute is created with default 0 and then set at every vertex.
  auto f = solid->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
      "f", 0.);
  for (index_t v = 0; v < solid->nb_vertices(); ++v) f->set_value(v, field(solid->point(v)));
  return solid;
}

// Unlike grid_patch, this builder computes no polygon adjacencies.
std::unique_ptr<TriangulatedSurface<3>> surface(const std::vector<Point3D>& points,
                                                const std::vector<Triple>& triangles) {
  auto mesh = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*mesh);
  for (const auto& point : points) builder->create_point(point);
  for (const auto& triangle : triangles) builder->create_triangle(triangle);
  return mesh;
}

// A quad given by its corners in turn, as two triangles.
std::unique_ptr<TriangulatedSurface<3>> quad(const Point3D& a, const Point3D& b, const Point3D& c,
                                             const Point3D& d) {
  // The quad is split along its a–c diagonal.
  return surface({a, b, c, d}, {{0, 1, 2}, {0, 2, 3}});
}

Point3D p(double x, double y, double z) { return Point3D{{x, y, z}}; }

double block_volume(const Block3D& block) {
  double volume = 0.;
  for (index_t t = 0; t < block.get_mesh().nb_polyhedra(); ++t) {
    volume += tetrahedron_volume(block.get_mesh(), t);
  }
  return volume;
}

// Each polygon is taken as a triangle through its first three vertices.
double surface_area(const Surface3D& surface) {
  const auto& mesh = surface.get_mesh();
  double area = 0.;
  for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
    const auto& a = mesh.point(mesh.polygon_vertex(t, 0));
    const Vector3D ab{a, mesh.point(mesh.polygon_vertex(t, 1))};
    const Vector3D ac{a, mesh.point(mesh.polygon_vertex(t, 2))};
    area += cross(ab, ac).length() / 2.;
  }
  return area;
}

// The sorted triple is an order-free key, so a facet matches whichever way it is wound.
Triple sorted(Triple triple) {
  std::sort(triple.begin(), triple.end());
  return triple;
}

// Everything a sound cut gives: tetrahedra positively oriented, every block facet shared by
// at most two tetrahedra, the block borders made of exactly the triangles of the surfaces
// bounding the block, the internal surfaces made of facets inside their block, the volumes
// summing to the solid's, and the field interpolated linearly on every block vertex.
void expect_sound(const BRep& model, double solid_volume) {
  double total = 0.;
  for (const auto& block : model.blocks()) {
    const auto& mesh = block.get_mesh();
    // Facets are keyed by model-wide unique vertex ids, so facets from different tetrahedra of the
    // block match. A count of 1 marks a border facet, and 2 marks an inner one.
    std::map<Triple, int> facet_count;
    for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
      EXPECT_GT(tetrahedron_volume(mesh, t), 0.) << "flat or inverted tetrahedron " << t;
      for (local_index_t f = 0; f < 4; ++f) {
        const auto vertices = mesh.polyhedron_facet_vertices({t, f});
        Triple unique{};
        for (int k = 0; k < 3; ++k) {
          unique[k] = model.unique_vertex({block.component_id(), vertices[k]});
          // An ASSERT here returns from expect_sound only, skipping its later checks.
          ASSERT_NE(unique[k], NO_ID);
        }
        ++facet_count[sorted(unique)];
      }
    }
    std::map<Triple, int> border;
    for (const auto& [facet, count] : facet_count) {
      EXPECT_LE(count, 2);
      if (count == 1) border[facet] = 0;
    }
    // A boundary triangle must hit a border facet and increments its tally. An internal-surface
    // triangle must be shared by two tetrahedra of the block.
    const auto add_surface = [&](const Surface3D& surface, bool internal) {
      const auto& mesh = surface.get_mesh();
      for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
        Triple unique{};
        for (int k = 0; k < 3; ++k) {
          unique[k] = model.unique_vertex({surface.component_id(), mesh.polygon_vertex(t, k)});
        }
        const auto key = sorted(unique);
        if (internal) {
          const auto found = facet_count.find(key);
          EXPECT_TRUE(found != facet_count.end() && found->second == 2)
              << "internal surface triangle not inside its block";
        } else {
          const auto found = border.find(key);
          ASSERT_TRUE(found != border.end()) << "surface triangle not on its block's border";
          ++found->second;
        }
      }
    };
    for (const auto& surface : model.boundaries(block)) add_surface(surface, false);
    for (const auto& surface : model.internal_surfaces(block)) add_surface(surface, true);
    // A tally of 0 means a border facet covered by no surface, and 2 means it is covered twice.
    for (const auto& [facet, count] : border) EXPECT_EQ(count, 1) << "block border facet";

    const auto f = mesh.vertex_attribute_manager().find_attribute<double>("f");
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      EXPECT_NEAR(f->value(v), field(mesh.point(v)), 1e-12);
    }
    total += block_volume(block);
  }
  // All blocks together must refill the solid. The callers pass 8, which is 2^3.
  EXPECT_NEAR(total, solid_volume, 1e-12);
}

// The input ids are kept in the order added, so pieces() can look up a surface by its input index.
struct Cut {
  BRep model;
  BRepMappings mappings;
  std::vector<uuid> surfaces;
};

Cut cut(index_t n, const std::vector<std::unique_ptr<TriangulatedSurface<3>>>& surfaces) {
  // The solid is handed to the modeler as an owning pointer.
  BRepSolidModeler modeler{box_solid(n)};
  Cut result;
  for (const auto& mesh : surfaces) {
    modeler.add_triangulated_surface(*mesh);
    result.surfaces.push_back(mesh->id());
  }
  auto [model, mappings] = modeler.build();
  result.model = std::move(model);
  result.mappings = std::move(mappings);
  return result;
}

std::vector<uuid> pieces(const Cut& cut, index_t surface) {
  // The output surfaces made from that input, as recorded in the "Surface" mapping.
  return cut.mappings.at("Surface").in2out(cut.surfaces[surface]);
}

std::vector<double> sorted_volumes(const BRep& model) {
  std::vector<double> volumes;
  for (const auto& block : model.blocks()) volumes.push_back(block_volume(block));
  // Sorted so that expected volumes can be compared without assuming block order.
  std::sort(volumes.begin(), volumes.end());
  return volumes;
}

std::vector<std::unique_ptr<TriangulatedSurface<3>>>
meshes(std::unique_ptr<TriangulatedSurface<3>> a, std::unique_ptr<TriangulatedSurface<3>> b = {}) {
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> result;
  result.push_back(std::move(a));
  // A null second mesh is skipped, giving a one-element list.
  if (b) result.push_back(std::move(b));
  return result;
}

TEST(BRepSolidModelerTest, PlanesThroughVerticesAlongEdgesAndOnFacets) {
  struct Case {
    const char* name;
    std::unique_ptr<TriangulatedSurface<3>> plane;
    std::vector<double> volumes;
  };
  std::vector<Case> cases;
  // z = 1: through lattice vertices and along lattice edges, on facets of the tetrahedra.
  cases.push_back(
      {"horizontal", quad(p(-1, -1, 1), p(3, -1, 1), p(3, 3, 1), p(-1, 3, 1)), {4., 4.}});
  // x = y: the facets around the cells' diagonals.
  cases.push_back(
      {"diagonal", quad(p(-1, -1, -1), p(3, 3, -1), p(3, 3, 3), p(-1, -1, 3)), {4., 4.}});
  // z = 0.5 + x / 4: through no vertex but crossing edges and facets anywhere.
  cases.push_back(
      {"tilted", quad(p(-1, -1, 0.25), p(3, -1, 1.25), p(3, 3, 1.25), p(-1, 3, 0.25)), {3., 5.}});
  // z = 1 + 1e-13 x: through the vertices at x = 0, a hair above the others at z = 1, so that
  // new vertices come within 2e-13 of solid vertices and must stay apart from them.
  cases.push_back({"a_hair_above_vertices",
                   quad(p(0, -1, 1), p(3, -1, 1 + 3e-13), p(3, 3, 1 + 3e-13), p(0, 3, 1)),
                   {4., 4.}});
  for (auto& item : cases) {
    SCOPED_TRACE(item.name);
    const auto result = cut(2, meshes(std::move(item.plane)));
    ASSERT_EQ(result.model.nb_blocks(), 2u);
    const auto volumes = sorted_volumes(result.model);
    for (index_t b = 0; b < 2; ++b) EXPECT_NEAR(volumes[b], item.volumes[b], 1e-12);
    const auto plane = pieces(result, 0);
    ASSERT_EQ(plane.size(), 1u);
    // The single plane piece bounds both blocks.
    EXPECT_EQ(result.model.nb_incidences(plane[0]), 2u);
    // The border splits into the parts on either side.
    const auto border =
        result.mappings.at("Surface").in2out(result.mappings.at("Block").inputs().front());
    EXPECT_EQ(border.size(), 2u);
    EXPECT_EQ(result.model.nb_lines(), 1u);
    expect_sound(result.model, 8.);
  }
}

TEST(BRepSolidModelerTest, FaultEndingInsideIsAnInternalSurface) {
  // x = 0.7 from the y = 0 side up to y = 1.3, crossing the box in z.
  const auto result =
      cut(2, meshes(quad(p(0.7, -1, -1), p(0.7, 1.3, -1), p(0.7, 1.3, 3), p(0.7, -1, 3))));
  ASSERT_EQ(result.model.nb_blocks(), 1u);
  const auto fault = pieces(result, 0);
  ASSERT_EQ(fault.size(), 1u);
  const auto& block = *result.model.blocks().begin();
  EXPECT_TRUE(result.model.is_internal(fault[0], block.id()));
  // An internal fault bounds no block.
  EXPECT_EQ(result.model.nb_incidences(fault[0]), 0u);
  EXPECT_NEAR(surface_area(result.model.surface(fault[0])), 1.3 * 2., 1e-12);
  // Its free border (the tip) is a line inside the block.
  EXPECT_GE(result.model.nb_internals(block.id()), 2u);
  expect_sound(result.model, 8.);
}

TEST(BRepSolidModelerTest, CrossingFaultsMakeFourBlocks) {
  const auto result =
      cut(2, meshes(quad(p(0.7, -1, -1), p(0.7, 3, -1), p(0.7, 3, 3), p(0.7, -1, 3)),
                    quad(p(-1, 1.3, -1), p(3, 1.3, -1), p(3, 1.3, 3), p(-1, 1.3, 3))));
  ASSERT_EQ(result.model.nb_blocks(), 4u);
  const auto volumes = sorted_volumes(result.model);
  // The faults split x into widths 0.7 and 1.3 and y into 1.3 and 0.7, each over height 2. The
  // sorted volumes are 0.98, 1.82, 1.82 and 3.38, which sum to 8.
  const std::vector<double> expected{0.7 * 0.7 * 2., 0.7 * 1.3 * 2., 0.7 * 1.3 * 2.,
                                     1.3 * 1.3 * 2.};
  for (index_t b = 0; b < 4; ++b) EXPECT_NEAR(volumes[b], expected[b], 1e-12);
  // Each fault splits in two at the other.
  EXPECT_EQ(pieces(result, 0).size(), 2u);
  EXPECT_EQ(pieces(result, 1).size(), 2u);
  expect_sound(result.model, 8.);
}

TEST(BRepSolidModelerTest, PartsOutsideTheSolidAreDropped) {
  const auto result =
      cut(2, meshes(quad(p(-5, -5, 0.5), p(5, -5, 0.5), p(5, 5, 0.5), p(-5, 5, 0.5)),
                    quad(p(5, 5, 5), p(6, 5, 5), p(6, 6, 5), p(5, 6, 5))));
  ASSERT_EQ(result.model.nb_blocks(), 2u);
  const auto plane = pieces(result, 0);
  ASSERT_EQ(plane.size(), 1u);
  // The 10 x 10 plane is clipped to the box's 2 x 2 section.
  EXPECT_NEAR(surface_area(result.model.surface(plane[0])), 4., 1e-12);
  // The wholly outside quad is still recorded as an input but yields no piece.
  EXPECT_TRUE(result.mappings.at("Surface").has_mapping_input(result.surfaces[1]));
  EXPECT_TRUE(pieces(result, 1).empty());
  expect_sound(result.model, 8.);
}

TEST(BRepSolidModelerTest, SurfaceOnTheBorderReplacesIt) {
  // The bottom face, given larger than the box: only the part on the border stays.
  const auto result = cut(2, meshes(quad(p(-1, -1, 0), p(3, -1, 0), p(3, 3, 0), p(-1, 3, 0))));
  ASSERT_EQ(result.model.nb_blocks(), 1u);
  const auto bottom = pieces(result, 0);
  ASSERT_EQ(bottom.size(), 1u);
  EXPECT_EQ(result.model.nb_incidences(bottom[0]), 1u);
  EXPECT_NEAR(surface_area(result.model.surface(bottom[0])), 4., 1e-12);
  const auto border =
      result.mappings.at("Surface").in2out(result.mappings.at("Block").inputs().front());
  ASSERT_EQ(border.size(), 1u);
  // The box's area is 6 · 4 = 24, less the 4 replaced by the given bottom face.
  EXPECT_NEAR(surface_area(result.model.surface(border[0])), 20., 1e-12);
  expect_sound(result.model, 8.);
}

TEST(BRepSolidModelerTest, CallerErrors) {
  EXPECT_THROW(BRepSolidModeler{nullptr}, BrevanDataException);
  BRepSolidModeler modeler{box_solid(1)};
  const auto plane = quad(p(-1, -1, 1), p(3, -1, 1), p(3, 3, 1), p(-1, 3, 1));
  modeler.add_triangulated_surface(*plane);
  // Adding the same plane twice still gives two blocks.
  modeler.add_triangulated_surface(*plane);
  const auto [model, mappings] = modeler.build();
  EXPECT_EQ(model.nb_blocks(), 2u);
  // A modeler builds once. Building again, or adding after build, throws.
  EXPECT_THROW(modeler.build(), BrevanDataException);
  EXPECT_THROW(modeler.add_triangulated_surface(*plane), BrevanDataException);

  auto non_finite = box_solid(1);
  TetrahedralSolidBuilder<3>::create(*non_finite)->set_point(0, p(std::nan(""), 0, 0));
  auto flat = TetrahedralSolid<3>::create();
  {
    auto builder = TetrahedralSolidBuilder<3>::create(*flat);
    // All four points lie at z = 0, so the tetrahedron has zero volume.
    for (const auto& point : {p(0, 0, 0), p(2, 0, 0), p(0, 2, 0), p(2, 2, 0)}) {
      builder->create_point(point);
    }
    builder->create_tetrahedron({0, 1, 2, 3});
  }
  // Each solid is moved out of its owning pointer into a fresh modeler.
  for (auto* solid : {&non_finite, &flat}) {
    BRepSolidModeler bad{std::move(*solid)};
    const auto crossing = quad(p(1, -1, -1), p(1, 3, -1), p(1, 3, 1), p(1, -1, 1));
    bad.add_triangulated_surface(*crossing);
    try {
      bad.build();
      ADD_FAILURE() << "a bad solid was accepted";
    } catch (const BrevanDataException& error) {
      // rfind with position 0 checks that the message starts with the given prefix.
      EXPECT_EQ(std::string(error.what()).rfind("[BRepSolidModeler::build] ", 0), 0u)
          << error.what();
    }
  }
}

} // namespace
} // namespace velta
