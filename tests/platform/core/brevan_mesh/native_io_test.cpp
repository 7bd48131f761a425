/*
 * Round-trips meshes through the native text format and checks what it refuses. Surfaces, curves,
 * point sets and tetrahedral solids are saved, loaded and compared bit for bit: coordinates,
 * connectivity, adjacencies, and every attribute of the six written value types with its default
 * and property flags. Hand-written files, every truncation and random byte changes check that a
 * bad file raises BrevanDataException, and bad file names are refused before any file is written.
 * All files live in one temporary folder per process.
 */
#include <velta/mesh/native_io.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/mesh/grid_conversion.h>

namespace velta {
namespace {

// One folder per test process, so that concurrent runs never share a file; removed at exit.
const std::string& folder() {
  // A function-local static is made on first use and destroyed at program exit, which removes the
  // folder. The process id in the name keeps parallel runs apart.
  static const struct Folder {
    Folder() : path(::testing::TempDir() + "velta_native_io_" + std::to_string(::getpid()) + "/") {
      std::filesystem::create_directories(path);
    }
    ~Folder() {
      std::error_code ignored;
      // The error_code overload keeps a failed removal from throwing during static destruction.
      std::filesystem::remove_all(path, ignored);
    }
    std::string path;
  } folder;
  return folder.path;
}

std::string temporary(const std::string& name) { return folder() + name; }

std::string read_text(const std::string& filename) {
  // Binary mode keeps the bytes exactly, so that truncation and byte-flip tests cut the file as
  // written.
  std::ifstream file{filename, std::ios::binary};
  std::stringstream buffer;
  buffer << file.rdbuf();
  return buffer.str();
}

void write_text(const std::string& filename, const std::string& text) {
  std::ofstream file{filename, std::ios::binary};
  file << text;
}

bool file_exists(const std::string& filename) { return std::ifstream{filename}.good(); }

// Same value down to the bit, except that any NaN equals a NaN of the same sign.
template <typename T>
bool same(const T& expected, const T& actual) {
  // memcmp tells -0 from 0 and keeps denormals exact. NaNs are compared by sign only, not by
  // payload bits.
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(expected) || std::isnan(actual)) {
      return std::isnan(expected) && std::isnan(actual) &&
             std::signbit(expected) == std::signbit(actual);
    }
    return std::memcmp(&expected, &actual, sizeof(T)) == 0;
  } else {
    return expected == actual;
  }
}

template <index_t dimension>
void expect_same_point(const Point<dimension>& expected, const Point<dimension>& actual,
                       index_t vertex) {
  for (index_t axis = 0; axis < dimension; ++axis) {
    EXPECT_TRUE(same(expected.value(axis), actual.value(axis)))
        << "vertex " << vertex << " axis " << axis << ": " << expected.value(axis) << " vs "
        << actual.value(axis);
  }
}

template <typename T>
bool expect_same_attribute_if(const AttributeManager& expected, const AttributeManager& actual,
                              std::string_view name, index_t nb_elements) {
  // Returns false when the attribute is not of type T, so that the caller can try the next type.
  if (expected.attribute_type(name) != typeid(T).name()) return false;
  EXPECT_EQ(actual.attribute_type(name), typeid(T).name()) << name;
  const auto before = expected.find_attribute<T>(name);
  const auto after = actual.find_attribute<T>(name);
  EXPECT_TRUE(same(before->default_value(), after->default_value())) << name;
  EXPECT_EQ(after->properties().assignable, before->properties().assignable) << name;
  EXPECT_EQ(after->properties().interpolable, before->properties().interpolable) << name;
  EXPECT_EQ(after->properties().transferable, before->properties().transferable) << name;
  EXPECT_EQ(after->size(), nb_elements) << name;
  // The bound on after->size() keeps the loop in range after a size mismatch has already been
  // reported.
  for (index_t element = 0; element < nb_elements && element < after->size(); ++element) {
    EXPECT_TRUE(same(T(before->value(element)), T(after->value(element))))
        << name << " element " << element;
  }
  return true;
}

