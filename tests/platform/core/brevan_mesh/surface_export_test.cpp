/*
 * Tests writing a triangulated surface as GOCAD TSurf and OBJ text and an edged curve as GOCAD
 * PLine and OBJ, reading each file back as one string. The expected text shows vertices numbered
 * from one and the header name with its newline turned into a space. Double vertex attributes are
 * written as one value per vertex, with spaces in their names replaced by underscores. Every
 * output file is written under a uuid-based name in the temporary directory and removed
 * afterwards, and a path whose folder does not exist throws BrevanException.
 */
#include <velta/mesh/surface_export.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

// Reads the whole file. A file that cannot be opened gives an empty string, so the comparisons
// fail instead of throwing.
std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SurfaceExportTest : public ::testing::Test {
protected:
  // Four points and two triangles. The double attribute is 0 except 3.25 on vertex 1 and NaN on
  // vertex 3, and the int attribute is never set.
  SurfaceExportTest() {
    auto builder = TriangulatedSurfaceBuilder3D::create(*surface_);
    builder->create_point(Point3D{{0., 0., 0.}});
    builder->create_point(Point3D{{1.5, 0., -2.}});
    builder->create_point(Point3D{{0., 0.1, 1e-20}});
    builder->create_point(Point3D{{1., 1., 1.}});
    builder->create_triangle({0, 1, 2});
    builder->create_triangle({2, 1, 3});
    auto depth =
        surface_->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
            "two way time", 0.);
    depth->set_value(1, 3.25);
    depth->set_value(3, std::nan(""));
    surface_->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, int>("id", 1);
  }
  // Removes the file each test wrote; a path that was never written is simply not found.
  ~SurfaceExportTest() override { std::filesystem::remove(path_); }

  std::unique_ptr<TriangulatedSurface3D> surface_{TriangulatedSurface3D::create()};
  std::string path_{
      (std::filesystem::temp_directory_path() / ("surface_" + uuid().string())).string()};
};

TEST_F(SurfaceExportTest, TSurfListsVerticesFromOneWithDoubleProperties) {
  save_tsurf(*surface_, path_, "top\nreservoir");
  const std::string text = read(path_);
  // rfind with position 0 matches only at the start, so the text must begin with this header.
  EXPECT_EQ(text.rfind("GOCAD TSurf 1\nHEADER {\nname:top reservoir\n}\n", 0), 0u);
  EXPECT_NE(text.find("PROPERTIES two_way_time\n"), std::string::npos);
  // Each PVRTX line carries the coordinates and then one value, the double attribute. The NaN on
  // vertex 4 is expected as -99999, and 1e-20 keeps its short form.
  EXPECT_NE(text.find("TFACE\nPVRTX 1 0 0 0 0\nPVRTX 2 1.5 0 -2 3.25\nPVRTX 3 0 0.1 1e-20 0\n"
                      "PVRTX 4 1 1 1 -99999\n"),
            std::string::npos);
  EXPECT_NE(text.find("TRGL 1 2 3\nTRGL 3 2 4\nEND\n"), std::string::npos);
}

TEST_F(SurfaceExportTest, ObjListsVerticesAndFacesFromOne) {
  save_obj(*surface_, path_);
  // OBJ gets only positions and faces, with no attribute values.
  EXPECT_EQ(read(path_), "v 0 0 0\nv 1.5 0 -2\nv 0 0.1 1e-20\nv 1 1 1\nf 1 2 3\nf 3 2 4\n");
  EXPECT_THROW(save_obj(*surface_, "/nonexistent-folder/surface.obj"), BrevanException);
}

TEST(CurveExport, PLineAndObjListVerticesFromOneAndOneRecordPerEdge) {
  auto curve = EdgedCurve3D::create();
  auto builder = EdgedCurveBuilder3D::create(*curve);
  builder->create_point(Point3D{{0., 0., 0.}});
  builder->create_point(Point3D{{1.5, 0., -2.}});
  builder->create_point(Point3D{{0., 0.1, 1e-20}});
  builder->create_edge(0, 1);
  builder->create_edge(2, 1);
  const auto path =
      (std::filesystem::temp_directory_path() / ("curve_" + uuid().string())).string();

  // The edges (0 1) and (2 1) are expected as SEG 1 2 and SEG 3 2, keeping each edge's vertex
  // order.
  save_pline(*curve, path, "fault\ntrace");
  const std::string pline = read(path);
  EXPECT_EQ(pline.rfind("GOCAD PLine 1\nHEADER {\nname:fault trace\n}\n", 0), 0u) << pline;
  EXPECT_NE(pline.find("ZPOSITIVE Elevation\n"), std::string::npos) << pline;
  EXPECT_NE(pline.find("\nILINE\nVRTX 1 0 0 0\nVRTX 2 1.5 0 -2\nVRTX 3 0 0.1 1e-20\n"
                       "SEG 1 2\nSEG 3 2\nEND\n"),
            std::string::npos)
      << pline;

  curve->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>("depth",
                                                                                        7.);
  // Without a name the header reads "curve", and the new depth attribute adds its default 7 to
  // each vertex line.
  save_pline(*curve, path);
  const std::string with_property = read(path);
  EXPECT_NE(with_property.find("name:curve\n"), std::string::npos);
  EXPECT_NE(with_property.find("PROPERTIES depth\n"), std::string::npos);
  EXPECT_NE(with_property.find("ILINE\nPVRTX 1 0 0 0 7\n"), std::string::npos);

  save_obj(*curve, path);
  EXPECT_EQ(read(path), "v 0 0 0\nv 1.5 0 -2\nv 0 0.1 1e-20\nl 1 2\nl 3 2\n");
  // Removed by hand, as this test has no fixture destructor.
  std::filesystem::remove(path);
  EXPECT_THROW(save_pline(*curve, "/nonexistent-folder/curve.pl"), BrevanException);
}

} // namespace
} // namespace velta
