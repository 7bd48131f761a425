/*
 * Saves and loads 2D triangulated surfaces, edged curves and point sets, and 3D tetrahedral
 * solids, in a whitespace-separated text format. A file holds a header (magic word, mesh kind,
 * version), a vertices section, an element section, a vertex attribute section, an element
 * attribute section and the word end; point sets have no element sections. One traits struct per
 * kind supplies names and element access, and the save and load templates walk the sections in
 * that fixed order. Saving builds the whole text in memory and writes it atomically. Loading reads
 * the whole file into a Reader that tokenizes it, checks every count and index, and reports faults
 * with the file name and line.
 */
#include <velta/mesh/native_io.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>
#include <type_traits>
#include <typeinfo>

#include <velta/basic/atomic_file.h>
#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/file_reading.h>
#include <velta/basic/logger.h>

namespace velta {
namespace {

constexpr std::string_view MAGIC = "velta-native";
// read_header refuses any version other than this exact one.
constexpr std::uint64_t VERSION = 1;
// Longest piece of a bad token quoted in a message: the token may be a whole binary file.
constexpr size_t MAX_QUOTED_TOKEN = 40;

// What differs between the kinds of native files: names, and how to reach the elements.
struct SurfaceFile {
  using Mesh = TriangulatedSurface<2>;
  using Builder = TriangulatedSurfaceBuilder<2>;
  static constexpr index_t dimension = 2;
  static constexpr index_t nb_element_vertices = 3;
  static constexpr std::string_view kind = "triangulated_surface2d";
  static constexpr std::string_view extension = ".qz_tsf2d";
  static constexpr std::string_view elements = "triangles";
  static constexpr std::string_view element_attributes = "polygon_attributes";

  static index_t nb_elements(const Mesh& mesh) { return mesh.nb_polygons(); }
  static index_t element_vertex(const Mesh& mesh, index_t element, local_index_t local) {
    return mesh.polygon_vertex(element, local);
  }
  static AttributeManager& element_attribute_manager(const Mesh& mesh) {
    return mesh.polygon_attribute_manager();
  }
  static void create_element(Builder& builder, const std::array<index_t, 3>& vertices) {
    builder.create_triangle(vertices);
  }
  // Adjacencies are computed once, after load has created every triangle.
  static void finish(Builder& builder) { builder.compute_polygon_adjacencies(); }
};

// Traits for 2D edged curves: two vertices per edge, with nothing to finish afterwards.
struct CurveFile {
  using Mesh = EdgedCurve<2>;
  using Builder = EdgedCurveBuilder<2>;
  static constexpr index_t dimension = 2;
  static constexpr index_t nb_element_vertices = 2;
  static constexpr std::string_view kind = "edged_curve2d";
  static constexpr std::string_view extension = ".qz_edc2d";
  static constexpr std::string_view elements = "edges";
  static constexpr std::string_view element_attributes = "edge_attributes";

  static index_t nb_elements(const Mesh& mesh) { return mesh.nb_edges(); }
  static index_t element_vertex(const Mesh& mesh, index_t element, local_index_t local) {
    return mesh.edge_vertex(element, local);
  }
  static AttributeManager& element_attribute_manager(const Mesh& mesh) {
    return mesh.edge_attribute_manager();
  }
  static void create_element(Builder& builder, const std::array<index_t, 2>& vertices) {
    builder.create_edge(vertices[0], vertices[1]);
  }
  static void finish(Builder&) {}
};

// This struct has no element members. With nb_element_vertices at 0, save and load discard every
// element branch at compile time, so those members are never named.
struct PointSetFile {
  using Mesh = PointSet<2>;
  using Builder = PointSetBuilder<2>;
  static constexpr index_t dimension = 2;
  static constexpr index_t nb_element_vertices = 0;
  static constexpr std::string_view kind = "point_set2d";
  static constexpr std::string_view extension = ".qz_pts2d";
};

struct SolidFile {
  using Mesh = TetrahedralSolid<3>;
  using Builder = TetrahedralSolidBuilder<3>;
  static constexpr index_t dimension = 3;
  static constexpr index_t nb_element_vertices = 4;
  static constexpr std::string_view kind = "tetrahedral_solid3d";
  static constexpr std::string_view extension = ".qz_tso3d";
  static constexpr std::string_view elements = "tetrahedra";
  static constexpr std::string_view element_attributes = "polyhedron_attributes";

