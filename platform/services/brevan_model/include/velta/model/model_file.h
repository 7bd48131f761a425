#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/uuid.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/point_set.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>
#include <velta/model/brevan_model_export.h>

namespace velta {
namespace internal {

// The token stream of the native model files (see model_io.h for the layout). The writers
// of the model kinds of every library share it, so that a file is one layout whatever
// library wrote its parts.

class BREVAN_MODEL_EXPORT ModelFileWriter {
public:
  explicit ModelFileWriter(std::ostream& stream);

  void keyword(std::string_view word);
  void count(std::string_view word, std::uint64_t count);
  void number(double value);
  void number(std::uint64_t value);
  void id(const uuid& value);
  /// "<length> <bytes>": any bytes, blanks and line breaks included.
  void text(std::string_view value);
  /// "-" for none, else "+ " and the text.
  void optional_text(std::optional<std::string_view> value);
  void end_line();

  /// "<section> <K>" then K attribute blocks; attributes of other types than double, float,
  /// int, unsigned int, bool, unsigned char and Point<1..3> are left out with a warning.
  void attributes(std::string_view section, const AttributeManager& manager);

  template <index_t dimension>
  void mesh(const PointSet<dimension>& mesh);
  template <index_t dimension>
  void mesh(const EdgedCurve<dimension>& mesh);
  template <index_t dimension>
  void mesh(const TriangulatedSurface<dimension>& mesh);
  void mesh(const TetrahedralSolid<3>& mesh);

private:
  std::ostream& stream_;
  bool line_start_{true};
};

class BREVAN_MODEL_EXPORT ModelFileReader {
public:
  /// Reads the whole file; BrevanDataException naming `operation` and the file when it cannot
  /// (a folder, a missing or unreadable file).
  ModelFileReader(std::string_view filename, const char* operation);
  ~ModelFileReader();

  std::string_view token(std::string_view what);
  void keyword(std::string_view word);
  /// "<word> <count>" (only the count for an empty word): a count of items of at least
  /// `tokens_per_item` tokens each, refused when the rest of the file cannot hold them, so
  /// that nothing is allocated for a hostile count.
  index_t count(std::string_view word, index_t tokens_per_item);
  /// A number; "nan", "inf" and "-inf" are read as such (attribute values may hold them).
  double real(std::string_view what);
  /// A finite number: NaN and infinities are refused (coordinates, isovalues).
  double finite_real(std::string_view what);
  std::uint64_t integer(std::string_view what);
  index_t index(std::string_view what, index_t bound);
  uuid id(std::string_view what);
  std::string text(std::string_view what);
  std::optional<std::string> optional_text(std::string_view what);
  /// Checks the closing "end" and that nothing follows.
  void finish();

  void attributes(std::string_view section, AttributeManager& manager);

  template <index_t dimension>
  void mesh(PointSet<dimension>& mesh);
  template <index_t dimension>
  void mesh(EdgedCurve<dimension>& mesh);
  template <index_t dimension>
  void mesh(TriangulatedSurface<dimension>& mesh);
  void mesh(TetrahedralSolid<3>& mesh);

  template <typename... Pieces>
  [[noreturn]] void fail(const Pieces&... pieces) const {
    throw BrevanDataException(concatenate("[", operation_, "] ", "File '", filename_, "', line ",
                                          line(), ": ", pieces...));
  }
  /// Runs a builder call, turning its refusal (BrevanDataException) into a file error at the
  /// current line.
  template <typename Call>
  void checked(Call call) const {
    try {
      call();
    } catch (const BrevanDataException& error) {
      fail(error.what());
    }
  }

private:
  index_t line() const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string filename_;
  std::string operation_;
};

/// The first line: "velta-model <kind> <version>"; a reader refuses other kinds and
/// versions.
BREVAN_MODEL_EXPORT void write_model_header(ModelFileWriter& writer, std::string_view kind);
BREVAN_MODEL_EXPORT void read_model_header(ModelFileReader& reader, std::string_view kind);

/// Writes a model file through a temporary file renamed into place, so that a failed save
/// leaves any earlier file whole: the header of `kind`, what `write_parts` writes, "end".
BREVAN_MODEL_EXPORT void write_model_file(std::string_view filename, std::string_view kind,
                                          const std::function<void(ModelFileWriter&)>& write_parts);

// Every kind of model file is saved and loaded by the two templates below. What lies between
// the header and "end" is written and read by the overloads
//   write_model_file_parts(ModelFileWriter&, const Model&)
//   read_model_file_parts(ModelFileReader&, Model&)
// that the library of each model type declares in this namespace; those of a model type
// built on another one write and read the parts of that one first.

/// Saves `model` as a file of `kind`.
template <typename Model>
void save_model_file(const Model& model, std::string_view filename, std::string_view kind) {
  write_model_file(filename, kind,
                   [&model](ModelFileWriter& writer) { write_model_file_parts(writer, model); });
}

/// Loads a file of `kind` into a new model; failures name `operation` and the file.
template <typename Model>
Model load_model_file(std::string_view filename, std::string_view kind, const char* operation) {
  ModelFileReader reader(filename, operation);
  read_model_header(reader, kind);
  Model model;
  read_model_file_parts(reader, model);
  reader.finish();
  return model;
}

} // namespace internal
} // namespace velta

/// Defines, in the current namespace, the public pair of functions of the files of `kind`:
///   void save_<kind>(const Model& model, std::string_view filename);
///   Model load_<kind>(std::string_view filename);
/// which save_model_file and load_model_file implement (load failures name load_<kind>).
#define VELTA_MODEL_FILE_FUNCTIONS(Model, kind)                                                    \
  void save_##kind(const Model& model, std::string_view filename) {                                \
    ::velta::internal::save_model_file(model, filename, #kind);                                    \
  }                                                                                                \
  Model load_##kind(std::string_view filename) {                                                   \
    return ::velta::internal::load_model_file<Model>(filename, #kind, "load_" #kind);              \
  }
