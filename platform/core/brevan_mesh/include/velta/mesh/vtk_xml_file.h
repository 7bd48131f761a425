#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <velta/mesh/brevan_mesh_export.h>
#include <velta/mesh/light_regular_grid.h>

namespace velta {

/// How the DataArray values of a VTK XML file are stored.
enum struct VtkEncoding {
  /// Inline base64 (format="binary", UInt64 byte-count headers, host byte order): exact,
  /// NaN-safe and still plain XML. The default of every library file.
  binary,
  /// Decimal text in the shortest form that reads back to the same value; floating-point
  /// arrays one tuple per line, integer arrays of one component 16 values per line. For
  /// files a person reads or diffs; VTK's ASCII reader cannot parse NaN.
  ascii,
  /// Raw bytes in an AppendedData section after the XML (host byte order, UInt64 byte-count
  /// headers): exact, NaN-safe and the most compact.
  raw_appended,
};

/// The text of one VTK XML file, built element by element and written whole.
///
///     VtkXmlFile file{"PolyData"};
///     file.open("Piece", "NumberOfPoints=\"3\" ...");
///     file.open("Points");
///     file.data_array("Points", 3, coordinates);
///     file.close("Points");
///     file.close("Piece");
///     file.save("points.vtp");
///
/// The caller opens and closes the elements in a valid order; the dataset element `type`
/// and VTKFile are opened by the constructor and closed by save.
class BREVAN_MESH_EXPORT VtkXmlFile {
public:
  /// Starts <VTKFile type="`type`"> and the dataset element `type` with its
  /// `dataset_attributes` (XML attributes, for instance "WholeExtent=\"0 1 0 1 0 0\"").
  explicit VtkXmlFile(std::string_view type, std::string_view dataset_attributes = {},
                      VtkEncoding encoding = VtkEncoding::binary);

  VtkEncoding encoding() const { return encoding_; }

  /// Opens `element` with the given XML attributes.
  void open(std::string_view element, std::string_view attributes = {});
  void close(std::string_view element);

  /// One DataArray of `values`, `nb_components` values per tuple. T is double, float,
  /// std::int32_t, std::uint32_t, std::int64_t or std::uint8_t (VTK's Float64, Float32,
  /// Int32, UInt32, Int64 and UInt8).
  template <typename T>
  void data_array(std::string_view name, index_t nb_components, const std::vector<T>& values);

  /// Closes the dataset and VTKFile elements and replaces the file whole or not at all;
  /// throws BrevanDataException naming the file when it cannot be written. The builder is
  /// spent afterwards.
  void save(std::string_view filename);

private:
  VtkEncoding encoding_;
  std::string type_;
  std::string text_;
  std::vector<unsigned char> appended_;
};

/// The XML attributes of an ImageData file of the grid, its whole extent, origin and
/// spacing (a 2D grid is one layer at z = 0), numbers in their shortest exact form.
template <index_t dimension>
BREVAN_MESH_EXPORT std::string vtk_image_data_attributes(const Grid<dimension>& grid);

/// The Extent attribute of the one Piece of an ImageData file of the grid.
template <index_t dimension>
BREVAN_MESH_EXPORT std::string vtk_piece_extent(const Grid<dimension>& grid);

} // namespace velta