  static index_t nb_elements(const Mesh& mesh) { return mesh.nb_polyhedra(); }
  static index_t element_vertex(const Mesh& mesh, index_t element, local_index_t local) {
    return mesh.polyhedron_vertex(element, local);
  }
  static AttributeManager& element_attribute_manager(const Mesh& mesh) {
    return mesh.polyhedron_attribute_manager();
  }
  static void create_element(Builder& builder, const std::array<index_t, 4>& vertices) {
    builder.create_tetrahedron(vertices);
  }
  // Adjacencies are computed once, after load has created every tetrahedron.
  static void finish(Builder& builder) { builder.compute_polyhedron_adjacencies(); }
};

// Lets read_header tell a file of another known kind from an unknown kind and word its message
// accordingly.
constexpr std::array<std::string_view, 4> KINDS{SurfaceFile::kind, CurveFile::kind,
                                                PointSetFile::kind, SolidFile::kind};

// Name of each attribute value type in the files.
template <typename T>
constexpr std::string_view type_name();
template <>
constexpr std::string_view type_name<double>() {
  return "double";
}
template <>
constexpr std::string_view type_name<float>() {
  return "float";
}
template <>
constexpr std::string_view type_name<int>() {
  return "int";
}
template <>
constexpr std::string_view type_name<unsigned int>() {
  return "unsigned_int";
}
template <>
constexpr std::string_view type_name<bool>() {
  return "bool";
}
template <>
constexpr std::string_view type_name<unsigned char>() {
  return "unsigned_char";
}

// The extension is checked before any reading or writing takes place.
void check_extension(std::string_view filename, std::string_view extension, const char* operation) {
  if (filename.size() < extension.size() ||
      filename.substr(filename.size() - extension.size()) != extension) {
    throw BrevanDataException("[", operation, "] The file name '", filename,
                              "' does not end with '", extension, "'.");
  }
}

// Floating values are written in general format with max_digits10 significant digits, enough to
// read back the identical value. Bools are written as 0 or 1, the only spellings Reader accepts.
template <typename T>
void write_value(std::string& text, T value) {
  if constexpr (std::is_floating_point_v<T>) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general,
                      std::numeric_limits<T>::max_digits10);
    text.append(buffer, result.ptr);
  } else if constexpr (std::is_same_v<T, bool>) {
    text += value ? '1' : '0';
  } else {
    // Widened, or an unsigned char would go out as a character.
    using Wide = std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>;
    append(text, static_cast<Wide>(value));
  }
}

// Writes the attribute's block when it stores T; false, nothing written, otherwise.
template <typename T>
bool write_attribute(std::string& text, const AttributeManager& manager, std::string_view name,
                     index_t nb_elements) {
  // Matches the stored type by comparing the manager's type string with typeid(T).name().
  if (manager.attribute_type(name) != typeid(T).name()) return false;
  const auto attribute = manager.find_attribute<T>(name);
  const auto& properties = attribute->properties();
  // The block header holds the word attribute, the name's byte length, the name, the type, the
  // default value and the three property flags. Because the length is written first, the name may
  // contain blanks, and Reader::name reads it back by that length.
  append(text, "attribute ", name.size(), " ", name, " ", type_name<T>(), " ");
  write_value<T>(text, attribute->default_value());
  append(text, " ", properties.assignable ? 1 : 0, " ", properties.interpolable ? 1 : 0, " ",
         properties.transferable ? 1 : 0, "\n");
  // A caller may have resized the manager below the element count: the missing values are
  // the default, as growing it back would make them.
  for (index_t element = 0; element < nb_elements; ++element) {
    write_value<T>(text, element < attribute->size() ? T(attribute->value(element))
                                                     : attribute->default_value());
    text += '\n';
  }
  return true;
}

