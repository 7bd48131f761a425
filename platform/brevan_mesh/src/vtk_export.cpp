/*
 * Writes meshes and grids as VTK XML files (.vtu unstructured grids, .vtp poly data, .vti image
 * data), with every data array in base64-encoded binary form. Each save function fills a Cells
 * list of connectivity, end offsets and cell types. save_unstructured or save_poly_data then
 * writes PointData and CellData from the attribute managers, followed by the points and the cell
 * arrays, into a VtkFile. VtkFile only builds text in memory; nothing reaches disk until save,
 * which appends the closing tags and writes the whole text atomically. Callers must open and close
 * elements in nested order.
 */
#include <velta/mesh/vtk_export.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include <velta/basic/atomic_file.h>
#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

// Cell type codes go into the types array of an UnstructuredGrid; PolyData files carry only the
// kind element, so there these codes are gathered but not written.
constexpr std::uint8_t VTK_VERTEX = 1;
constexpr std::uint8_t VTK_LINE = 3;
constexpr std::uint8_t VTK_TRIANGLE = 5;
constexpr std::uint8_t VTK_POLYGON = 7;
constexpr std::uint8_t VTK_QUAD = 9;
constexpr std::uint8_t VTK_TETRA = 10;
constexpr std::uint8_t VTK_HEXAHEDRON = 12;
// VTK numbers hexahedron corners around the bottom quad, then around the top one.
constexpr std::array<local_index_t, 8> VTK_HEXAHEDRON_ORDER{0, 1, 3, 2, 4, 5, 7, 6};