void expect_same_attributes(const AttributeManager& expected, const AttributeManager& actual,
                            index_t nb_elements) {
  const auto names = expected.attribute_names();
  const auto actual_names = actual.attribute_names();
  // Names must match in the same order, not only as a set.
  ASSERT_EQ(std::vector<std::string>(names.begin(), names.end()),
            std::vector<std::string>(actual_names.begin(), actual_names.end()));
  for (const auto name : names) {
    // Each attribute must be one of the six types below, otherwise compared stays false and the
    // test fails.
    const bool compared =
        expect_same_attribute_if<double>(expected, actual, name, nb_elements) ||
        expect_same_attribute_if<float>(expected, actual, name, nb_elements) ||
        expect_same_attribute_if<int>(expected, actual, name, nb_elements) ||
        expect_same_attribute_if<unsigned int>(expected, actual, name, nb_elements) ||
        expect_same_attribute_if<bool>(expected, actual, name, nb_elements) ||
        expect_same_attribute_if<unsigned char>(expected, actual, name, nb_elements);
    EXPECT_TRUE(compared) << name;
  }
}

// Coordinates whose decimal forms are long or special, to catch any loss of bits.
const std::vector<double> AWKWARD_VALUES{0.1,
                                         1. / 3.,
                                         -0.,
                                         std::numeric_limits<double>::denorm_min(),
                                         123456789.12345679,
                                         -2.5e-310,
                                         std::numeric_limits<double>::max(),
                                         -7817886.000000001};

// Lines sent to Logger, for the tests that look at warnings; the default sink comes back.
class CapturedLog {
public:
  // Collects only warn-level messages. The destructor installs an empty sink, which brings back
  // the default.
  CapturedLog() {
    Logger::set_sink([this](Logger::Level level, std::string_view message) {
      if (level == Logger::Level::warn) warnings.emplace_back(message);
    });
  }
  ~CapturedLog() { Logger::set_sink({}); }
  std::vector<std::string> warnings;
};

class TriangulatedSurfaceFileTest : public ::testing::Test {
protected:
  TriangulatedSurfaceFileTest() : surface_(TriangulatedSurface2D::create()) {
    auto builder = TriangulatedSurfaceBuilder2D::create(*surface_);
    for (index_t v = 0; v < 6; ++v) {
      // Six points from the awkward values, with y shifted by v, so the file must hold denormals,
      // -0 and the largest double. Triangles 0 and 1 share edge 1-2, and triangle 2 stands apart.
      builder->create_point(Point2D{{AWKWARD_VALUES[v], AWKWARD_VALUES[(v + 3) % 8] + v}});
    }
    builder->create_triangle({0, 1, 2});
    builder->create_triangle({2, 1, 3});
    builder->create_triangle({3, 4, 5});
    builder->compute_polygon_adjacencies();
    auto& vertices = surface_->vertex_attribute_manager();
    auto depth = vertices.find_or_create_attribute<VariableAttribute, double>(
        "depth below sea level", std::numeric_limits<double>::max(), {true, true, false});
    depth->set_value(0, -1.5);
    depth->set_value(1, std::numeric_limits<double>::infinity());
    depth->set_value(2, std::numeric_limits<double>::quiet_NaN());
    depth->set_value(3, 0.1);
    auto flag = vertices.find_or_create_attribute<VariableAttribute, bool>("on fault", false);
    flag->set_value(4, true);
    auto& polygons = surface_->polygon_attribute_manager();
    auto component = polygons.find_or_create_attribute<VariableAttribute, unsigned int>(
        "connected_component", NO_ID);
    component->set_value(0, 0);
    component->set_value(2, 7);
    auto level = polygons.find_or_create_attribute<VariableAttribute, unsigned char>("level", 255);
    level->set_value(1, 0);
    auto offset = polygons.find_or_create_attribute<VariableAttribute, int>("offset", -3);
    offset->set_value(0, std::numeric_limits<int>::min());
    offset->set_value(1, std::numeric_limits<int>::max());
    auto weight = polygons.find_or_create_attribute<VariableAttribute, float>("weight", 0.1f);
    weight->set_value(2, std::numeric_limits<float>::denorm_min());
  }

