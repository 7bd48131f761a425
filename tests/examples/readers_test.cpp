#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/constraint_readers.h"
#include "common/mesh_readers.h"

namespace {

using velta::Point2D;
using velta::Point3D;
namespace ex = velta::examples;

/// A file with the given content in a fresh temporary directory, removed afterwards.
class TempFile {
public:
  // The directory name joins the suite and test names. Two TempFiles in the same test therefore
  // share one directory, and the first one destroyed removes the files of both.
  TempFile(const std::string& name, const std::string& content) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    directory_ = std::filesystem::temp_directory_path() /
                 ("velta-readers-" + std::string(test->test_suite_name()) + "-" + test->name());
    std::filesystem::create_directories(directory_);
    path_ = (directory_ / name).string();
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before any reader opens it.
    std::ofstream(path_) << content;
  }
  ~TempFile() { std::filesystem::remove_all(directory_); }
  const std::string& path() const { return path_; }

private:
  std::filesystem::path directory_;
  std::string path_;
};

/// Runs `read` and returns the message of the std::runtime_error it must throw.
std::string error_of(const std::function<void()>& read) {
  // Only std::runtime_error is caught; any other exception escapes and fails the test. A read that
  // returns normally is recorded as a failure and yields an empty message, which then also fails
  // the callers' contains checks.
  try {
    read();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  ADD_FAILURE() << "no std::runtime_error was thrown";
  return {};
}

// A substring test rather than equality, so messages may carry more text around the expected
// fragment, such as the file path.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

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

// Vertex ids from both TFACE blocks go into one numbering in order of first appearance. ATOM ids
// resolve to an existing vertex instead of adding one. The header, coordinate-system, property and
// border blocks add no vertex or triangle.
TEST(GocadTsurfReader, ReadsTrianglesOfEveryTfaceWithRemappedIds) {
  const TempFile file("two.ts", TWO_TRIANGLES);
  const auto surface = ex::read_gocad_tsurf(file.path());
  // Four vertices, not five, because the ATOM line adds an id but no point.
  ASSERT_EQ(surface->nb_vertices(), 4u);
  ASSERT_EQ(surface->nb_polygons(), 2u);
  // The trailing property value 0.5 on each PVRTX line is not taken as a coordinate.
  EXPECT_EQ(surface->point(0), (Point3D{{0., 0., -5.}}));
  EXPECT_EQ(surface->point(3), (Point3D{{1., 1., -7.}}));
  // Ids 10, 20, 30, 40 become 0..3; ATOM 50 is vertex 20 again.
  const std::vector<std::vector<velta::index_t>> expected{{0, 1, 2}, {1, 3, 2}};
  for (velta::index_t triangle = 0; triangle < 2; ++triangle) {
    for (velta::local_index_t corner = 0; corner < 3; ++corner) {
      EXPECT_EQ(surface->polygon_vertex(triangle, corner), expected[triangle][corner]);
    }
  }
  // The shared edge 20-30 makes the two triangles adjacent.
  EXPECT_EQ(surface->polygon_adjacent(0, 1), std::optional<velta::index_t>(1));
}

// With ZPOSITIVE Depth every z is negated on reading, so depth 200 becomes -200, while x and y are
// kept.
TEST(GocadTsurfReader, DepthPositiveZIsNegated) {
  const TempFile file("depth.ts", "GOCAD TSurf 1\nZPOSITIVE Depth\nVRTX 1 0 0 100\n"
                                  "VRTX 2 1 0 100\nVRTX 3 0 1 200\nTRGL 1 2 3\nEND\n");
  const auto surface = ex::read_gocad_tsurf(file.path());
  EXPECT_EQ(surface->point(2), (Point3D{{0., 1., -200.}}));
}

TEST(GocadTsurfReader, ReadsTheClaudiusFault) {
  // VELTA_EXAMPLE_DATA_DIR must be defined by the build, since it is not defined in this file; the
  // counts pin the contents of that data file.
  const auto surface = ex::read_gocad_tsurf(std::string(VELTA_EXAMPLE_DATA_DIR) + "/Fault.ts");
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
  const std::vector<Case> cases{
      {"unknown id", "VRTX 1 0 0 0\nVRTX 2 1 0 0\nTRGL 1 2 3\n", "line 4: triangle uses unknown"},
      {"repeated id", "VRTX 1 0 0 0\nVRTX 1 1 0 0\n", "line 3: vertex id 1 is used twice"},
      {"bad number", "VRTX 1 0 zero 0\n", "line 2: 'zero' is not a finite number"},
      {"short vertex", "VRTX 1 0 0\n", "line 2: expected an id and three coordinates"},
      {"degenerate", "VRTX 1 0 0 0\nVRTX 2 1 0 0\nTRGL 1 2 1\n", "line 4: triangle repeats"},
      {"atom of nothing", "ATOM 3 9\n", "line 2: ATOM 3 refers to unknown vertex 9"},
  };
  for (const auto& test : cases) {
    // Tags any failure with the case name, since all cases share one loop.
    SCOPED_TRACE(test.name);
    // Recreated on every pass, because the previous pass's TempFile removed the directory when it
    // went out of scope.
    const TempFile file("bad.ts", header + test.content);
    const auto message = error_of([&] { ex::read_gocad_tsurf(file.path()); });
    EXPECT_TRUE(contains(message, file.path())) << message;
    EXPECT_TRUE(contains(message, test.expected)) << message;
  }
  const TempFile not_tsurf("pline.ts", "GOCAD PLine 1\n");
  EXPECT_TRUE(contains(error_of([&] { ex::read_gocad_tsurf(not_tsurf.path()); }),
                       "line 1: only GOCAD TSurf"));
  // A file that has a vertex and END but no TRGL must still fail, so an empty surface is never
  // returned.
  const TempFile empty("empty.ts", header + "VRTX 1 0 0 0\nEND\n");
  EXPECT_TRUE(contains(error_of([&] { ex::read_gocad_tsurf(empty.path()); }), "no triangle"));
  // A path that cannot be opened is reported with the path in quotes.
  EXPECT_TRUE(contains(error_of([] { ex::read_gocad_tsurf("/nonexistent/f.ts"); }),
                       "Cannot open '/nonexistent/f.ts'"));
}

// One or more blank lines end a polyline, and '#' lines are skipped. 'closed' adds an edge from
// the last point back to the first, so 3 + 3 points give 2 + 3 = 5 edges. Vertex numbering
// continues across polylines: 3, 4, 5.
TEST(CurveTextReader, ReadsPolylinesSeparatedByBlankLines) {
  const TempFile file("curve.txt", "# two polylines\n0 0\n1 0\n2 1\n\n\n5 5\n6 5\n6 6\nclosed\n");
  const auto curve = ex::read_curve_text(file.path());
  ASSERT_EQ(curve->nb_vertices(), 6u);
  ASSERT_EQ(curve->nb_edges(), 5u);
  const std::vector<std::pair<velta::index_t, velta::index_t>> edges{
      {0, 1}, {1, 2}, {3, 4}, {4, 5}, {5, 3}};
  for (velta::index_t edge = 0; edge < edges.size(); ++edge) {
    EXPECT_EQ(curve->edge_vertex(edge, 0), edges[edge].first);
    EXPECT_EQ(curve->edge_vertex(edge, 1), edges[edge].second);
  }
  EXPECT_EQ(curve->point(2), (Point2D{{2., 1.}}));
}

// 'closed' after only two points is refused at its own line, and a file with nothing but a comment
// fails as a whole.
TEST(CurveTextReader, ReportsFileAndLineOfBadContent) {
  const std::vector<std::pair<const char*, const char*>> cases{
      {"0 0\n1 0 3\n", "line 2: expected 'x y'"},
      {"0 0\n1 x\n", "line 2: 'x' is not a finite number"},
      {"0 0\n1 1\nclosed\n", "line 3: 'closed' needs"},
      {"# nothing\n", "holds no edge"},
  };
  for (const auto& [content, expected] : cases) {
    SCOPED_TRACE(content);
    const TempFile file("bad.txt", content);
    const auto message = error_of([&] { ex::read_curve_text(file.path()); });
    EXPECT_TRUE(contains(message, expected)) << message;
  }
}

// The four-corner face is split into a fan of two triangles, the second ending with corners 2 and
// 3, and the normal indices after '//' are ignored. Negative references count back from the
// vertices read so far. At 'f -4 -1 -3' there are five, so they name 1-based vertices 2, 5 and 3,
// that is 0-based 1, 4 and 2.
TEST(ObjReaders, SplitFacesIntoFansAndAcceptRelativeIndices) {
  const TempFile file("quad.obj",
                      "# a quad and a triangle\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
                      "v 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1 4//1\nv 2 0 0\nf -4 -1 -3\n");
  const auto surface = ex::read_obj_surface(file.path());
  ASSERT_EQ(surface->nb_vertices(), 5u);
  ASSERT_EQ(surface->nb_polygons(), 3u);
  EXPECT_EQ(surface->polygon_vertex(1, 1), 2u);
  EXPECT_EQ(surface->polygon_vertex(1, 2), 3u);
  EXPECT_EQ(surface->polygon_vertex(2, 0), 1u);
  EXPECT_EQ(surface->polygon_vertex(2, 1), 4u);
  EXPECT_EQ(surface->polygon_vertex(2, 2), 2u);

  const TempFile bad("bad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 4\n");
  EXPECT_TRUE(contains(error_of([&] { ex::read_obj_surface(bad.path()); }),
                       "line 4: vertex reference 4 does not name"));
}

// An 'l' line of k vertices gives k - 1 edges: 'l 1 2 3' gives two and 'l 3 1' gives the third,
// from 0-based 2 to 0. z is dropped in the 2D curve.
TEST(ObjReaders, ReadsPolylinesAs2DCurves) {
  const TempFile file("curve.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2 3\nl 3 1\n");
  const auto curve = ex::read_obj_curve_2d(file.path());
  ASSERT_EQ(curve->nb_edges(), 3u);
  EXPECT_EQ(curve->edge_vertex(2, 0), 2u);
  EXPECT_EQ(curve->edge_vertex(2, 1), 0u);
  EXPECT_EQ(curve->point(1), (Point2D{{1., 0.}}));
}

// Column names match regardless of case, since 'strati' finds 'Strati'; fields here are split at
// ';'.
TEST(ValuePointReader, ReadsNamedColumnsWeightsAndTheKeepFilter) {
  const TempFile file("points.csv", "X;Y;Z;Strati;Cutoff;Weight\n1;2;3;60;0.1;2\n"
                                    "4;5;6;60;0.9;1\n7;8;9;60;0.15;0.5\n");
  ex::CsvColumns columns;
  columns.data = {"strati"};
  const auto all = ex::read_value_points<3>(file.path(), columns);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].position, (Point3D{{4., 5., 6.}}));
  EXPECT_EQ(all[1].value, 60.);
  EXPECT_EQ(all[2].weight, 0.5);

  // Only rows whose Cutoff is below 0.2 are kept: 0.1 and 0.15 stay and 0.9 goes, so the second
  // kept row is the file's third.
  columns.keep_column = "Cutoff";
  columns.keep_below = 0.2;
  const auto kept = ex::read_value_points<3>(file.path(), columns);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].position, (Point3D{{7., 8., 9.}}));

  // 2D, other column names, no weight column: default weight.
  ex::CsvColumns plane;
  plane.position = {"y", "z"};
  plane.data = {"X"};
  // A weight column named in the options but absent from the header is not an error, unlike a
  // missing data column, so every point gets default_weight 3.
  plane.weight = "w";
  plane.default_weight = 3.;
  const auto projected = ex::read_value_points<2>(file.path(), plane);
  ASSERT_EQ(projected.size(), 3u);
  EXPECT_EQ(projected[0].weight, 3.);
}

