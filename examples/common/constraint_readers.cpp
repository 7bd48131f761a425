/*
 * Reads constraint data from CSV tables. RowReader resolves the position, data, weight and keep
 * columns to indices once, then gives each row's values checked as finite numbers.
 * read_value_points and read_vector_data loop over the kept rows and build the data, with errors
 * naming the file and line. The templates are instantiated at the end for dimensions 2 and 3 only,
 * and tangents_of_normal turns a normal into two tangents.
 */
#include "common/constraint_readers.h"

#include <cmath>
#include <stdexcept>

#include "common/csv_table.h"

namespace velta::examples {
namespace {

// Three names, so the readers serve dimensions up to 3 only.
const char* const AXIS_NAMES[] = {"X", "Y", "Z"};

std::vector<std::string> names_or(const std::vector<std::string>& given,
                                  std::vector<std::string> fallback, const std::string& path,
                                  const char* what) {
  // Given names must match the default count: two position names in dimension 3 throw "3 column
  // names are needed for the position, 2 were given."
  if (given.empty()) return fallback;
  if (given.size() != fallback.size()) {
    throw std::invalid_argument("Reading '" + path + "': " + std::to_string(fallback.size()) +
                                " column names are needed for the " + what + ", " +
                                std::to_string(given.size()) + " were given.");
  }
  return given;
}

/// The rows of a CSV table that pass the keep filter, with their position, data and weight.
template <index_t dimension>
class RowReader {
public:
  RowReader(const std::string& path, const CsvColumns& columns,
            std::vector<std::string> default_data_names)
      : table_(CsvTable::read(path)) {
    std::vector<std::string> default_position;
    for (index_t axis = 0; axis < dimension; ++axis) default_position.push_back(AXIS_NAMES[axis]);
    for (const auto& name : names_or(columns.position, default_position, path, "position")) {
      position_.push_back(table_.column(name));
    }
    for (const auto& name : names_or(columns.data, default_data_names, path, "datum")) {
      data_.push_back(table_.column(name));
    }
    // A named weight column that the table lacks is ignored and the default weight is used,
    // whereas the keep column below is looked up whenever it is named.
    if (!columns.weight.empty() && table_.has_column(columns.weight)) {
      weight_ = table_.column(columns.weight);
      has_weight_ = true;
    }
    default_weight_ = columns.default_weight;
    if (!columns.keep_column.empty()) {
      keep_ = table_.column(columns.keep_column);
      has_keep_ = true;
      keep_below_ = columns.keep_below;
    }
  }

  std::size_t nb_rows() const { return table_.nb_rows(); }
  // The comparison is strict: with keep_below 0.5, a Cutoff of 0.5 is dropped. The keep value is
  // not checked as finite, and a NaN fails the comparison, so its row is dropped too.
  bool kept(std::size_t row) const { return !has_keep_ || table_.value(row, keep_) < keep_below_; }

  Point<dimension> position(std::size_t row) const {
    Point<dimension> point;
    for (index_t axis = 0; axis < dimension; ++axis) {
      point.set_value(axis, finite(row, position_[axis]));
    }
    return point;
  }
  double datum(std::size_t row, std::size_t component) const {
    return finite(row, data_[component]);
  }
  double weight(std::size_t row) const {
    const double weight = has_weight_ ? finite(row, weight_) : default_weight_;
    // The default weight goes through the same check; zero is accepted.
    if (weight < 0.) fail(row, "negative weight " + std::to_string(weight) + ".");
    return weight;
  }
  [[noreturn]] void fail(std::size_t row, const std::string& message) const {
    // table_.line maps the row to its line in the file, so messages point into the file rather
    // than give a row index.
    throw std::runtime_error("'" + table_.path() + "' line " + std::to_string(table_.line(row)) +
                             ": " + message);
  }

private:
  double finite(std::size_t row, std::size_t column) const {
    const double value = table_.value(row, column);
    if (!std::isfinite(value)) {
      fail(row, "column '" + table_.column_names()[column] + "' is not a finite number.");
    }
    return value;
  }

