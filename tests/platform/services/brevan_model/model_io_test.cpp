/*
 * Checks that a boundary-representation model written by save_brep and read back by load_brep
 * keeps its name, components, relations, unique vertices, mesh points and attributes, and that
 * saving the loaded model again gives a byte-identical file. BRepTest builds the model, and
 * ModelIoTest adds a multi-line name, a surface name and two attributes. ModelIoTest also owns one
 * temporary file, which its destructor deletes. Other tests edit a valid file in small ways and
 * expect each edit to be refused with BrevanDataException, and round-trip a small Section.
 */
#include <velta/model/model_io.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/model/section_builder.h>

#include "platform/services/brevan_model/two_blocks_model.h"

namespace velta {
namespace {

// Joins the name, the gtest random seed and the string of a newly constructed uuid under the
// system temporary folder, giving for example model_io_<seed>_<uuid>.
std::string temporary_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          (name + "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           uuid().string()))
      .string();
}

// Binary mode leaves line endings untouched, so two saved files can be compared byte for byte.
std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The temporary stream is flushed and closed at the end of the statement, before any load reads
// the file.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ModelIoTest : public BRepTest {
protected:
  ModelIoTest() {
    BRepBuilder builder(model_);
    // The line break checks that names spanning several lines survive the writer and the reader.
    builder.set_name("two blocks\nwith a line break");
    builder.set_surface_name(surface_, "glue");
    // NaN is the default value of this block B0 vertex attribute; the round trip later expects its
    // properties to come back with interpolable set.
    auto values = model_.block(blocks_[0])
                      .get_mesh()
                      .vertex_attribute_manager()
                      .find_or_create_attribute<VariableAttribute, double>(
                          "value", std::nan(""), AttributeProperties{false, true, true});
    // Vertex 0 keeps the NaN default, vertex 1 gets a value with no exact binary form and vertex 2
    // one of very large magnitude, so the file must keep full precision and NaN.
    values->set_value(1, 0.1);
    values->set_value(2, -1e300);
    model_.surface(surface_)
        .get_mesh()
        .polygon_attribute_manager()
        .find_or_create_attribute<VariableAttribute, Point2D>("location", Point2D{{1., 2.}});
  }
  // remove does nothing when the test never wrote the file.
  ~ModelIoTest() override { std::filesystem::remove(path_); }

