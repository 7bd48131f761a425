/*
 * Writes 3D triangulated surfaces and edged curves to text files in two formats. GOCAD TSurf and
 * PLine carry the vertex attributes that store doubles as properties, while Wavefront OBJ carries
 * geometry only. Each save function builds its whole content inside the callback passed to
 * write_file_atomically. That content is a header, then one record per vertex with ids numbered
 * from 1, then one record per triangle or edge that refers to those ids.
 */
#include <velta/mesh/surface_export.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include <velta/basic/atomic_file.h>

namespace velta {
namespace {

constexpr std::string_view NO_DATA = "-99999";

// NaN marks a missing value and is written as NO_DATA, the same text the GOCAD header declares in
// NO_DATA_VALUES; other values go through std::to_chars, which without a precision gives the
// shortest text that reads back to the same double.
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

std::string without(std::string_view text, std::string_view bad, char replacement) {
  std::string result(text);
  for (auto& c : result) {
    if (bad.find(c) != std::string_view::npos) c = replacement;
  }
  return result;
}

/// The properties of a GOCAD object: the vertex attributes that store doubles.
struct GocadProperties {
  std::vector<std::string> names;
  std::vector<std::shared_ptr<const ReadOnlyAttribute<double>>> attributes;

  explicit GocadProperties(const AttributeManager& manager) {
    for (const auto attribute_name : manager.attribute_names()) {
      if (manager.attribute_type(attribute_name) != typeid(double).name()) continue;
      // Property names are separated by spaces on the PROPERTIES line, so any whitespace inside a
      // name becomes '_'; names and attributes stay parallel, entry for entry.
      names.push_back(without(attribute_name, " \t\r\n", '_'));
      attributes.push_back(manager.find_attribute<double>(attribute_name));
    }
  }
};

/// The header of a GOCAD object of `type` up to its first vertex record: name, coordinate
/// system, property declarations.
void write_gocad_header(std::ostream& stream, std::string_view type, std::string_view name,
                        const GocadProperties& properties) {
  // Line breaks and '}' in the name are replaced, because the name has to stay on one line inside
  // the braced HEADER block.
  stream << "GOCAD " << type << " 1\nHEADER {\nname:" << without(name, "\r\n}", ' ') << "\n}\n";
  stream << "GOCAD_ORIGINAL_COORDINATE_SYSTEM\nNAME Default\nAXIS_NAME \"X\" \"Y\" \"Z\"\n"
            "AXIS_UNIT \"m\" \"m\" \"m\"\nZPOSITIVE Elevation\n"
            "END_ORIGINAL_COORDINATE_SYSTEM\n";
  if (properties.names.empty()) return;
  stream << "PROPERTIES";
  for (const auto& property : properties.names) stream << ' ' << property;
  stream << "\nNO_DATA_VALUES";
  // One NO_DATA value and one size of 1 per property, in the same order as the PROPERTIES line.
  for (std::size_t i = 0; i < properties.names.size(); ++i) stream << ' ' << NO_DATA;
  stream << "\nESIZES";
  for (std::size_t i = 0; i < properties.names.size(); ++i) stream << " 1";
  stream << '\n';
}

/// One VRTX record per vertex (PVRTX with the property values when there are properties).
template <typename Mesh>
void write_gocad_vertices(std::ostream& stream, const Mesh& mesh,
                          const GocadProperties& properties) {
  const bool plain = properties.attributes.empty();
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    // GOCAD ids start at 1, so vertex v is written as v + 1, and the TRGL and SEG records add 1
    // the same way.
    stream << (plain ? "VRTX " : "PVRTX ") << v + 1;
    write_point(stream, mesh.point(v));
    for (const auto& property : properties.attributes) {
      stream << ' ';
      write_number(stream, property->value(v));
    }
    stream << '\n';
  }
}

template <typename Mesh>
void write_obj_vertices(std::ostream& stream, const Mesh& mesh) {
  // OBJ numbers vertices by their order, starting at 1, which is why the f and l records add 1 to
  // each vertex.
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    stream << 'v';
    write_point(stream, mesh.point(v));
    stream << '\n';
  }
}

} // namespace

void save_tsurf(const TriangulatedSurface<3>& surface, std::string_view filename,
                std::string_view name) {
  const GocadProperties properties(surface.vertex_attribute_manager());
  write_file_atomically(std::string(filename), [&](std::ostream& stream) {
    write_gocad_header(stream, "TSurf", name, properties);
    stream << "TFACE\n";
    write_gocad_vertices(stream, surface, properties);
    for (index_t t = 0; t < surface.nb_polygons(); ++t) {
      stream << "TRGL";
      for (local_index_t v = 0; v < 3; ++v) stream << ' ' << surface.polygon_vertex(t, v) + 1;
      stream << '\n';
    }
    stream << "END\n";
  });
}

void save_pline(const EdgedCurve<3>& curve, std::string_view filename, std::string_view name) {
  const GocadProperties properties(curve.vertex_attribute_manager());
  write_file_atomically(std::string(filename), [&](std::ostream& stream) {
    write_gocad_header(stream, "PLine", name, properties);
    stream << "ILINE\n";
    write_gocad_vertices(stream, curve, properties);
    for (index_t e = 0; e < curve.nb_edges(); ++e) {
      stream << "SEG " << curve.edge_vertex(e, 0) + 1 << ' ' << curve.edge_vertex(e, 1) + 1 << '\n';
    }
    stream << "END\n";
  });
}

void save_obj(const TriangulatedSurface<3>& surface, std::string_view filename) {
  write_file_atomically(std::string(filename), [&](std::ostream& stream) {
    write_obj_vertices(stream, surface);
    for (index_t t = 0; t < surface.nb_polygons(); ++t) {
      stream << 'f';
      for (local_index_t v = 0; v < 3; ++v) stream << ' ' << surface.polygon_vertex(t, v) + 1;
      stream << '\n';
    }
  });
}

void save_obj(const EdgedCurve<3>& curve, std::string_view filename) {
  write_file_atomically(std::string(filename), [&](std::ostream& stream) {
    write_obj_vertices(stream, curve);
    for (index_t e = 0; e < curve.nb_edges(); ++e) {
      stream << "l " << curve.edge_vertex(e, 0) + 1 << ' ' << curve.edge_vertex(e, 1) + 1 << '\n';
    }
  });
}

} // namespace velta
