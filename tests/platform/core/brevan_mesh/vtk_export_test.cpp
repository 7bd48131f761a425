/*
 * Exports meshes and grids to VTK XML files and reads them back through VtkReader, a small text
 * scanner that checks tag nesting, pulls attribute values from the first matching start tag and
 * decodes base64 data arrays. Each test builds a mesh or grid and saves it with save_vtu, save_vtp
 * or save_vti into the test temporary folder. It then compares counts, connectivity, offsets, cell
 * types, points and attribute arrays with what was built. Data arrays are expected inline as
 * base64 text whose first eight bytes hold the byte count of the values that follow. The last test
 * expects a path in a missing folder to throw.
 */
#include <velta/mesh/vtk_export.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/mesh/grid_conversion.h>

namespace velta {
namespace {

// A minimal reader of the files written: element attributes and decoded data arrays.
class VtkReader {
public:
  // The whole file is read byte for byte into text_, because the encoded arrays are parsed later
  // from that same string.
  explicit VtkReader(const std::string& filename) {
    std::ifstream file{filename, std::ios::binary};
    std::stringstream buffer;
    buffer << file.rdbuf();
    text_ = buffer.str();
  }

  const std::string& text() const { return text_; }

  // True when every start tag has its end tag, properly nested, under one root element.
  bool is_well_formed() const {
    // open holds the names of elements not yet closed, innermost last. nb_roots counts start tags
    // met while nothing is open, so two top-level elements make the file fail.
    std::vector<std::string> open;
    size_t nb_roots = 0;
    for (auto start = text_.find('<'); start != std::string::npos;
         start = text_.find('<', start + 1)) {
      const auto end = text_.find('>', start);
      if (end == std::string::npos) return false;
      const std::string tag = text_.substr(start + 1, end - start - 1);
      // The `<?xml ...?>` declaration and an empty `<>` neither open nor close anything.
      if (tag.empty() || tag[0] == '?') continue;
      if (tag[0] == '/') {
        if (open.empty() || open.back() != tag.substr(1)) return false;
        open.pop_back();
      } else if (tag.back() != '/') {
        if (open.empty()) ++nb_roots;
        open.push_back(tag.substr(0, tag.find(' ')));
      }
    }
    return open.empty() && nb_roots == 1;
  }

  // Value of `attribute` in the first <element ...> tag.
  std::string attribute(const std::string& element, const std::string& attribute) const {
    // A blank must follow the element name, so `<Piece ` matches but a bare `<Piece>` or a longer
    // name such as `<PieceX` does not.
    const auto start = text_.find("<" + element + " ");
    if (start == std::string::npos) return {};
    const auto end = text_.find('>', start);
    const auto key = text_.find(" " + attribute + "=\"", start);
    // The key must come before the tag's closing '>', so an attribute of a later element is never
    // returned; a missing tag or key gives an empty string.
    if (key == std::string::npos || key > end) return {};
    // Skips the leading blank, the '=' and the opening quote. For " type=\"" the value starts 4 +
    // 3 characters past key.
    const auto value = key + attribute.size() + 3;
    return text_.substr(value, text_.find('"', value) - value);
  }

  // Decoded values of the data array `name` inside the first <section> element.
  template <typename T>
  std::vector<T> array(const std::string& section, const std::string& name) const {
    // The section runs from its first start tag to its end tag, and the Name search starts inside
    // it. An array found only after the end tag counts as missing, records a non-fatal failure and
    // yields an empty vector.
    const auto section_start = text_.find("<" + section);
    const auto section_end = text_.find("</" + section + ">", section_start);
    const auto tag = text_.find("Name=\"" + name + "\"", section_start);
    if (section_start == std::string::npos || tag == std::string::npos || tag > section_end) {
      ADD_FAILURE() << "no array " << name << " in " << section;
      return {};
    }
    // The payload is the text between the DataArray start tag's '>' and the next `</DataArray>`.
    const auto content = text_.find('>', tag) + 1;
    const auto bytes = decode(text_.substr(content, text_.find("</DataArray>", content) - content));
    // The decoded bytes start with a 64-bit byte count. Requiring it to equal the remaining bytes
    // catches truncated or mis-sized arrays: nine doubles give a count of 72 followed by 72 bytes.
    std::uint64_t size = 0;
    std::memcpy(&size, bytes.data(), sizeof(size));
    EXPECT_EQ(size, bytes.size() - sizeof(size)) << name;
    // For an empty array the copy is skipped and an empty vector comes back.
    std::vector<T> values(size / sizeof(T));
    if (size) std::memcpy(values.data(), bytes.data() + sizeof(size), size);
    return values;
  }

private:
  static std::vector<unsigned char> decode(const std::string& text) {
    // The standard base64 alphabet; a character's position in the string is its 6-bit digit value.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    unsigned int buffer = 0;
    int bits = 0;
    for (const char c : text) {
      const auto digit = alphabet.find(c);
      if (digit == std::string::npos) continue; // blanks and padding
      // Each digit appends 6 bits, and whenever 8 or more are pending the top 8 of them become the
      // next byte. Two digits give 12 bits, one byte and 4 leftover bits that are never emitted.
      // The unsigned buffer wraps on overflow, but only its low bits are read.
      buffer = (buffer << 6) | static_cast<unsigned int>(digit);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
      }
    }
    return bytes;
  }

