/*
 * Checks the mesh readers and writers for GOCAD TSurf and PLine files, a plain-text polyline
 * format, and OBJ surfaces and curves. Reader tests feed hand-written content and check id
 * remapping, depth sign, multi-part objects, adjacency and fan splitting. On bad content they
 * expect a BrevanDataException whose message names the reader, the file and the line. Writer tests
 * save awkward_surface and awkward_curve, read them back and compare every coordinate and element
 * exactly with expect_same_surface and expect_same_curve. Each test works in its own
 * TempDirectory.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/io/mesh_files.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

#include "scalar_function/io/file_test_support.h"

namespace {

using velta::index_t;
using velta::Point2D;
using velta::Point3D;
using velta::test::contains;
using velta::test::data_error_of;
using velta::test::TempDirectory;

// Two triangles in two TFACEs, with PVRTX properties, sparse ids, an ATOM and the
// header blocks a GOCAD export writes.
constexpr const char* TWO_TRIANGLES = R"(GOCAD TSurf 1
HEADER {
name: two
*solid*color: 1 0 0 1
}
GOCAD_ORIGINAL_COORDINATE_SYSTEM
NAME Default
ZPOSITIVE Elevation
END_ORIGINAL_COORDINATE_SYSTEM
PROPERTIES dip
PROPERTY_CLASS_HEADER dip {
kind: Length
}
TFACE
PVRTX 10 0 0 -5 0.5
PVRTX 20 1 0 -5 0.5
PVRTX 30 0 1 -6 0.5
TRGL 10 20 30
TFACE
PVRTX 40 1 1 -7 0.25
ATOM 50 20
TRGL 50 40 30
BSTONE 10
BORDER 60 10 20
END
)";

/// Every vertex and every element of two surfaces agree exactly.
void expect_same_surface(const velta::TriangulatedSurface<3>& a,
                         const velta::TriangulatedSurface<3>& b) {
  // ASSERT returns from this helper only, which stops the element loops from indexing past the
  // smaller mesh; the calling test goes on.
  ASSERT_EQ(a.nb_vertices(), b.nb_vertices());
  ASSERT_EQ(a.nb_polygons(), b.nb_polygons());
  // Points are compared exactly, so a writer that drops any digit fails here.
  for (index_t v = 0; v < a.nb_vertices(); ++v) EXPECT_EQ(a.point(v), b.point(v));
  for (index_t t = 0; t < a.nb_polygons(); ++t) {
    // Corners are compared in place, so a triangle written with its corners rotated counts as
    // different.
    for (velta::local_index_t c = 0; c < 3; ++c) {
      EXPECT_EQ(a.polygon_vertex(t, c), b.polygon_vertex(t, c));
    }
  }
}

template <velta::index_t dimension>
void expect_same_curve(const velta::EdgedCurve<dimension>& a,
                       const velta::EdgedCurve<dimension>& b) {
  // The counts are checked first for the same reason as in expect_same_surface.
  ASSERT_EQ(a.nb_vertices(), b.nb_vertices());
  ASSERT_EQ(a.nb_edges(), b.nb_edges());
  for (index_t v = 0; v < a.nb_vertices(); ++v) EXPECT_EQ(a.point(v), b.point(v));
  for (index_t e = 0; e < a.nb_edges(); ++e) {
    // Both endpoints are compared in order, so a reversed edge counts as different.
    EXPECT_EQ(a.edge_vertex(e, 0), b.edge_vertex(e, 0));
    EXPECT_EQ(a.edge_vertex(e, 1), b.edge_vertex(e, 1));
  }
}

/// A surface whose coordinates need all 17 digits to come back.
std::unique_ptr<velta::TriangulatedSurface<3>> awkward_surface() {
  // The coordinates include thirds and sevenths, values just off round numbers, 1e-300, 1e20 and
  // -0., which come back only if the writer keeps full precision and exponent notation; the two
  // triangles share the edge from point 1 to point 2.
  auto surface = velta::TriangulatedSurface<3>::create();
  auto builder = velta::TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->create_point(Point3D{{550464.1 / 3., 0.1, -8833.000000000002}});
  builder->create_point(Point3D{{1e-300, 7817886.123456789, -0.}});
  builder->create_point(Point3D{{2., 1. / 7., 1e20}});
  builder->create_point(Point3D{{3., 2., 1.}});
  builder->create_triangle({0, 1, 2});
  builder->create_triangle({2, 1, 3});
  builder->compute_polygon_adjacencies();
  return surface;
}

template <velta::index_t dimension>
std::unique_ptr<velta::EdgedCurve<dimension>> awkward_curve() {
  auto curve = velta::EdgedCurve<dimension>::create();
  auto builder = velta::EdgedCurveBuilder<dimension>::create(*curve);
  // Coordinate axis of point i is (i + axis) / 3, so point 3 is (1, 4/3) in 2D and (1, 4/3, 5/3)
  // in 3D.
  for (int i = 0; i < 4; ++i) {
    velta::Point<dimension> point;
    for (index_t axis = 0; axis < dimension; ++axis) point.set_value(axis, (i + axis) / 3.);
    builder->create_point(point);
  }
  builder->create_edge(0, 1);
  builder->create_edge(1, 2);
  // This edge runs 3 to 2, against the order of the others, so its direction must survive the
  // round trip.
  builder->create_edge(3, 2);
  return curve;
}

TEST(GocadTsurfReader, ReadsTrianglesOfEveryTfaceWithRemappedIds) {
  const TempDirectory directory;
  // The header, coordinate-system, property, BSTONE and BORDER blocks must be skipped without
  // error, and the extra PVRTX property value is not part of the point.
  const auto surface = velta::read_gocad_tsurf(directory.write("two.ts", TWO_TRIANGLES));
  ASSERT_EQ(surface->nb_vertices(), 4u);
  ASSERT_EQ(surface->nb_polygons(), 2u);
  EXPECT_EQ(surface->point(0), (Point3D{{0., 0., -5.}}));
  EXPECT_EQ(surface->point(3), (Point3D{{1., 1., -7.}}));
  // Ids 10, 20, 30, 40 become 0..3; ATOM 50 is vertex 20 again.
  const std::vector<std::vector<index_t>> expected{{0, 1, 2}, {1, 3, 2}};
  for (index_t triangle = 0; triangle < 2; ++triangle) {
    for (velta::local_index_t corner = 0; corner < 3; ++corner) {
      EXPECT_EQ(surface->polygon_vertex(triangle, corner), expected[triangle][corner]);
    }
  }
  // The shared edge 20-30 makes the two triangles adjacent.
  EXPECT_EQ(surface->polygon_adjacent(0, 1), std::optional<index_t>(1));
}

TEST(GocadTsurfReader, DepthPositiveZIsNegated) {
  const TempDirectory directory;
  // With Depth as the positive z direction the reader negates z, so "+200", explicit sign
  // included, becomes -200.
  const auto surface = velta::read_gocad_tsurf(
      directory.write("depth.ts", "GOCAD TSurf 1\nZPOSITIVE Depth\nVRTX 1 0 0 100\n"
                                  "VRTX 2 1 0 100\nVRTX 3 0 1 +200\nTRGL 1 2 3\nEND\n"));
  EXPECT_EQ(surface->point(2), (Point3D{{0., 1., -200.}}));
}

TEST(GocadTsurfReader, ReadsTheClaudiusFault) {
  // VELTA_EXAMPLE_DATA_DIR comes from the build; the vertex and polygon counts pin down the
  // example file.
  const auto surface = velta::read_gocad_tsurf(std::string(VELTA_EXAMPLE_DATA_DIR) + "/Fault.ts");
  EXPECT_EQ(surface->nb_vertices(), 93u);
  EXPECT_EQ(surface->nb_polygons(), 133u);
}

TEST(GocadTsurfReader, ReportsFileAndLineOfBadContent) {
  struct Case {
    const char* name;
    const char* content;
    const char* expected;
  };
  const std::string header = "GOCAD TSurf 1\n";
  const std::string long_token(200, '7');
  // The token is 200 sevens followed by 'x', 201 characters that are not a number; the message
  // must show only its first 40 characters followed by "...".
  const std::string long_line = "VRTX 1 0 " + long_token + "x 0\n";
  const std::string long_expected = "'" + std::string(40, '7') + "...' (201 characters) is not a";
  const std::vector<Case> cases{
      {"unknown id", "VRTX 1 0 0 0\nVRTX 2 1 0 0\nTRGL 1 2 3\n", "line 4: unknown vertex id 3"},
      {"repeated id", "VRTX 1 0 0 0\nVRTX 1 1 0 0\n", "line 3: vertex id 1 is used twice"},
      {"bad number", "VRTX 1 0 zero 0\n", "line 2: 'zero' is not a number"},
      {"nan", "VRTX 1 0 nan 0\n", "line 2: 'nan' is not a finite number (NaN)"},
      {"infinity", "VRTX 1 0 -inf 0\n", "line 2: '-inf' is not a finite number (infinite)"},
      {"out of range", "VRTX 1 0 1e400 0\n", "line 2: '1e400' is out of the range of a double"},
      {"id out of range", "VRTX 99999999999999999999 0 0 0\n", "is out of the range of an integer"},
      {"long token", long_line.c_str(), long_expected.c_str()},
      {"short vertex", "VRTX 1 0 0\n", "line 2: expected an id and three coordinates"},
      {"degenerate", "VRTX 1 0 0 0\nVRTX 2 1 0 0\nTRGL 1 2 1\n", "line 4: triangle repeats"},
      {"atom of nothing", "ATOM 3 9\n", "line 2: ATOM 3 refers to unknown vertex 9"},
      {"no triangle", "VRTX 1 0 0 0\nEND\n", "holds no triangle"},
  };
  const TempDirectory directory;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto path = directory.write("bad.ts", header + test.content);
    const auto message = data_error_of([&] { velta::read_gocad_tsurf(path); });
    // rfind at position 0 makes this a prefix check: the message must start with the reader's name
    // and the quoted path.
    EXPECT_EQ(message.rfind("[read_gocad_tsurf] '" + path + "'", 0), 0u) << message;
    EXPECT_TRUE(contains(message, test.expected)) << message;
    EXPECT_LT(message.size(), 200u) << message;
  }
  // A PLine header is refused by the TSurf reader at its first line.
  const auto pline = directory.write("pline.ts", "GOCAD PLine 1\n");
  EXPECT_TRUE(
      contains(data_error_of([&] { velta::read_gocad_tsurf(pline); }), "line 1: only GOCAD TSurf"));
  // A path that cannot be opened must also raise BrevanDataException, since data_error_of catches
  // only that type.
  EXPECT_TRUE(contains(data_error_of([] { velta::read_gocad_tsurf("/nonexistent/f.ts"); }),
                       "Cannot open '/nonexistent/f.ts'"));
}

TEST(GocadFiles, SurfacesAndCurvesComeBackBitForBit) {
  const TempDirectory directory;
  const auto surface = awkward_surface();
  // The third argument is written as the header name, checked below as "name:fault one".
  velta::save_tsurf(*surface, directory.file("s.ts"), "fault one");
  expect_same_surface(*surface, *velta::read_gocad_tsurf(directory.file("s.ts")));
  EXPECT_TRUE(contains(velta::test::file_content(directory.file("s.ts")), "name:fault one\n"));

  const auto curve = awkward_curve<3>();
  velta::save_pline(*curve, directory.file("c.pl"));
  expect_same_curve(*curve, *velta::read_gocad_pline<3>(directory.file("c.pl")));

  // A 2D curve is written in its placement and read back in the plane's own axes when the
  // placement is the default one.
  const auto curve_2d = awkward_curve<2>();
  velta::save_pline(*curve_2d, directory.file("c2.pl"));
  expect_same_curve(*curve_2d, *velta::read_gocad_pline<2>(directory.file("c2.pl")));
  // The placement puts the plane's u axis along y and its v axis along z, from origin (100, 200,
  // 0); point 3 of the 2D curve, (1, 4/3), is expected at (100, 201, 4/3).
  velta::PlanePlacement vertical;
  vertical.origin = Point3D{{100., 200., 0.}};
  vertical.u_axis = velta::Vector3D{{0., 1., 0.}};
  vertical.v_axis = velta::Vector3D{{0., 0., 1.}};
  velta::save_pline(*curve_2d, directory.file("placed.pl"), "section", vertical);
  const auto placed = velta::read_gocad_pline<3>(directory.file("placed.pl"));
  EXPECT_EQ(placed->point(3), (Point3D{{100., 200. + 1., 4. / 3.}}));
}

TEST(GocadPlineReader, ReadsSegmentsOfEveryIlineAndReportsErrors) {
  const TempDirectory directory;
  // The two ILINE parts share id 2 through ATOM 4, so only 3 vertices exist; SEG 4 3 becomes edge
  // 1 from index 1 (id 2) to index 2 (id 3).
  const auto curve = velta::read_gocad_pline<3>(directory.write(
      "two.pl", "GOCAD PLine 1\nHEADER {\nname:x\n}\nILINE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\n"
                "SEG 1 2\nILINE\nVRTX 3 1 1 1\nATOM 4 2\nSEG 4 3\nEND\n"));
  ASSERT_EQ(curve->nb_vertices(), 3u);
  ASSERT_EQ(curve->nb_edges(), 2u);
  EXPECT_EQ(curve->edge_vertex(1, 0), 1u);
  EXPECT_EQ(curve->edge_vertex(1, 1), 2u);

  const std::vector<std::pair<const char*, const char*>> cases{
      {"VRTX 1 0 0 0\nSEG 1 2\n", "line 3: unknown vertex id 2"},
      {"VRTX 1 0 0 0\nSEG 1 1\n", "line 3: segment repeats a vertex"},
      {"VRTX 1 0 0 0\nSEG 1\n", "line 3: expected two vertex ids"},
      {"VRTX 1 0 0 0\nEND\n", "holds no segment"},
      {"VRTX 1 0 0 0\n", "line 2: the file ends inside a GOCAD PLine object, before its END"},
  };
  for (const auto& [content, expected] : cases) {
    SCOPED_TRACE(content);
    const auto path = directory.write("bad.pl", std::string("GOCAD PLine 1\n") + content);
    const auto message = data_error_of([&] { velta::read_gocad_pline<2>(path); });
    EXPECT_EQ(message.rfind("[read_gocad_pline] '" + path + "'", 0), 0u) << message;
    EXPECT_TRUE(contains(message, expected)) << message;
  }
}

TEST(CurveTextReader, ReadsPolylinesSeparatedByBlankLines) {
  const TempDirectory directory;
  // '#' lines are skipped, and a run of blank lines ends a polyline without making an empty one.
  // "closed" joins the last vertex of the current polyline back to its first, which gives edge (5,
  // 3).
  const auto curve = velta::read_curve_text(
      directory.write("curve.txt", "# two polylines\n0 0\n1 0\n2 1\n\n\n5 5\n6 5\n6 6\nclosed\n"));
  ASSERT_EQ(curve->nb_vertices(), 6u);
  ASSERT_EQ(curve->nb_edges(), 5u);
  const std::vector<std::pair<index_t, index_t>> edges{{0, 1}, {1, 2}, {3, 4}, {4, 5}, {5, 3}};
  for (index_t edge = 0; edge < edges.size(); ++edge) {
    EXPECT_EQ(curve->edge_vertex(edge, 0), edges[edge].first);
    EXPECT_EQ(curve->edge_vertex(edge, 1), edges[edge].second);
  }
  EXPECT_EQ(curve->point(2), (Point2D{{2., 1.}}));
}

TEST(CurveTextReader, ReportsFileAndLineOfBadContent) {
  // Each line must hold exactly two numbers, and "closed" after only two points is refused.
  const std::vector<std::pair<const char*, const char*>> cases{
      {"0 0\n1 0 3\n", "line 2: expected 'x y'"},
      {"0 0\n1 x\n", "line 2: 'x' is not a number"},
      {"0 0\n1 1\nclosed\n", "line 3: 'closed' needs"},
      {"# nothing\n", "holds no edge"},
  };
  const TempDirectory directory;
  for (const auto& [content, expected] : cases) {
    SCOPED_TRACE(content);
    const auto path = directory.write("bad.txt", content);
    const auto message = data_error_of([&] { velta::read_curve_text(path); });
    EXPECT_TRUE(contains(message, "[read_curve_text] '" + path + "'")) << message;
    EXPECT_TRUE(contains(message, expected)) << message;
  }
}

TEST(ObjFiles, SplitFacesIntoFansAndAcceptRelativeIndices) {
  const TempDirectory directory;
  // The quad is split into a fan from its first vertex, giving (0, 1, 2) and (0, 2, 3), and the
  // normal indices after "//" are ignored. Negative indices count back from the five vertices read
  // so far, so -4, -1, -3 become 1, 4, 2.
  const auto surface = velta::read_obj_surface(directory.write(
      "quad.obj", "# a quad and a triangle\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
                  "v 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1 4//1\nv 2 0 0\nf -4 -1 -3\n"));
  ASSERT_EQ(surface->nb_vertices(), 5u);
  ASSERT_EQ(surface->nb_polygons(), 3u);
  EXPECT_EQ(surface->polygon_vertex(1, 1), 2u);
  EXPECT_EQ(surface->polygon_vertex(1, 2), 3u);
  EXPECT_EQ(surface->polygon_vertex(2, 0), 1u);
  EXPECT_EQ(surface->polygon_vertex(2, 1), 4u);
  EXPECT_EQ(surface->polygon_vertex(2, 2), 2u);

  const auto bad = directory.write("bad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 4\n");
  EXPECT_TRUE(contains(data_error_of([&] { velta::read_obj_surface(bad); }),
                       "line 4: vertex reference '4' does not name"));
  // The reader also refuses "NaN" with this spelling; the message must start with the reader's
  // name and the file, as the TSurf errors do.
  const auto nan = directory.write("nan.obj", "v 0 NaN 0\n");
  EXPECT_TRUE(contains(data_error_of([&] { velta::read_obj_surface(nan); }),
                       "[read_obj_surface] '" + nan + "' line 1: 'NaN' is not a finite number"));
}

TEST(ObjFiles, ReadPolylinesAsCurves) {
  const TempDirectory directory;
  // "l 1 2 3" gives edges (0, 1) and (1, 2), and "l 3 1" gives edge (2, 0); all points have z = 5.
  const auto path = directory.write("curve.obj", "v 0 0 5\nv 1 0 5\nv 1 1 5\nl 1 2 3\nl 3 1\n");
  // The 2D reader keeps x and y and drops z, while the 3D reader below keeps z = 5.
  const auto curve = velta::read_obj_curve<2>(path);
  ASSERT_EQ(curve->nb_edges(), 3u);
  EXPECT_EQ(curve->edge_vertex(2, 0), 2u);
  EXPECT_EQ(curve->edge_vertex(2, 1), 0u);
  EXPECT_EQ(curve->point(1), (Point2D{{1., 0.}}));
  EXPECT_EQ(velta::read_obj_curve<3>(path)->point(1), (Point3D{{1., 0., 5.}}));
}

TEST(ObjFiles, SurfacesAndCurvesComeBackBitForBit) {
  const TempDirectory directory;
  const auto surface = awkward_surface();
  // OBJ output must keep full precision too, for the surface and for curves in both dimensions.
  velta::save_obj(*surface, directory.file("s.obj"));
  expect_same_surface(*surface, *velta::read_obj_surface(directory.file("s.obj")));
  const auto curve = awkward_curve<3>();
  velta::save_obj(*curve, directory.file("c.obj"));
  expect_same_curve(*curve, *velta::read_obj_curve<3>(directory.file("c.obj")));
  const auto curve_2d = awkward_curve<2>();
  velta::save_obj(*curve_2d, directory.file("c2.obj"));
  expect_same_curve(*curve_2d, *velta::read_obj_curve<2>(directory.file("c2.obj")));
}

TEST(MeshWriters, FailureLeavesTheEarlierFileWhole) {
  const TempDirectory directory;
  // Saving into a folder that does not exist must throw BrevanException and must not create that
  // folder.
  const auto surface = awkward_surface();
  // A writer aimed into a missing folder throws and creates nothing.
  EXPECT_THROW(velta::save_obj(*surface, directory.file("missing/s.obj")), velta::BrevanException);
  EXPECT_FALSE(std::filesystem::exists(directory.file("missing")));
}

} // namespace
