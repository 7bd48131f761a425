/*
 * Builds a VTK XML file in memory and writes it out in one piece. The constructor writes the XML
 * header and opens the dataset element; callers then nest open and close calls around data_array
 * calls, each appending to text_, and end with save. Binary arrays are base64 text inline;
 * raw-appended arrays write only an offset, while their bytes collect in appended_ and are written
 * after the XML; ascii arrays are numbers as text. Element nesting is up to the caller, as open
 * and close only append tags.
 */
#include <velta/mesh/vtk_xml_file.h>

#include <charconv>
#include <cstring>
#include <ostream>
#include <type_traits>

#include <velta/basic/atomic_file.h>
#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

// Stores 1 in a 16-bit integer and reads its first byte, which is 1 only on a little-endian host;
// arrays are copied in host byte order, so the header must declare it.
bool host_is_little_endian() {
  const std::uint16_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

// Every three bytes become four characters, with '=' for the missing ones of a last short group:
// four bytes give two groups and 8 characters, the second group ending in "==".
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

// Only these element types have a definition, and each matches an explicit data_array
// instantiation at the end of the file.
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

/// The shortest text that reads back to the same value.
template <typename T>
void append_number(std::string& text, T value) {
  // 64 characters hold any double, float or long long written by to_chars.
  char buffer[64];
  std::to_chars_result result;
  if constexpr (std::is_floating_point_v<T>) {
    result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  } else {
    // Bytes are numbers here, not characters.
    result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<long long>(value));
  }
  text.append(buffer, result.ptr);
}

/// The values' byte count (8 bytes) followed by their bytes.
template <typename T>
std::vector<unsigned char> counted_bytes(const std::vector<T>& values) {
  // The 8-byte count matches header_type UInt64 set in the constructor: three doubles give a count
  // of 24 and 32 bytes in all.
  const std::uint64_t nb_bytes = values.size() * sizeof(T);
  std::vector<unsigned char> bytes(sizeof(nb_bytes) + nb_bytes);
  std::memcpy(bytes.data(), &nb_bytes, sizeof(nb_bytes));
  // Skipped for an empty vector, whose data() may be null.
  if (!values.empty()) std::memcpy(bytes.data() + sizeof(nb_bytes), values.data(), nb_bytes);
  return bytes;
}

// Adds the leading space only when there are attributes, so a bare tag reads "<Piece>".
std::string with_space(std::string_view attributes) {
  return attributes.empty() ? std::string() : concatenate(" ", attributes);
}

} // namespace

VtkXmlFile::VtkXmlFile(std::string_view type, std::string_view dataset_attributes,
                       VtkEncoding encoding)
    : encoding_(encoding), type_(type) {
  // Text arrays have no byte-count headers to describe.
  const char* header_type = encoding == VtkEncoding::ascii ? "" : " header_type=\"UInt64\"";
  // header_type is only declared when arrays carry byte-count headers, that is when the encoding
  // is not ascii.
  append(text_, "<?xml version=\"1.0\"?>\n<VTKFile type=\"", type,
         "\" version=\"1.0\" byte_order=\"", host_is_little_endian() ? "LittleEndian" : "BigEndian",
         "\"", header_type, ">\n<", type, with_space(dataset_attributes), ">\n");
}

void VtkXmlFile::open(std::string_view element, std::string_view attributes) {
  append(text_, "<", element, with_space(attributes), ">\n");
}

void VtkXmlFile::close(std::string_view element) { append(text_, "</", element, ">\n"); }

template <typename T>
void VtkXmlFile::data_array(std::string_view name, index_t nb_components,
                            const std::vector<T>& values) {
  append(text_, "<DataArray type=\"", vtk_type_name<T>(), "\" Name=\"", name,
         "\" NumberOfComponents=\"", nb_components, "\" format=\"");
  switch (encoding_) {
  case VtkEncoding::binary:
    append(text_, "binary\">\n", base64(counted_bytes(values)), "\n</DataArray>\n");
    return;
  case VtkEncoding::raw_appended: {
    // The offset counts bytes from the start of the appended block, before this array's count and
    // bytes are added.
    append(text_, "appended\" offset=\"", appended_.size(), "\"/>\n");
    const auto bytes = counted_bytes(values);
    appended_.insert(appended_.end(), bytes.begin(), bytes.end());
    return;
  }
  case VtkEncoding::ascii: {
    append(text_, "ascii\">\n");
    // Floating-point and multi-component arrays break after each tuple; single-component integers
    // go 16 to a line, so 40 connectivity values give lines of 16, 16 and 8.
    const std::size_t per_line =
        std::is_floating_point_v<T> || nb_components > 1 ? nb_components : 16;
    for (std::size_t i = 0; i < values.size(); ++i) {
      append_number(text_, values[i]);
      text_ += (i + 1) % per_line == 0 || i + 1 == values.size() ? '\n' : ' ';
    }
    text_ += "</DataArray>\n";
    return;
  }
  }
}