  CsvTable table_;
  std::vector<std::size_t> position_;
  std::vector<std::size_t> data_;
  // weight_ and keep_ are column indices, meaningful only when their has_ flag is set.
  std::size_t weight_{0};
  bool has_weight_{false};
  double default_weight_{1.};
  std::size_t keep_{0};
  bool has_keep_{false};
  double keep_below_{0.};
};

std::vector<std::string> prefixed_axis_names(const char* prefix, index_t dimension) {
  std::vector<std::string> names;
  for (index_t axis = 0; axis < dimension; ++axis) {
    // With prefix "G" in dimension 3, this gives GX, GY and GZ.
    names.push_back(std::string(prefix) + AXIS_NAMES[axis]);
  }
  return names;
}

template <index_t dimension>
std::vector<VectorDatum<dimension>> read_vector_data(const std::string& path,
                                                     const CsvColumns& columns, const char* prefix,
                                                     bool reject_zero) {
  const RowReader<dimension> reader(path, columns, prefixed_axis_names(prefix, dimension));
  std::vector<VectorDatum<dimension>> data;
  for (std::size_t row = 0; row < reader.nb_rows(); ++row) {
    // Rows are filtered before any value is read, so a dropped row may hold non-numbers without
    // error.
    if (!reader.kept(row)) continue;
    VectorDatum<dimension> datum;
    datum.position = reader.position(row);
    for (index_t axis = 0; axis < dimension; ++axis) {
      datum.vector.set_value(axis, reader.datum(row, axis));
    }
    // Only tangential data refuse a zero vector; a zero gradient is read as given.
    if (reject_zero && datum.vector.length2() == 0.) reader.fail(row, "zero tangent vector.");
    datum.weight = reader.weight(row);
    data.push_back(datum);
  }
  return data;
}

} // namespace

template <index_t dimension>
std::vector<ValuePoint<dimension>> read_value_points(const std::string& path,
                                                     const CsvColumns& columns) {
  // The single datum column defaults to "Value", and only component 0 is read.
  const RowReader<dimension> reader(path, columns, {"Value"});
  std::vector<ValuePoint<dimension>> points;
  for (std::size_t row = 0; row < reader.nb_rows(); ++row) {
    if (!reader.kept(row)) continue;
    points.push_back({reader.position(row), reader.datum(row, 0), reader.weight(row)});
  }
  return points;
}

template <index_t dimension>
std::vector<VectorDatum<dimension>> read_gradient_data(const std::string& path,
                                                       const CsvColumns& columns) {
  return read_vector_data<dimension>(path, columns, "G", false);
}

template <index_t dimension>
std::vector<VectorDatum<dimension>> read_tangential_data(const std::string& path,
                                                         const CsvColumns& columns) {
  return read_vector_data<dimension>(path, columns, "T", true);
}

std::pair<Vector3D, Vector3D> tangents_of_normal(const Vector3D& normal) {
  const Vector3D unit = normal.normalize();
  // The helper is the z axis unless the unit normal's z is at least 0.9 in size, where their cross
  // product would be short; then the x axis is used. For example, normal (0, 0, 2) gives unit (0,
  // 0, 1), helper (1, 0, 0), first (0, 1, 0) and second (-1, 0, 0).
  const Vector3D helper =
      std::abs(unit.value(2)) < 0.9 ? Vector3D{{0., 0., 1.}} : Vector3D{{1., 0., 0.}};
  const Vector3D first = cross(unit, helper).normalize();
  return {first, cross(unit, first).normalize()};
}

// Only these six instantiations exist, so a caller in another dimension fails to link.
template std::vector<ValuePoint<2>> read_value_points<2>(const std::string&, const CsvColumns&);
template std::vector<ValuePoint<3>> read_value_points<3>(const std::string&, const CsvColumns&);
template std::vector<VectorDatum<2>> read_gradient_data<2>(const std::string&, const CsvColumns&);
template std::vector<VectorDatum<3>> read_gradient_data<3>(const std::string&, const CsvColumns&);
template std::vector<VectorDatum<2>> read_tangential_data<2>(const std::string&, const CsvColumns&);
template std::vector<VectorDatum<3>> read_tangential_data<3>(const std::string&, const CsvColumns&);

} // namespace velta::examples