  void expect_same_surface(const TriangulatedSurface2D& loaded) const {
    ASSERT_EQ(loaded.nb_vertices(), surface_->nb_vertices());
    ASSERT_EQ(loaded.nb_polygons(), surface_->nb_polygons());
    for (index_t v = 0; v < surface_->nb_vertices(); ++v) {
      expect_same_point(surface_->point(v), loaded.point(v), v);
    }
    for (index_t t = 0; t < surface_->nb_polygons(); ++t) {
      ASSERT_EQ(loaded.nb_polygon_vertices(t), 3);
      for (local_index_t k = 0; k < 3; ++k) {
        EXPECT_EQ(loaded.polygon_vertex(t, k), surface_->polygon_vertex(t, k)) << t;
        // Adjacencies must match too, so those computed on load agree with the source.
        EXPECT_EQ(loaded.polygon_adjacent(t, k), surface_->polygon_adjacent(t, k)) << t;
      }
    }
    expect_same_attributes(surface_->vertex_attribute_manager(), loaded.vertex_attribute_manager(),
                           surface_->nb_vertices());
    expect_same_attributes(surface_->polygon_attribute_manager(),
                           loaded.polygon_attribute_manager(), surface_->nb_polygons());
  }

  std::unique_ptr<TriangulatedSurface2D> surface_;
};

TEST_F(TriangulatedSurfaceFileTest, RoundTripKeepsEveryBitAndSkipsOtherAttributeTypes) {
  // A Vector2D attribute is of a type the format does not write.
  surface_->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, Vector2D>(
      "dip direction", Vector2D{{1., 0.}});
  const auto filename = temporary("surface.qz_tsf2d");
  {
    const CapturedLog log;
    save_triangulated_surface(*surface_, filename);
    // The save still succeeds but emits exactly one warning, which names the skipped attribute.
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_NE(log.warnings[0].find("'dip direction'"), std::string::npos) << log.warnings[0];
  }
  // The file must start with its kind line.
  EXPECT_EQ(read_text(filename).rfind("velta-native triangulated_surface2d 1\n", 0), 0u);
  const auto loaded = load_triangulated_surface2d(filename);
  // The skipped attribute is removed from the source before comparing, since the loaded mesh lacks
  // it.
  surface_->vertex_attribute_manager().delete_attribute("dip direction");
  expect_same_surface(*loaded);
  // The loaded mesh is a new object with its own id.
  EXPECT_NE(loaded->id(), surface_->id());
}

TEST_F(TriangulatedSurfaceFileTest, AttributeValuesBeyondAShrunkManagerAreTheDefault) {
  const auto filename = temporary("shrunk.qz_tsf2d");
  // The polygon attribute manager shrinks to 1 element while the surface keeps 3 polygons.
  surface_->polygon_attribute_manager().resize(1);
  save_triangulated_surface(*surface_, filename);
  const auto loaded = load_triangulated_surface2d(filename);
  const auto component =
      loaded->polygon_attribute_manager().find_attribute<unsigned int>("connected_component");
  // On load the attribute is sized to the 3 polygons. Polygon 2, set to 7 before the shrink, comes
  // back as the default NO_ID.
  ASSERT_EQ(component->size(), 3u);
  EXPECT_EQ(component->value(0), 0u);
  EXPECT_EQ(component->value(2), NO_ID);
}

