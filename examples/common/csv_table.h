#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velta::examples {

/// A table of numbers read from a delimited text file whose first line names the
/// columns. The delimiter (';', ',' or tab) is taken from the header line.
class CsvTable {
public:
  /// Throws std::runtime_error naming the file and line on unreadable or malformed input.
  static CsvTable read(const std::string& path);

  const std::vector<std::string>& column_names() const { return names_; }
  std::size_t nb_rows() const { return rows_.size(); }
  /// Index of the named column (case-insensitive); throws when it is missing.
  std::size_t column(std::string_view name) const;
  bool has_column(std::string_view name) const;
  double value(std::size_t row, std::size_t column) const { return rows_[row][column]; }
  /// Line of the file (1 is the header) the row was read from, for messages.
  std::size_t line(std::size_t row) const { return lines_[row]; }
  const std::string& path() const { return path_; }

private:
  std::string path_;
  std::vector<std::string> names_;
  std::vector<std::vector<double>> rows_;
  std::vector<std::size_t> lines_;
};

} // namespace velta::examples
