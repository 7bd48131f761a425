/*
 * Writes and reads the model text format: a header line with magic word, model kind and version,
 * then the model's parts, then a closing `end`. ModelFileWriter emits tokens separated by single
 * spaces and tracks whether it is at the start of a line; its mesh overloads write vertices,
 * element corner indices, then vertex and element attribute sections. ModelFileReader loads the
 * whole file into memory and walks it with a byte position, checking every count, index and number
 * against bounds and against the bytes left, and reporting the line of the failing token. A reader
 * call sequence must mirror the writer's exactly, since tokens carry no labels beyond the section
 * keywords.
 */
#include <velta/model/model_file.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include <absl/container/flat_hash_set.h>

#include <velta/basic/atomic_file.h>
#include <velta/basic/file_reading.h>
#include <velta/basic/logger.h>

namespace velta {
namespace internal {
namespace {

// First token of every file; read_model_header rejects a file whose first token differs.
constexpr std::string_view MAGIC = "velta-model";
// read_model_header accepts only this exact number, so files written with any other version fail
// to load.
constexpr std::uint64_t VERSION = 1;

// std::to_chars without a precision gives the shortest text that parses back to the same double,
// so real() restores the exact value; for example 0.1 is written as "0.1". NaN and infinities are
// spelled as the words that real() checks for first.
std::string format_double(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

// Stored types written in files, by their file name.
template <typename T>
struct TypeName;
template <>
struct TypeName<double> {
  static constexpr std::string_view name = "double";
};
template <>
struct TypeName<float> {
  static constexpr std::string_view name = "float";
};
template <>
struct TypeName<int> {
  static constexpr std::string_view name = "int";
};
template <>
struct TypeName<unsigned int> {
  static constexpr std::string_view name = "unsigned_int";
};
template <>
struct TypeName<bool> {
  static constexpr std::string_view name = "bool";
};
template <>
struct TypeName<unsigned char> {
  static constexpr std::string_view name = "unsigned_char";
};
// Point names carry the dimension because the reader must know how many coordinates follow before
// it parses them.
template <>
struct TypeName<Point<1>> {
  static constexpr std::string_view name = "point1";
};
template <>
struct TypeName<Point<2>> {
  static constexpr std::string_view name = "point2";
};
template <>
struct TypeName<Point<3>> {
  static constexpr std::string_view name = "point3";
};

// Chosen at compile time. A float widens exactly to double. Unsigned integers, including bool and
// unsigned char, go through the uint64 overload as plain digits that integer() and index() parse.
// An int such as -5 becomes the double -5.0, which format_double writes as "-5". Any other type is
// treated as a point and written as one number per axis, the count taken from the size of its
// values() array.
template <typename T>
void write_value(ModelFileWriter& writer, const T& value) {
  if constexpr (std::is_floating_point_v<T>) {
    writer.number(static_cast<double>(value));
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    // Negative integers keep their sign through the double path, which is exact for int.
    writer.number(static_cast<double>(value));
  } else if constexpr (std::is_integral_v<T>) {
    writer.number(static_cast<std::uint64_t>(value));
  } else {
    for (index_t axis = 0; axis < std::tuple_size_v<std::decay_t<decltype(value.values())>>;
         ++axis) {
      writer.number(value.value(axis));
    }
  }
}

// Returns false unless the stored type string equals typeid(T).name(), so write_any_attribute can
// try each type in turn. The header line is `attribute`, the length-prefixed name, the type name,
// the default value and three 0/1 property flags; then comes one line per element.
template <typename T>
bool write_attribute(ModelFileWriter& writer, const AttributeManager& manager,
                     std::string_view name) {
  if (manager.attribute_type(name) != typeid(T).name()) return false;
  const auto attribute = manager.find_attribute<T>(name);
  writer.keyword("attribute");
  writer.text(name);
  writer.keyword(TypeName<T>::name);
  write_value<T>(writer, attribute->default_value());
  const auto& properties = attribute->properties();
  writer.number(std::uint64_t{properties.assignable});
  writer.number(std::uint64_t{properties.interpolable});
  writer.number(std::uint64_t{properties.transferable});
  writer.end_line();
  // Exactly nb_elements lines are written, because the reader reads that many values; elements
  // past the attribute's own size get the default value.
  for (index_t element = 0; element < manager.nb_elements(); ++element) {
    write_value<T>(writer, element < attribute->size() ? T(attribute->value(element))
                                                       : attribute->default_value());
    writer.end_line();
  }
  return true;
}

// The fold over || stops at the first type that matches, so each attribute is written at most
// once.
template <typename... Types>
bool write_any_attribute(ModelFileWriter& writer, const AttributeManager& manager,
                         std::string_view name) {
  return (write_attribute<Types>(writer, manager, name) || ...);
}

template <typename T>
bool is_type(const AttributeManager& manager, std::string_view name) {
  return manager.attribute_type(name) == typeid(T).name();
}

} // namespace

ModelFileWriter::ModelFileWriter(std::ostream& stream) : stream_(stream) {}

// Every token except the first on a line is preceded by one space, and the reader splits tokens on
// blanks, so a keyword must itself contain no blank; text() is the only way to write one.
void ModelFileWriter::keyword(std::string_view word) {
  if (!line_start_) stream_ << ' ';
  stream_ << word;
  line_start_ = false;
}
// Writes a whole line `word n`; the reader's count() reads the same pair and then checks n.
void ModelFileWriter::count(std::string_view word, std::uint64_t count) {
  keyword(word);
  number(count);
  end_line();
}
void ModelFileWriter::number(double value) { keyword(format_double(value)); }
void ModelFileWriter::number(std::uint64_t value) { keyword(std::to_string(value)); }
void ModelFileWriter::id(const uuid& value) { keyword(value.string()); }
// The byte length goes first, then one space and the raw bytes, so names may hold blanks or
// newlines. For example "my name" is written as "7 my name", and the reader skips the single blank
// and takes 7 bytes.
void ModelFileWriter::text(std::string_view value) {
  number(static_cast<std::uint64_t>(value.size()));
  stream_ << ' ' << value;
}
// "-" marks an absent value and "+" a present one, so an empty string ("+ 0" and one space) stays
// distinct from no value.
void ModelFileWriter::optional_text(std::optional<std::string_view> value) {
  if (!value) {
    keyword("-");
    return;
  }
  keyword("+");
  text(*value);
}
// Resets line_start_ so the next token is written without a leading space.
void ModelFileWriter::end_line() {
  stream_ << '\n';
  line_start_ = true;
}

// Attributes of types that have no TypeName entry are dropped with a warning before the count is
// written. This keeps the count equal to the number of attribute blocks that follow, which the
// reader relies on.
void ModelFileWriter::attributes(std::string_view section, const AttributeManager& manager) {
  std::vector<std::string_view> written;
  for (const auto name : manager.attribute_names()) {
    if (is_type<double>(manager, name) || is_type<float>(manager, name) ||
        is_type<int>(manager, name) || is_type<unsigned int>(manager, name) ||
        is_type<bool>(manager, name) || is_type<unsigned char>(manager, name) ||
        is_type<Point<1>>(manager, name) || is_type<Point<2>>(manager, name) ||
        is_type<Point<3>>(manager, name)) {
      written.push_back(name);
    } else {
      Logger::warn("[ModelFileWriter::attributes] Attribute '", name,
                   "' stores a type the model files do not hold; it is left out.");
    }
  }
  // The count comes first because the reader needs it before it can read any block.
  count(section, written.size());
  for (const auto name : written) {
    write_any_attribute<double, float, int, unsigned int, bool, unsigned char, Point<1>, Point<2>,
                        Point<3>>(*this, manager, name);
  }
}

// Takes a plain function pointer, into which the captureless lambdas of the mesh overloads
// convert. It writes a `vertices n` line and then one line of `dimension` coordinates per vertex.
template <index_t dimension>
void write_points(ModelFileWriter& writer, const VertexSet& mesh,
                  const Point<dimension>& (*point)(const VertexSet&, index_t)) {
  writer.count("vertices", mesh.nb_vertices());
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    const auto& p = point(mesh, v);
    for (index_t axis = 0; axis < dimension; ++axis) writer.number(p.value(axis));
    writer.end_line();
  }
}

// Writes `mesh points`, the vertices and the vertex attributes, in the order
// ModelFileReader::mesh(PointSet) reads them back.
template <index_t dimension>
void ModelFileWriter::mesh(const PointSet<dimension>& mesh) {
  keyword("mesh");
  keyword("points");
  end_line();
  write_points<dimension>(*this, mesh,
                          [](const VertexSet& m, index_t v) -> const Point<dimension>& {
                            return static_cast<const PointSet<dimension>&>(m).point(v);
                          });
  attributes("vertex_attributes", mesh.vertex_attribute_manager());
}

// After the vertices, an `elements` section gives each edge's two vertex indices on its own line;
// edge attributes follow vertex attributes.
template <index_t dimension>
void ModelFileWriter::mesh(const EdgedCurve<dimension>& mesh) {
  keyword("mesh");
  keyword("edges");
  end_line();
  write_points<dimension>(*this, mesh,
                          [](const VertexSet& m, index_t v) -> const Point<dimension>& {
                            return static_cast<const EdgedCurve<dimension>&>(m).point(v);
                          });
  count("elements", mesh.nb_edges());
  for (index_t e = 0; e < mesh.nb_edges(); ++e) {
    number(std::uint64_t{mesh.edge_vertex(e, 0)});
    number(std::uint64_t{mesh.edge_vertex(e, 1)});
    end_line();
  }
  attributes("vertex_attributes", mesh.vertex_attribute_manager());
  attributes("element_attributes", mesh.edge_attribute_manager());
}

// Each triangle is written as a line of its three vertex indices, in the mesh's polygon order.
template <index_t dimension>
void ModelFileWriter::mesh(const TriangulatedSurface<dimension>& mesh) {
  keyword("mesh");
  keyword("triangles");
  end_line();
  write_points<dimension>(*this, mesh,
                          [](const VertexSet& m, index_t v) -> const Point<dimension>& {
                            return static_cast<const TriangulatedSurface<dimension>&>(m).point(v);
                          });
  count("elements", mesh.nb_polygons());
  for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
    for (local_index_t v = 0; v < 3; ++v) number(std::uint64_t{mesh.polygon_vertex(p, v)});
    end_line();
  }
  attributes("vertex_attributes", mesh.vertex_attribute_manager());
  attributes("element_attributes", mesh.polygon_attribute_manager());
}

// Only the 3D solid exists here, so this overload is not a template.
void ModelFileWriter::mesh(const TetrahedralSolid<3>& mesh) {
  keyword("mesh");
  keyword("tetrahedra");
  end_line();
  write_points<3>(*this, mesh, [](const VertexSet& m, index_t v) -> const Point<3>& {
    return static_cast<const TetrahedralSolid<3>&>(m).point(v);
  });
  count("elements", mesh.nb_polyhedra());
  for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
    for (local_index_t v = 0; v < 4; ++v) number(std::uint64_t{mesh.polyhedron_vertex(t, v)});
    end_line();
  }
  attributes("vertex_attributes", mesh.vertex_attribute_manager());
  attributes("element_attributes", mesh.polyhedron_attribute_manager());
}

