#include "common/vtk_writer.h"

#include "common/whole_file.h"

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <velta/basic/attribute.h>

namespace velta::examples {

void write_vtp_points(const std::string& path, const std::vector<Point3D>& points,
                      const std::string& scalar_name, const std::vector<double>& scalars) {
  if (scalars.size() != points.size()) {
    throw std::invalid_argument("write_vtp_points: one scalar per point is needed.");
  }
  write_whole_file(path, false, [&](std::ostream& file) {
    file << std::setprecision(17);
    const auto n = points.size();
    file << "<?xml version=\"1.0\"?>\n"
         << "<VTKFile type=\"PolyData\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
         << "<PolyData>\n"
         << "<Piece NumberOfPoints=\"" << n << "\" NumberOfVerts=\"" << n
         << "\" NumberOfLines=\"0\" NumberOfStrips=\"0\" NumberOfPolys=\"0\">\n"
         << "<PointData Scalars=\"" << scalar_name << "\">\n"
         << "<DataArray type=\"Float64\" Name=\"" << scalar_name << "\" format=\"ascii\">\n";
    for (const double value : scalars) file << value << "\n";
    file << "</DataArray>\n</PointData>\n<Points>\n"
         << "<DataArray type=\"Float64\" NumberOfComponents=\"3\" format=\"ascii\">\n";
    for (const auto& point : points) {
      file << point.value(0) << " " << point.value(1) << " " << point.value(2) << "\n";
    }
    file << "</DataArray>\n</Points>\n<Verts>\n"
         << "<DataArray type=\"Int64\" Name=\"connectivity\" format=\"ascii\">\n";
    for (std::size_t i = 0; i < n; ++i) file << i << "\n";
    file << "</DataArray>\n<DataArray type=\"Int64\" Name=\"offsets\" format=\"ascii\">\n";
    for (std::size_t i = 1; i <= n; ++i) file << i << "\n";
    file << "</DataArray>\n</Verts>\n</Piece>\n</PolyData>\n</VTKFile>\n";
  });
}

namespace {

void check_array(const GridArray& array, index_t nb_elements, const char* where) {
  if (array.nb_components == 0 ||
      array.values.size() != static_cast<std::size_t>(nb_elements) * array.nb_components) {
    throw std::invalid_argument("write_vti: " + std::string(where) + " array '" + array.name +
                                "' holds " + std::to_string(array.values.size()) +
                                " values, expected " + std::to_string(nb_elements) + " x " +
                                std::to_string(array.nb_components) + ".");
  }
}

/// Writes the DataArray elements of one group and, for the appended encoding, returns the
/// offset after them.
std::uint64_t write_arrays(std::ostream& file, const std::vector<GridArray>& arrays,
                           VtkEncoding encoding, std::uint64_t offset) {
  for (const auto& array : arrays) {
    file << "<DataArray type=\"Float64\" Name=\"" << array.name << "\" NumberOfComponents=\""
         << array.nb_components << "\"";
    if (encoding == VtkEncoding::ascii) {
      file << " format=\"ascii\">\n";
      for (std::size_t i = 0; i < array.values.size(); ++i) {
        file << array.values[i] << ((i + 1) % array.nb_components == 0 ? "\n" : " ");
      }
      file << "</DataArray>\n";
    } else {
      file << " format=\"appended\" offset=\"" << offset << "\"/>\n";
      offset += sizeof(std::uint64_t) + array.values.size() * sizeof(double);
    }
  }
  return offset;
}

template <typename T>
void write_little_endian(std::ostream& file, T value) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  static_assert(sizeof(double) == sizeof(std::uint64_t));
  std::uint64_t bits = 0;
  std::memcpy(&bits, bytes, sizeof(T));
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    file.put(static_cast<char>((bits >> (8 * i)) & 0xffu));
  }
}

} // namespace

template <index_t dimension>
void write_vti(const std::string& path, const Grid<dimension>& grid,
               const std::vector<GridArray>& point_data, const std::vector<GridArray>& cell_data,
               VtkEncoding encoding) {
  for (const auto& array : point_data) check_array(array, grid.nb_grid_vertices(), "point");
  for (const auto& array : cell_data) check_array(array, grid.nb_cells(), "cell");
  write_whole_file(path, true, [&](std::ostream& file) {
    file << std::setprecision(17);
    std::string extent;
    std::string origin;
    std::string spacing;
    for (index_t axis = 0; axis < 3; ++axis) {
      const bool real = axis < dimension;
      const index_t nb_cells = real ? grid.nb_vertices_in_direction(axis) - 1 : 0;
      extent += (axis ? " 0 " : "0 ") + std::to_string(nb_cells);
      std::ostringstream o;
      std::ostringstream s;
      o << std::setprecision(17) << (real ? grid.origin().value(axis) : 0.);
      s << std::setprecision(17) << (real ? grid.cell_length_in_direction(axis) : 1.);
      origin += (axis ? " " : "") + o.str();
      spacing += (axis ? " " : "") + s.str();
    }
    file << "<?xml version=\"1.0\"?>\n"
         << "<VTKFile type=\"ImageData\" version=\"1.0\" byte_order=\"LittleEndian\" "
            "header_type=\"UInt64\">\n"
         << "<ImageData WholeExtent=\"" << extent << "\" Origin=\"" << origin << "\" Spacing=\""
         << spacing << "\">\n"
         << "<Piece Extent=\"" << extent << "\">\n";
    file << "<PointData";
    if (!point_data.empty()) file << " Scalars=\"" << point_data.front().name << "\"";
    file << ">\n";
    std::uint64_t offset = write_arrays(file, point_data, encoding, 0);
    file << "</PointData>\n<CellData>\n";
    write_arrays(file, cell_data, encoding, offset);
    file << "</CellData>\n</Piece>\n</ImageData>\n";
    if (encoding == VtkEncoding::raw_appended) {
      file << "<AppendedData encoding=\"raw\">\n_";
      for (const auto* group : {&point_data, &cell_data}) {
        for (const auto& array : *group) {
          write_little_endian<std::uint64_t>(file, array.values.size() * sizeof(double));
          for (const double value : array.values) write_little_endian<double>(file, value);
        }
      }
      file << "\n</AppendedData>\n";
    }
    file << "</VTKFile>\n";
  });
}

template <index_t dimension>
std::vector<GridArray> cell_attribute_arrays(const Grid<dimension>& grid) {
  std::vector<GridArray> arrays;
  const auto& manager = grid.cell_attribute_manager();
  for (const auto name : manager.attribute_names()) {
    const auto generic = manager.find_generic_attribute(name);
    if (const auto scalar = std::dynamic_pointer_cast<ReadOnlyAttribute<double>>(generic)) {
      GridArray array{std::string(name), 1, {}};
      for (index_t cell = 0; cell < grid.nb_cells(); ++cell) {
        array.values.push_back(scalar->value(cell));
      }
      arrays.push_back(std::move(array));
    } else if (const auto vector =
                   std::dynamic_pointer_cast<ReadOnlyAttribute<Vector<dimension>>>(generic)) {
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

template void write_vti<2>(const std::string&, const Grid<2>&, const std::vector<GridArray>&,
                           const std::vector<GridArray>&, VtkEncoding);
template void write_vti<3>(const std::string&, const Grid<3>&, const std::vector<GridArray>&,
                           const std::vector<GridArray>&, VtkEncoding);
template std::vector<GridArray> cell_attribute_arrays<2>(const Grid<2>&);
template std::vector<GridArray> cell_attribute_arrays<3>(const Grid<3>&);

} // namespace velta::examples