TEST(NativeFileTest, EdgedCurveRoundTrip) {
  auto curve = EdgedCurve2D::create();
  auto builder = EdgedCurveBuilder2D::create(*curve);
  for (index_t v = 0; v < 4; ++v) {
    builder->create_point(Point2D{{AWKWARD_VALUES[2 * v], AWKWARD_VALUES[2 * v + 1]}});
  }
  builder->create_edge(2, 0);
  builder->create_edge(0, 1);
  builder->create_edge(3, 1);
  builder->create_vertex(); // isolated, at the origin
  auto side = curve->edge_attribute_manager().find_or_create_attribute<VariableAttribute, int>(
      "side\nof the fault", 0, {false, false, false});
  side->set_value(1, -1);
  const auto filename = temporary("curve.qz_edc2d");
  save_edged_curve(*curve, filename);
  const auto loaded = load_edged_curve2d(filename);
  ASSERT_EQ(loaded->nb_vertices(), 5u);
  ASSERT_EQ(loaded->nb_edges(), 3u);
  for (index_t v = 0; v < 5; ++v) expect_same_point(curve->point(v), loaded->point(v), v);
  for (index_t e = 0; e < 3; ++e) {
    EXPECT_EQ(loaded->edge_vertex(e, 0), curve->edge_vertex(e, 0));
    EXPECT_EQ(loaded->edge_vertex(e, 1), curve->edge_vertex(e, 1));
  }
  // Vertex 1 lies on edge 1 (0-1) and edge 2 (3-1), so the loaded curve must rebuild edges around
  // vertices.
  EXPECT_EQ(loaded->edges_around_vertex(1), (std::vector<index_t>{1, 2}));
  expect_same_attributes(curve->edge_attribute_manager(), loaded->edge_attribute_manager(), 3);
}

TEST(NativeFileTest, PointSetRoundTrip) {
  auto points = PointSet2D::create();
  auto builder = PointSetBuilder2D::create(*points);
  for (index_t v = 0; v < 8; ++v) {
    builder->create_point(Point2D{{AWKWARD_VALUES[v], AWKWARD_VALUES[7 - v]}});
  }
  auto& manager = points->vertex_attribute_manager();
  auto value = manager.find_or_create_attribute<VariableAttribute, double>(
      "value", std::numeric_limits<double>::max());
  value->set_value(3, -std::numeric_limits<double>::infinity());
  // Names are kept byte for byte, blanks at either end included.
  manager.find_or_create_attribute<VariableAttribute, float>(" ", 2.5f);
  manager.find_or_create_attribute<VariableAttribute, bool>("", true);
  const auto filename = temporary("points.qz_pts2d");
  save_point_set(*points, filename);
  const auto loaded = load_point_set2d(filename);
  ASSERT_EQ(loaded->nb_vertices(), 8u);
  for (index_t v = 0; v < 8; ++v) expect_same_point(points->point(v), loaded->point(v), v);
  expect_same_attributes(manager, loaded->vertex_attribute_manager(), 8);
}

TEST(NativeFileTest, TetrahedralSolidRoundTripRecomputesAdjacencies) {
  // A 2 × 1 × 2 grid converted to tetrahedra gives a solid whose coordinates carry awkward decimal
  // forms.
  const LightRegularGrid3D grid{
      Point3D{{0.1, -7817886.000000001, 1. / 3.}}, {2, 1, 2}, {0.7, 1. / 3., 2.}};
  const auto solid = convert_grid_into_tetrahedral_solid(grid);
  auto region = solid->polyhedron_attribute_manager()
                    .find_or_create_attribute<VariableAttribute, unsigned int>("region", 1);
  // Every fifth tetrahedron gets its own index, and the rest keep the default 1.
  for (index_t t = 0; t < solid->nb_polyhedra(); t += 5) region->set_value(t, t);
  auto thickness =
      solid->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, float>(
          "thickness", -0.f);
  thickness->set_value(4, 1e-3f);
  const auto filename = temporary("solid.qz_tso3d");
  save_tetrahedral_solid(*solid, filename);
  const auto loaded = load_tetrahedral_solid3d(filename);
  ASSERT_EQ(loaded->nb_vertices(), solid->nb_vertices());
  ASSERT_EQ(loaded->nb_polyhedra(), solid->nb_polyhedra());
  for (index_t v = 0; v < solid->nb_vertices(); ++v) {
    expect_same_point(solid->point(v), loaded->point(v), v);
  }
  for (index_t t = 0; t < solid->nb_polyhedra(); ++t) {
    for (local_index_t k = 0; k < 4; ++k) {
      EXPECT_EQ(loaded->polyhedron_vertex(t, k), solid->polyhedron_vertex(t, k)) << t;
      // The loaded solid must yield the same facet adjacencies as the source.
      EXPECT_EQ(loaded->polyhedron_adjacent_facet({t, k}), solid->polyhedron_adjacent_facet({t, k}))
          << t;
    }
  }
  expect_same_attributes(solid->vertex_attribute_manager(), loaded->vertex_attribute_manager(),
                         solid->nb_vertices());
  expect_same_attributes(solid->polyhedron_attribute_manager(),
                         loaded->polyhedron_attribute_manager(), solid->nb_polyhedra());
}