// The blocks are built apart so the section header can give the count actually written: a type
// with no native form is skipped with a warning and not counted. The || chain stops at the first
// type that matches.
void write_attributes(std::string& text, std::string_view section, const AttributeManager& manager,
                      index_t nb_elements, const char* operation) {
  std::string blocks;
  index_t nb_written = 0;
  for (const auto name : manager.attribute_names()) {
    const bool written = write_attribute<double>(blocks, manager, name, nb_elements) ||
                         write_attribute<float>(blocks, manager, name, nb_elements) ||
                         write_attribute<int>(blocks, manager, name, nb_elements) ||
                         write_attribute<unsigned int>(blocks, manager, name, nb_elements) ||
                         write_attribute<bool>(blocks, manager, name, nb_elements) ||
                         write_attribute<unsigned char>(blocks, manager, name, nb_elements);
    if (written) {
      ++nb_written;
    } else {
      Logger::warn("[", operation, "] Attribute '", name, "' in ", section,
                   " not saved: its value type (", manager.attribute_type(name),
                   ") has no native form.");
    }
  }
  append(text, section, " ", nb_written, "\n", blocks);
}

// Errors from the atomic write are rethrown as data exceptions that name the operation and the
// file.
void write_file(std::string_view filename, const std::string& text, const char* operation) {
  // A full disk or a crash must not leave a truncated mesh behind under the final name.
  try {
    write_file_atomically(
        std::string(filename),
        [&text](std::ostream& file) {
          file.write(text.data(), static_cast<std::streamsize>(text.size()));
        },
        true);
  } catch (const BrevanException& error) {
    throw BrevanDataException("[", operation, "] Cannot write the file '", filename,
                              "': ", error.what());
  }
}

// Writes the sections in exactly the order load reads them, with one vertex or element per line;
// each element is written as its vertex indices.
template <typename File>
void save(const typename File::Mesh& mesh, std::string_view filename, const char* operation) {
  check_extension(filename, File::extension, operation);
  std::string text;
  append(text, MAGIC, " ", File::kind, " ", VERSION, "\n");
  append(text, "vertices ", mesh.nb_vertices(), "\n");
  for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
    const auto& point = mesh.point(vertex);
    for (index_t axis = 0; axis < File::dimension; ++axis) {
      if (axis > 0) text += ' ';
      write_value(text, point.value(axis));
    }
    text += '\n';
  }
  if constexpr (File::nb_element_vertices > 0) {
    const index_t nb_elements = File::nb_elements(mesh);
    append(text, File::elements, " ", nb_elements, "\n");
    for (index_t element = 0; element < nb_elements; ++element) {
      for (local_index_t local = 0; local < File::nb_element_vertices; ++local) {
        if (local > 0) text += ' ';
        append(text, File::element_vertex(mesh, element, local));
      }
      text += '\n';
    }
  }
  write_attributes(text, "vertex_attributes", mesh.vertex_attribute_manager(), mesh.nb_vertices(),
                   operation);
  if constexpr (File::nb_element_vertices > 0) {
    write_attributes(text, File::element_attributes, File::element_attribute_manager(mesh),
                     File::nb_elements(mesh), operation);
  }
  text += "end\n";
  write_file(filename, text, operation);
}

// Tokens of a whole file, with checks that name the file and the line of the fault.
class Reader {
public:
  // The whole file stays in text_ with a cursor into it. Tokens are views into text_ and remain
  // valid while the Reader lives. Each read advances the cursor, so calls must follow the file's
  // section order.
  Reader(std::string_view filename, const char* operation)
      : filename_(filename), operation_(operation),
        text_(read_file_content(operation, std::string(filename))) {}