// The template bodies are defined only in this file, so these dimensions are the only ones other
// files can call.
template void ModelFileWriter::mesh(const PointSet<2>&);
template void ModelFileWriter::mesh(const PointSet<3>&);
template void ModelFileWriter::mesh(const EdgedCurve<2>&);
template void ModelFileWriter::mesh(const EdgedCurve<3>&);
template void ModelFileWriter::mesh(const TriangulatedSurface<2>&);
template void ModelFileWriter::mesh(const TriangulatedSurface<3>&);

// text holds the whole file. position is the next unread byte, and token_start marks where the
// latest token began, for line() and for error quotes.
struct ModelFileReader::Impl {
  std::string text;
  std::size_t position{0};
  std::size_t token_start{0};

  // Blanks are space, newline, tab and carriage return; the same four characters end a token in
  // token().
  void skip_blanks() {
    while (position < text.size() && (text[position] == ' ' || text[position] == '\n' ||
                                      text[position] == '\t' || text[position] == '\r')) {
      ++position;
    }
  }
  // Correct only while position does not exceed text.size(), which token() and text() maintain.
  std::size_t remaining() const { return text.size() - position; }
};

// The whole file is read up front; operation names the caller's action for read_file_content.
ModelFileReader::ModelFileReader(std::string_view filename, const char* operation)
    : impl_(std::make_unique<Impl>()), filename_(filename), operation_(operation) {
  impl_->text = read_file_content(operation, filename_);
}
ModelFileReader::~ModelFileReader() = default;

