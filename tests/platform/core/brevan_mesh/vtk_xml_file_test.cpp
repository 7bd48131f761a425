/*
 * Drives VtkXmlFile directly. A file is built from an element type and attributes, pieces and
 * sections are opened and closed around data_array calls, and save writes the whole document. The
 * tests compare the exact ASCII text, the byte layout of raw appended data, the extent strings
 * computed for 2D and 3D regular grids, and the error raised for an unwritable path. A fixture
 * gives each test its own temporary path and deletes the file afterwards.
 */
#include <velta/mesh/vtk_xml_file.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/uuid.h>

namespace velta {
namespace {

class VtkXmlFileTest : public ::testing::Test {
protected:
  // For a file that was never written, remove returns false instead of throwing.
  ~VtkXmlFileTest() override { std::filesystem::remove(path_); }

  std::string content() const {
    std::ifstream file(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // The uuid in the name gives each fixture its own file.
  std::string path_{
      (std::filesystem::temp_directory_path() / ("vtk_xml_" + uuid().string())).string()};
};

TEST_F(VtkXmlFileTest, AsciiArraysAreShortestTextTuplesPerLineAndSixteenIntegersPerLine) {
  VtkXmlFile file{"PolyData", {}, VtkEncoding::ascii};
  file.open("Piece", "NumberOfPoints=\"2\"");
  // Each double is written as the shortest text that reads back to it: -2. prints as -2 and 1./3.
  // needs 16 digits. Three components put one tuple on each line.
  file.data_array("Points", 3, std::vector<double>{0.1, -2., 1e-300, 3., 0., 1. / 3.});
  std::vector<std::int64_t> indices(17);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::int64_t>(i);
  // Seventeen single-component integers fill one line of 16 and put the 17th on its own line.
  file.data_array("connectivity", 1, indices);
  // Bytes are numbers, not characters.
  file.data_array("types", 1, std::vector<std::uint8_t>{1, 12});
  file.close("Piece");
  file.save(path_);
  // The expected document is compared byte for byte, including the newline after every tag.
  EXPECT_EQ(content(),
            "<?xml version=\"1.0\"?>\n"
            "<VTKFile type=\"PolyData\" version=\"1.0\" byte_order=\"LittleEndian\">\n"
            "<PolyData>\n<Piece NumberOfPoints=\"2\">\n"
            "<DataArray type=\"Float64\" Name=\"Points\" NumberOfComponents=\"3\" "
            "format=\"ascii\">\n0.1 -2 1e-300\n3 0 0.3333333333333333\n</DataArray>\n"
            "<DataArray type=\"Int64\" Name=\"connectivity\" NumberOfComponents=\"1\" "
            "format=\"ascii\">\n0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n16\n</DataArray>\n"
            "<DataArray type=\"UInt8\" Name=\"types\" NumberOfComponents=\"1\" "
            "format=\"ascii\">\n1 12\n</DataArray>\n"
            "</Piece>\n</PolyData>\n</VTKFile>\n");
}

TEST_F(VtkXmlFileTest, RawAppendedArraysFollowTheXmlAtTheirOffsetsBitForBit) {
  const std::vector<double> values{1.5, std::numeric_limits<double>::quiet_NaN(), -0.};
  const std::vector<std::uint8_t> flags{2, 0, 32};
  // In raw appended mode each array is written after the XML as a UInt64 byte count followed by
  // its raw bytes. Offsets are counted from just after the '_' marker.
  VtkXmlFile file{"ImageData", "WholeExtent=\"0 2 0 0 0 0\"", VtkEncoding::raw_appended};
  file.open("Piece", "Extent=\"0 2 0 0 0 0\"");
  file.open("PointData");
  file.data_array("field", 1, values);
  file.data_array("vtkGhostType", 1, flags);
  file.close("PointData");
  file.close("Piece");
  file.save(path_);
  const auto text = content();
  EXPECT_NE(text.find("header_type=\"UInt64\""), std::string::npos);
  EXPECT_NE(text.find("Name=\"field\" NumberOfComponents=\"1\" format=\"appended\" offset=\"0\"/>"),
            std::string::npos);
  // Offset 32 is the 8-byte count plus the 24 bytes of the three doubles in "field".
  EXPECT_NE(text.find("Name=\"vtkGhostType\" NumberOfComponents=\"1\" format=\"appended\" "
                      "offset=\"32\"/>"),
            std::string::npos);
  const auto marker = std::string("<AppendedData encoding=\"raw\">\n_");
  const auto data = text.find(marker) + marker.size();
  ASSERT_NE(text.find(marker), std::string::npos);
  std::uint64_t nb_bytes = 0;
  std::memcpy(&nb_bytes, text.data() + data, sizeof(nb_bytes));
  ASSERT_EQ(nb_bytes, 24u);
  std::vector<double> read(3);
  // The values start after their 8-byte count. NaN and -0. must survive bit for bit, so signbit is
  // checked on the third value.
  std::memcpy(read.data(), text.data() + data + 8, 24);
  EXPECT_EQ(read[0], 1.5);
  EXPECT_TRUE(std::isnan(read[1]));
  EXPECT_TRUE(std::signbit(read[2]));
  std::memcpy(&nb_bytes, text.data() + data + 32, sizeof(nb_bytes));
  ASSERT_EQ(nb_bytes, 3u);
  // The flags start at 32 + 8 = 40 and span 3 bytes; the closing tags follow at 43.
  EXPECT_EQ(text.substr(data + 40, 3), std::string("\x02\x00\x20", 3));
  EXPECT_EQ(text.substr(data + 43), "\n</AppendedData>\n</VTKFile>\n");
}

TEST(VtkImageData, GeometryOfTwoAndThreeDimensionalGrids) {
  const LightRegularGrid<3> solid(Point3D{{0.1, 20., -5.}}, {2, 3, 1}, {0.5, 2., 1.25});
  // The extent counts cells per axis, while origin and spacing use the shortest text for each
  // double.
  EXPECT_EQ(vtk_image_data_attributes(solid),
            "WholeExtent=\"0 2 0 3 0 1\" Origin=\"0.1 20 -5\" Spacing=\"0.5 2 1.25\"");
  EXPECT_EQ(vtk_piece_extent(solid), "0 2 0 3 0 1");
  const LightRegularGrid<2> plane(Point2D{{-1., 2.}}, {4, 2}, {1., 3.});
  // A plane is padded to three axes, with origin z 0, spacing z 1 and extent 0 0.
  EXPECT_EQ(vtk_image_data_attributes(plane),
            "WholeExtent=\"0 4 0 2 0 0\" Origin=\"-1 2 0\" Spacing=\"1 3 1\"");
}

TEST(VtkXmlFileSave, FailureNamesTheFileAndCreatesNothing) {
  const auto folder = std::filesystem::temp_directory_path() / ("missing_" + uuid().string());
  const auto path = (folder / "file.vtp").string();
  VtkXmlFile file{"PolyData"};
  try {
    file.save(path);
    ADD_FAILURE() << "no error for a missing folder";
  } catch (const BrevanDataException& error) {
    // rfind from position 0 returns 0 only when the message starts with the prefix and the path.
    EXPECT_EQ(std::string(error.what()).rfind("[save_vtk] Cannot write the file '" + path, 0), 0u)
        << error.what();
  }
  // save does not create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

} // namespace
} // namespace velta