void VtkXmlFile::save(std::string_view filename) {
  // Closes the dataset element opened by the constructor, so save must be the last call and made
  // once.
  append(text_, "</", type_, ">\n");
  // The '_' marks where the raw bytes begin; appended offsets count from just after it.
  if (encoding_ == VtkEncoding::raw_appended) text_ += "<AppendedData encoding=\"raw\">\n_";
  const std::string end =
      encoding_ == VtkEncoding::raw_appended ? "\n</AppendedData>\n</VTKFile>\n" : "</VTKFile>\n";
  // A full disk or a crash must not leave a truncated file behind under the final name.
  try {
    // The text, then the raw appended bytes, then the closing tags are written in that order.
    write_file_atomically(
        std::string(filename),
        [this, &end](std::ostream& file) {
          file.write(text_.data(), static_cast<std::streamsize>(text_.size()));
          file.write(reinterpret_cast<const char*>(appended_.data()),
                     static_cast<std::streamsize>(appended_.size()));
          file.write(end.data(), static_cast<std::streamsize>(end.size()));
        },
        true);
  } catch (const BrevanException& error) {
    // Any error from the write is rethrown with the file name added.
    throw BrevanDataException("[save_vtk] Cannot write the file '", filename, "': ", error.what());
  }
}

// Extents count cells, from 0 to the cell count on each axis and 0 to 0 on missing ones: a 2D grid
// of 4 by 3 cells gives "0 4 0 3 0 0".
template <index_t dimension>
std::string vtk_piece_extent(const Grid<dimension>& grid) {
  std::string extent;
  for (index_t axis = 0; axis < 3; ++axis) {
    append(extent, axis == 0 ? "" : " ", "0 ",
           axis < dimension ? grid.nb_cells_in_direction(axis) : 0);
  }
  return extent;
}

template <index_t dimension>
std::string vtk_image_data_attributes(const Grid<dimension>& grid) {
  std::string origin;
  std::string spacing;
  for (index_t axis = 0; axis < 3; ++axis) {
    const bool real = axis < dimension;
    if (axis != 0) {
      origin += ' ';
      spacing += ' ';
    }
    append_number(origin, real ? grid.origin().value(axis) : 0.);
    append_number(spacing, real ? grid.cell_length_in_direction(axis) : 1.);
  }
  return concatenate("WholeExtent=\"", vtk_piece_extent(grid), "\" Origin=\"", origin,
                     "\" Spacing=\"", spacing, "\"");
}

// One instantiation for each element type vtk_type_name can name.
template BREVAN_MESH_EXPORT void VtkXmlFile::data_array(std::string_view, index_t,
                                                        const std::vector<double>&);
template BREVAN_MESH_EXPORT void VtkXmlFile::data_array(std::string_view, index_t,
                                                        const std::vector<float>&);
template BREVAN_MESH_EXPORT void VtkXmlFile::data_array(std::string_view, index_t,
                                                        const std::vector<std::int32_t>&);
template BREVAN_MESH_EXPORT void VtkXmlFile::data_array(std::string_view, index_t,
                                                        const std::vector<std::uint32_t>&);
template BREVAN_MESH_EXPORT void VtkXmlFile::data_array(std::string_view, index_t,
                                                        const std::vector<std::int64_t>&);
template BREVAN_MESH_EXPORT void VtkXmlFile::data_array(std::string_view, index_t,
                                                        const std::vector<std::uint8_t>&);
template BREVAN_MESH_EXPORT std::string vtk_piece_extent(const Grid<2>&);
template BREVAN_MESH_EXPORT std::string vtk_piece_extent(const Grid<3>&);
template BREVAN_MESH_EXPORT std::string vtk_image_data_attributes(const Grid<2>&);
template BREVAN_MESH_EXPORT std::string vtk_image_data_attributes(const Grid<3>&);

} // namespace velta