// Counts the newlines before the latest token, so a token on the third line, preceded by two
// newlines, gives 3. The scan is linear in the file size.
index_t ModelFileReader::line() const {
  return 1 + static_cast<index_t>(std::count(
                 impl_->text.begin(),
                 impl_->text.begin() + static_cast<std::ptrdiff_t>(impl_->token_start), '\n'));
}

// Returns a view into the loaded text. Reaching the end of the text before a token is found fails
// with `what` naming what was expected.
std::string_view ModelFileReader::token(std::string_view what) {
  impl_->skip_blanks();
  impl_->token_start = impl_->position;
  if (impl_->position >= impl_->text.size()) fail("the file ends before ", what, ".");
  const auto start = impl_->position;
  while (impl_->position < impl_->text.size() && impl_->text[impl_->position] != ' ' &&
         impl_->text[impl_->position] != '\n' && impl_->text[impl_->position] != '\t' &&
         impl_->text[impl_->position] != '\r') {
    ++impl_->position;
  }
  return std::string_view(impl_->text).substr(start, impl_->position - start);
}

// The found token is cut to 40 characters in the message, so a long or binary token cannot flood
// the log.
void ModelFileReader::keyword(std::string_view word) {
  const auto found = token(word);
  if (found != word) fail("expected '", word, "', found '", found.substr(0, 40), "'.");
}