  std::string text_;
};

// Concatenated without a separator, relying on TempDir ending with one.
std::string temporary(const std::string& name) { return ::testing::TempDir() + name; }

// NaN never equals itself, so two NaNs are treated as equal here; every other pair is compared
// exactly, and 0 equals -0.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(VtkExportTest, SolidWithTetrahedronHexahedronAndAttributes) {
  auto solid = HybridSolid3D::create();
  auto builder = HybridSolidBuilder3D::create(*solid);
  // Point i has x, y and z equal to bits 0, 1 and 2 of i, so point 7 is (1, 1, 1) and point 8 at
  // (2, 0, 0) lies outside the cube.
  for (index_t i = 0; i < 8; ++i) {
    builder->create_point(Point3D{{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)}});
  }
  builder->create_point(Point3D{{2., 0., 0.}});
  builder->create_hexahedron({0, 1, 2, 3, 4, 5, 6, 7});
  builder->create_tetrahedron({1, 8, 3, 5});
  auto values =
      solid->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>("value",
                                                                                            0.);
  // NaN and a value near 1e-300 must both come back exactly, which text rounding would not
  // guarantee.
  values->set_value(3, std::numeric_limits<double>::quiet_NaN());
  values->set_value(4, -1.25e-300);
  auto gradient =
      solid->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, Vector3D>(
          "gradient", Vector3D{{1., 2., 3.}});
  // An infinite component on vertex 8 must survive the encoding.
  gradient->set_value(8, Vector3D{{-4., std::numeric_limits<double>::infinity(), 0.5}});
  auto flags =
      solid->polyhedron_attribute_manager().find_or_create_attribute<VariableAttribute, bool>(
          "flag", false);
  flags->set_value(1, true);
  // 4000000000 exceeds the int32 range, so it must come back through an unsigned 32-bit array.
  solid->polyhedron_attribute_manager().find_or_create_attribute<VariableAttribute, unsigned int>(
      "id", 4000000000u);
  // Not a supported type: left out.
  solid->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, std::string>(
      "label", "x");

  const auto filename = temporary("solid.vtu");
  save_vtu(*solid, filename);
  const VtkReader reader{filename};
  EXPECT_TRUE(reader.is_well_formed());
  EXPECT_EQ(reader.attribute("VTKFile", "type"), "UnstructuredGrid");
  EXPECT_EQ(reader.attribute("Piece", "NumberOfPoints"), "9");
  EXPECT_EQ(reader.attribute("Piece", "NumberOfCells"), "2");
  EXPECT_EQ(reader.text().find("label"), std::string::npos);
  // With the bit layout of the points, the hexahedron is written 0,1,3,2 then 4,5,7,6, each face
  // going around its corners. The tetrahedron keeps its given order. Offsets are running ends: 8,
  // then 8 + 4 = 12.
  EXPECT_EQ(reader.array<std::int64_t>("Cells", "connectivity"),
            (std::vector<std::int64_t>{0, 1, 3, 2, 4, 5, 7, 6, 1, 8, 3, 5}));
  EXPECT_EQ(reader.array<std::int64_t>("Cells", "offsets"), (std::vector<std::int64_t>{8, 12}));
  // Types follow cell order: the hexahedron created first is 12 and the tetrahedron 10.
  EXPECT_EQ(reader.array<std::uint8_t>("Cells", "types"), (std::vector<std::uint8_t>{12, 10}));
  const auto points = reader.array<double>("Points", "Points");
  ASSERT_EQ(points.size(), 27u);
  // Points are stored x, y, z per vertex. Index 24 is x of point 8, which is 2, and index 23 is z
  // of point 7, which is 1.
  EXPECT_EQ(points[3 * 8], 2.);
  EXPECT_EQ(points[3 * 7 + 2], 1.);
  const auto read_values = reader.array<double>("PointData", "value");
  ASSERT_EQ(read_values.size(), 9u);
  // same() lets the NaN at vertex 3 pass.
  for (index_t v = 0; v < 9; ++v) EXPECT_TRUE(same(read_values[v], values->value(v))) << v;
  const auto read_gradient = reader.array<double>("PointData", "gradient");
  ASSERT_EQ(read_gradient.size(), 27u);
  // Index 25 is y of vertex 8. Index 2 is z of vertex 0, which keeps the default (1, 2, 3).
  EXPECT_EQ(read_gradient[3 * 8 + 1], std::numeric_limits<double>::infinity());
  EXPECT_EQ(read_gradient[3 * 0 + 2], 3.);
  // Booleans come back one byte per cell, in cell order.
  EXPECT_EQ(reader.array<std::uint8_t>("CellData", "flag"), (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(reader.array<std::uint32_t>("CellData", "id"),
            (std::vector<std::uint32_t>{4000000000u, 4000000000u}));
}

TEST(VtkExportTest, SurfaceAsUnstructuredGridAndPolyData) {
  // 2 x 1 cells of size 1 from (0.5, 0) give 3 x 2 = 6 vertices, numbered i + 3j, and two
  // triangles per cell, four in all.
  const LightRegularGrid2D grid{Point2D{{0.5, 0.}}, {2, 1}, {1., 1.}};
  const auto surface = convert_grid_into_triangulated_surface(grid);
  auto gradient =
      surface->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, Vector2D>(
          "gradient", Vector2D{{1., -1.}});
  gradient->set_value(5, Vector2D{{7., 8.}});
  // The same surface is saved both ways; only the cell section name and its count attribute differ
  // between the two files.
  for (const auto& [filename, polydata] : std::map<std::string, bool>{
           {temporary("surface.vtu"), false}, {temporary("surface.vtp"), true}}) {
    polydata ? save_vtp(*surface, filename) : save_vtu(*surface, filename);
    const VtkReader reader{filename};
    EXPECT_TRUE(reader.is_well_formed()) << filename;
    const std::string cells = polydata ? "Polys" : "Cells";
    EXPECT_EQ(reader.attribute("Piece", "NumberOfPoints"), "6");
    EXPECT_EQ(reader.attribute("Piece", polydata ? "NumberOfPolys" : "NumberOfCells"), "4");
    // Cell 0 gives triangles {0,1,4} and {0,4,3}, cell 1 the same shifted by one vertex.
    EXPECT_EQ(reader.array<std::int64_t>(cells, "connectivity"),
              (std::vector<std::int64_t>{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4}));
    EXPECT_EQ(reader.array<std::int64_t>(cells, "offsets"),
              (std::vector<std::int64_t>{3, 6, 9, 12}));
    const auto points = reader.array<double>("Points", "Points");
    // Two-dimensional points are padded with z = 0.
    EXPECT_EQ(points, (std::vector<double>{0.5, 0, 0, 1.5, 0, 0, 2.5, 0, 0, 0.5, 1, 0, 1.5, 1, 0,
                                           2.5, 1, 0}));
    const auto read = reader.array<double>("PointData", "gradient");
    ASSERT_EQ(read.size(), 18u);
    // Two-component vectors are written with three components, the third 0, so vertex 5's gradient
    // occupies indices 15 to 17.
    EXPECT_EQ((std::vector<double>(read.begin() + 15, read.end())),
              (std::vector<double>{7., 8., 0.}));
  }
}

TEST(VtkExportTest, CurveAndPointSetAsPolyData) {
  auto curve = EdgedCurve3D::create();
  auto curve_builder = EdgedCurveBuilder3D::create(*curve);
  // Points are (i, 1, 2) for i = 0, 1, 2.
  for (index_t i = 0; i < 3; ++i) curve_builder->create_point(Point3D{{double(i), 1., 2.}});
  curve_builder->create_edge(0, 1);
  // This edge is listed from 2 to 1, and the file must keep that order.
  curve_builder->create_edge(2, 1);
  // An int attribute comes back as 32-bit signed values, with the default -3 on both edges.
  curve->edge_attribute_manager().find_or_create_attribute<VariableAttribute, int>("side", -3);
  save_vtp(*curve, temporary("curve.vtp"));
  const VtkReader curve_reader{temporary("curve.vtp")};
  EXPECT_TRUE(curve_reader.is_well_formed());
  EXPECT_EQ(curve_reader.attribute("Piece", "NumberOfLines"), "2");
  // A curve has no polygons, but the file still states a NumberOfPolys of 0.
  EXPECT_EQ(curve_reader.attribute("Piece", "NumberOfPolys"), "0");
  EXPECT_EQ(curve_reader.array<std::int64_t>("Lines", "connectivity"),
            (std::vector<std::int64_t>{0, 1, 2, 1}));
  EXPECT_EQ(curve_reader.array<std::int32_t>("CellData", "side"),
            (std::vector<std::int32_t>{-3, -3}));

  auto points = PointSet2D::create();
  auto point_builder = PointSetBuilder2D::create(*points);
  point_builder->create_point(Point2D{{1., 2.}});
  point_builder->create_point(Point2D{{-3., 4.}});
  save_vtp(*points, temporary("points.vtp"));
  const VtkReader point_reader{temporary("points.vtp")};
  EXPECT_TRUE(point_reader.is_well_formed());
  // Each point becomes its own one-vertex cell, so the offsets are 1 and 2.
  EXPECT_EQ(point_reader.attribute("Piece", "NumberOfVerts"), "2");
  EXPECT_EQ(point_reader.array<std::int64_t>("Verts", "offsets"),
            (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(point_reader.array<double>("Points", "Points"),
            (std::vector<double>{1., 2., 0., -3., 4., 0.}));
}

TEST(VtkExportTest, GridAsImageDataWithPointAndCellData) {
  // 2 x 1 x 3 cells give 3 x 2 x 4 = 24 vertices and 6 cells.
  const LightRegularGrid3D grid{Point3D{{0.1, -2., 3.}}, {2, 1, 3}, {0.3, 1., 2.}};
  auto nodes =
      grid.grid_vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
          "node", std::numeric_limits<double>::quiet_NaN());
  // Only vertex (1, 1, 2) gets 42; every other node keeps NaN.
  nodes->set_value(grid.vertex_index({1, 1, 2}), 42.);
  auto active = grid.cell_attribute_manager().find_or_create_attribute<VariableAttribute, bool>(
      "active", true);
  active->set_value(grid.cell_index({1, 0, 2}), false);
  save_vti(grid, temporary("grid.vti"));
  const VtkReader reader{temporary("grid.vti")};
  EXPECT_TRUE(reader.is_well_formed());
  // Extents run from 0 to the number of cells along each axis.
  EXPECT_EQ(reader.attribute("ImageData", "WholeExtent"), "0 2 0 1 0 3");
  EXPECT_EQ(reader.attribute("Piece", "Extent"), "0 2 0 1 0 3");
  std::istringstream origin{reader.attribute("ImageData", "Origin")};
  std::istringstream spacing{reader.attribute("ImageData", "Spacing")};
  for (index_t axis = 0; axis < 3; ++axis) {
    double value;
    // Origin and spacing such as 0.1 and 0.3 must parse back to exactly the stored doubles, so the
    // text has to round-trip.
    origin >> value;
    EXPECT_EQ(value, grid.origin().value(axis));
    spacing >> value;
    EXPECT_EQ(value, grid.cell_length_in_direction(axis));
  }
  const auto read_nodes = reader.array<double>("PointData", "node");
  ASSERT_EQ(read_nodes.size(), grid.nb_grid_vertices());
  // same() lets the NaN nodes compare equal.
  for (index_t v = 0; v < read_nodes.size(); ++v) EXPECT_TRUE(same(read_nodes[v], nodes->value(v)));
  const auto read_active = reader.array<std::uint8_t>("CellData", "active");
  ASSERT_EQ(read_active.size(), grid.nb_cells());
  EXPECT_EQ(read_active[grid.cell_index({1, 0, 2})], 0);
  // Six cells with one set to false leave 5 ones.
  EXPECT_EQ(std::count(read_active.begin(), read_active.end(), 1), 5);

  const LightRegularGrid2D flat{Point2D{{0., 0.}}, {3, 2}, {1., 1.}};
  save_vti(flat, temporary("flat.vti"));
  // A two-dimensional grid gets a flat third axis, extent 0 0.
  EXPECT_EQ(VtkReader{temporary("flat.vti")}.attribute("ImageData", "WholeExtent"), "0 3 0 2 0 0");
}

TEST(VtkExportTest, UnwritableFileThrows) {
  const LightRegularGrid2D grid{Point2D{{0., 0.}}, {1, 1}, {1., 1.}};
  // The folder does not exist, so the file cannot be opened and save_vti throws a
  // BrevanDataException.
  EXPECT_THROW(save_vti(grid, temporary("missing_folder/grid.vti")), BrevanDataException);
}

} // namespace
} // namespace velta