TEST(ValuePointReader, DefaultColumnsAreXYZValueWeight) {
  // Commas also separate fields. With default columns no weight column is needed, and the weight
  // falls back to 1.
  const TempFile file("points.csv", "x,y,value\n1,2,3\n");
  const auto points = ex::read_value_points<2>(file.path());
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].position, (Point2D{{1., 2.}}));
  EXPECT_EQ(points[0].value, 3.);
  EXPECT_EQ(points[0].weight, 1.);
}

// Fields are tab-separated here. By default gradients come from GX, GY, GZ and tangents from TX,
// TY, TZ, while an explicit data list can point the 2D gradient reader at TX and TZ.
TEST(VectorDataReaders, ReadGradientsAndTangents) {
  const TempFile file("dips.csv", "X\tY\tZ\tGX\tGY\tGZ\tTX\tTY\tTZ\n1\t2\t3\t0\t0\t-1\t1\t0\t0\n");
  const auto gradients = ex::read_gradient_data<3>(file.path());
  ASSERT_EQ(gradients.size(), 1u);
  EXPECT_EQ(gradients[0].vector, (velta::Vector3D{{0., 0., -1.}}));
  const auto tangents = ex::read_tangential_data<3>(file.path());
  ASSERT_EQ(tangents.size(), 1u);
  EXPECT_EQ(tangents[0].vector, (velta::Vector3D{{1., 0., 0.}}));
  ex::CsvColumns two_d;
  two_d.data = {"TX", "TZ"};
  EXPECT_EQ(ex::read_gradient_data<2>(file.path(), two_d)[0].vector, (velta::Vector2D{{1., 0.}}));
}

