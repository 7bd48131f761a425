/*
 * Tests BRepVolumicInserter, which cuts the blocks of a BRep along isosurfaces of scalar vertex
 * attributes, after add_scalar_isovalues calls and then build. build changes the model in place
 * and returns mappings from old components to new ones. box_model builds the fixture: a
 * tetrahedralized unit cube as one block, bounded by six face surfaces, carrying the given fields.
 * Each test then checks block and surface counts, that block volumes still sum to 1, and that
 * vertex values match the fields. expect_conforming checks, through unique vertices, that every
 * block mesh stays conforming and fits its bounding surfaces. Further tests cover an isovalue that
 * misses the model, a cut across a value jump, and bad input that throws and leaves the model
 * unchanged.
 */
#include <velta/explicit/brep_volumic_inserter.h>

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
#include <velta/explicit/brep_solid_modeler.h>
#include <velta/mesh/mesh_copy.h>
#include <velta/model/brep_builder.h>
#include <velta/model/model_mesh_queries.h>

namespace velta {
namespace {

using Field = std::function<double(const Point3D&)>;

// Signed volume is the triple product divided by 6. It is positive when ab, ac, ad form a
// right-handed frame, for example a = origin with unit b, c, d along x, y, z gives 1/6.
double tetrahedron_volume(const TetrahedralSolid<3>& solid, index_t t) {
  const auto& a = solid.point(solid.polyhedron_vertex(t, 0));
  const auto& b = solid.point(solid.polyhedron_vertex(t, 1));
  const auto& c = solid.point(solid.polyhedron_vertex(t, 2));
  const auto& d = solid.point(solid.polyhedron_vertex(t, 3));
  const Vector3D ab{a, b};
  const Vector3D ac{a, c};
  const Vector3D ad{a, d};
  return ab.dot(cross(ac, ad)) / 6.;
}

// The unit cube cut into n^3 cells, each into six tetrahedra around its main diagonal (the
// same diagonal everywhere, so the mesh is conforming), made a one-block model whose surfaces
// are the six faces, and carrying the fields as vertex attributes.
BRep box_model(index_t n, const std::vector<std::pair<std::string, Field>>& fields) {
  // A tetrahedral mesh of the unit cube, built here before it is moved into the model's block.
  auto solid = TetrahedralSolid<3>::create();
  {
    auto builder = TetrahedralSolidBuilder<3>::create(*solid);
    // Grid vertex index with i varying fastest. For n = 4, (1, 0, 1) maps to (1 * 5 + 0) * 5 + 1 =
    // 26.
    auto vertex = [&](index_t i, index_t j, index_t k) { return (k * (n + 1) + j) * (n + 1) + i; };
    for (index_t k = 0; k <= n; ++k) {
      for (index_t j = 0; j <= n; ++j) {
        for (index_t i = 0; i <= n; ++i) {
          // Points are created in the same i-fastest order, so their indices agree with vertex().
          builder->create_point(Point3D{{double(i) / n, double(j) / n, double(k) / n}});
        }
      }
    }
    // The six axis permutations. Each walks from corner (i, j, k) to (i+1, j+1, k+1) one axis per
    // step, giving six tetrahedra that share that diagonal.
    const std::array<std::array<index_t, 3>, 6> orders{
        {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
    for (index_t k = 0; k < n; ++k) {
      for (index_t j = 0; j < n; ++j) {
        for (index_t i = 0; i < n; ++i) {
          for (const auto& order : orders) {
            std::array<index_t, 3> at{i, j, k};
            std::array<index_t, 4> tet{};
            tet[0] = vertex(at[0], at[1], at[2]);
            for (index_t step = 0; step < 3; ++step) {
              ++at[order[step]];
              tet[step + 1] = vertex(at[0], at[1], at[2]);
            }
            const Vector3D ab{solid->point(tet[0]), solid->point(tet[1])};
            const Vector3D ac{solid->point(tet[0]), solid->point(tet[2])};
            const Vector3D ad{solid->point(tet[0]), solid->point(tet[3])};
            // Half the permutations give negative volume. Swapping the last two vertices flips the
            // sign, so every tetrahedron is positive, as expect_conforming requires.
            if (ab.dot(cross(ac, ad)) < 0.) std::swap(tet[2], tet[3]);
            builder->create_tetrahedron(tet);
          }
        }
      }
    }
    // Adjacencies must exist before the boundary pass below, which relies on polyhedron_adjacent.
    builder->compute_polyhedron_adjacencies();
  }
  for (const auto& [name, field] : fields) {
    // NaN is the default, so any vertex left unset would fail the isfinite checks later. Every
    // vertex is set just below.
    auto attribute =
        solid->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
            name, std::numeric_limits<double>::quiet_NaN(), AttributeProperties{false, true, true});
    for (index_t v = 0; v < solid->nb_vertices(); ++v)
      attribute->set_value(v, field(solid->point(v)));
  }
  // The six faces from the boundary facets.
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> faces;
  // Face index is 2 * axis + side: 0 is x = 0, 1 is x = 1, 2 is y = 0, and so on up to 5 for z =
  // 1.
  for (index_t f = 0; f < 6; ++f) faces.push_back(TriangulatedSurface<3>::create());
  std::vector<absl::flat_hash_map<index_t, index_t>> locals(6);
  for (index_t t = 0; t < solid->nb_polyhedra(); ++t) {
    for (local_index_t f = 0; f < 4; ++f) {
      // A facet with a neighbour is interior and belongs to no face.
      if (solid->polyhedron_adjacent({t, f})) continue;
      const auto vertices = solid->polyhedron_facet_vertices({t, f});
      // A boundary facet lies in exactly one cube face plane, since three non-collinear points
      // cannot lie on two such planes. i / n is exactly 0 or 1 at the ends, so the == tests hold.
      index_t face = 0;
      for (index_t axis = 0; axis < 3; ++axis) {
        for (const double side : {0., 1.}) {
          bool all = true;
          for (const index_t v : vertices) all = all && solid->point(v).value(axis) == side;
          if (all) face = 2 * axis + (side == 1. ? 1 : 0);
        }
      }
      auto builder = TriangulatedSurfaceBuilder<3>::create(*faces[face]);
      std::array<index_t, 3> triangle{};
      for (index_t i = 0; i < 3; ++i) {
        // The solid vertex maps to the face's current vertex count before any point is created. A
        // new point is therefore added only the first time, and shared vertices are reused.
        const auto [it, created] = locals[face].emplace(vertices[i], faces[face]->nb_vertices());
        if (created) builder->create_point(solid->point(vertices[i]));
        triangle[i] = it->second;
      }
      builder->create_triangle(triangle);
    }
  }
  std::vector<const SurfaceMesh<3>*> inputs;
  for (const auto& face : faces) inputs.push_back(face.get());
  // A model is built from surfaces alone. The six closed faces must enclose exactly one block, and
  // the second result is ignored.
  auto [model, unused] = convert_meshes_into_brep({}, {}, inputs);
  EXPECT_EQ(model.nb_blocks(), 1u);
  const uuid block = model.blocks().begin()->id();
  // Looking up a unique vertex by exact coordinates works because face points were copied from the
  // solid's points.
  absl::flat_hash_map<Point3D, index_t> unique_of_point;
  for (index_t u = 0; u < model.nb_unique_vertices(); ++u) {
    unique_of_point.emplace(model.unique_vertex_point(u), u);
  }
  BRepBuilder builder(model);
  // The solid is moved into the block, so the mesh is read back from the model afterwards.
  builder.update_block_mesh(block, std::move(solid));
  const auto& mesh = model.block(block).get_mesh();
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    const auto it = unique_of_point.find(mesh.point(v));
    // Block vertices on a face reuse that face's unique vertex, and interior ones get a new one.
    // Every block vertex thus has a unique vertex, which expect_conforming asserts.
    builder.set_unique_vertex({ComponentID(ComponentType("Block"), block), v},
                              it == unique_of_point.end() ? builder.create_unique_vertex()
                                                          : it->second);
  }
  return std::move(model);
}

using Key = std::array<index_t, 3>;
// Sorting makes the key independent of vertex order. Only the first three vertices are used, as
// for triangles.
Key key(std::vector<index_t> vertices) {
  std::sort(vertices.begin(), vertices.end());
  return {vertices[0], vertices[1], vertices[2]};
}

// Every interior facet of a block is shared by exactly two of its tetrahedra, every surface
// triangle is a facet of each block it bounds (once), and every tetrahedron is positive.
void expect_conforming(const BRep& model) {
  // Facets are compared through unique vertex indices, so they can be matched against surface
  // triangles from other meshes.
  for (const auto& block : model.blocks()) {
    const auto& mesh = block.get_mesh();
    std::map<Key, index_t> facets;
    for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
      // Negative or zero volume would reveal an inverted or flat tetrahedron left by the cut.
      EXPECT_GT(tetrahedron_volume(mesh, t), 0.) << "tetrahedron " << t;
      for (local_index_t f = 0; f < 4; ++f) {
        std::vector<index_t> uniques;
        for (const index_t v : mesh.polyhedron_facet_vertices({t, f})) {
          uniques.push_back(model.unique_vertex({block.component_id(), v}));
          // ASSERT leaves only expect_conforming, not the calling test.
          ASSERT_NE(uniques.back(), NO_ID);
        }
        ++facets[key(uniques)];
      }
    }
    std::map<Key, index_t> boundary;
    for (const auto& [facet, count] : facets) {
      // A count above 2 would mean three tetrahedra sharing one facet.
      EXPECT_LE(count, 2u);
      // Facets seen once lie on the block boundary. Each must then be covered by exactly one
      // bounding surface triangle.
      if (count == 1) boundary[facet] = 0;
    }
    for (const auto& surface : model.boundaries(block)) {
      const auto& surface_mesh = surface.get_mesh();
      for (index_t p = 0; p < surface_mesh.nb_polygons(); ++p) {
        const auto uniques = polygon_unique_vertices(model, surface, p);
        const auto it = boundary.find(key(uniques));
        ASSERT_NE(it, boundary.end()) << "a triangle of a bounding surface is no block facet";
        ++it->second;
      }
    }
    for (const auto& [facet, count] : boundary) {
      EXPECT_EQ(count, 1u) << "a boundary facet of the block lies on " << count << " surfaces";
    }
  }
}

// With every tetrahedron positive, the sum of signed volumes is the block volume.
double block_volume(const Block3D& block) {
  double volume = 0.;
  for (index_t t = 0; t < block.get_mesh().nb_polyhedra(); ++t) {
    volume += tetrahedron_volume(block.get_mesh(), t);
  }
  return volume;
}

// A surface that no input surface maps to was created by the insertion. Split pieces of the old
// faces are excluded.
std::vector<const Surface3D*> inserted_surfaces(const BRep& model, const BRepMappings& mappings) {
  std::vector<const Surface3D*> result;
  for (const auto& surface : model.surfaces()) {
    if (!mappings.at("Surface").has_mapping_output(surface.id())) result.push_back(&surface);
  }
  return result;
}

// f = z + 0.1 x ranges from 0 to 1.1, so each isosurface is a tilted plane crossing the four side
// faces and missing the top and bottom faces.
TEST(BRepVolumicInserterTest, LinearFunctionIsInsertedExactly) {
  // Through no vertex (0.45 is no multiple of 1/4) and through a plane of vertices (0.5).
  for (const double isovalue : {0.45, 0.5}) {
    BRep model =
        box_model(4, {{"f", [](const Point3D& p) { return p.value(2) + 0.1 * p.value(0); }}});
    const uuid old_block = model.blocks().begin()->id();
    BRepVolumicInserter inserter(model);
    inserter.add_scalar_isovalues("f", std::vector<double>{isovalue});
    const auto mappings = inserter.build();
    ASSERT_EQ(model.nb_blocks(), 2u) << isovalue;
    // The one input block maps to both halves.
    EXPECT_EQ(mappings.at("Block").in2out(old_block).size(), 2u);
    const auto inserted = inserted_surfaces(model, mappings);
    ASSERT_EQ(inserted.size(), 1u);
    // The inserted surface separates the two new blocks, so it has two incidences.
    EXPECT_EQ(model.nb_incidences(inserted[0]->id()), 2u);
    const auto& mesh = inserted[0]->get_mesh();
    EXPECT_GT(mesh.nb_polygons(), 0u);
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      const auto& p = mesh.point(v);
      // f is linear, so interpolating along tetrahedron edges places new vertices on the
      // isosurface up to rounding.
      EXPECT_NEAR(p.value(2) + 0.1 * p.value(0), isovalue, 1e-12);
    }
    double total = 0.;
    for (const auto& block : model.blocks()) {
      const auto& solid = block.get_mesh();
      const auto values = solid.vertex_attribute_manager().find_attribute<double>("f");
      double sum = 0.;
      for (index_t v = 0; v < solid.nb_vertices(); ++v) {
        const double value = values->value(v);
        ASSERT_TRUE(std::isfinite(value));
        EXPECT_NEAR(value, solid.point(v).value(2) + 0.1 * solid.point(v).value(0), 1e-12);
        // The sign of the summed offsets tells which side of the isovalue the block lies on. A
        // zero sum would mean every vertex is on the surface.
        sum += value - isovalue;
      }
      EXPECT_NE(sum, 0.);
      for (index_t v = 0; v < solid.nb_vertices(); ++v) {
        // Every vertex on the block's own side (or on the isosurface).
        EXPECT_GE((values->value(v) - isovalue) * (sum > 0. ? 1. : -1.), -1e-12);
      }
      total += block_volume(block);
    }
    // Cutting must neither lose nor add volume, so the pieces still fill the unit cube.
    EXPECT_NEAR(total, 1., 1e-12);
    // The four side faces are split in two, the top and bottom kept.
    EXPECT_EQ(model.nb_surfaces(), 11u);
    // 8 cube corners plus 4 where the plane crosses the vertical edges.
    EXPECT_EQ(model.nb_corners(), 12u);
    expect_conforming(model);
  }
}