  std::string path_{temporary_path("model_io")};
};

TEST_F(ModelIoTest, RoundTripKeepsComponentsRelationsVerticesAndAttributes) {
  save_brep(model_, path_);
  const BRep loaded = load_brep(path_);

  EXPECT_EQ(loaded.name(), model_.name());
  EXPECT_EQ(ids(loaded.corners()), corners_);
  EXPECT_EQ(ids(loaded.lines()), ids(model_.lines()));
  EXPECT_EQ(ids(loaded.blocks()), blocks_);
  EXPECT_EQ(loaded.surface(surface_).name(), std::optional<std::string_view>("glue"));
  EXPECT_EQ(ids(loaded.incidences(loaded.surface(surface_))), blocks_);
  EXPECT_EQ(ids(loaded.boundaries(loaded.surface(surface_))), lines_);
  EXPECT_EQ(ids(loaded.internal_lines(loaded.block(blocks_[0]))),
            std::vector<uuid>{internal_line_});
  EXPECT_EQ(ids(loaded.model_boundary_items(loaded.model_boundary(boundary_))),
            std::vector<uuid>{surface_});
  ASSERT_EQ(loaded.nb_unique_vertices(), model_.nb_unique_vertices());
  // Each unique vertex index must give back the same list of component mesh vertices, so the
  // loader keeps the numbering.
  for (index_t uv = 0; uv < loaded.nb_unique_vertices(); ++uv) {
    EXPECT_EQ(loaded.component_mesh_vertices(uv), model_.component_mesh_vertices(uv));
  }
  const auto& mesh = loaded.block(blocks_[0]).get_mesh();
  EXPECT_EQ(mesh.nb_polyhedra(), 1u);
  // The block points were created a, b, c, then the apex, so vertex 3 of B0 is d.
  EXPECT_EQ(mesh.point(3), (Point3D{{0., 0., 1.}}));
  const auto values = mesh.vertex_attribute_manager().find_attribute<double>("value");
  // NaN compares unequal to itself, hence isnan instead of an equality check.
  EXPECT_TRUE(std::isnan(values->value(0)));
  EXPECT_EQ(values->value(1), 0.1);
  EXPECT_EQ(values->value(2), -1e300);
  EXPECT_TRUE(values->properties().interpolable);
  EXPECT_EQ(loaded.surface(surface_)
                .get_mesh()
                .polygon_attribute_manager()
                .find_attribute<Point2D>("location")
                ->value(0),
            (Point2D{{1., 2.}}));

  // Saving the loaded model gives the same file.
  const std::string again = temporary_path("model_io_again");
  save_brep(loaded, again);
  // An equal text shows the loaded model writes out exactly as the model it came from.
  EXPECT_EQ(read_text(again), read_text(path_));
  std::filesystem::remove(again);
}

TEST_F(ModelIoTest, MalformedFilesAreRefused) {
  save_brep(model_, path_);
  const std::string good = read_text(path_);
  // Copies the good file with the first occurrence of from replaced; a snippet the format no
  // longer contains is reported by name before replace is reached.
  const auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Each case breaks one thing: length, model kind, version, a count far too large, a tetrahedron
  // index past the four block vertices or repeated, two components with one uuid, trailing text,
  // or no model format at all.
  const std::vector<std::pair<const char*, std::string>> cases{
      {"truncated", good.substr(0, good.size() / 2)},
      {"other kind", replaced("velta-model brep", "velta-model section")},
      {"other version", replaced("velta-model brep 1", "velta-model brep 7")},
      {"huge count", replaced("corners 3", "corners 4000000000")},
      {"huge vertex count", replaced("vertices 4", "vertices 999999999")},
      {"element on a missing vertex", replaced("\n0 1 2 3\n", "\n0 1 2 9\n")},
      {"element using a vertex twice", replaced("\n0 1 2 3\n", "\n0 1 2 2\n")},
      {"duplicated uuid", replaced(lines_[1].string(), lines_[0].string())},
      {"text after end", good + "extra\n"},
      {"not a model file", std::string("hello world")},
  };
  for (const auto& [name, text] : cases) {
    write_text(path_, text);
    // All cases reuse one path, and the message names any case that was accepted.
    EXPECT_THROW(load_brep(path_), BrevanDataException) << name;
  }
  // A file that does not exist is refused with the same exception type.
  EXPECT_THROW(load_brep(path_ + ".missing"), BrevanDataException);
}

TEST(SectionIoTest, RoundTripOfASection) {
  Section section;
  SectionBuilder builder(section);
  const auto surface = builder.add_surface();
  const auto line = builder.add_line();
  builder.add_line_surface_boundary_relationship(line, surface);
  auto mesh = TriangulatedSurfaceBuilder2D::create(builder.surface_mesh(surface));
  mesh->create_point(Point2D{{0., 0.}});
  mesh->create_point(Point2D{{1., 0.}});
  mesh->create_point(Point2D{{0., 1.}});
  mesh->create_triangle({0, 1, 2});
  // The first unique vertex of a fresh section gets index 0, which the check on the loaded section
  // relies on.
  builder.set_unique_vertex({ComponentID(surface_type(), surface), 2},
                            builder.create_unique_vertex());
  const std::string path = temporary_path("section_io");
  save_section(section, path);
  const Section loaded = load_section(path);
  EXPECT_EQ(ids(loaded.incidences(loaded.line(line))), std::vector<uuid>{surface});
  EXPECT_EQ(loaded.surface(surface).get_mesh().point(2), (Point2D{{0., 1.}}));
  EXPECT_EQ(loaded.unique_vertex({ComponentID(surface_type(), surface), 2}), 0u);
  // load_brep refuses a section file, as in the other kind case above.
  EXPECT_THROW(load_brep(path), BrevanDataException);
  std::filesystem::remove(path);
}

} // namespace
} // namespace velta
