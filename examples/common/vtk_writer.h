#pragma once

#include <string>
#include <vector>

#include <velta/geometry/point.h>
#include <velta/mesh/light_regular_grid.h>
#include <velta/mesh/vtk_xml_file.h>

namespace velta::examples {

/// Writes points with one scalar per point as a VTK XML PolyData file (.vtp, ASCII),
/// which ParaView and other VTK readers open. Throws std::invalid_argument when the counts
/// differ, std::runtime_error when the file cannot be written.
void save_vtp_points(const std::string& path, const std::vector<Point3D>& points,
                     const std::string& scalar_name, const std::vector<double>& scalars);

/// One named array over the vertices or the cells of a grid: `nb_components` values per
/// element, element after element, elements in the grid's flat order (axis 0 fastest).
struct GridArray {
  std::string name;
  unsigned int nb_components{1};
  std::vector<double> values;
};

/// How the arrays of a .vti file are stored: ascii (decimal text, some VTK versions cannot
/// read "nan" back) or raw_appended (exact, compact and NaN-safe).
using VtkEncoding = velta::VtkEncoding;

/// Writes the grid as a VTK XML ImageData file (.vti) with its origin, spacing and extent
/// (a 2D grid becomes one layer at z = 0) and the given point and cell arrays, all
/// Float64. Throws std::invalid_argument when an array has the wrong size for the grid,
/// std::runtime_error when the file cannot be written.
template <index_t dimension>
void save_vti(const std::string& path, const Grid<dimension>& grid,
              const std::vector<GridArray>& point_data, const std::vector<GridArray>& cell_data,
              VtkEncoding encoding = VtkEncoding::raw_appended);

/// The double and Vector<dimension> attributes of the grid's cells, as arrays (vectors
/// get 3 components, the third one 0 in 2D, as VTK expects). Other types are skipped.
template <index_t dimension>
std::vector<GridArray> cell_attribute_arrays(const Grid<dimension>& grid);

} // namespace velta::examples