// Expected counts: two z levels give 3 slabs, one z cut crossed with one x cut gives 2 × 2 = 4,
// and both together give 3 × 2 = 6.
TEST(BRepVolumicInserterTest, SeveralIsovaluesAndCrossingAttributes) {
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
    BRep model =
        box_model(3, {{"z", [](const Point3D& p) { return p.value(2); }},
                      {"x", [](const Point3D& p) { return p.value(0) + 0.05 * p.value(1); }}});
    BRepVolumicInserter inserter(model);
    for (const auto& [name, values] : test.isovalues) inserter.add_scalar_isovalues(name, values);
    const auto mappings = inserter.build();
    EXPECT_EQ(model.nb_blocks(), test.nb_blocks);
    double total = 0.;
    for (const auto& block : model.blocks()) total += block_volume(block);
    EXPECT_NEAR(total, 1., 1e-12);
    // Every inserted piece must separate two blocks.
    for (const auto* surface : inserted_surfaces(model, mappings)) {
      EXPECT_EQ(model.nb_incidences(surface->id()), 2u);
    }
    expect_conforming(model);
  }
}

// The isovalue 2 lies above the z range [0, 1], so no tetrahedron is cut.
TEST(BRepVolumicInserterTest, IsovalueMissingTheBlockChangesNothing) {
  BRep model = box_model(2, {{"z", [](const Point3D& p) { return p.value(2); }}});
  const auto nb_tetrahedra = model.blocks().begin()->get_mesh().nb_polyhedra();
  BRepVolumicInserter inserter(model);
  inserter.add_scalar_isovalues("z", std::vector<double>{2.});
  const auto mappings = inserter.build();
  EXPECT_EQ(model.nb_blocks(), 1u);
  EXPECT_EQ(model.nb_surfaces(), 6u);
  EXPECT_EQ(model.blocks().begin()->get_mesh().nb_polyhedra(), nb_tetrahedra);
  // With no cut, every component maps only to itself.
  for (const char* type : {"Corner", "Line", "Surface", "Block"}) {
    for (const auto& input : mappings.at(type).inputs()) {
      ASSERT_EQ(mappings.at(type).in2out(input).size(), 1u);
      EXPECT_EQ(mappings.at(type).in2out(input)[0], input);
    }
  }
  EXPECT_EQ(mappings.at("Surface").nb_inputs(), 6u);
  EXPECT_EQ(mappings.at("Block").nb_inputs(), 1u);
}