  template <typename... Pieces>
  [[noreturn]] void fail(const Pieces&... pieces) const {
    const auto line =
        1 +
        std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(token_start_), '\n');
    throw BrevanDataException("[", operation_, "] File '", filename_, "', line ", line, ": ",
                              pieces...);
  }

  /// The next token; fails at the end of the text, naming what was expected.
  std::string_view token(std::string_view what) {
    // Skips blanks, then takes the run of non-blank bytes. At the very end of the text it fails
    // instead of returning an empty token.
    skip_blanks();
    token_start_ = position_;
    if (position_ == text_.size()) {
      fail("the file ends where ", what, " should be (truncated file?).");
    }
    while (position_ < text_.size() && !is_blank(text_[position_])) ++position_;
    return std::string_view{text_}.substr(token_start_, position_ - token_start_);
  }

  void keyword(std::string_view word) {
    const auto found = token(concatenate("'", word, "'"));
    if (found != word) fail("expected '", word, "', found '", quoted(found), "'.");
  }

  /// A number of T, written as this library writes them.
  template <typename T>
  T value(std::string_view what) {
    const auto text = token(what);
    if constexpr (std::is_same_v<T, bool>) {
      if (text == "0") return false;
      if (text == "1") return true;
      fail("expected ", what, " (0 or 1), found '", quoted(text), "'.");
    } else if constexpr (std::is_same_v<T, unsigned char>) {
      unsigned int parsed = 0;
      if (!parse(text, parsed) || parsed > std::numeric_limits<unsigned char>::max()) {
        fail("expected ", what, " (an integer from 0 to 255), found '", quoted(text), "'.");
      }
      return static_cast<unsigned char>(parsed);
    } else {
      T parsed{};
      if (!parse(text, parsed)) {
        fail("expected ", what, " (", type_name_for_messages<T>(), "), found '", quoted(text),
             "'.");
      }
      return parsed;
    }
  }

  /// A finite double: NaN and infinite coordinates are refused.
  double finite(std::string_view what) {
    // from_chars accepts nan and inf spellings, so the parsed value is checked separately. The
    // message re-reads the raw token between token_start_ and the cursor.
    const auto parsed = value<double>(what);
    if (!std::isfinite(parsed)) {
      fail(what, " is not a finite number ('",
           quoted(text_.substr(token_start_, position_ - token_start_)), "').");
    }
    return parsed;
  }

  /// A count of items of `tokens_per_item` tokens each, which the rest of the file must be
  /// able to hold: hostile counts are refused before anything is allocated for them.
  index_t count(std::string_view items, index_t tokens_per_item) {
    const auto parsed = value<std::uint64_t>(concatenate("the number of ", items));
    // A count at or above NO_ID is refused before it is multiplied. require_tokens then checks the
    // length: 1000 2D vertices need 2000 more tokens, so at least 4000 more bytes.
    if (parsed >= NO_ID) fail("too many ", items, " (", parsed, ").");
    require_tokens(parsed * tokens_per_item, items);
    return static_cast<index_t>(parsed);
  }

  /// Fails unless the rest of the file can hold `nb_tokens` more tokens, each at least one
  /// character after at least one separator.
  void require_tokens(std::uint64_t nb_tokens, std::string_view what) const {
    // Each token costs at least two bytes, so remaining / 2 bounds the tokens left: with 11 bytes
    // left, at most 5 fit.
    if (nb_tokens > (text_.size() - position_) / 2) {
      fail("the rest of the file is too short for ", what, " (truncated file?).");
    }
  }

  /// `length` bytes after exactly one blank, followed by a separator.
  std::string name(std::uint64_t length) {
    // The name is raw bytes counted by length, not a token, so it may contain blanks. Exactly one
    // space must precede it, matching what write_attribute puts after the length. Setting
    // token_start_ first points any fault at the name's line.
    token_start_ = position_;
    if (position_ == text_.size() || text_[position_] != ' ') {
      fail("expected one blank before the attribute name.");
    }
    ++position_;
    // The test compares against the remaining byte count, so a huge length read from the file
    // never forms position_ + length.
    if (length > text_.size() - position_) {
      fail("the file ends inside an attribute name (truncated file?).");
    }
    std::string result = text_.substr(position_, length);
    position_ += length;
    if (position_ < text_.size() && !is_blank(text_[position_])) {
      fail("the attribute name does not end after its ", length, " bytes.");
    }
    return result;
  }

  /// The token as messages quote it: cut short when long.
  static std::string quoted(std::string_view token) {
    if (token.size() <= MAX_QUOTED_TOKEN) return std::string(token);
    return concatenate(token.substr(0, MAX_QUOTED_TOKEN), "...");
  }

  // After end only blanks may remain; any other text is reported at the line where it starts.
  void finish() {
    keyword("end");
    skip_blanks();
    if (position_ != text_.size()) {
      token_start_ = position_;
      fail("unexpected text after 'end'.");
    }
  }