// The data arrays copy host memory as is, so the byte_order declared in the header comes from this
// probe: the low byte of 1 is stored first only on a little-endian host.
bool host_is_little_endian() {
  const std::uint16_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

// Standard base64 with '=' padding: every 3 bytes become 4 characters, and a short last group is
// padded. For example, 32 bytes give 10 full groups plus a group of 2, so 40 + 4 = 44 characters
// ending in one '='.
std::string base64(const std::vector<unsigned char>& bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned int b0 = bytes[i];
    const unsigned int b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const unsigned int b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    const unsigned int triple = (b0 << 16) | (b1 << 8) | b2;
    text += ALPHABET[(triple >> 18) & 63];
    text += ALPHABET[(triple >> 12) & 63];
    text += i + 1 < bytes.size() ? ALPHABET[(triple >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? ALPHABET[triple & 63] : '=';
  }
  return text;
}

// Maps a C++ element type to the VTK type name of its DataArray; only these six specializations
// are defined, so data_array with any other type fails to link.
template <typename T>
const char* vtk_type_name();
template <>
const char* vtk_type_name<double>() {
  return "Float64";
}
template <>
const char* vtk_type_name<float>() {
  return "Float32";
}
template <>
const char* vtk_type_name<std::int32_t>() {
  return "Int32";
}
template <>
const char* vtk_type_name<std::uint32_t>() {
  return "UInt32";
}
template <>
const char* vtk_type_name<std::int64_t>() {
  return "Int64";
}
template <>
const char* vtk_type_name<std::uint8_t>() {
  return "UInt8";
}

// Builds the XML text of one file.
class VtkFile {
public:
  // Writes the XML prologue and opens the dataset element at once; header_type UInt64 must match
  // the 8-byte length prefix that data_array puts before each array.
  VtkFile(const char* type, std::string dataset_attributes) : type_(type) {
    append(text_, "<?xml version=\"1.0\"?>\n<VTKFile type=\"", type,
           "\" version=\"1.0\" byte_order=\"",
           host_is_little_endian() ? "LittleEndian" : "BigEndian", "\" header_type=\"UInt64\">\n<",
           type, dataset_attributes, ">\n");
  }

  void open(std::string_view element, const std::string& attributes = {}) {
    append(text_, "<", element, attributes, ">\n");
  }
  void close(std::string_view element) { append(text_, "</", element, ">\n"); }

  template <typename T>
  void data_array(std::string_view name, index_t nb_components, const std::vector<T>& values) {
    // The binary block is an 8-byte byte count followed by the raw values, and all of it is
    // base64-encoded: 3 doubles give 8 + 24 = 32 bytes. An empty vector still writes the prefix
    // holding 0; the copy is skipped because values.data() may then be null.
    std::vector<unsigned char> bytes(sizeof(std::uint64_t) + values.size() * sizeof(T));
    const std::uint64_t nb_bytes = values.size() * sizeof(T);
    std::memcpy(bytes.data(), &nb_bytes, sizeof(nb_bytes));
    if (!values.empty()) {
      std::memcpy(bytes.data() + sizeof(nb_bytes), values.data(), nb_bytes);
    }
    append(text_, "<DataArray type=\"", vtk_type_name<T>(), "\" Name=\"", name,
           "\" NumberOfComponents=\"", nb_components, "\" format=\"binary\">\n", base64(bytes),
           "\n</DataArray>\n");
  }

  /// Closes the dataset and VTKFile elements and writes the text.
  void save(std::string_view filename) {
    // Closes the dataset element named in the constructor, so save must be the last call, made
    // once every open has its close.
    append(text_, "</", type_, ">\n</VTKFile>\n");
    // A full disk or a crash must not leave a truncated file behind under the final name.
    try {
      write_file_atomically(
          std::string(filename),
          [this](std::ostream& file) {
            file.write(text_.data(), static_cast<std::streamsize>(text_.size()));
          },
          true);
    } catch (const BrevanException& error) {
      // Any BrevanException from the write is rethrown as BrevanDataException naming the file.
      throw BrevanDataException("[save_vtk] Cannot write the file '", filename,
                                "': ", error.what());
    }
  }

private:
  const char* type_;
  std::string text_;
};

// Returns false only when the attribute is not of type T, so write_attributes can try the next
// type. Once the type matches it returns true, even when the attribute holds fewer values than
// elements and no array is written. Stored is the fixed-width type put in the file; for example,
// bool goes out as UInt8.
template <typename T, typename Stored = T>
bool write_scalar_attribute(VtkFile& file, const AttributeManager& manager, std::string_view name,
                            index_t nb_elements) {
  if (manager.attribute_type(name) != typeid(T).name()) return false;
  const auto attribute = manager.find_attribute<T>(name);
  if (attribute->size() < nb_elements) return true;
  std::vector<Stored> values(nb_elements);
  for (index_t e = 0; e < nb_elements; ++e) values[e] = static_cast<Stored>(attribute->value(e));
  file.data_array(name, 1, values);
  return true;
}

template <index_t dimension>
bool write_vector_attribute(VtkFile& file, const AttributeManager& manager, std::string_view name,
                            index_t nb_elements) {
  if (manager.attribute_type(name) != typeid(Vector<dimension>).name()) return false;
  const auto attribute = manager.find_attribute<Vector<dimension>>(name);
  if (attribute->size() < nb_elements) return true;
  // VTK vectors have three components, so 2D vectors get a zero third component: vector (1, 2) of
  // element 4 fills values 12 to 14 with 1, 2, 0.
  std::vector<double> values(3 * static_cast<size_t>(nb_elements), 0.);
  for (index_t e = 0; e < nb_elements; ++e) {
    for (index_t axis = 0; axis < dimension; ++axis) {
      values[3 * e + axis] = attribute->value(e).value(axis);
    }
  }
  file.data_array(name, 3, values);
  return true;
}

// One data array per attribute of a supported type, inside a PointData or CellData element.
void write_attributes(VtkFile& file, std::string_view element, const AttributeManager& manager,
                      index_t nb_elements) {
  file.open(element);
  for (const auto name : manager.attribute_names()) {
    // The || chain stops at the first writer whose type matches, so each attribute gives at most
    // one array.
    const bool supported =
        write_scalar_attribute<double>(file, manager, name, nb_elements) ||
        write_scalar_attribute<float>(file, manager, name, nb_elements) ||
        write_scalar_attribute<int, std::int32_t>(file, manager, name, nb_elements) ||
        write_scalar_attribute<unsigned int, std::uint32_t>(file, manager, name, nb_elements) ||
        write_scalar_attribute<bool, std::uint8_t>(file, manager, name, nb_elements) ||
        write_vector_attribute<2>(file, manager, name, nb_elements) ||
        write_vector_attribute<3>(file, manager, name, nb_elements);
    // Attributes of any other type are left out of the file without notice.
    static_cast<void>(supported);
  }
  file.close(element);
}

template <typename Mesh>
void write_points(VtkFile& file, const Mesh& mesh) {
  // Points are always written with three coordinates; for a 2D mesh the third stays 0.
  std::vector<double> coordinates(3 * static_cast<size_t>(mesh.nb_vertices()), 0.);
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    for (index_t axis = 0; axis < Mesh::dim; ++axis) {
      coordinates[3 * v + axis] = mesh.point(v).value(axis);
    }
  }
  file.open("Points");
  file.data_array("Points", 3, coordinates);
  file.close("Points");
}

// Cells as VTK lists them: all corners one after the other, and the end of each cell.
struct Cells {
  std::vector<std::int64_t> connectivity;
  std::vector<std::int64_t> offsets;
  std::vector<std::uint8_t> types;

  // offsets holds where each cell ends in connectivity, not where it starts: a triangle then a
  // quad give offsets 3 and 7 over 7 corners. Call this after pushing the cell's corners.
  void end_cell(std::uint8_t type) {
    offsets.push_back(static_cast<std::int64_t>(connectivity.size()));
    types.push_back(type);
  }
};

void write_cell_arrays(VtkFile& file, const char* element, const Cells& cells, bool with_types) {
  file.open(element);
  file.data_array("connectivity", 1, cells.connectivity);
  file.data_array("offsets", 1, cells.offsets);
  // UnstructuredGrid needs the types array; the PolyData element name already fixes the kind of
  // cell.
  if (with_types) file.data_array("types", 1, cells.types);
  file.close(element);
}

template <typename Mesh>
void save_unstructured(const Mesh& mesh, const Cells& cells,
                       const AttributeManager& cell_attributes, std::string_view filename) {
  VtkFile file{"UnstructuredGrid", ""};
  // Each cell pushes exactly one type, so the size of types is the cell count.
  file.open("Piece", concatenate(" NumberOfPoints=\"", mesh.nb_vertices(), "\" NumberOfCells=\"",
                                 cells.types.size(), "\""));
  write_attributes(file, "PointData", mesh.vertex_attribute_manager(), mesh.nb_vertices());
  write_attributes(file, "CellData", cell_attributes, static_cast<index_t>(cells.types.size()));
  write_points(file, mesh);
  write_cell_arrays(file, "Cells", cells, true);
  file.close("Piece");
  file.save(filename);
}

// `kind` is "Verts", "Lines" or "Polys", the only kind of cells of the file.
template <typename Mesh>
void save_poly_data(const Mesh& mesh, const char* kind, const Cells& cells,
                    const AttributeManager* cell_attributes, std::string_view filename) {
  VtkFile file{"PolyData", ""};
  std::string counts = concatenate(" NumberOfPoints=\"", mesh.nb_vertices(), "\"");
  // Every PolyData piece declares all four counts; only the element named by kind gets the number
  // of cells, and the others get 0.
  for (const char* k : {"Verts", "Lines", "Strips", "Polys"}) {
    append(counts, " NumberOf", k, "=\"", std::string_view(k) == kind ? cells.offsets.size() : 0,
           "\"");
  }
  file.open("Piece", counts);
  write_attributes(file, "PointData", mesh.vertex_attribute_manager(), mesh.nb_vertices());
  // Point sets pass no cell attributes, so their files have no CellData element.
  if (cell_attributes) {
    write_attributes(file, "CellData", *cell_attributes,
                     static_cast<index_t>(cells.offsets.size()));
  }
  write_points(file, mesh);
  write_cell_arrays(file, kind, cells, false);
  file.close("Piece");
  file.save(filename);
}

// Enough digits to read the same double back: the text is the geometry of the grid.
std::string exact_text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.17g", value);
  return buffer;
}

