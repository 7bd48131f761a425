/*
 * Writes point sets, curves, surface and solid meshes, and grids as VTK XML files. Each save
 * function gathers its elements into a Cells list of corner indices, end offsets and type codes.
 * save_unstructured or save_poly_data then opens a Piece with the counts and writes, in order, the
 * point attributes, the cell attributes, the coordinates and the cell arrays, before closing the
 * piece and saving. Grids write only their point and cell attributes, in an ImageData file whose
 * geometry lies in its header. An attribute is written only when its stored type is one of the
 * listed scalar or vector types; any other is left out.
 */
#include <velta/mesh/vtk_export.h>

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include <velta/basic/attribute.h>
#include <velta/mesh/vtk_xml_file.h>

namespace velta {
namespace {

// Cell type codes as the VTK format numbers them, written one per cell into the types array.
constexpr std::uint8_t VTK_VERTEX = 1;
constexpr std::uint8_t VTK_LINE = 3;
constexpr std::uint8_t VTK_TRIANGLE = 5;
constexpr std::uint8_t VTK_POLYGON = 7;
constexpr std::uint8_t VTK_QUAD = 9;
constexpr std::uint8_t VTK_TETRA = 10;
constexpr std::uint8_t VTK_HEXAHEDRON = 12;
// VTK numbers hexahedron corners around the bottom quad, then around the top one.
constexpr std::array<local_index_t, 8> VTK_HEXAHEDRON_ORDER{0, 1, 3, 2, 4, 5, 7, 6};

// Returns false only when the stored type name differs, so write_attributes tries the next type.
// Stored is the element type of the written array: bool goes out as uint8 and int as int32, the
// types VtkXmlFile can name.
template <typename T, typename Stored = T>
bool write_scalar_attribute(VtkXmlFile& file, const AttributeManager& manager,
                            std::string_view name, index_t nb_elements) {
  if (manager.attribute_type(name) != typeid(T).name()) return false;
  const auto attribute = manager.find_attribute<T>(name);
  // An attribute holding fewer values than elements is left out of the file, yet true still ends
  // the search for its type.
  if (attribute->size() < nb_elements) return true;
  std::vector<Stored> values(nb_elements);
  for (index_t e = 0; e < nb_elements; ++e) values[e] = static_cast<Stored>(attribute->value(e));
  file.data_array(name, 1, values);
  return true;
}

// Each vector becomes three components, with zeros on the axes the dimension lacks: the Vector<2>
// value (1, 2) is written as 1 2 0.
template <index_t dimension>
bool write_vector_attribute(VtkXmlFile& file, const AttributeManager& manager,
                            std::string_view name, index_t nb_elements) {
  if (manager.attribute_type(name) != typeid(Vector<dimension>).name()) return false;
  const auto attribute = manager.find_attribute<Vector<dimension>>(name);
  if (attribute->size() < nb_elements) return true;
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
void write_attributes(VtkXmlFile& file, std::string_view element, const AttributeManager& manager,
                      index_t nb_elements) {
  file.open(element);
  // The || chain stops at the first writer that returns true, so each attribute is written at most
  // once.
  for (const auto name : manager.attribute_names()) {
    const bool supported =
        write_scalar_attribute<double>(file, manager, name, nb_elements) ||
        write_scalar_attribute<float>(file, manager, name, nb_elements) ||
        write_scalar_attribute<int, std::int32_t>(file, manager, name, nb_elements) ||
        write_scalar_attribute<unsigned int, std::uint32_t>(file, manager, name, nb_elements) ||
        write_scalar_attribute<bool, std::uint8_t>(file, manager, name, nb_elements) ||
        write_vector_attribute<2>(file, manager, name, nb_elements) ||
        write_vector_attribute<3>(file, manager, name, nb_elements);
    // The result is not needed: an attribute of no listed type is simply skipped.
    static_cast<void>(supported);
  }
  file.close(element);
}

template <typename Mesh>
void write_points(VtkXmlFile& file, const Mesh& mesh) {
  // Zero-filled, three values per vertex, so a 2D mesh gets z = 0 for every point.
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

  // Must come after that cell's corners are pushed, since the offset is read from the current
  // connectivity size.
  void end_cell(std::uint8_t type) {
    offsets.push_back(static_cast<std::int64_t>(connectivity.size()));
    types.push_back(type);
  }
};

// with_types is false for PolyData, whose Verts, Lines and Polys sections carry no types array.
void write_cell_arrays(VtkXmlFile& file, const char* element, const Cells& cells, bool with_types) {
  file.open(element);
  file.data_array("connectivity", 1, cells.connectivity);
  file.data_array("offsets", 1, cells.offsets);
  if (with_types) file.data_array("types", 1, cells.types);
  file.close(element);
}

template <typename Mesh>
void save_unstructured(const Mesh& mesh, const Cells& cells,
                       const AttributeManager& cell_attributes, std::string_view filename) {
  VtkXmlFile file{"UnstructuredGrid"};
  // types and offsets both grow once per end_cell, so either size gives the cell count.
  file.open("Piece", concatenate("NumberOfPoints=\"", mesh.nb_vertices(), "\" NumberOfCells=\"",
                                 cells.types.size(), "\""));
  // PointData and CellData come before Points and Cells inside the piece.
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
  VtkXmlFile file{"PolyData"};
  std::string counts = concatenate("NumberOfPoints=\"", mesh.nb_vertices(), "\"");
  // A count is written for each of the four kinds, zero for all but `kind`.
  for (const char* k : {"Verts", "Lines", "Strips", "Polys"}) {
    append(counts, " NumberOf", k, "=\"", std::string_view(k) == kind ? cells.offsets.size() : 0,
           "\"");
  }
  file.open("Piece", counts);
  write_attributes(file, "PointData", mesh.vertex_attribute_manager(), mesh.nb_vertices());
  // Point sets pass null: their only cells are their vertices, whose attributes are already
  // written as PointData.
  if (cell_attributes) {
    write_attributes(file, "CellData", *cell_attributes,
                     static_cast<index_t>(cells.offsets.size()));
  }
  write_points(file, mesh);
  write_cell_arrays(file, kind, cells, false);
  file.close("Piece");
  file.save(filename);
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
    // Four corners are written as a tetrahedron; any other polyhedron is written as a hexahedron
    // from corners 0 to 7.
    if (mesh.nb_polyhedron_vertices(polyhedron) == 4) {
      for (local_index_t v = 0; v < 4; ++v) {
        cells.connectivity.push_back(mesh.polyhedron_vertex(polyhedron, v));
      }
      cells.end_cell(VTK_TETRA);
    } else {
      // The order swaps local corners 2 and 3, and 6 and 7, so mesh corner 3 is the third one VTK
      // reads.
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
    // Each vertex becomes a one-corner cell, so the Verts connectivity is 0 to n-1.
    cells.connectivity.push_back(v);
    cells.end_cell(VTK_VERTEX);
  }
  save_poly_data(points, "Verts", cells, nullptr, filename);
}

template <index_t dimension>
void save_vti(const Grid<dimension>& grid, std::string_view filename) {
  // ImageData has no Points or Cells arrays: its geometry comes from the WholeExtent, Origin and
  // Spacing written here.
  VtkXmlFile file{"ImageData", vtk_image_data_attributes(grid)};
  file.open("Piece", concatenate("Extent=\"", vtk_piece_extent(grid), "\""));
  write_attributes(file, "PointData", grid.grid_vertex_attribute_manager(),
                   grid.nb_grid_vertices());
  write_attributes(file, "CellData", grid.cell_attribute_manager(), grid.nb_cells());
  file.close("Piece");
  file.save(filename);
}

// Instantiated for 2D and 3D only.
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