// An empty word reads a bare count with no keyword before it. A token takes at least one byte plus
// a separator, so at most remaining/2+1 tokens can follow. For example, with 100 bytes left and 3
// tokens per item the capacity is 51 and the largest accepted count is 17. This rejects huge
// counts before any loop runs, while a count of 0 always passes.
index_t ModelFileReader::count(std::string_view word, index_t tokens_per_item) {
  if (!word.empty()) keyword(word);
  const auto value = integer(word);
  // Every token takes at least two bytes with its separator.
  const std::uint64_t capacity = impl_->remaining() / 2 + 1;
  if (value > 0 && (tokens_per_item == 0 ? value > capacity : value > capacity / tokens_per_item)) {
    fail("the count ", value, " of ", word, " is larger than the rest of the file can hold.");
  }
  return static_cast<index_t>(value);
}

// The whole token must parse, so "1.5x" fails because from_chars stops before the end; "1e3" gives
// 1000.
double ModelFileReader::real(std::string_view what) {
  const auto text = token(what);
  if (text == "nan") return std::nan("");
  if (text == "inf") return HUGE_VAL;
  if (text == "-inf") return -HUGE_VAL;
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    fail("bad number '", text.substr(0, 40), "' for ", what, ".");
  }
  return value;
}

// Used for vertex coordinates. The message quotes the raw token bytes between token_start and
// position rather than the parsed value.
double ModelFileReader::finite_real(std::string_view what) {
  const double value = real(what);
  if (!std::isfinite(value)) {
    fail(what, " is not a finite number ('",
         std::string_view(impl_->text)
             .substr(impl_->token_start, impl_->position - impl_->token_start)
             .substr(0, 40),
         "').");
  }
  return value;
}

