/*
 * Parses a delimited text file into a table of doubles. The header line supplies the column names
 * and also decides the delimiter. Every later non-blank line must have as many fields as the
 * header, and each field must parse completely as a number. Rows and the file line each one came
 * from are stored in parallel vectors, so callers can quote the line in messages. Column lookups
 * lowercase both names on every call, so matching ignores ASCII case.
 */
#include "common/csv_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <stdexcept>

namespace velta::examples {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// Always yields at least one field: an empty line gives one empty field, and "a,,b" gives three
// fields with an empty middle one, which then fails number parsing.
std::vector<std::string_view> split(std::string_view line, char delimiter) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const auto end = line.find(delimiter, start);
    // For the last field `end` is npos, so `end - start` wraps, but substr clamps the count to the
    // rest of the line; trim also drops a trailing '\r' from CRLF files.
    fields.push_back(trim(line.substr(start, end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

} // namespace

CsvTable CsvTable::read(const std::string& path) {
  std::ifstream file(path);
  if (!file) {
    throw std::runtime_error("Cannot open '" + path + "'.");
  }
  CsvTable table;
  table.path_ = path;
  std::string line;
  if (!std::getline(file, line)) {
    throw std::runtime_error("'" + path + "' is empty.");
  }
  char delimiter = ',';
  // Semicolon beats tab and tab beats comma, so a header like "a;b,c" is split on ';' and the
  // comma stays inside a name.
  for (const char candidate : {';', '\t', ','}) {
    if (line.find(candidate) != std::string::npos) {
      delimiter = candidate;
      break;
    }
  }
  for (const auto name : split(line, delimiter)) {
    table.names_.emplace_back(name);
  }
  std::size_t line_number = 1;
  while (std::getline(file, line)) {
    ++line_number;
    // Blank lines are skipped but still counted, so reported line numbers match the file.
    if (trim(line).empty()) continue;
    const auto fields = split(line, delimiter);
    if (fields.size() != table.names_.size()) {
      throw std::runtime_error("'" + path + "' line " + std::to_string(line_number) + ": " +
                               std::to_string(fields.size()) + " fields, expected " +
                               std::to_string(table.names_.size()) + ".");
    }
    std::vector<double> row(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto* begin = fields[i].data();
      const auto* end = begin + fields[i].size();
      // The whole trimmed field must be consumed: "1.5x" stops early and is rejected, and a
      // leading '+' is rejected too; from_chars does accept "inf" and "nan".
      const auto [stop, error] = std::from_chars(begin, end, row[i]);
      if (error != std::errc{} || stop != end) {
        throw std::runtime_error("'" + path + "' line " + std::to_string(line_number) + ": '" +
                                 std::string(fields[i]) + "' is not a number.");
      }
    }
    table.rows_.push_back(std::move(row));
    // lines_[k] is the file line of rows_[k]; the two vectors grow together.
    table.lines_.push_back(line_number);
  }
  return table;
}

bool CsvTable::has_column(std::string_view name) const {
  const auto wanted = lower(name);
  return std::any_of(names_.begin(), names_.end(),
                     [&wanted](const std::string& column) { return lower(column) == wanted; });
}

std::size_t CsvTable::column(std::string_view name) const {
  const auto wanted = lower(name);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (lower(names_[i]) == wanted) return i;
  }
  std::string known;
  for (const auto& column : names_) known += (known.empty() ? "" : ", ") + column;
  throw std::runtime_error("'" + path_ + "' line 1: no column '" + std::string(name) +
                           "' (columns: " + known + ").");
}

} // namespace velta::examples
