/*
 * Tests the example writers and pictures: image-data grids with point and cell arrays in ascii and
 * raw appended encodings, PNG images, marching-squares isolines, rendered and annotated sections,
 * the colour map, section-line fitting, fit tables, tick choice and a bitmap font. Output is read
 * back and compared by value, with the small XML reader read_vti_arrays for grids and with libpng
 * for images. temp_path gives each test its own directory, and nothing written there is removed.
 * One test mounts a 64 KiB tmpfs when run as root. It checks that each writer, on a full or
 * read-only target, throws with the path and leaves both the earlier file and no other file
 * behind.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <velta/basic/attribute.h>
#include <velta/mesh/point_set.h>
#include <velta/mesh/vtk_export.h>

#include "common/bitmap_font.h"
#include "common/model_evaluation.h"
#include "common/png_writer.h"
#include "common/section_picture.h"
#include "common/vtk_writer.h"
#include "common/whole_file.h"

namespace {

using velta::Point2D;
using velta::Point3D;
namespace ex = velta::examples;
// Marks missing samples; checks go through std::isnan, since NaN never equals itself.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Creates the per-test directory on each call; files written there stay after the test.
std::filesystem::path temp_path(const std::string& name) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto directory =
      std::filesystem::temp_directory_path() /
      ("velta-writers-" + std::string(test->test_suite_name()) + "-" + test->name());
  std::filesystem::create_directories(directory);
  return directory / name;
}

// Binary mode keeps the raw appended bytes unchanged.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// The value of an XML attribute in the first element called `element`.
std::string xml_attribute(const std::string& xml, const std::string& element,
                          const std::string& attribute) {
  // The trailing space after the element name makes the match exact, and the attribute must occur
  // before that element's first '>', so an attribute of a later element is not taken.
  const auto start = xml.find("<" + element + " ");
  if (start == std::string::npos) return {};
  const auto end = xml.find('>', start);
  const auto key = xml.find(" " + attribute + "=\"", start);
  if (key == std::string::npos || key > end) return {};
  // The value starts past the space, the name, '=' and the quote: for 'type', key + 4 + 3 lands
  // just after the opening quote.
  const auto value = key + attribute.size() + 3;
  return xml.substr(value, xml.find('"', value) - value);
}

struct ReadArray {
  // The declared component count; the values are flattened in file order.
  unsigned int nb_components{0};
  std::vector<double> values;
};

/// A minimal reader of the .vti files written by save_vti: every DataArray by name, in
/// ascii or raw appended form.
std::map<std::string, ReadArray> read_vti_arrays(const std::string& xml) {
  // Raw appended data starts at the byte after the '_' that follows the AppendedData tag, and each
  // array's offset counts from there. Without that tag, data_start is npos and is meaningful only
  // to appended arrays.
  std::map<std::string, ReadArray> arrays;
  const auto appended_tag = xml.find("<AppendedData encoding=\"raw\">");
  const auto data_start =
      appended_tag == std::string::npos ? std::string::npos : xml.find('_', appended_tag) + 1;
  std::size_t position = 0;
  // Each pass takes one DataArray start tag and resumes at its '>', so arrays are visited in file
  // order and a later array with the same name replaces an earlier one.
  while ((position = xml.find("<DataArray ", position)) != std::string::npos) {
    const auto tag_end = xml.find('>', position);
    const std::string tag = xml.substr(position, tag_end - position + 1);
    ReadArray array;
    const std::string name = xml_attribute(tag, "DataArray", "Name");
    // stoul throws std::invalid_argument on the empty string that xml_attribute returns when the
    // attribute is absent.
    array.nb_components = std::stoul(xml_attribute(tag, "DataArray", "NumberOfComponents"));
    EXPECT_EQ(xml_attribute(tag, "DataArray", "type"), "Float64");
    if (xml_attribute(tag, "DataArray", "format") == "ascii") {
      const auto close = xml.find("</DataArray>", tag_end);
      // Ascii values are the whitespace-separated words between the start tag and the closing tag,
      // with the word 'nan' turned into NaN.
      std::istringstream text(xml.substr(tag_end + 1, close - tag_end - 1));
      std::string word;
      while (text >> word) array.values.push_back(word == "nan" ? NaN : std::stod(word));
    } else {
      EXPECT_EQ(xml_attribute(tag, "DataArray", "format"), "appended");
      // Each appended block is an 8-byte count of bytes in host byte order, followed by the
      // doubles; for example, 24 values take 192 bytes after the count.
      const auto offset = data_start + std::stoull(xml_attribute(tag, "DataArray", "offset"));
      std::uint64_t nb_bytes = 0;
      std::memcpy(&nb_bytes, xml.data() + offset, sizeof nb_bytes);
      array.values.resize(nb_bytes / sizeof(double));
      std::memcpy(array.values.data(), xml.data() + offset + sizeof nb_bytes, nb_bytes);
    }
    arrays[name] = array;
    position = tag_end;
  }
  return arrays;
}

// Compares element by element and treats NaN as equal to NaN, which plain vector equality would
// not.
void expect_same_values(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(actual[i])) << "at " << i;
    } else {
      EXPECT_EQ(actual[i], expected[i]) << "at " << i;
    }
  }
}

// Parameterised over the two encodings, so the same checks run on ascii and on raw appended
// output.
class VtiWriter : public ::testing::TestWithParam<ex::VtkEncoding> {};

// Values like 0.1 v + 1/3 have no short decimal form and 1e-300 is near the bottom of the double
// range. Exact equality after reading therefore requires the ascii output to keep every bit. Cell
// counts 2, 3, 1 give 3 × 4 × 2 = 24 vertices and 6 cells × 3 components = 18 values.
TEST_P(VtiWriter, TinyGridReadsBackWithExtentAndValues) {
  // 2 x 3 x 1 cells, so 3 x 4 x 2 vertices.
  const velta::LightRegularGrid<3> grid(Point3D{{10., 20., -5.}}, {2, 3, 1}, {0.5, 2., 1.25});
  ex::GridArray field{"field", 1, {}};
  for (velta::index_t vertex = 0; vertex < grid.nb_grid_vertices(); ++vertex) {
    field.values.push_back(vertex == 5 ? NaN : 0.1 * vertex + 1. / 3.);
  }
  ex::GridArray jump{"grad_0_jump", 3, {}};
  for (velta::index_t cell = 0; cell < grid.nb_cells(); ++cell) {
    jump.values.insert(jump.values.end(), {1. * cell, -2. * cell, 1e-300});
  }
  const auto path = temp_path("tiny.vti");
  ex::save_vti(path.string(), grid, {field}, {jump}, GetParam());

  const auto xml = read_all(path);
  // rfind from position 0 matches only a prefix, so the file must begin with the XML declaration.
  EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
  EXPECT_EQ(xml_attribute(xml, "VTKFile", "type"), "ImageData");
  // Extents run 0..n in vertex indices per axis, and numbers print without trailing zeros.
  EXPECT_EQ(xml_attribute(xml, "ImageData", "WholeExtent"), "0 2 0 3 0 1");
  EXPECT_EQ(xml_attribute(xml, "Piece", "Extent"), "0 2 0 3 0 1");
  EXPECT_EQ(xml_attribute(xml, "ImageData", "Origin"), "10 20 -5");
  EXPECT_EQ(xml_attribute(xml, "ImageData", "Spacing"), "0.5 2 1.25");
  EXPECT_EQ(xml_attribute(xml, "PointData", "Scalars"), "field");
  const auto point_data = xml.find("<PointData");
  const auto cell_data = xml.find("<CellData");
  // Each array must come after its section's opening tag; this checks order only, not where the
  // sections close.
  EXPECT_LT(point_data, xml.find("Name=\"field\""));
  EXPECT_LT(cell_data, xml.find("Name=\"grad_0_jump\""));

  const auto arrays = read_vti_arrays(xml);
  ASSERT_EQ(arrays.size(), 2u);
  EXPECT_EQ(arrays.at("field").nb_components, 1u);
  EXPECT_EQ(arrays.at("field").values.size(), 24u);
  expect_same_values(arrays.at("field").values, field.values);
  EXPECT_EQ(arrays.at("grad_0_jump").nb_components, 3u);
  EXPECT_EQ(arrays.at("grad_0_jump").values.size(), 18u);
  expect_same_values(arrays.at("grad_0_jump").values, jump.values);
}

INSTANTIATE_TEST_SUITE_P(Encodings, VtiWriter,
                         ::testing::Values(ex::VtkEncoding::ascii, ex::VtkEncoding::raw_appended));

// A 2D grid is written as a single layer with z extent 0 0, origin z 0 and spacing z 1. Its 4 × 2
// = 8 cells take the 8 cell values.
TEST(VtiWriterChecks, TwoDimensionalGridIsOneLayer) {
  const velta::LightRegularGrid<2> grid(Point2D{{-1., 2.}}, {4, 2}, {1., 3.});
  const auto path = temp_path("plane.vti");
  ex::save_vti(path.string(), grid, {}, {{"c", 1, std::vector<double>(8, 2.)}},
               ex::VtkEncoding::ascii);
  const auto xml = read_all(path);
  EXPECT_EQ(xml_attribute(xml, "ImageData", "WholeExtent"), "0 4 0 2 0 0");
  EXPECT_EQ(xml_attribute(xml, "ImageData", "Origin"), "-1 2 0");
  EXPECT_EQ(xml_attribute(xml, "ImageData", "Spacing"), "1 3 1");
  EXPECT_EQ(read_vti_arrays(xml).at("c").values, std::vector<double>(8, 2.));
}

// A 2 × 2 grid has 3 × 3 = 9 vertices, so 8 point values are refused, and 4 cells of 3 components
// need 12 values, not 4. Zero components are refused even with no values, and an unopenable path
// throws std::runtime_error instead.
TEST(VtiWriterChecks, ArraysOfTheWrongSizeAreRefused) {
  const velta::LightRegularGrid<2> grid(Point2D{{0., 0.}}, {2, 2}, {1., 1.});
  const auto path = temp_path("bad.vti").string();
  EXPECT_THROW(ex::save_vti(path, grid, {{"p", 1, std::vector<double>(8)}}, {}),
               std::invalid_argument);
  EXPECT_THROW(ex::save_vti(path, grid, {}, {{"c", 3, std::vector<double>(4)}}),
               std::invalid_argument);
  EXPECT_THROW(ex::save_vti(path, grid, {}, {{"c", 0, {}}}), std::invalid_argument);
  EXPECT_THROW(ex::save_vti("/nonexistent/dir/x.vti", grid, {}, {}), std::runtime_error);
}

// Only double and 2D vector attributes become arrays, and the int attribute is skipped. Vectors
// are padded with a zero third component, so two cells of (1, 2) give 1, 2, 0, 1, 2, 0, and unset
// cells keep the default 0.
TEST(CellAttributeArrays, TakeDoublesAndVectorsAndSkipOtherTypes) {
  const velta::LightRegularGrid<2> grid(Point2D{{0., 0.}}, {2, 1}, {1., 1.});
  auto& manager = grid.cell_attribute_manager();
  auto error = manager.find_or_create_attribute<velta::VariableAttribute, double>("data_error", 0.);
  error->set_value(1, 0.5);
  auto jump = manager.find_or_create_attribute<velta::VariableAttribute, velta::Vector2D>(
      "grad_1_jump", velta::Vector2D{{1., 2.}});
  manager.find_or_create_attribute<velta::VariableAttribute, int>("flag", 7);
  const auto arrays = ex::cell_attribute_arrays(grid);
  ASSERT_EQ(arrays.size(), 2u);
  EXPECT_EQ(arrays[0].name, "data_error");
  EXPECT_EQ(arrays[0].values, (std::vector<double>{0., 0.5}));
  EXPECT_EQ(arrays[1].name, "grad_1_jump");
  EXPECT_EQ(arrays[1].nb_components, 3u);
  EXPECT_EQ(arrays[1].values, (std::vector<double>{1., 2., 0., 1., 2., 0.}));
}

/// A PNG file read back with libpng as 8-bit RGB.
struct PngContent {
  png_uint_32 width{0};
  png_uint_32 height{0};
  int bit_depth{0};
  int colour_type{0};
  // One vector per row, each png_get_rowbytes long: width × 3 bytes for 8-bit RGB.
  std::vector<std::vector<png_byte>> rows;
};

PngContent read_png(const std::string& path) {
  PngContent content;
  // fclose runs on every return path, including the libpng error path.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return content;
  }
  png_byte signature[8] = {};
  EXPECT_EQ(std::fread(signature, 1, 8, file.get()), 8u);
  // The signature is read by hand, so png_set_sig_bytes below tells libpng that these 8 bytes are
  // already consumed.
  EXPECT_EQ(png_sig_cmp(signature, 0, 8), 0) << "not a PNG signature";
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back here; the structures are destroyed and whatever was read
  // so far is returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng failed reading " << path;
    return content;
  }
  png_init_io(png, file.get());
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  content.width = png_get_image_width(png, info);
  content.height = png_get_image_height(png, info);
  content.bit_depth = png_get_bit_depth(png, info);
  content.colour_type = png_get_color_type(png, info);
  // Rows are read with no transformation, so bit depth and colour type reflect the file itself.
  content.rows.assign(content.height, std::vector<png_byte>(png_get_rowbytes(png, info)));
  for (auto& row : content.rows) png_read_row(png, row.data(), nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return content;
}

// Pixel (x, y) takes bytes 3x..3x+2 of row y, so (6, 2) puts red at byte 18 and blue at byte 20. A
// zero width throws std::invalid_argument.
TEST(PngWriter, FileHasTheSignatureSizeAndPixels) {
  ex::RgbImage image(7, 3, {1, 2, 3});
  image.set(6, 2, {250, 0, 10});
  image.set(7, 0, {9, 9, 9}); // outside: ignored
  const auto path = temp_path("small.png").string();
  ex::save_png(path, image);
  const auto content = read_png(path);
  EXPECT_EQ(content.width, 7u);
  EXPECT_EQ(content.height, 3u);
  EXPECT_EQ(content.bit_depth, 8);
  EXPECT_EQ(content.colour_type, PNG_COLOR_TYPE_RGB);
  ASSERT_EQ(content.rows.size(), 3u);
  EXPECT_EQ(content.rows[0][0], 1);
  EXPECT_EQ(content.rows[0][2], 3);
  EXPECT_EQ(content.rows[2][18], 250);
  EXPECT_EQ(content.rows[2][20], 10);
  EXPECT_THROW(ex::save_png("/nonexistent/dir/x.png", image), std::runtime_error);
  EXPECT_THROW(ex::RgbImage(0, 3), std::invalid_argument);
}

ex::SectionSamples linear_samples(std::size_t nb_u, std::size_t nb_v, double a, double b) {
  // Fills f(i, j) = a i + b j row by row, with u varying fastest. The tests treat the sample at
  // (i, j) as lying at u = i, v = j.
  ex::SectionSamples samples{nb_u, nb_v, 0., 0., 1., 1., {}};
  for (std::size_t j = 0; j < nb_v; ++j) {
    for (std::size_t i = 0; i < nb_u; ++i) samples.values.push_back(a * i + b * j);
  }
  return samples;
}

// Interpolating along edges is exact for a linear field, so every segment end must satisfy a u + b
// v = isovalue to 1e-12. Each square the line crosses yields one segment of non-zero length.
TEST(MarchingSquares, IsolinesOfLinearFieldsLieOnTheExactLines) {
  struct Case {
    double a, b, isovalue;
    std::size_t expected_segments;
  };
  // f = a u + b v on a 4 x 3 lattice (u in 0..3, v in 0..2).
  const std::vector<Case> cases{
      {1., 0., 1.5, 2},  // vertical line u = 1.5 through the 2 rows of squares
      {0., 1., 0.5, 3},  // horizontal line v = 0.5 through the 3 columns
      {1., 1., 2.5, 4},  // diagonal u + v = 2.5
      {1., 0., 7., 0},   // out of range
      {-1., 2., 0.3, 4}, // v = (0.3 + u) / 2: two squares per row
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << test.a << " u + " << test.b << " v = " << test.isovalue);
    const auto segments =
        ex::marching_squares(linear_samples(4, 3, test.a, test.b), {test.isovalue});
    EXPECT_EQ(segments.size(), test.expected_segments);
    for (const auto& segment : segments) {
      for (const auto& end : {segment.from, segment.to}) {
        EXPECT_NEAR(test.a * end.value(0) + test.b * end.value(1), test.isovalue, 1e-12);
      }
      EXPECT_GT(velta::Vector2D(segment.from, segment.to).length(), 0.);
      EXPECT_EQ(segment.isovalue, test.isovalue);
    }
  }
}

TEST(MarchingSquares, SaddlesFollowTheCentreAndNaNSquaresAreSkipped) {
  // One square, corners a (0,0) = 1, b (1,0) = 0, c (1,1) = 1, d (0,1) = 0.
  ex::SectionSamples saddle{2, 2, 0., 0., 1., 1., {1., 0., 0., 1.}};
  // Centre 0.5 >= 0.4: a and c join, b and d are cut off.
  auto segments = ex::marching_squares(saddle, {0.4});
  ASSERT_EQ(segments.size(), 2u);
  // Along a-b the value falls from 1 to 0 and reaches 0.4 at u = 0.6. Along b-c it rises from 0 to
  // 1 and reaches 0.4 at v = 0.4, so the first segment cuts off corner b.
  EXPECT_TRUE(segments[0].from.inexact_equal(Point2D{{0.6, 0.}}, 1e-12));
  EXPECT_TRUE(segments[0].to.inexact_equal(Point2D{{1., 0.4}}, 1e-12));
  // Centre 0.5 < 0.6: a and c are cut off.
  segments = ex::marching_squares(saddle, {0.6});
  ASSERT_EQ(segments.size(), 2u);
  // With 0.6, edge d-a gives (0, 0.4) and edge a-b gives (0.4, 0), so the first segment cuts off
  // corner a.
  EXPECT_TRUE(segments[0].from.inexact_equal(Point2D{{0., 0.4}}, 1e-12));
  EXPECT_TRUE(segments[0].to.inexact_equal(Point2D{{0.4, 0.}}, 1e-12));

  auto samples = linear_samples(3, 2, 1., 0.); // two squares
  // Each row holds 0, 1, 2, so 0.5 crosses the left square and 1.5 the right one.
  EXPECT_EQ(ex::marching_squares(samples, {0.5, 1.5}).size(), 2u);
  samples.values[0] = NaN; // the left square loses its isoline
  const auto left = ex::marching_squares(samples, {0.5, 1.5});
  // One NaN corner drops the whole square, even though its other corners still bracket 0.5.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].isovalue, 1.5);
}

TEST(RenderSection, ShowsColoursGreyContoursAndPoints) {
  // f = u on u in 0..10, v in 0..5, with the samples of u = 10 missing.
  ex::SectionSamples samples{11, 6, 0., 0., 1., 1., {}};
  for (std::size_t j = 0; j < 6; ++j) {
    for (std::size_t i = 0; i < 11; ++i) samples.values.push_back(i == 10 ? NaN : double(i));
  }
  ex::SectionPictureOptions options;
  options.width = 100;
  options.isovalues = {5.};
  options.points = {Point2D{{2., 2.5}}};
  // A width of 100 over 10 units of u gives 10 pixels per unit, so the height is 5 × 10 = 50 and
  // column x samples u = (x + 0.5) / 10. Colours span the finite values 0..9, which gives
  // viridis(0.05 / 9) at x = 0. The colour bar adds 60 pixels, and its row y shows 1 - (y + 0.5) /
  // 50.
  const auto image = ex::render_section(samples, options);
  EXPECT_EQ(image.width(), 160); // the section and its colour bar
  EXPECT_EQ(image.height(), 50);
  EXPECT_EQ(image.get(0, 10), ex::viridis(0.05 / 9.));       // u = 0.05, values 0..9
  EXPECT_EQ(image.get(95, 10), ex::NO_VALUE_GREY);           // between u = 9 and the missing u = 10
  EXPECT_EQ(image.get(50, 40), ex::CONTOUR_DARK);            // u = 5
  EXPECT_EQ(image.get(20, 25), ex::POINT_RED);               // (2, 2.5)
  EXPECT_NE(image.get(30, 10), image.get(70, 10));           // the colour changes with u
  EXPECT_EQ(image.get(130, 0), ex::viridis(1. - 0.5 / 50.)); // top of the colour bar

  // Exaggeration 2 doubles the vertical scale, 5 units × 20 pixels = 100, and without the bar the
  // width stays 100.
  options.vertical_exaggeration = 2.;
  options.colour_bar = false;
  const auto tall = ex::render_section(samples, options);
  EXPECT_EQ(tall.width(), 100);
  EXPECT_EQ(tall.height(), 100);

  // A single sample along u leaves no square, and is refused with std::invalid_argument.
  EXPECT_THROW(ex::render_section(ex::SectionSamples{1, 2, 0., 0., 1., 1., {0., 0.}}, options),
               std::invalid_argument);
}

// Inputs outside 0..1 clamp to the ends and NaN maps like 0. The channel sum must rise at each of
// the 11 steps.
TEST(Viridis, RunsFromDarkPurpleToYellowAndClamps) {
  EXPECT_EQ(ex::viridis(0.), (ex::Rgb{68, 1, 84}));
  EXPECT_EQ(ex::viridis(1.), (ex::Rgb{253, 231, 37}));
  EXPECT_EQ(ex::viridis(-3.), ex::viridis(0.));
  EXPECT_EQ(ex::viridis(NaN), ex::viridis(0.));
  EXPECT_EQ(ex::viridis(7.), ex::viridis(1.));
  // Brightness grows along the map.
  int previous = -1;
  for (int step = 0; step <= 10; ++step) {
    const auto colour = ex::viridis(step / 10.);
    const int brightness = colour[0] + colour[1] + colour[2];
    EXPECT_GT(brightness, previous);
    previous = brightness;
  }
}

// Points come in pairs, 0.5 either side of a line through (500, 7000) at each angle, with t from
// -95 to 85. The fit must recover the direction up to sign, with its larger-magnitude component
// positive. Every point's offset must be ±0.5.
TEST(FitSectionLine, FindsTheDirectionOfThePicks) {
  for (const double angle : {0., 0.3, 1.5707963267948966, 2.5, -0.7}) {
    SCOPED_TRACE(angle);
    // Pairs of points on either side of the line, half a metre off.
    std::vector<Point2D> points;
    for (int i = 0; i < 10; ++i) {
      const double t = i * 20. - 95.;
      for (const double side : {-0.5, 0.5}) {
        points.push_back(Point2D{{500. + t * std::cos(angle) - side * std::sin(angle),
                                  7000. + t * std::sin(angle) + side * std::cos(angle)}});
      }
    }
    const auto line = ex::fit_section_line(points);
    EXPECT_NEAR(std::abs(line.direction.dot(velta::Vector2D{{std::cos(angle), std::sin(angle)}})),
                1., 1e-9);
    const double largest = std::abs(line.direction.value(0)) >= std::abs(line.direction.value(1))
                               ? line.direction.value(0)
                               : line.direction.value(1);
    EXPECT_GT(largest, 0.);
    for (const auto& point : points) EXPECT_NEAR(std::abs(line.offset(point)), 0.5, 1e-9);
    // position(u) must be the point's foot on the line: the point moved back along the left normal
    // (-dy, dx) by its offset.
    const double u = line.u(points[3]);
    EXPECT_TRUE(line.position(u).inexact_equal(
        points[3] - velta::Vector2D{{-line.direction.value(1), line.direction.value(0)}} *
                        line.offset(points[3]),
        1e-6));
  }
  // One point, or two equal points, give no direction and throw std::invalid_argument.
  EXPECT_THROW(ex::fit_section_line({Point2D{{1., 1.}}}), std::invalid_argument);
  EXPECT_THROW(ex::fit_section_line({Point2D{{1., 1.}}, Point2D{{1., 1.}}}), std::invalid_argument);
}

} // namespace

namespace {

/// A folder on a 64 KiB tmpfs, mounted when the test runs as root; the file system can be
/// turned read-only. Without the rights to mount, `mounted()` is false and the test skips.
class SmallFileSystem {
public:
  // Mounting needs effective uid 0 and a successful mount command; otherwise mounted_ stays false
  // and nothing is unmounted later. The mount point lies under temp_path, so each test gets its
  // own.
  SmallFileSystem() {
    folder_ = temp_path("mount");
    std::filesystem::create_directories(folder_);
    const std::string command = "mount -t tmpfs -o size=64k tmpfs '" + folder_.string() + "'";
    mounted_ = ::geteuid() == 0 && std::system(command.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) std::system(("umount '" + folder_.string() + "'").c_str());
  }
  // Copying is deleted, so the unmount in the destructor runs once per mount.
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& folder() const { return folder_; }
  // Remounts read-only in place, keeping the files already written, and returns whether the
  // command succeeded.
  bool make_read_only() const {
    return std::system(("mount -o remount,ro '" + folder_.string() + "'").c_str()) == 0;
  }
  // Names come in directory order, which is unspecified, so the caller sorts them.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

private:
  std::filesystem::path folder_;
  bool mounted_{false};
};

/// Writes a small file, or one far larger than the file system, at the path.
using SizedWriter = std::function<void(const std::string& path, bool large)>;

struct WriterCase {
  std::string file_name;
  SizedWriter write;
};

std::vector<WriterCase> writer_cases() {
  // Each small case fits easily in 64 KiB, while each large one exceeds it. A 40³-cell grid has
  // 41³ = 68921 vertices of 8 bytes, over 500 KiB. 20000 points or lines and 400 × 400 × 3 =
  // 480000 bytes of noise also overflow.
  const auto grid_of = [](velta::index_t n) {
    return velta::LightRegularGrid<3>(Point3D{{0., 0., 0.}}, {n, n, n}, {1., 1., 1.});
  };
  return {
      {"model.vti",
       [grid_of](const std::string& path, bool large) {
         const auto grid = grid_of(large ? 40 : 1);
         ex::save_vti(path, grid, {{"field", 1, std::vector<double>(grid.nb_grid_vertices(), 1.5)}},
                      {});
       }},
      {"points.vtp",
       [](const std::string& path, bool large) {
         const std::size_t n = large ? 20000 : 2;
         ex::save_vtp_points(path, std::vector<Point3D>(n, Point3D{{1., 2., 3.}}), "value",
                             std::vector<double>(n, 0.25));
       }},
      {"section.png",
       [](const std::string& path, bool large) {
         const int size = large ? 400 : 4;
         ex::RgbImage image(size, size, {0, 0, 0});
         // Noise, so that compression cannot make the large picture small.
         std::uint32_t state = 12345;
         for (int y = 0; y < size; ++y) {
           for (int x = 0; x < size; ++x) {
             // Unsigned 32-bit arithmetic wraps, so the state stays defined, and its three upper
             // bytes feed red, green and blue.
             state = state * 1664525u + 1013904223u;
             image.set(x, y,
                       {static_cast<unsigned char>(state >> 24),
                        static_cast<unsigned char>(state >> 16),
                        static_cast<unsigned char>(state >> 8)});
           }
         }
         ex::save_png(path, image);
       }},
      {"steps.csv",
       [](const std::string& path, bool large) {
         ex::write_whole_file(path, false, [large](std::ostream& out) {
           for (int line = 0; line < (large ? 20000 : 1); ++line) out << line << ";0.5;12\n";
         });
       }},
      {"library.vtp",
       [](const std::string& path, bool large) {
         // Goes through the library's own save_vtp, so its behaviour on a full or read-only target
         // is checked alongside the example writers.
         auto points = velta::PointSet<3>::create();
         auto builder = velta::PointSetBuilder<3>::create(*points);
         for (int v = 0; v < (large ? 20000 : 1); ++v) {
           builder->create_point(Point3D{{0.5 * v, 1., 2.}});
         }
         velta::save_vtp(*points, path);
       }},
  };
}

// Taking std::exception by reference keeps the what() of the derived exception.
std::string describe(const std::exception& error) { return error.what(); }

TEST(WholeFileWriters, FullOrReadOnlyTargetKeepsTheEarlierFileAndLeavesNoPartialOne) {
  for (const bool read_only : {false, true}) {
    // A fresh file system for each pass, whose destructor unmounts it at the end of that pass, so
    // the read-only pass starts clean.
    const SmallFileSystem file_system;
    if (!file_system.mounted()) {
      GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const auto cases = writer_cases();
    for (const auto& writer : cases) {
      // The small writes create the earlier versions that the failed large writes must leave
      // intact.
      writer.write((file_system.folder() / writer.file_name).string(), false);
    }
    std::map<std::string, std::string> earlier;
    for (const auto& writer : cases) {
      earlier[writer.file_name] = read_all(file_system.folder() / writer.file_name);
    }
    if (read_only) {
      // A failed remount ends the test here, before any large write.
      ASSERT_TRUE(file_system.make_read_only());
    }
    for (const auto& writer : cases) {
      const auto path = (file_system.folder() / writer.file_name).string();
      try {
        // The large write must throw; reaching the next line is itself a failure.
        writer.write(path, true);
        ADD_FAILURE() << writer.file_name << ": no error on a "
                      << (read_only ? "read-only" : "full") << " file system";
      } catch (const std::exception& error) {
        EXPECT_NE(describe(error).find(path), std::string::npos) << describe(error);
      }
      // Byte equality with the snapshot shows the earlier file was neither truncated nor replaced
      // by a partial one.
      EXPECT_EQ(read_all(path), earlier[writer.file_name]) << writer.file_name;
    }
    // Any extra name, such as a leftover temporary file, or any missing one breaks this equality.
    auto names = file_system.entries();
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const auto& writer : cases) expected.push_back(writer.file_name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << (read_only ? "read-only" : "full");
  }
}

} // namespace

namespace {

// With no evaluated point, the statistic columns print '-' instead of zeros that would read as a
// perfect fit, while the counts still print. Measured values print with two decimals,
// right-aligned in fixed-width columns.
TEST(FitTable, HorizonWithoutEvaluatedPointShowsDashesNotAPerfectFit) {
  ex::FitStatistics measured;
  measured.nb_points = 12;
  measured.nb_evaluated = 10;
  measured.mean_distance = 1.5;
  measured.std_distance = 0.25;
  measured.max_distance = 3.;
  measured.mean_value_misfit = -0.25;
  EXPECT_EQ(ex::fit_table_row("A", 0., measured),
            "      A      0       12         10      1.50      0.25      3.00         -0.25");
  ex::FitStatistics unmeasured;
  unmeasured.nb_points = 7;
  EXPECT_EQ(ex::fit_table_row("D", 330., unmeasured),
            "      D    330        7          0         -         -         -             -");
}

// Ticks are multiples of a round step that fall inside [low, high]: step 1000 for 0..5437 and step
// 500 for -11010..-8400. An empty range yields no tick. The 1e-12 tolerance allows for steps like
// 0.1 that are not exact in binary.
TEST(NiceTicks, AreRoundNumbersCoveringTheRange) {
  struct Case {
    double low;
    double high;
    int target;
    std::vector<double> expected;
  };
  const std::vector<Case> cases{
      {0., 5437., 5, {0., 1000., 2000., 3000., 4000., 5000.}},
      {-11010., -8400., 5, {-11000., -10500., -10000., -9500., -9000., -8500.}},
      {0.1, 0.35, 3, {0.1, 0.2, 0.3}},
      {1., 1., 5, {}},
  };
  for (const auto& test : cases) {
    const auto ticks = ex::nice_ticks(test.low, test.high, test.target);
    ASSERT_EQ(ticks.size(), test.expected.size()) << test.low << " " << test.high;
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], test.expected[i], 1e-12);
  }
}

// Samples start at (100, -50) with step 10, so the point (120, -25) lies inside the section. At
// width 300 over 10 units, the plain picture is 300 × 150. The annotated picture places it at
// (ANNOTATION_LEFT, ANNOTATION_TOP) with over 60 extra pixels to the right and below.
TEST(RenderAnnotatedSection, FramesTheSectionWithTextAxesBarAndLegend) {
  ex::SectionSamples samples{11, 6, 100., -50., 10., 10., {}};
  for (std::size_t j = 0; j < 6; ++j) {
    for (std::size_t i = 0; i < 11; ++i) samples.values.push_back(i == 10 ? NaN : double(i));
  }
  ex::SectionPictureOptions options;
  options.width = 300;
  options.isovalues = {5.};
  options.points = {Point2D{{120., -25.}}};
  ex::SectionAnnotations annotations;
  annotations.title = "Title";
  annotations.isovalue_names = {"H"};
  // The reference is rendered without the bar, since the section area of the annotated picture
  // matches that render.
  const auto plain = ex::render_section(samples, [&] {
    auto copy = options;
    copy.colour_bar = false;
    return copy;
  }());
  const auto image = ex::render_annotated_section(samples, options, annotations);
  ASSERT_GT(image.width(), ex::ANNOTATION_LEFT + plain.width() + 60);
  ASSERT_GT(image.height(), ex::ANNOTATION_TOP + plain.height() + 60);
  // The section itself is unchanged, only moved.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{150, 75}, std::pair{299, 149}}) {
    EXPECT_EQ(image.get(ex::ANNOTATION_LEFT + x, ex::ANNOTATION_TOP + y), plain.get(x, y));
  }
  // Counts pixels below 60 in every channel within [x0, x1) × [y0, y1); each text area must hold
  // more than 20.
  const auto dark_pixels = [&](int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const auto pixel = image.get(x, y);
        count += pixel[0] < 60 && pixel[1] < 60 && pixel[2] < 60 ? 1 : 0;
      }
    }
    return count;
  };
  EXPECT_GT(dark_pixels(ex::ANNOTATION_LEFT, 0, image.width(), 25), 20); // the title
  EXPECT_GT(dark_pixels(0, ex::ANNOTATION_TOP + 10, ex::ANNOTATION_LEFT - 8,
                        ex::ANNOTATION_TOP + plain.height()),
            20); // numbers of the vertical axis
  EXPECT_GT(dark_pixels(ex::ANNOTATION_LEFT, ex::ANNOTATION_TOP + plain.height() + 8,
                        ex::ANNOTATION_LEFT + plain.width(),
                        ex::ANNOTATION_TOP + plain.height() + 30),
            20); // numbers of the horizontal axis
  // The legend shows a red dot and a grey patch, since one column has no value.
  bool red = false;
  bool grey = false;
  // Searches everything below the section for the legend's point colour and missing-value grey.
  for (int y = ex::ANNOTATION_TOP + plain.height() + 2; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      red = red || image.get(x, y) == ex::POINT_RED;
      grey = grey || image.get(x, y) == ex::NO_VALUE_GREY;
    }
  }
  EXPECT_TRUE(red);
  EXPECT_TRUE(grey);
}

TEST(BitmapFont, DrawsKnownCharactersAndMeasuresText) {
  // Two characters at scale 1 measure 11 pixels and an empty string 0. A new RgbImage starts
  // white, as the pixel beside the 1 shows. Lower-case 'a' draws byte for byte like 'A'.
  EXPECT_EQ(ex::text_width("", 2), 0);
  EXPECT_EQ(ex::text_width("AB", 1), 11);
  ex::RgbImage image(20, 10);
  ex::draw_text(image, 0, 0, "1", {0, 0, 0}, 1);
  EXPECT_EQ(image.get(2, 0), (ex::Rgb{0, 0, 0}));       // the top of the 1
  EXPECT_EQ(image.get(0, 0), (ex::Rgb{255, 255, 255})); // beside it
  ex::RgbImage lower(20, 10);
  ex::draw_text(lower, 0, 0, "a", {0, 0, 0}, 1);
  ex::RgbImage upper(20, 10);
  ex::draw_text(upper, 0, 0, "A", {0, 0, 0}, 1);
  EXPECT_EQ(lower.bytes(), upper.bytes());
}

} // namespace
