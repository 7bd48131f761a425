/*
 * Builds a VTK XML file as a single string in memory and writes it at the end. The constructor
 * writes the XML header, the VTKFile element and the opening dataset element. open, close, doubles
 * and integers append nested elements and ASCII DataArray blocks in call order. save appends the
 * closing dataset and VTKFile tags, then writes the file atomically. The caller must balance open
 * with close.
 */
#include "model/vtk_xml_text.h"

#include <ostream>

#include <velta/basic/atomic_file.h>

#include "io/text_reading.h"

namespace velta::internal {

VtkXmlText::VtkXmlText(std::string_view type, const std::string& dataset_attributes) : type_(type) {
  text_ = "<?xml version=\"1.0\"?>\n<VTKFile type=\"" + type_ +
          "\" version=\"1.0\" byte_order=\"LittleEndian\">\n<" + type_ +
          (dataset_attributes.empty() ? "" : " " + dataset_attributes) + ">\n";
}

void VtkXmlText::open(std::string_view element, const std::string& attributes) {
  // Attributes are inserted as given, so they must already be written as XML attributes, such as
  // NumberOfPoints="4".
  text_ += "<" + std::string(element) + (attributes.empty() ? "" : " " + attributes) + ">\n";
}

void VtkXmlText::close(std::string_view element) { text_ += "</" + std::string(element) + ">\n"; }

void VtkXmlText::doubles(std::string_view name, unsigned int nb_components,
                         const std::vector<double>& values) {
  text_ += "<DataArray type=\"Float64\" Name=\"" + std::string(name) + "\" NumberOfComponents=\"" +
           std::to_string(nb_components) + "\" format=\"ascii\">\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    text_ += exact_text(values[i]);
    // Each group of nb_components values ends its line: with 3 components, 6 values become two
    // lines of three.
    text_ += (i + 1) % nb_components == 0 ? '\n' : ' ';
  }
  text_ += "</DataArray>\n";
}

void VtkXmlText::integers(std::string_view type, std::string_view name,
                          const std::vector<long long>& values) {
  text_ += "<DataArray type=\"" + std::string(type) + "\" Name=\"" + std::string(name) +
           "\" format=\"ascii\">\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    text_ += std::to_string(values[i]);
    // Sixteen values per line, with the last line ending after the final value.
    text_ += (i + 1) % 16 == 0 || i + 1 == values.size() ? '\n' : ' ';
  }
  text_ += "</DataArray>\n";
}

void VtkXmlText::save(const std::string& path) {
  text_ += "</" + type_ + ">\n</VTKFile>\n";
  write_file_atomically(path, [this](std::ostream& out) { out << text_; });
}

} // namespace velta::internal