template <index_t dimension>
Cells surface_cells(const SurfaceMesh<dimension>& mesh) {
  Cells cells;
  for (index_t polygon = 0; polygon < mesh.nb_polygons(); ++polygon) {
    const local_index_t size = mesh.nb_polygon_vertices(polygon);
    for (local_index_t v = 0; v < size; ++v) {
      cells.connectivity.push_back(mesh.polygon_vertex(polygon, v));
    }
    // Three corners make a triangle, four a quad, and any other count a general polygon.
    cells.end_cell(size == 3 ? VTK_TRIANGLE : size == 4 ? VTK_QUAD : VTK_POLYGON);
  }
  return cells;
}

} // namespace

void save_vtu(const SolidMesh<3>& mesh, std::string_view filename) {
  Cells cells;
  for (index_t polyhedron = 0; polyhedron < mesh.nb_polyhedra(); ++polyhedron) {
    // Four vertices make a tetrahedron. Any other polyhedron is written as a hexahedron, its eight
    // local vertices taken in VTK_HEXAHEDRON_ORDER, which swaps 2 with 3 and 6 with 7 to go around
    // each quad.
    if (mesh.nb_polyhedron_vertices(polyhedron) == 4) {
      for (local_index_t v = 0; v < 4; ++v) {
        cells.connectivity.push_back(mesh.polyhedron_vertex(polyhedron, v));
      }
      cells.end_cell(VTK_TETRA);
    } else {
      for (const auto v : VTK_HEXAHEDRON_ORDER) {
        cells.connectivity.push_back(mesh.polyhedron_vertex(polyhedron, v));
      }
      cells.end_cell(VTK_HEXAHEDRON);
    }
  }
  save_unstructured(mesh, cells, mesh.polyhedron_attribute_manager(), filename);
}