// Parsing into uint64 rejects a leading '-' and any value above 2^64-1, because from_chars then
// reports an error.
std::uint64_t ModelFileReader::integer(std::string_view what) {
  const auto text = token(what);
  std::uint64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    fail("bad count or index '", text.substr(0, 40), "' for ", what, ".");
  }
  return value;
}

// The bound is exclusive: with bound 2, only 0 and 1 pass.
index_t ModelFileReader::index(std::string_view what, index_t bound) {
  const auto value = integer(what);
  if (value >= bound) fail(what, " ", value, " is out of range (", bound, ").");
  return static_cast<index_t>(value);
}

// The uuid constructor's exception is turned into fail so the message carries the file's line
// number.
uuid ModelFileReader::id(std::string_view what) {
  const auto text = token(what);
  try {
    return uuid(text);
  } catch (const BrevanException&) {
    fail("bad uuid '", text.substr(0, 40), "' for ", what, ".");
  }
}

// The position check comes first so that remaining()-1 cannot wrap around when no bytes are left.
// The length must fit in the bytes after the one separator: for "3 abc", position sits on the
// space with 4 bytes left and 3 ≤ 3 passes.
std::string ModelFileReader::text(std::string_view what) {
  const auto length = integer(what);
  if (impl_->position >= impl_->text.size() || length > impl_->remaining() - 1) {
    fail("the text of ", what, " runs past the end of the file.");
  }
  ++impl_->position; // the one blank after the length
  std::string result = impl_->text.substr(impl_->position, length);
  impl_->position += length;
  return result;
}

// Mirrors ModelFileWriter::optional_text: "-" returns nullopt and "+" is followed by a
// length-prefixed text.
std::optional<std::string> ModelFileReader::optional_text(std::string_view what) {
  const auto flag = token(what);
  if (flag == "-") return std::nullopt;
  if (flag != "+") fail("expected '-' or '+' before ", what, ".");
  return text(what);
}

// Only blanks may follow `end`. token_start is moved so the reported line is the one where the
// extra text begins.
void ModelFileReader::finish() {
  keyword("end");
  impl_->skip_blanks();
  if (impl_->position != impl_->text.size()) {
    impl_->token_start = impl_->position;
    fail("text after 'end'.");
  }
}

namespace {

// Mirrors write_value. An int is read as a real, so "-5" and "3e2" pass while "2.5" and values
// outside the int range fail. A bool must be 0 or 1, an unsigned char 0–255, and another unsigned
// type is checked against its maximum. Point coordinates, unlike vertex coordinates, are not
// required to be finite.
template <typename T>
T read_value(ModelFileReader& reader) {
  if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
    return static_cast<T>(reader.real("an attribute value"));
  } else if constexpr (std::is_same_v<T, int>) {
    const double value = reader.real("an attribute value");
    if (value != std::floor(value) || value < INT_MIN || value > INT_MAX) {
      reader.fail("bad int value ", value, ".");
    }
    return static_cast<int>(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return reader.index("a bool value", 2) == 1;
  } else if constexpr (std::is_same_v<T, unsigned char>) {
    return static_cast<unsigned char>(reader.index("an unsigned char value", 256));
  } else if constexpr (std::is_integral_v<T>) {
    const auto value = reader.integer("an attribute value");
    if (value > std::numeric_limits<T>::max()) reader.fail("bad value ", value, ".");
    return static_cast<T>(value);
  } else {
    T point;
    std::array<double, std::tuple_size_v<std::decay_t<decltype(point.values())>>> values{};
    for (auto& value : values) value = reader.real("a point coordinate");
    return T(values);
  }
}

// The type token picks the branch; the default value and the three 0/1 flags follow. One value is
// then read for each element the manager already has, so the mesh's vertices or elements must
// exist before its attributes are read. attributes() has already rejected existing names, so this
// call creates a new attribute.
template <typename T>
bool read_attribute(ModelFileReader& reader, std::string_view type, const std::string& name,
                    AttributeManager& manager) {
  if (type != TypeName<T>::name) return false;
  const T default_value = read_value<T>(reader);
  const bool assignable = reader.index("a flag", 2) == 1;
  const bool interpolable = reader.index("a flag", 2) == 1;
  const bool transferable = reader.index("a flag", 2) == 1;
  auto attribute = manager.find_or_create_attribute<VariableAttribute, T>(
      name, default_value, AttributeProperties{assignable, interpolable, transferable});
  for (index_t element = 0; element < manager.nb_elements(); ++element) {
    attribute->set_value(element, read_value<T>(reader));
  }
  return true;
}

} // namespace