TEST(NativeFileTest, EmptyMeshesRoundTrip) {
  const auto surface_file = temporary("empty.qz_tsf2d");
  save_triangulated_surface(*TriangulatedSurface2D::create(), surface_file);
  const auto surface = load_triangulated_surface2d(surface_file);
  EXPECT_EQ(surface->nb_vertices(), 0u);
  EXPECT_EQ(surface->nb_polygons(), 0u);

  const auto curve_file = temporary("empty.qz_edc2d");
  save_edged_curve(*EdgedCurve2D::create(), curve_file);
  EXPECT_EQ(load_edged_curve2d(curve_file)->nb_vertices(), 0u);

  // Attributes over no element still come back, with their default.
  auto points = PointSet2D::create();
  // The attribute spans no element, yet it must come back with its default of 4.
  points->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, int>("id", 4);
  const auto points_file = temporary("empty.qz_pts2d");
  save_point_set(*points, points_file);
  const auto loaded_points = load_point_set2d(points_file);
  EXPECT_EQ(loaded_points->nb_vertices(), 0u);
  EXPECT_EQ(loaded_points->vertex_attribute_manager().find_attribute<int>("id")->default_value(),
            4);

  const auto solid_file = temporary("empty.qz_tso3d");
  save_tetrahedral_solid(*TetrahedralSolid3D::create(), solid_file);
  const auto solid = load_tetrahedral_solid3d(solid_file);
  EXPECT_EQ(solid->nb_vertices(), 0u);
  EXPECT_EQ(solid->nb_polyhedra(), 0u);
}

// The text of a valid file with two vertices and one edge (the pieces can be cut or replaced).
const std::string CURVE_HEAD = "velta-native edged_curve2d 1\nvertices 3\n0 0\n1 0\n0.5 2\n";

std::string curve_file(const std::string& edges, const std::string& attributes = "") {
  // Builds header, vertices, the given edges, an empty vertex attribute section and an edge
  // attribute section holding zero or one attribute, then "end". Each attribute line starts with
  // the length of its name, then the name.
  return CURVE_HEAD + edges + "vertex_attributes 0\nedge_attributes " +
         (attributes.empty() ? "0\n" : "1\n" + attributes) + "end\n";
}

