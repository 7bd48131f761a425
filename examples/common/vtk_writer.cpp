/*
 * Writes VTK XML files through VtkXmlFile. It writes point clouds as PolyData with one vertex cell
 * per point, and grids as ImageData with point and cell arrays. Each writer opens and closes
 * elements in nested order inside a Piece and then saves the file. cell_attribute_arrays gathers a
 * grid's scalar and vector cell attributes into GridArrays that can be passed to save_vti.
 */
#include "common/vtk_writer.h"

#include <cstdint>
#include <stdexcept>

#include <velta/basic/attribute.h>

namespace velta::examples {

void save_vtp_points(const std::string& path, const std::vector<Point3D>& points,
                     const std::string& scalar_name, const std::vector<double>& scalars) {
  if (scalars.size() != points.size()) {
    throw std::invalid_argument("save_vtp_points: one scalar per point is needed.");
  }
  const auto n = points.size();
  // Point files are always written in ASCII.
  VtkXmlFile file{"PolyData", {}, VtkEncoding::ascii};
  // Each point is its own vertex cell, so the vertex count equals the point count.
  file.open("Piece", "NumberOfPoints=\"" + std::to_string(n) + "\" NumberOfVerts=\"" +
                         std::to_string(n) +
                         "\" NumberOfLines=\"0\" NumberOfStrips=\"0\" NumberOfPolys=\"0\"");
  // The Scalars attribute names this array as the active scalars.
  file.open("PointData", "Scalars=\"" + scalar_name + "\"");
  file.data_array(scalar_name, 1, scalars);
  file.close("PointData");
  std::vector<double> coordinates;
  coordinates.reserve(3 * n);
  for (const auto& point : points) {
    for (index_t axis = 0; axis < 3; ++axis) coordinates.push_back(point.value(axis));
  }
  file.open("Points");
  file.data_array("Points", 3, coordinates);
  file.close("Points");
  // Offsets hold where each cell's list ends, so cell i is connectivity entry i. Example: n = 3
  // gives connectivity 0 1 2 and offsets 1 2 3.
  std::vector<std::int64_t> connectivity(n);
  std::vector<std::int64_t> offsets(n);
  for (std::size_t i = 0; i < n; ++i) {
    connectivity[i] = static_cast<std::int64_t>(i);
    offsets[i] = static_cast<std::int64_t>(i + 1);
  }
  file.open("Verts");
  file.data_array("connectivity", 1, connectivity);
  file.data_array("offsets", 1, offsets);
  file.close("Verts");
  file.close("Piece");
  file.save(path);
}

namespace {

// Rejects arrays with no components and arrays whose size is not the element count times the
// component count. The message states both sizes.
void check_array(const GridArray& array, index_t nb_elements, const char* where) {
  if (array.nb_components == 0 ||
      array.values.size() != static_cast<std::size_t>(nb_elements) * array.nb_components) {
    throw std::invalid_argument("save_vti: " + std::string(where) + " array '" + array.name +
                                "' holds " + std::to_string(array.values.size()) +
                                " values, expected " + std::to_string(nb_elements) + " x " +
                                std::to_string(array.nb_components) + ".");
  }
}

void add_arrays(VtkXmlFile& file, const std::vector<GridArray>& arrays) {
  for (const auto& array : arrays) file.data_array(array.name, array.nb_components, array.values);
}

} // namespace

template <index_t dimension>
void save_vti(const std::string& path, const Grid<dimension>& grid,
              const std::vector<GridArray>& point_data, const std::vector<GridArray>& cell_data,
              VtkEncoding encoding) {
  // Every array is checked before anything is written, so a bad array throws before a file is
  // produced.
  for (const auto& array : point_data) check_array(array, grid.nb_grid_vertices(), "point");
  for (const auto& array : cell_data) check_array(array, grid.nb_cells(), "cell");
  VtkXmlFile file{"ImageData", vtk_image_data_attributes(grid), encoding};
  file.open("Piece", "Extent=\"" + vtk_piece_extent(grid) + "\"");
  // The first point array, if any, becomes the active scalars.
  file.open("PointData",
            point_data.empty() ? std::string() : "Scalars=\"" + point_data.front().name + "\"");
  add_arrays(file, point_data);
  file.close("PointData");
  file.open("CellData");
  add_arrays(file, cell_data);
  file.close("CellData");
  file.close("Piece");
  file.save(path);
}

template <index_t dimension>
std::vector<GridArray> cell_attribute_arrays(const Grid<dimension>& grid) {
  std::vector<GridArray> arrays;
  const auto& manager = grid.cell_attribute_manager();
  for (const auto name : manager.attribute_names()) {
    const auto generic = manager.find_generic_attribute(name);
    // Only double and Vector<dimension> attributes are exported; other types are skipped.
    if (const auto scalar = std::dynamic_pointer_cast<ReadOnlyAttribute<double>>(generic)) {
      GridArray array{std::string(name), 1, {}};
      for (index_t cell = 0; cell < grid.nb_cells(); ++cell) {
        array.values.push_back(scalar->value(cell));
      }
      arrays.push_back(std::move(array));
    } else if (const auto vector =
                   std::dynamic_pointer_cast<ReadOnlyAttribute<Vector<dimension>>>(generic)) {
      // Vectors are always written with 3 components; for 2D grids the third is 0.
      GridArray array{std::string(name), 3, {}};
      for (index_t cell = 0; cell < grid.nb_cells(); ++cell) {
        for (index_t axis = 0; axis < 3; ++axis) {
          array.values.push_back(axis < dimension ? vector->value(cell).value(axis) : 0.);
        }
      }
      arrays.push_back(std::move(array));
    }
  }
  return arrays;
}

// Explicit instantiations for 2D and 3D grids let the template bodies stay in this file.
template void save_vti<2>(const std::string&, const Grid<2>&, const std::vector<GridArray>&,
                          const std::vector<GridArray>&, VtkEncoding);
template void save_vti<3>(const std::string&, const Grid<3>&, const std::vector<GridArray>&,
                          const std::vector<GridArray>&, VtkEncoding);
template std::vector<GridArray> cell_attribute_arrays<2>(const Grid<2>&);
template std::vector<GridArray> cell_attribute_arrays<3>(const Grid<3>&);

} // namespace velta::examples
