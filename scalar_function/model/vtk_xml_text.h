#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velta::internal {

/// The text of a VTK XML file with ASCII arrays (numbers in their shortest exact form), for
/// outputs that carry no NaN and that a person may want to read or diff.
class VtkXmlText {
public:
  /// Opens <VTKFile type="..."> and the dataset element with its attributes.
  VtkXmlText(std::string_view type, const std::string& dataset_attributes);

  void open(std::string_view element, const std::string& attributes = {});
  void close(std::string_view element);
  void doubles(std::string_view name, unsigned int nb_components,
               const std::vector<double>& values);
  void integers(std::string_view type, std::string_view name, const std::vector<long long>& values);

  /// Closes the dataset and writes the file whole or not at all.
  void save(const std::string& path);

private:
  std::string type_;
  std::string text_;
};

} // namespace velta::internal