template <index_t dimension>
void save_vtu(const SurfaceMesh<dimension>& mesh, std::string_view filename) {
  save_unstructured(mesh, surface_cells(mesh), mesh.polygon_attribute_manager(), filename);
}

template <index_t dimension>
void save_vtp(const SurfaceMesh<dimension>& mesh, std::string_view filename) {
  save_poly_data(mesh, "Polys", surface_cells(mesh), &mesh.polygon_attribute_manager(), filename);
}

template <index_t dimension>
void save_vtp(const EdgedCurve<dimension>& curve, std::string_view filename) {
  Cells cells;
  for (index_t edge = 0; edge < curve.nb_edges(); ++edge) {
    cells.connectivity.push_back(curve.edge_vertex(edge, 0));
    cells.connectivity.push_back(curve.edge_vertex(edge, 1));
    cells.end_cell(VTK_LINE);
  }
  save_poly_data(curve, "Lines", cells, &curve.edge_attribute_manager(), filename);
}

template <index_t dimension>
void save_vtp(const PointSet<dimension>& points, std::string_view filename) {
  Cells cells;
  for (index_t v = 0; v < points.nb_vertices(); ++v) {
    // Each vertex becomes a one-corner cell, so the offsets run 1, 2, 3 and so on.
    cells.connectivity.push_back(v);
    cells.end_cell(VTK_VERTEX);
  }
  save_poly_data(points, "Verts", cells, nullptr, filename);
}

template <index_t dimension>
void save_vti(const Grid<dimension>& grid, std::string_view filename) {
  std::string extent;
  std::string origin;
  std::string spacing;
  for (index_t axis = 0; axis < 3; ++axis) {
    const bool real = axis < dimension;
    // Axes beyond the grid's dimension get extent "0 0", origin 0 and spacing 1: a 2D grid of 4 by
    // 3 cells gives extent "0 4 0 3 0 0". Extents number points from 0, so 4 cells end at point
    // index 4.
    append(extent, axis == 0 ? "" : " ", "0 ", real ? grid.nb_cells_in_direction(axis) : 0);
    append(origin, axis == 0 ? "" : " ", real ? exact_text(grid.origin().value(axis)) : "0");
    append(spacing, axis == 0 ? "" : " ",
           real ? exact_text(grid.cell_length_in_direction(axis)) : "1");
  }
  // ImageData geometry comes entirely from these attributes, so no Points or Cells arrays are
  // written; only the attribute arrays follow.
  VtkFile file{"ImageData", concatenate(" WholeExtent=\"", extent, "\" Origin=\"", origin,
                                        "\" Spacing=\"", spacing, "\"")};
  file.open("Piece", concatenate(" Extent=\"", extent, "\""));
  write_attributes(file, "PointData", grid.grid_vertex_attribute_manager(),
                   grid.nb_grid_vertices());
  write_attributes(file, "CellData", grid.cell_attribute_manager(), grid.nb_cells());
  file.close("Piece");
  file.save(filename);
}

// The templates are defined only in this file, so these explicit instantiations are the only
// dimensions callers can link against.
template BREVAN_MESH_EXPORT void save_vtu<2>(const SurfaceMesh<2>&, std::string_view);
template BREVAN_MESH_EXPORT void save_vtu<3>(const SurfaceMesh<3>&, std::string_view);
template BREVAN_MESH_EXPORT void save_vtp<2>(const SurfaceMesh<2>&, std::string_view);
template BREVAN_MESH_EXPORT void save_vtp<3>(const SurfaceMesh<3>&, std::string_view);
template BREVAN_MESH_EXPORT void save_vtp<2>(const EdgedCurve<2>&, std::string_view);
template BREVAN_MESH_EXPORT void save_vtp<3>(const EdgedCurve<3>&, std::string_view);
template BREVAN_MESH_EXPORT void save_vtp<2>(const PointSet<2>&, std::string_view);
template BREVAN_MESH_EXPORT void save_vtp<3>(const PointSet<3>&, std::string_view);
template BREVAN_MESH_EXPORT void save_vti<2>(const Grid<2>&, std::string_view);
template BREVAN_MESH_EXPORT void save_vti<3>(const Grid<3>&, std::string_view);

} // namespace velta
