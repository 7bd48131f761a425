/*
 * Tests convert_meshes_into_brep and convert_meshes_into_section. They turn loose point sets,
 * curves and surface meshes into a model, plus mappings from input meshes to the components made
 * from them and from input vertices to model mesh vertices. The BRep tests feed box faces alone or
 * with an inner surface, a fault, a loop or a point. They check counts and relations of corners,
 * lines, surfaces and blocks, unique vertices and mappings. The section tests do the same for
 * two-dimensional curves and triangle pieces.
 */
#include <velta/conversion/convert_meshes.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/library.h>
#include <velta/conversion/conversion_model_library.h>

#include "platform/services/velta_conversion_model/mesh_makers.h"

namespace velta {
namespace {

using namespace test;

// Gives the raw pointers the conversion takes; the owning vector must outlive them.
template <typename T>
std::vector<const SurfaceMesh<3>*> surfaces_of(const std::vector<std::unique_ptr<T>>& meshes) {
  std::vector<const SurfaceMesh<3>*> result;
  for (const auto& mesh : meshes) result.push_back(mesh.get());
  return result;
}

/// The box faces as a grid-to-model conversion makes them: corner i at the box maximum
/// along axis j where bit j of i is 0, four corners per face and two triangles (0, 1, 2),
/// (2, 3, 0); the top face (0, 1, 3, 2) comes wound against the others.
std::vector<std::unique_ptr<TriangulatedSurface<3>>> box_faces_by_corner_numbers() {
  std::array<Point3D, 8> corners;
  for (index_t i = 0; i < 8; ++i) {
    // Coordinate j of corner i is 2 when bit j of i is 0, else -1: corner 5, binary 101, is (-1,
    // 2, -1).
    for (index_t j = 0; j < 3; ++j) corners[i].set_value(j, ((i >> j) & 1u) == 0 ? 2. : -1.);
  }
  // Every corner of faces[0] has bit 2 set, so it lies at z = -1; faces[1] lies at z = 2.
  const std::array<std::array<index_t, 4>, 6> faces{
      {{4, 5, 7, 6}, {0, 1, 3, 2}, {0, 1, 5, 4}, {1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}}};
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> result;
  for (const auto& face : faces) {
    auto surface = TriangulatedSurface<3>::create();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
    for (const auto corner : face) builder->create_point(corners[corner]);
    builder->create_triangle({0, 1, 2});
    builder->create_triangle({2, 3, 0});
    // Links the two triangles across their shared edge between local vertices 2 and 0.
    builder->compute_polygon_adjacencies();
    result.push_back(std::move(surface));
  }
  return result;
}

TEST(ConvertMeshesIntoBRepTest, SixBoxFacesMakeAClosedOneBlockModel) {
  const auto faces = box_faces_by_corner_numbers();
  // A vertex value on one face travels to the model surface made from it.
  faces[0]
      ->vertex_attribute_manager()
      .find_or_create_attribute<VariableAttribute, double>("depth", -1.)
      ->set_value(2, 7.);
  // With no point sets or curves given, corners and lines can only come from where the faces meet.
  const auto [model, mappings] = convert_meshes_into_brep({}, {}, surfaces_of(faces));

  EXPECT_EQ(model.nb_corners(), 8u);
  EXPECT_EQ(model.nb_lines(), 12u);
  EXPECT_EQ(model.nb_surfaces(), 6u);
  ASSERT_EQ(model.nb_blocks(), 1u);
  const auto& block = model.blocks()[0];
  EXPECT_EQ(model.boundaries(block).size(), 6u);
  EXPECT_TRUE(model.internal_surfaces(block).empty());
  // The block is known by its boundary surfaces only; its own mesh gets no vertices.
  EXPECT_EQ(block.get_mesh().nb_vertices(), 0u);
  for (const auto& surface : model.surfaces()) {
    EXPECT_EQ(model.nb_incidences(surface.id()), 1u);
    EXPECT_EQ(model.boundaries(surface).size(), 4u);
    EXPECT_EQ(surface.get_mesh().nb_polygons(), 2u);
  }
  for (const auto& line : model.lines()) {
    EXPECT_EQ(model.nb_incidences(line.id()), 2u);
    EXPECT_EQ(model.boundaries(line).size(), 2u);
  }
  // Each box corner ends three lines.
  for (const auto& corner : model.corners()) EXPECT_EQ(model.nb_incidences(corner.id()), 3u);

  // One unique vertex per box corner, on one corner, three lines and three surfaces.
  ASSERT_EQ(model.nb_unique_vertices(), 8u);
  for (index_t u = 0; u < 8; ++u) {
    // Seven component vertices: the corner, an end of each of three lines and one vertex in each
    // of three faces.
    EXPECT_EQ(model.component_mesh_vertices(u).size(), 7u);
    EXPECT_EQ(model.component_mesh_vertices(u, surface_type()).size(), 3u);
  }

  ASSERT_EQ(model.nb_model_boundaries(), 1u);
  EXPECT_EQ(model.model_boundary_items(model.model_boundaries()[0]).size(), 6u);

  const auto& surface_mapping = mappings.at("Surface");
  for (const auto& face : faces) {
    // Each face maps to exactly one model surface, which maps back to that face only.
    ASSERT_EQ(surface_mapping.in2out(face->id()).size(), 1u);
    const auto& made = model.surface(surface_mapping.in2out(face->id())[0]);
    EXPECT_EQ(surface_mapping.out2in(made.id()), std::vector<uuid>{face->id()});
  }
  const auto& bottom = model.surface(surface_mapping.in2out(faces[0]->id())[0]).get_mesh();
  const auto depth = bottom.vertex_attribute_manager().find_attribute<double>("depth");
  index_t nb_set = 0;
  for (index_t v = 0; v < bottom.nb_vertices(); ++v) {
    // Only the vertex at the point of input vertex 2 carries 7; the count below rules out copies
    // elsewhere.
    if (depth->value(v) == 7.) {
      ++nb_set;
      EXPECT_EQ(bottom.point(v), faces[0]->point(2));
    }
  }
  EXPECT_EQ(nb_set, 1u);
  // The model's own uuid is no input, so the mapping's at throws.
  EXPECT_THROW(surface_mapping.in2out(model.id()), std::out_of_range);
}

TEST(ConvertMeshesIntoBRepTest, HorizontalSurfaceInsideTheBoxSeparatesTwoBlocks) {
  auto faces = cube_faces(2, {false, true, false, true, false, false});
  faces.push_back(grid_patch<3>(p3(0, 0, 0.5), p3(1, 0, 0), p3(0, 1, 0), 2, 2, true));
  const auto [model, mappings] = convert_meshes_into_brep({}, {}, surfaces_of(faces));
  // The inner patch splits the box into two blocks.
  ASSERT_EQ(model.nb_blocks(), 2u);
  const auto& middle_ids = mappings.at("Surface").in2out(faces.back()->id());
  ASSERT_EQ(middle_ids.size(), 1u);
  const auto& middle = model.surface(middle_ids[0]);
  EXPECT_EQ(model.nb_incidences(middle.id()), 2u);
  // Bounding both blocks, the middle surface is embedded in neither and lies off the model
  // boundary.
  EXPECT_TRUE(model.embedding_blocks(middle).empty());
  EXPECT_FALSE(model.is_in_model_boundary(middle.id()));
  for (const auto& block : model.blocks()) {
    EXPECT_TRUE(model.is_boundary(middle.id(), block.id()));
  }
}

TEST(ConvertMeshesIntoBRepTest, FaultEndingInsideTheBoxIsInternalToTheBlock) {
  auto faces = cube_faces(2);
  faces.push_back(grid_patch<3>(p3(0.5, 0, 0.5), p3(0, 1, 0), p3(0, 0, 0.5), 2, 1));
  const auto [model, mappings] = convert_meshes_into_brep({}, {}, surfaces_of(faces));
  ASSERT_EQ(model.nb_blocks(), 1u);
  const auto& block = model.blocks()[0];
  const auto& fault = model.surface(mappings.at("Surface").in2out(faces.back()->id())[0]);
  // A surface ending inside the block bounds nothing and is held as internal to it instead.
  EXPECT_EQ(model.nb_incidences(fault.id()), 0u);
  ASSERT_EQ(model.embedding_blocks(fault).size(), 1u);
  EXPECT_EQ(model.embedding_blocks(fault)[0].id(), block.id());
  EXPECT_EQ(model.internal_surfaces(block).size(), 1u);
  // The top face is cut in two by the fault; the other five stay whole.
  EXPECT_EQ(model.boundaries(block).size(), 7u);
}

TEST(ConvertMeshesIntoBRepTest, InputCurvesAndPointsBecomeLinesAndCorners) {
  const auto faces = cube_faces(1);
  std::vector<std::unique_ptr<EdgedCurve<3>>> curves;
  curves.push_back(polyline<3>(
      {p3(0.2, 0.2, 0.5), p3(0.8, 0.2, 0.5), p3(0.8, 0.8, 0.5), p3(0.2, 0.8, 0.5)}, true));
  auto points = PointSet<3>::create();
  PointSetBuilder<3>::create(*points)->create_point(p3(0.5, 0.5, 0.25));
  const std::vector<const EdgedCurve<3>*> curve_inputs{curves[0].get()};
  const std::vector<const PointSet<3>*> point_inputs{points.get()};
  const auto [model, mappings] =
      convert_meshes_into_brep(point_inputs, curve_inputs, surfaces_of(faces));
  ASSERT_EQ(model.nb_blocks(), 1u);
  const auto& block = model.blocks()[0];
  const auto& loop_ids = mappings.at("Line").in2out(curves[0]->id());
  ASSERT_EQ(loop_ids.size(), 1u);
  const auto& loop = model.line(loop_ids[0]);
  // The loop closes on itself, so its four vertices give four edges.
  EXPECT_EQ(loop.get_mesh().nb_edges(), 4u);
  EXPECT_EQ(loop.get_mesh().nb_vertices(), 4u);
  // A closed loop has no end corners.
  EXPECT_TRUE(model.boundaries(loop).empty());
  EXPECT_TRUE(model.is_internal(loop.id(), block.id()));
  const auto& corner_ids = mappings.at("Corner").in2out(points->id());
  ASSERT_EQ(corner_ids.size(), 1u);
  EXPECT_TRUE(model.is_internal(corner_ids[0], block.id()));
  // Eight box corners plus the one made from the input point.
  EXPECT_EQ(model.nb_corners(), 9u);
}

TEST(ConvertMeshesIntoBRepTest, VerticesOnNoComponentLeaveNoUniqueVertex) {
  auto faces = cube_faces(1);
  // A lone vertex, and a flat triangle whose corners merge into one.
  auto builder = TriangulatedSurfaceBuilder<3>::create(*faces[0]);
  builder->create_point(p3(5, 5, 5));
  const auto a = builder->create_point(p3(7, 7, 7));
  const auto b = builder->create_point(p3(7, 7, 7));
  builder->create_triangle({a, b, 0});
  const auto [model, mappings] = convert_meshes_into_brep({}, {}, surfaces_of(faces));
  // Neither the lone vertex nor the collapsed triangle adds a unique vertex; only the eight box
  // corners remain.
  EXPECT_EQ(model.nb_unique_vertices(), 8u);
  for (index_t u = 0; u < model.nb_unique_vertices(); ++u) {
    EXPECT_FALSE(model.component_mesh_vertices(u).empty());
  }
  EXPECT_EQ(model.nb_blocks(), 1u);
}

TEST(ConvertMeshesIntoBRepTest, RefusesBadInputNamingTheFunction) {
  // A null surface pointer is bad input.
  const std::vector<const SurfaceMesh<3>*> missing{nullptr};
  try {
    convert_meshes_into_brep({}, {}, missing);
    FAIL() << "no exception";
  } catch (const BrevanDataException& error) {
    // rfind from position 0 checks that the message starts with the bracketed function name.
    EXPECT_EQ(std::string(error.what()).rfind("[convert_meshes_into_brep] ", 0), 0u)
        << error.what();
  }
}

TEST(ConvertMeshesIntoSectionTest, SquareSplitByACurveMakesTwoSurfaces) {
  std::vector<std::unique_ptr<EdgedCurve<2>>> curves;
  curves.push_back(
      polyline<2>({p2(0, 0), p2(0.5, 0), p2(1, 0), p2(1, 1), p2(0.5, 1), p2(0, 1)}, true));
  // This open curve splits the area inside the first, closed one in two.
  curves.push_back(polyline<2>({p2(0.5, 1), p2(0.5, 0.5), p2(0.5, 0)}, false));
  const std::vector<const EdgedCurve<2>*> inputs{curves[0].get(), curves[1].get()};
  const auto [section, mappings] = convert_meshes_into_section({}, inputs, {});
  // The ends of the split curve become the two corners.
  EXPECT_EQ(section.nb_corners(), 2u);
  EXPECT_EQ(section.nb_lines(), 3u);
  ASSERT_EQ(section.nb_surfaces(), 2u);
  const auto& split_ids = mappings.at("Line").in2out(curves[1]->id());
  ASSERT_EQ(split_ids.size(), 1u);
  EXPECT_EQ(section.nb_incidences(split_ids[0]), 2u);
  // The outer curve is cut at the two corners, so one input maps to two lines.
  EXPECT_EQ(mappings.at("Line").in2out(curves[0]->id()).size(), 2u);
  for (const auto& surface : section.surfaces()) {
    EXPECT_EQ(section.boundaries(surface).size(), 2u);
    EXPECT_GE(surface.get_mesh().nb_polygons(), 2u);
  }
  ASSERT_EQ(section.nb_model_boundaries(), 1u);
  EXPECT_EQ(section.model_boundary_items(section.model_boundaries()[0]).size(), 2u);
  // The middle of the split curve is a vertex of both surfaces.
  const auto& middle = mappings.mesh_vertices().in2out(MeshVertex{curves[1]->id(), 1});
  EXPECT_EQ(middle.size(), 2u);
}

TEST(ConvertMeshesIntoSectionTest, TriangulatedPiecesKeepTheirMeshesAndTraceBack) {
  std::vector<std::unique_ptr<TriangulatedSurface<2>>> pieces;
  pieces.push_back(grid_patch<2>(p2(0, 0), p2(1, 0), p2(0, 1), 1, 1, true));
  pieces.push_back(grid_patch<2>(p2(1, 0), p2(1, 0), p2(0, 1), 1, 1));
  const std::vector<const SurfaceMesh<2>*> inputs{pieces[0].get(), pieces[1].get()};
  const auto [section, mappings] = convert_meshes_into_section({}, {}, inputs);
  ASSERT_EQ(section.nb_surfaces(), 2u);
  EXPECT_EQ(section.nb_lines(), 3u);
  // Each piece becomes its own surface and keeps its two triangles.
  for (index_t p = 0; p < 2; ++p) {
    const auto& made = section.surface(mappings.at("Surface").in2out(pieces[p]->id())[0]);
    const auto& mesh = made.get_mesh();
    EXPECT_EQ(mesh.nb_polygons(), 2u);
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      // Every model vertex traces back to exactly one vertex of its own piece, at the same point.
      const auto& origin = mappings.mesh_vertices().out2in(MeshVertex{mesh.id(), v});
      ASSERT_EQ(origin.size(), 1u);
      EXPECT_EQ(origin[0].mesh_id, pieces[p]->id());
      EXPECT_EQ(pieces[p]->point(origin[0].vertex), mesh.point(v));
    }
  }
}

TEST(ConversionModelLibraryTest, InitializesOnce) {
  ConversionModelLibrary::initialize();
  ConversionModelLibrary::initialize();
  // Two calls count as one initialization.
  EXPECT_EQ(Library::nb_initializations("ConversionModel"), 1u);
}

} // namespace
} // namespace velta