private:
  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  template <typename T>
  static std::string_view type_name_for_messages() {
    if constexpr (std::is_floating_point_v<T>) return "a number";
    if constexpr (std::is_signed_v<T>) return "an integer";
    return "a non-negative integer";
  }

  // The whole token must be the number; out-of-range values are refused.
  template <typename T>
  static bool parse(std::string_view text, T& parsed) {
    // from_chars skips no leading blanks and takes no plus sign. A token with trailing bytes such
    // as 12abc, or one out of T's range such as -1 for an unsigned type, is refused.
    const char* end = text.data() + text.size();
    std::from_chars_result result;
    if constexpr (std::is_floating_point_v<T>) {
      result = std::from_chars(text.data(), end, parsed, std::chars_format::general);
    } else {
      result = std::from_chars(text.data(), end, parsed);
    }
    return result.ec == std::errc{} && result.ptr == end;
  }

  void skip_blanks() {
    while (position_ < text_.size() && is_blank(text_[position_])) ++position_;
  }

  std::string_view filename_;
  const char* operation_;
  std::string text_;
  size_t position_{0};
  // Where the token being read starts, for the line number of messages.
  size_t token_start_{0};
};

// Checks the magic word, then the kind, telling a file of another known kind apart from an unknown
// one, then requires the exact version.
void read_header(Reader& reader, std::string_view kind) {
  const auto magic = reader.token("the file header");
  if (magic != MAGIC) {
    reader.fail("not a velta native file (it does not start with '", MAGIC, "').");
  }
  const auto found = reader.token("the kind of mesh");
  if (found != kind) {
    if (std::find(KINDS.begin(), KINDS.end(), found) != KINDS.end()) {
      reader.fail("the file holds a mesh of kind ", found, ", not ", kind, ".");
    }
    reader.fail("unknown kind of mesh '", Reader::quoted(found), "'; expected ", kind, ".");
  }
  const auto version = reader.value<std::uint64_t>("the format version");
  if (version != VERSION) {
    reader.fail("unknown format version ", version, "; this library reads version ", VERSION, ".");
  }
}

// Reads the attribute's values when `type` names T; false, nothing read, otherwise.
template <typename T>
bool read_attribute(Reader& reader, std::string_view type, const std::string& name,
                    AttributeManager& manager, index_t nb_elements) {
  // Reads the default value and the three flags first. It then checks that the file can still hold
  // one token per element, and only then creates the attribute and fills elements 0 to nb_elements
  // - 1.
  if (type != type_name<T>()) return false;
  const auto default_value = reader.value<T>("the default value");
  const bool assignable = reader.value<bool>("the assignable flag");
  const bool interpolable = reader.value<bool>("the interpolable flag");
  const bool transferable = reader.value<bool>("the transferable flag");
  reader.require_tokens(nb_elements, "the attribute values");
  const auto attribute = manager.find_or_create_attribute<VariableAttribute, T>(
      name, default_value, AttributeProperties{assignable, interpolable, transferable});
  for (index_t element = 0; element < nb_elements; ++element) {
    attribute->set_value(element, reader.value<T>("an attribute value"));
  }
  return true;
}

// The attribute count is bounded by the remaining file length, at 8 tokens per block, before the
// loop runs. A name already present in the manager fails the load, which refuses a name listed
// twice in a section. The type chain tries each supported type and stops at the first match.
void read_attributes(Reader& reader, std::string_view section, AttributeManager& manager,
                     index_t nb_elements) {
  reader.keyword(section);
  // Each block has at least 8 tokens, counting its name as one.
  const index_t nb_attributes = reader.count("attributes", 8);
  for (index_t i = 0; i < nb_attributes; ++i) {
    reader.keyword("attribute");
    const auto name = reader.name(reader.value<std::uint64_t>("the length of the name"));
    if (manager.attribute_exists(name)) {
      reader.fail("the attribute '", Reader::quoted(name), "' appears twice in ", section, ".");
    }
    const std::string type{reader.token("the attribute type")};
    const bool known = read_attribute<double>(reader, type, name, manager, nb_elements) ||
                       read_attribute<float>(reader, type, name, manager, nb_elements) ||
                       read_attribute<int>(reader, type, name, manager, nb_elements) ||
                       read_attribute<unsigned int>(reader, type, name, manager, nb_elements) ||
                       read_attribute<bool>(reader, type, name, manager, nb_elements) ||
                       read_attribute<unsigned char>(reader, type, name, manager, nb_elements);
    if (!known) reader.fail("unknown attribute type '", Reader::quoted(type), "'.");
  }
}