TEST(NativeFileTest, MalformedFilesAreRefusedWithTheFileName) {
  struct Case {
    std::string name;
    std::string text;
  };
  // Two edges, so every edge attribute needs two values.
  const std::string edges = "edges 2\n0 1\n1 2\n";
  // CURVE_HEAD.substr(0, size - 6) drops the last vertex line "0.5 2\n" so it can be replaced, and
  // "no_end" drops the closing "end\n". The counts cover values past the file's size, past index_t
  // and past 64 bits, and the attribute cases cover each value type at its bounds, a bad flag,
  // name lengths that disagree with the name, and a name given twice.
  const std::vector<Case> cases{
      {"empty", ""},
      {"blank", " \n\n"},
      {"other_magic", "vtk-native edged_curve2d 1\nvertices 0\n"},
      {"other_kind", "velta-native point_set2d 1\nvertices 0\nvertex_attributes 0\nend\n"},
      {"unknown_kind", "velta-native edged_curve4d 1\n"},
      {"unknown_version", "velta-native edged_curve2d 2\n"},
      {"bad_version", "velta-native edged_curve2d one\n"},
      {"missing_vertices", "velta-native edged_curve2d 1\nvertices 4\n0 0\n1 0\n0.5 2\n"},
      {"vertex_count_beyond_the_file", "velta-native edged_curve2d 1\nvertices 400000000\n0 0\n"},
      {"vertex_count_beyond_index", "velta-native edged_curve2d 1\nvertices 4294967295\n"},
      {"vertex_count_beyond_64_bits",
       "velta-native edged_curve2d 1\nvertices 99999999999999999999\n"},
      {"negative_count", "velta-native edged_curve2d 1\nvertices -1\n"},
      {"bad_coordinate", CURVE_HEAD.substr(0, CURVE_HEAD.size() - 6) + "0.5.1 2\n" + edges},
      {"overflowing_coordinate", CURVE_HEAD.substr(0, CURVE_HEAD.size() - 6) + "1e400 2\n"},
      {"missing_vertex", curve_file("edges 1\n0 3\n")},
      {"vertex_twice", curve_file("edges 1\n2 2\n")},
      {"hexadecimal_vertex", curve_file("edges 1\n0x1 2\n")},
      {"edge_count_beyond_the_file", curve_file("edges 3000\n0 1\n")},
      {"wrong_section", CURVE_HEAD + "triangles 0\n"},
      {"no_end", curve_file(edges).substr(0, curve_file(edges).size() - 4)},
      {"text_after_end", curve_file(edges) + "0\n"},
      {"unknown_type", curve_file(edges, "attribute 1 a complex 0 0 0 1\n0\n0\n")},
      {"value_missing", curve_file(edges, "attribute 1 a int 0 0 0 1\n0\n")},
      {"int_overflow", curve_file(edges, "attribute 1 a int 0 0 0 1\n2147483648\n0\n")},
      {"negative_unsigned", curve_file(edges, "attribute 1 a unsigned_int 0 0 0 1\n-1\n0\n")},
      {"unsigned_char_overflow",
       curve_file(edges, "attribute 1 a unsigned_char 0 0 0 1\n256\n0\n")},
      {"bool_not_0_or_1", curve_file(edges, "attribute 1 a bool 0 0 0 1\n2\n0\n")},
      {"bad_flag", curve_file(edges, "attribute 1 a bool 0 0 yes 1\n1\n0\n")},
      {"name_longer_than_the_file", curve_file(edges, "attribute 4000000 a bool 0 0 0 1\n1\n0\n")},
      {"name_longer_than_its_length", curve_file(edges, "attribute 1 ab bool 0 0 0 1\n1\n0\n")},
      {"no_blank_before_name", curve_file(edges, "attribute 1\tab bool 0 0 0 1\n1\n0\n")},
      {"attribute_count_beyond_the_file",
       CURVE_HEAD + edges + "vertex_attributes 0\nedge_attributes 300\nend\n"},
      {"same_name_twice",
       CURVE_HEAD + edges +
           "vertex_attributes 0\nedge_attributes 2\nattribute 1 a bool 0 0 0 1\n1\n0\n"
           "attribute 1 a int 0 0 0 1\n1\n0\nend\n"},
  };
  for (const auto& test : cases) {
    const auto filename = temporary("malformed_" + test.name + ".qz_edc2d");
    write_text(filename, test.text);
    try {
      load_edged_curve2d(filename);
      ADD_FAILURE() << test.name << " was loaded";
    } catch (const BrevanDataException& error) {
      // Every refusal must carry the file name in its message.
      EXPECT_NE(std::string(error.what()).find(filename), std::string::npos)
          << test.name << ": " << error.what();
    }
  }
  // The table's base file is valid: the faults above are what makes each case fail.
  write_text(temporary("valid.qz_edc2d"),
             curve_file(edges, "attribute 1 a unsigned_char 0 0 0 1\n255\n0\n"));
  EXPECT_EQ(load_edged_curve2d(temporary("valid.qz_edc2d"))->nb_edges(), 2u);
}

TEST(NativeFileTest, WrongKindMessageNamesBothKinds) {
  const auto filename = temporary("points_as_curve.qz_edc2d");
  write_text(filename, "velta-native point_set2d 1\nvertices 0\nvertex_attributes 0\nend\n");
  try {
    load_edged_curve2d(filename);
    FAIL() << "loaded";
  } catch (const BrevanDataException& error) {
    // The message names the found kind and the expected one.
    EXPECT_NE(std::string(error.what()).find("kind point_set2d, not edged_curve2d"),
              std::string::npos)
        << error.what();
  }
}