// A sphere of radius 0.3 about the cube centre stays inside the cube. The inner block is then
// bounded by the sphere alone and the outer by the six faces plus the sphere.
TEST(BRepVolumicInserterTest, SphereGivesABlockInsideABlock) {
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
  index_t inner = 0;
  for (const auto& block : model.blocks()) {
    if (model.nb_boundaries(block.id()) == 1) ++inner;
  }
  EXPECT_EQ(inner, 1u);
  // 6 original faces plus the sphere.
  EXPECT_EQ(model.nb_surfaces(), 7u);
  expect_conforming(model);
}

// Blocks meeting along x = 0.5 whose values jump there (a fault with throw): horizons at
// z = 0.6 and 0.8 on the left, z = 0.1 and 0.3 on the right. Each block is cut by its own
// values and the meshes stay conforming across the fault, which is split along both sides'
// isolines. In the second case a surface at x = 0.25 without jump adds a block away from the
// fault.
TEST(BRepVolumicInserterTest, EachBlockIsCutByItsOwnValuesAcrossAJump) {
  // Right-side values are shifted by 0.5. The isovalues 0.6 and 0.8 therefore fall at z = 0.6 and
  // 0.8 on the left and at z = 0.1 and 0.3 on the right.
  auto jump = [](const Point3D& p, bool right) { return p.value(2) + (right ? 0.5 : 0.); };
  // The square spans [-0.5, 1.5] in y and z, so it cuts through the whole cube.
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
  struct Extent {
    double low{std::numeric_limits<double>::infinity()};
    double high{-std::numeric_limits<double>::infinity()};
  };
  // Lowest and highest x over a block's vertices. The infinite starting values are replaced by the
  // first vertex.
  auto x_extent = [](const SolidMesh<3>& mesh) {
    Extent extent;
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      extent.low = std::min(extent.low, mesh.point(v).value(0));
      extent.high = std::max(extent.high, mesh.point(v).value(0));
    }
    return extent;
  };
  const std::vector<double> isovalues{0.6, 0.8};
  // One cut plane gives two blocks and two planes give three.
  for (const std::vector<double>& cuts : {std::vector<double>{0.5}, {0.5, 0.25}}) {
    SCOPED_TRACE(cuts.size());
    // The box block's mesh is cloned into the modeler, the planes are added, and the first result
    // of build is the cut model.
    BRep model = [&] {
      const BRep box = box_model(4, {});
      BRepSolidModeler modeler{clone_mesh(box.blocks().begin()->get_mesh())};
      for (const double x : cuts) modeler.add_triangulated_surface(*plane_at_x(x));
      return std::get<0>(modeler.build());
    }();
    ASSERT_EQ(model.nb_blocks(), cuts.size() + 1);
    for (const auto& block : model.blocks()) {
      const auto& mesh = block.get_mesh();
      // Blocks sit between cut planes, so a block with lowest x at or above 0.5 lies wholly right
      // of the jump.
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
    // Two isovalues split each block into three slabs.
    ASSERT_EQ(model.nb_blocks(), 3 * (cuts.size() + 1));
    expect_conforming(model);
    const auto inserted = inserted_surfaces(model, mappings);
    // The horizons sit at different heights on each side of the jump, so each original block gets
    // its own two surfaces.
    ASSERT_EQ(inserted.size(), 2 * (cuts.size() + 1));
    for (const auto* surface : inserted) EXPECT_EQ(model.nb_incidences(surface->id()), 2u);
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
      // interval counts the isovalues at or below the block's lowest value, which identifies its
      // slab. For a right block with lowest f = 0.6, the count is 1, for the slab 0.1 ≤ z ≤ 0.3.
      index_t interval = 0;
      while (interval < isovalues.size() && isovalues[interval] <= lowest) ++interval;
      // Every vertex must stay at or below the slab's upper isovalue, unless the slab is the top
      // one.
      for (index_t v = 0; v < mesh.nb_vertices() && interval < isovalues.size(); ++v) {
        ASSERT_LE(f->value(v), isovalues[interval]) << "block on both sides of a horizon";
      }
      // No two blocks may share the same column and slab.
      EXPECT_TRUE(seen.emplace(extent.low, interval).second);
      const double shift = right ? 0.5 : 0.;
      // Subtracting the shift turns f bounds into z bounds. For right interval 1, bottom = 0.6 -
      // 0.5 = 0.1 and top = 0.3.
      const double bottom = interval == 0 ? 0. : isovalues[interval - 1] - shift;
      const double top = interval == isovalues.size() ? 1. : isovalues[interval] - shift;
      EXPECT_NEAR(block_volume(block), (extent.high - extent.low) * (top - bottom), 1e-12);
      total += block_volume(block);
    }
    EXPECT_NEAR(total, 1., 1e-12);
  }
}

// A NaN isovalue is rejected at once by add_scalar_isovalues. An unknown attribute name is only
// detected by build.
TEST(BRepVolumicInserterTest, BadInputLeavesTheModelAsItWas) {
  BRep model = box_model(1, {{"z", [](const Point3D& p) { return p.value(2); }}});
  BRepVolumicInserter inserter(model);
  EXPECT_THROW(inserter.add_scalar_isovalues("z", std::vector<double>{NAN}), BrevanDataException);
  inserter.add_scalar_isovalues("missing", std::vector<double>{0.5});
  try {
    inserter.build();
    FAIL();
  } catch (const BrevanDataException& error) {
    // rfind at position 0 checks that the message starts with that prefix.
    EXPECT_EQ(std::string(error.what()).rfind("[BRepVolumicInserter::build] ", 0), 0u);
  }
  // The failed build must leave the single block and six faces as they were.
  EXPECT_EQ(model.nb_blocks(), 1u);
  EXPECT_EQ(model.nb_surfaces(), 6u);
}

} // namespace
} // namespace velta
