#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta {

/// A table of numbers read from a delimited text file whose first line names the columns.
/// The delimiter (';', tab or ',', in that order of preference) is taken from the header
/// line; fields are trimmed, blank lines skipped. Every field must parse as a number; "nan"
/// and "inf" are kept as such for the caller to judge.
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT CsvTable {
public:
  /// Throws BrevanDataException ("[CsvTable::read] 'path' line N: ...") on an unreadable
  /// file, a wrong field count, a field that is not a number or is out of range.
  static CsvTable read(const std::string& path);

  CsvTable(CsvTable&& other) noexcept;
  CsvTable& operator=(CsvTable&& other) noexcept;
  ~CsvTable();

  /// Column names as the header line gives them.
  const std::vector<std::string>& column_names() const;
  std::size_t nb_rows() const;
  /// Index of the named column (case-insensitive); BrevanDataException naming the file and
  /// the known columns when it is missing.
  std::size_t column(std::string_view name) const;
  /// Whether the named column (case-insensitive) exists.
  bool has_column(std::string_view name) const;
  /// The number in a row and column (no bounds check).
  double value(std::size_t row, std::size_t column) const;
  /// Line of the file (1 is the header) the row was read from, for messages.
  std::size_t line(std::size_t row) const;
  /// The file the table was read from.
  const std::string& path() const;

private:
  CsvTable();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