TEST_F(TriangulatedSurfaceFileTest, EveryTruncationAndByteFlipIsRefusedOrLoadedSafely) {
  const auto filename = temporary("whole.qz_tsf2d");
  save_triangulated_surface(*surface_, filename);
  const auto text = read_text(filename);
  const auto cut_file = temporary("cut.qz_tsf2d");
  // Only the last line break may go: every shorter prefix lacks "end".
  for (size_t size = 0; size + 1 < text.size(); ++size) {
    write_text(cut_file, text.substr(0, size));
    EXPECT_THROW(load_triangulated_surface2d(cut_file), BrevanDataException) << size;
  }
  // Without its final line break the file still loads in full.
  write_text(cut_file, text.substr(0, text.size() - 1));
  expect_same_surface(*load_triangulated_surface2d(cut_file));
  // Corrupted bytes either make a wrong but valid file or are refused: never anything else.
  std::mt19937 random{2024};
  std::uniform_int_distribution<size_t> position{0, text.size() - 1};
  const std::string replacements = "0 9\n-.e\x01\xff"
                                   "a";
  std::uniform_int_distribution<size_t> replacement{0, replacements.size() - 1};
  // 300 random single-byte changes from a fixed seed. Each load must either succeed or raise
  // BrevanDataException, and any other exception fails the test.
  for (int i = 0; i < 300; ++i) {
    auto corrupted = text;
    corrupted[position(random)] = replacements[replacement(random)];
    write_text(cut_file, corrupted);
    try {
      load_triangulated_surface2d(cut_file);
    } catch (const BrevanDataException&) {
    }
  }
}

TEST(NativeFileTest, BadFileNamesAreRefusedBeforeAnyFileIsTouched) {
  const auto surface = TriangulatedSurface2D::create();
  const auto curve = EdgedCurve2D::create();
  const auto points = PointSet2D::create();
  const auto solid = TetrahedralSolid3D::create();
  struct Case {
    std::string filename;
    std::function<void(const std::string&)> save;
  };
  // The extension must match the mesh kind exactly: a wrong dimension or kind, an extra suffix, no
  // extension, an empty name and upper case are all refused.
  const std::vector<Case> cases{
      {temporary("surface.qz_tsf3d"),
       [&](const auto& f) { save_triangulated_surface(*surface, f); }},
      {temporary("surface.qz_tsf2d.txt"),
       [&](const auto& f) { save_triangulated_surface(*surface, f); }},
      {temporary("curve.qz_tsf2d"), [&](const auto& f) { save_edged_curve(*curve, f); }},
      {temporary("points"), [&](const auto& f) { save_point_set(*points, f); }},
      {"", [&](const auto& f) { save_point_set(*points, f); }},
      {temporary("solid.QZ_TSO3D"), [&](const auto& f) { save_tetrahedral_solid(*solid, f); }},
  };
  for (const auto& test : cases) {
    // Removing any old file first means that the existence check afterwards reflects only this
    // save.
    std::remove(test.filename.c_str());
    EXPECT_THROW(test.save(test.filename), BrevanDataException) << test.filename;
    EXPECT_FALSE(file_exists(test.filename)) << test.filename;
  }
  // A valid file under a name of another kind is not read either.
  save_triangulated_surface(*surface, temporary("named.qz_tsf2d"));
  // A valid surface now carries the solid extension.
  std::rename(temporary("named.qz_tsf2d").c_str(), temporary("named.qz_tso3d").c_str());
  // The surface loader refuses the name, and the solid loader refuses the content's kind.
  EXPECT_THROW(load_triangulated_surface2d(temporary("named.qz_tso3d")), BrevanDataException);
  EXPECT_THROW(load_tetrahedral_solid3d(temporary("named.qz_tso3d")), BrevanDataException);

  // A missing file, a missing folder and a folder under a valid name all give data errors.
  EXPECT_THROW(load_point_set2d(temporary("missing.qz_pts2d")), BrevanDataException);
  EXPECT_THROW(save_point_set(*points, temporary("missing_folder/points.qz_pts2d")),
               BrevanDataException);
  const auto folder = temporary("folder.qz_pts2d");
  std::filesystem::create_directories(folder);
  EXPECT_THROW(load_point_set2d(folder), BrevanDataException);
}

} // namespace
} // namespace velta
