/*
 * Loads a delimited numeric text table with a header row into memory and answers lookups by row
 * and column. Reading guesses the delimiter from the header, splits and trims every later line,
 * and skips blank ones. Each row must have as many fields as the header, and every field is parsed
 * as a double, NaN and infinities included. Each row keeps the file line it came from, for
 * messages. Column names are matched without regard to case.
 */
#include <velta/implicit/scalar_function/io/csv_table.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include <velta/basic/brevan_exception.h>

#include "io/text_reading.h"

namespace velta {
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

// Empty fields are kept: "1,,2" gives three fields, the middle one empty, and a line without the
// delimiter gives one field.
std::vector<std::string_view> split(std::string_view line, char delimiter) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const auto end = line.find(delimiter, start);
    fields.push_back(trim(line.substr(start, end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

/// Like internal::parse_finite_double, but NaN and infinities are numbers here.
std::string parse_number(std::string_view token, double& value) {
  // Only a failure whose message says the token is not finite is turned into a value; any other
  // problem, such as text that is no number, is returned as is. Past an optional sign, a token
  // starting with "nan" in any case becomes NaN, and the rest become infinity, negative after '-'.
  const auto problem = internal::parse_finite_double(token, value);
  if (problem.empty() || problem.find("not a finite number") == std::string::npos) return problem;
  std::string_view text = token;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  const bool negative = !token.empty() && token.front() == '-';
  const auto name = lower(text);
  if (name.rfind("nan", 0) == 0) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    value = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
  }
  return {};
}

} // namespace

// rows and lines run in parallel: lines[i] is the file line of rows[i].
struct CsvTable::Impl {
  std::string path;
  std::vector<std::string> names;
  std::vector<std::vector<double>> rows;
  std::vector<std::size_t> lines;
};

CsvTable::CsvTable() : impl_(std::make_unique<Impl>()) {}
CsvTable::CsvTable(CsvTable&& other) noexcept = default;
CsvTable& CsvTable::operator=(CsvTable&& other) noexcept = default;
CsvTable::~CsvTable() = default;

CsvTable CsvTable::read(const std::string& path) {
  internal::LineReader reader("CsvTable::read", path);
  CsvTable table;
  auto& impl = *table.impl_;
  impl.path = path;
  if (!reader.next()) reader.fail_file("is empty.");
  char delimiter = ',';
  // The first of ';', tab and ',' found in the header wins, so the header "X;Y,Z" uses ';'. A
  // header holding none of them is split on ','.
  for (const char candidate : {';', '\t', ','}) {
    if (reader.line().find(candidate) != std::string::npos) {
      delimiter = candidate;
      break;
    }
  }
  for (const auto name : split(reader.line(), delimiter)) impl.names.emplace_back(name);
  while (reader.next()) {
    // A blank line adds no row, but the reader's line count still includes it.
    if (trim(reader.line()).empty()) continue;
    const auto fields = split(reader.line(), delimiter);
    if (fields.size() != impl.names.size()) {
      reader.fail(std::to_string(fields.size()) + " fields, expected " +
                  std::to_string(impl.names.size()) + ".");
    }
    std::vector<double> row(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto problem = parse_number(fields[i], row[i]);
      if (!problem.empty()) reader.fail(problem);
    }
    impl.rows.push_back(std::move(row));
    impl.lines.push_back(reader.number());
  }
  return table;
}

const std::vector<std::string>& CsvTable::column_names() const { return impl_->names; }
std::size_t CsvTable::nb_rows() const { return impl_->rows.size(); }
double CsvTable::value(std::size_t row, std::size_t column) const {
  return impl_->rows[row][column];
}
std::size_t CsvTable::line(std::size_t row) const { return impl_->lines[row]; }
const std::string& CsvTable::path() const { return impl_->path; }

bool CsvTable::has_column(std::string_view name) const {
  const auto wanted = lower(name);
  return std::any_of(impl_->names.begin(), impl_->names.end(),
                     [&wanted](const std::string& column) { return lower(column) == wanted; });
}

std::size_t CsvTable::column(std::string_view name) const {
  const auto wanted = lower(name);
  for (std::size_t i = 0; i < impl_->names.size(); ++i) {
    if (lower(impl_->names[i]) == wanted) return i;
  }
  std::string known;
  for (const auto& column : impl_->names) known += (known.empty() ? "" : ", ") + column;
  throw BrevanDataException("[CsvTable::column] '", impl_->path, "' line 1: no column ",
                            internal::shown_token(name), " (columns: ", known, ").");
}

} // namespace velta