// A name is refused if it repeats within the section or already exists on the manager. Before any
// value is read, the element count is checked against the bytes left, and a type no read_attribute
// accepts fails once all of them return false.
void ModelFileReader::attributes(std::string_view section, AttributeManager& manager) {
  const auto nb = count(section, 6);
  absl::flat_hash_set<std::string> seen;
  for (index_t a = 0; a < nb; ++a) {
    keyword("attribute");
    const auto name = text("an attribute name");
    if (!seen.insert(name).second || manager.attribute_exists(name)) {
      fail("the attribute '", name, "' appears twice.");
    }
    const std::string type(token("an attribute type"));
    // Each value takes at least two bytes.
    if (manager.nb_elements() > impl_->remaining() / 2 + 1) {
      fail("the values of attribute '", name, "' run past the end of the file.");
    }
    const bool known = read_attribute<double>(*this, type, name, manager) ||
                       read_attribute<float>(*this, type, name, manager) ||
                       read_attribute<int>(*this, type, name, manager) ||
                       read_attribute<unsigned int>(*this, type, name, manager) ||
                       read_attribute<bool>(*this, type, name, manager) ||
                       read_attribute<unsigned char>(*this, type, name, manager) ||
                       read_attribute<Point<1>>(*this, type, name, manager) ||
                       read_attribute<Point<2>>(*this, type, name, manager) ||
                       read_attribute<Point<3>>(*this, type, name, manager);
    if (!known) fail("unknown attribute type '", type.substr(0, 40), "'.");
  }
}

namespace {

// Reads the `vertices` count, with dimension tokens per vertex, then creates each point from
// coordinates that must be finite.
template <index_t dimension, typename Builder>
void read_points(ModelFileReader& reader, Builder& builder) {
  const auto nb = reader.count("vertices", dimension);
  for (index_t v = 0; v < nb; ++v) {
    std::array<double, dimension> values{};
    for (auto& value : values) value = reader.finite_real("a vertex coordinate");
    builder.create_point(Point<dimension>(values));
  }
}

// Only the vertex count is checked, so a mesh that already exists but has no vertices passes.
template <typename Mesh>
void check_empty(ModelFileReader& reader, const Mesh& mesh) {
  if (mesh.nb_vertices() != 0) reader.fail("a component mesh is read twice.");
}

// Every corner must be below the mesh's current vertex count, so elements can only use vertices
// read just before them. A repeated corner is rejected, so the triangle 4 4 7 fails.
template <local_index_t nb_corners, typename Mesh, typename Create>
void read_elements(ModelFileReader& reader, const Mesh& mesh, Create create) {
  const auto nb = reader.count("elements", nb_corners);
  for (index_t e = 0; e < nb; ++e) {
    std::array<index_t, nb_corners> corners{};
    for (auto& corner : corners) corner = reader.index("an element vertex", mesh.nb_vertices());
    for (local_index_t i = 0; i < nb_corners; ++i) {
      for (local_index_t j = i + 1; j < nb_corners; ++j) {
        if (corners[i] == corners[j]) reader.fail("an element uses vertex ", corners[i], " twice.");
      }
    }
    create(corners);
  }
}

} // namespace

// Checks happen before the header keywords, and the builder is created after them, following the
// same order the writer uses.
template <index_t dimension>
void ModelFileReader::mesh(PointSet<dimension>& mesh) {
  check_empty(*this, mesh);
  keyword("mesh");
  keyword("points");
  auto builder = PointSetBuilder<dimension>::create(mesh);
  read_points<dimension>(*this, *builder);
  attributes("vertex_attributes", mesh.vertex_attribute_manager());
}