// Reads the sections in the order save writes them, building the mesh as it goes. The builder
// finishes the elements before the attributes are read, and the attributes take their value counts
// from the built mesh.
template <typename File>
std::unique_ptr<typename File::Mesh> load(std::string_view filename, const char* operation) {
  check_extension(filename, File::extension, operation);
  Reader reader{filename, operation};
  read_header(reader, File::kind);
  auto mesh = File::Mesh::create();
  auto builder = File::Builder::create(*mesh);
  reader.keyword("vertices");
  const index_t nb_vertices = reader.count("vertices", File::dimension);
  for (index_t vertex = 0; vertex < nb_vertices; ++vertex) {
    Point<File::dimension> point;
    for (index_t axis = 0; axis < File::dimension; ++axis) {
      point.set_value(axis, reader.finite("a coordinate"));
    }
    builder->create_point(point);
  }
  if constexpr (File::nb_element_vertices > 0) {
    reader.keyword(File::elements);
    const index_t nb_elements = reader.count(File::elements, File::nb_element_vertices);
    for (index_t element = 0; element < nb_elements; ++element) {
      std::array<index_t, File::nb_element_vertices> vertices;
      for (local_index_t local = 0; local < File::nb_element_vertices; ++local) {
        vertices[local] = reader.value<index_t>("a vertex index");
        // Each vertex index must name a vertex already read and differ from the element's earlier
        // indices, so an element such as 4 4 7 is refused.
        if (vertices[local] >= nb_vertices) {
          reader.fail("element ", element, " uses vertex ", vertices[local],
                      ", which does not exist (", nb_vertices, " vertices).");
        }
        for (local_index_t previous = 0; previous < local; ++previous) {
          if (vertices[previous] == vertices[local]) {
            reader.fail("element ", element, " uses vertex ", vertices[local], " twice.");
          }
        }
      }
      File::create_element(*builder, vertices);
    }
    File::finish(*builder);
  }
  read_attributes(reader, "vertex_attributes", mesh->vertex_attribute_manager(),
                  mesh->nb_vertices());
  if constexpr (File::nb_element_vertices > 0) {
    read_attributes(reader, File::element_attributes, File::element_attribute_manager(*mesh),
                    File::nb_elements(*mesh));
  }
  reader.finish();
  return mesh;
}

} // namespace

// Public entry points: each pairs a traits struct with the operation name that its messages quote.
void save_triangulated_surface(const TriangulatedSurface<2>& surface, std::string_view filename) {
  save<SurfaceFile>(surface, filename, "save_triangulated_surface");
}

std::unique_ptr<TriangulatedSurface<2>> load_triangulated_surface2d(std::string_view filename) {
  return load<SurfaceFile>(filename, "load_triangulated_surface2d");
}

void save_edged_curve(const EdgedCurve<2>& curve, std::string_view filename) {
  save<CurveFile>(curve, filename, "save_edged_curve");
}

std::unique_ptr<EdgedCurve<2>> load_edged_curve2d(std::string_view filename) {
  return load<CurveFile>(filename, "load_edged_curve2d");
}

void save_point_set(const PointSet<2>& points, std::string_view filename) {
  save<PointSetFile>(points, filename, "save_point_set");
}

std::unique_ptr<PointSet<2>> load_point_set2d(std::string_view filename) {
  return load<PointSetFile>(filename, "load_point_set2d");
}

void save_tetrahedral_solid(const TetrahedralSolid<3>& solid, std::string_view filename) {
  save<SolidFile>(solid, filename, "save_tetrahedral_solid");
}

std::unique_ptr<TetrahedralSolid<3>> load_tetrahedral_solid3d(std::string_view filename) {
  return load<SolidFile>(filename, "load_tetrahedral_solid3d");
}

} // namespace velta
