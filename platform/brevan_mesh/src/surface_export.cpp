/*
 * Writes a triangulated 3D surface as GOCAD TSurf or Wavefront OBJ text through
 * write_file_atomically. Both writers share write_point and write_number, so coordinates and
 * property values go out in the same shortest round-trip form. save_tsurf first collects the
 * double vertex attributes, then streams the header, the optional property declarations, one
 * vertex line per vertex and one triangle line per polygon. save_obj streams only vertex and face
 * lines.
 */
#include <velta/mesh/surface_export.h>

#include <charconv>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <velta/basic/atomic_file.h>

namespace velta {
namespace {

constexpr std::string_view NO_DATA = "-99999";

// std::to_chars with no format gives the shortest text that reads back to the same double. NaN,
// including a NaN coordinate in either format, is written as NO_DATA instead.
void write_number(std::ostream& stream, double value) {
  if (std::isnan(value)) {
    stream << NO_DATA;
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  stream.write(buffer, result.ptr - buffer);
}

void write_point(std::ostream& stream, const Point<3>& point) {
  for (index_t axis = 0; axis < 3; ++axis) {
    stream << ' ';
    write_number(stream, point.value(axis));
  }
}

// Copies text, replacing every character that appears in bad; for example "top fault" with bad " "
// and replacement '_' becomes "top_fault".
std::string without(std::string_view text, std::string_view bad, char replacement) {
  std::string result(text);
  for (auto& c : result) {
    if (bad.find(c) != std::string_view::npos) c = replacement;
  }
  return result;
}

} // namespace

void save_tsurf(const TriangulatedSurface<3>& surface, std::string_view filename,
                std::string_view name) {
  const auto& manager = surface.vertex_attribute_manager();
  // names and properties are filled together, so entry i of each is the same attribute; the
  // PROPERTIES line and each PVRTX line rely on that shared order.
  std::vector<std::string> names;
  std::vector<std::shared_ptr<const ReadOnlyAttribute<double>>> properties;
  for (const auto attribute_name : manager.attribute_names()) {
    if (manager.attribute_type(attribute_name) != typeid(double).name()) continue;
    names.push_back(without(attribute_name, " \t\r\n", '_'));
    properties.push_back(manager.find_attribute<double>(attribute_name));
  }
  write_file_atomically(std::string(filename), [&](std::ostream& stream) {
    // A '}' or a line break in the name would end the HEADER block or its line early, so each
    // becomes a blank.
    stream << "GOCAD TSurf 1\nHEADER {\nname:" << without(name, "\r\n}", ' ') << "\n}\n";
    stream << "GOCAD_ORIGINAL_COORDINATE_SYSTEM\nNAME Default\nAXIS_NAME \"X\" \"Y\" \"Z\"\n"
              "AXIS_UNIT \"m\" \"m\" \"m\"\nZPOSITIVE Elevation\n"
              "END_ORIGINAL_COORDINATE_SYSTEM\n";
    if (!properties.empty()) {
      stream << "PROPERTIES";
      for (const auto& property : names) stream << ' ' << property;
      stream << "\nNO_DATA_VALUES";
      for (std::size_t i = 0; i < names.size(); ++i) stream << ' ' << NO_DATA;
      stream << "\nESIZES";
      for (std::size_t i = 0; i < names.size(); ++i) stream << " 1";
      stream << '\n';
    }
    stream << "TFACE\n";
    for (index_t v = 0; v < surface.nb_vertices(); ++v) {
      // Vertex numbers are 1-based in both formats: vertex 0 is written as 1, and the
      // polygon_vertex values on TRGL and f lines get the same +1.
      stream << (properties.empty() ? "VRTX " : "PVRTX ") << v + 1;
      write_point(stream, surface.point(v));
      for (const auto& property : properties) {
        stream << ' ';
        write_number(stream, property->value(v));
      }
      stream << '\n';
    }
    for (index_t t = 0; t < surface.nb_polygons(); ++t) {
      stream << "TRGL";
      for (local_index_t v = 0; v < 3; ++v) stream << ' ' << surface.polygon_vertex(t, v) + 1;
      stream << '\n';
    }
    stream << "END\n";
  });
}

void save_obj(const TriangulatedSurface<3>& surface, std::string_view filename) {
  write_file_atomically(std::string(filename), [&](std::ostream& stream) {
    for (index_t v = 0; v < surface.nb_vertices(); ++v) {
      stream << 'v';
      write_point(stream, surface.point(v));
      stream << '\n';
    }
    for (index_t t = 0; t < surface.nb_polygons(); ++t) {
      stream << 'f';
      for (local_index_t v = 0; v < 3; ++v) stream << ' ' << surface.polygon_vertex(t, v) + 1;
      stream << '\n';
    }
  });
}

} // namespace velta