// Edges are created as their indices are read, and edge attributes come after them so that every
// edge exists when its values are set.
template <index_t dimension>
void ModelFileReader::mesh(EdgedCurve<dimension>& mesh) {
  check_empty(*this, mesh);
  keyword("mesh");
  keyword("edges");
  auto builder = EdgedCurveBuilder<dimension>::create(mesh);
  read_points<dimension>(*this, *builder);
  read_elements<2>(*this, mesh,
                   [&](const std::array<index_t, 2>& v) { builder->create_edge(v[0], v[1]); });
  attributes("vertex_attributes", mesh.vertex_attribute_manager());
  attributes("element_attributes", mesh.edge_attribute_manager());
}

// Adjacencies are computed once all triangles exist and before the attributes are read.
template <index_t dimension>
void ModelFileReader::mesh(TriangulatedSurface<dimension>& mesh) {
  check_empty(*this, mesh);
  keyword("mesh");
  keyword("triangles");
  auto builder = TriangulatedSurfaceBuilder<dimension>::create(mesh);
  read_points<dimension>(*this, *builder);
  read_elements<3>(*this, mesh,
                   [&](const std::array<index_t, 3>& v) { builder->create_triangle(v); });
  builder->compute_polygon_adjacencies();
  attributes("vertex_attributes", mesh.vertex_attribute_manager());
  attributes("element_attributes", mesh.polygon_attribute_manager());
}

// The 3D solid version works like the triangle version, with four corners per element and
// polyhedron adjacencies.
void ModelFileReader::mesh(TetrahedralSolid<3>& mesh) {
  check_empty(*this, mesh);
  keyword("mesh");
  keyword("tetrahedra");
  auto builder = TetrahedralSolidBuilder<3>::create(mesh);
  read_points<3>(*this, *builder);
  read_elements<4>(*this, mesh,
                   [&](const std::array<index_t, 4>& v) { builder->create_tetrahedron(v); });
  builder->compute_polyhedron_adjacencies();
  attributes("vertex_attributes", mesh.vertex_attribute_manager());
  attributes("element_attributes", mesh.polyhedron_attribute_manager());
}

// As with the writer, only these dimensions are instantiated for other files.
template void ModelFileReader::mesh(PointSet<2>&);
template void ModelFileReader::mesh(PointSet<3>&);
template void ModelFileReader::mesh(EdgedCurve<2>&);
template void ModelFileReader::mesh(EdgedCurve<3>&);
template void ModelFileReader::mesh(TriangulatedSurface<2>&);
template void ModelFileReader::mesh(TriangulatedSurface<3>&);

// Produces the line "velta-model <kind> 1".
void write_model_header(ModelFileWriter& writer, std::string_view kind) {
  writer.keyword(MAGIC);
  writer.keyword(kind);
  writer.number(VERSION);
  writer.end_line();
}

// Three checks in order: magic word, kind and version. Each fails with its own message, and the
// found kind is shortened to 40 characters.
void read_model_header(ModelFileReader& reader, std::string_view kind) {
  if (reader.token("the file header") != MAGIC) {
    reader.fail("not a velta model file (it does not start with '", MAGIC, "').");
  }
  const std::string found(reader.token("the kind of model"));
  if (found != kind)
    reader.fail("the file holds a model of kind '", found.substr(0, 40), "', not '", kind, "'.");
  const auto version = reader.integer("the format version");
  if (version != VERSION) {
    reader.fail("unknown format version ", version, "; this library reads version ", VERSION, ".");
  }
}

// The stream comes from write_file_atomically. The callback writes the header, the caller's parts,
// and the closing `end` that ModelFileReader::finish requires.
void write_model_file(std::string_view filename, std::string_view kind,
                      const std::function<void(ModelFileWriter&)>& write_parts) {
  write_file_atomically(std::string(filename), [&](std::ostream& stream) {
    ModelFileWriter writer(stream);
    write_model_header(writer, kind);
    write_parts(writer);
    writer.keyword("end");
    writer.end_line();
  });
}

} // namespace internal
} // namespace velta