TEST(CsvReaders, ReportFileAndLineOfBadContent) {
  struct Case {
    const char* name;
    const char* content;
    std::function<void(const std::string&)> read;
    const char* expected;
  };
  // Each lambda wraps a reader with its default columns behind one signature, so the cases can mix
  // readers.
  const auto values = [](const std::string& path) { ex::read_value_points<3>(path); };
  const auto gradients = [](const std::string& path) { ex::read_gradient_data<3>(path); };
  const auto tangents = [](const std::string& path) { ex::read_tangential_data<3>(path); };
  const std::vector<Case> cases{
      {"missing column", "X;Y;Z;Strati\n1;2;3;4\n", values, "line 1: no column 'Value'"},
      {"not a number", "X;Y;Z;Value\n1;2;3;4\n1;2;three;4\n", values,
       "line 3: 'three' is not a number"},
      {"field count", "X;Y;Z;Value\n1;2;3\n", values, "line 2: 3 fields, expected 4"},
      {"nan value", "X;Y;Z;Value\n\n1;2;3;nan\n", values,
       "line 3: column 'Value' is not a finite number"},
      {"negative weight", "X;Y;Z;Value;Weight\n1;2;3;4;-1\n", values, "line 2: negative weight"},
      {"gradient column", "X;Y;Z;GX;GY\n1;2;3;4;5\n", gradients, "line 1: no column 'GZ'"},
      {"zero tangent", "X;Y;Z;TX;TY;TZ\n1;2;3;1;0;0\n1;2;3;0;0;0\n", tangents,
       "line 3: zero tangent vector"},
      {"infinite position", "X;Y;Z;GX;GY;GZ\ninf;2;3;4;5;6\n", gradients,
       "line 2: column 'X' is not a finite number"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const TempFile file("bad.csv", test.content);
    const auto message = error_of([&] { test.read(file.path()); });
    EXPECT_TRUE(contains(message, file.path())) << message;
    EXPECT_TRUE(contains(message, test.expected)) << message;
  }
}

// Besides near-vertical normals, covers a non-unit horizontal one, (1, 2, 0), and one along y, (0,
// 3, 0).
TEST(TangentsOfNormal, AreUnitAndOrthogonal) {
  for (const auto& normal : {velta::Vector3D{{0., 0., -1.}}, velta::Vector3D{{-0.07, 0.04, -0.99}},
                             velta::Vector3D{{1., 2., 0.}}, velta::Vector3D{{0., 3., 0.}}}) {
    const auto [first, second] = ex::tangents_of_normal(normal);
    EXPECT_NEAR(first.length(), 1., 1e-12);
    EXPECT_NEAR(second.length(), 1., 1e-12);
    EXPECT_NEAR(first.dot(normal), 0., 1e-12);
    EXPECT_NEAR(second.dot(normal), 0., 1e-12);
    EXPECT_NEAR(first.dot(second), 0., 1e-12);
  }
}

} // namespace
