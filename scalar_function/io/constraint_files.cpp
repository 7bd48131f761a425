/*
 * Reads point constraints (values, gradients and tangents) from delimited text tables, writes them
 * back, and feeds them into a DataConstraintsManager. Reading goes through RowReader, which loads
 * the table and resolves the position, datum, weight and keep columns by name. It then hands back
 * finite numbers row by row and tags each row error with its file line. Writing builds a header
 * and rows of numbers, checks that every number is finite, and only then writes, with ';' between
 * columns. Every public function is instantiated for 2 and 3 dimensions.
 */
#include <velta/implicit/scalar_function/io/constraint_files.h>

#include <cmath>
#include <ostream>

#include <velta/basic/atomic_file.h>
#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/io/csv_table.h>

#include "io/text_reading.h"

namespace velta {
namespace {

// Indexed by axis, so these default position names serve dimensions up to 3.
const char* const AXIS_NAMES[] = {"X", "Y", "Z"};

// Used only in error messages here; the written rows call exact_text directly, after every value
// has been checked finite.
std::string number_text(double value) {
  // The table keeps "nan" and "inf" as numbers; name them as a reader of the file would.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return internal::exact_text(value);
}

// An empty user list means the defaults. Otherwise the list must have exactly as many names as the
// defaults: two position names for a 3D table throw "3 column names are needed for the position, 2
// were given."
std::vector<std::string> names_or(const std::vector<std::string>& given,
                                  std::vector<std::string> fallback, const char* function,
                                  const std::string& path, const char* what) {
  if (given.empty()) return fallback;
  if (given.size() != fallback.size()) {
    throw BrevanDataException("[", function, "] '", path, "': ", fallback.size(),
                              " column names are needed for the ", what, ", ", given.size(),
                              " were given.");
  }
  return given;
}

/// The rows of a CSV table that pass the keep filter, with their position, data and weight.
template <index_t dimension>
class RowReader {
public:
  // Column names are resolved once into indices, so a missing position, datum or keep column fails
  // before any row is read.
  RowReader(const char* function, const std::string& path, const CsvColumns& columns,
            std::vector<std::string> default_data_names)
      : function_(function), table_(read_table(function, path)) {
    std::vector<std::string> default_position;
    for (index_t axis = 0; axis < dimension; ++axis) default_position.push_back(AXIS_NAMES[axis]);
    for (const auto& name :
         names_or(columns.position, default_position, function, path, "position")) {
      position_.push_back(column(name));
    }
    for (const auto& name : names_or(columns.data, default_data_names, function, path, "datum")) {
      data_.push_back(column(name));
    }
    // A weight column that the table lacks falls back to the default weight for every row. The
    // other named columns must exist.
    if (!columns.weight.empty() && table_.has_column(columns.weight)) {
      weight_ = table_.column(columns.weight);
      has_weight_ = true;
    }
    default_weight_ = columns.default_weight;
    // An empty keep column name keeps every row.
    if (!columns.keep_column.empty()) {
      keep_ = column(columns.keep_column);
      has_keep_ = true;
      keep_below_ = columns.keep_below;
    }
  }

  std::size_t nb_rows() const { return table_.nb_rows(); }
  // A row is kept when its keep value is strictly below keep_below. A NaN there compares false, so
  // that row is dropped.
  bool kept(std::size_t row) const { return !has_keep_ || table_.value(row, keep_) < keep_below_; }

  // Each coordinate must be finite, otherwise the row fails with its file line.
  Point<dimension> position(std::size_t row) const {
    Point<dimension> point;
    for (index_t axis = 0; axis < dimension; ++axis) {
      point.set_value(axis, finite(row, position_[axis]));
    }
    return point;
  }
  // component indexes the datum columns in the order of their names, e.g. 0, 1, 2 for GX, GY, GZ.
  double datum(std::size_t row, std::size_t component) const {
    return finite(row, data_[component]);
  }
  // The negated test also rejects a NaN default weight, because NaN >= 0 is false; a weight of
  // zero passes.
  double weight(std::size_t row) const {
    const double weight = has_weight_ ? finite(row, weight_) : default_weight_;
    if (!(weight >= 0.)) fail(row, "negative weight " + number_text(weight) + ".");
    return weight;
  }
  // Line numbers come from the table, so the blank lines skipped while reading do not shift them.
  [[noreturn]] void fail(std::size_t row, const std::string& message) const {
    throw BrevanDataException("[", function_, "] '", table_.path(), "' line ", table_.line(row),
                              ": ", message);
  }

private:
  // The table reports its own errors under its own name; callers see the reader's.
  static CsvTable read_table(const char* function, const std::string& path) {
    // The message must start with the table's exact tag: its length is cut off and the reader's
    // function name is put in its place, keeping the rest of the message.
    try {
      return CsvTable::read(path);
    } catch (const BrevanDataException& error) {
      throw BrevanDataException("[", function, "]",
                                std::string(error.what()).substr(sizeof("[CsvTable::read]") - 1));
    }
  }
  // Same retagging for a missing column; the table matches names without regard to case.
  std::size_t column(const std::string& name) const {
    try {
      return table_.column(name);
    } catch (const BrevanDataException& error) {
      throw BrevanDataException("[", function_, "]",
                                std::string(error.what()).substr(sizeof("[CsvTable::column]") - 1));
    }
  }
  // The table stores NaN and infinities as numbers, so finiteness is checked here at each use.
  double finite(std::size_t row, std::size_t column) const {
    const double value = table_.value(row, column);
    if (!std::isfinite(value)) {
      fail(row, "column " + internal::shown_token(table_.column_names()[column]) +
                    " is not a finite number (" + number_text(value) + ").");
    }
    return value;
  }

  // Tag of every error this reader throws.
  const char* function_;
  CsvTable table_;
  // Column indices of the position axes, in axis order.
  std::vector<std::size_t> position_;
  // Column indices of the data components, in the order of the given or default names.
  std::vector<std::size_t> data_;
  // Read only when has_weight_ is set.
  std::size_t weight_{0};
  bool has_weight_{false};
  double default_weight_{1.};
  // Read only when has_keep_ is set; keep_below_ then comes from the columns setting.
  std::size_t keep_{0};
  bool has_keep_{false};
  double keep_below_{0.};
};

// For prefix "G" and dimension 3 this gives GX, GY, GZ; an empty prefix gives the plain axis
// names.
std::vector<std::string> prefixed_axis_names(const char* prefix, index_t dimension) {
  std::vector<std::string> names;
  for (index_t axis = 0; axis < dimension; ++axis) {
    names.push_back(std::string(prefix) + AXIS_NAMES[axis]);
  }
  return names;
}

// Shared by gradients and tangents. The default data columns are the prefixed axis names, and
// reject_zero makes a row whose vector has zero length fail.
template <index_t dimension>
std::vector<VectorDatum<dimension>> read_vector_data(const char* function, const std::string& path,
                                                     const CsvColumns& columns, const char* prefix,
                                                     bool reject_zero) {
  const RowReader<dimension> reader(function, path, columns,
                                    prefixed_axis_names(prefix, dimension));
  std::vector<VectorDatum<dimension>> data;
  for (std::size_t row = 0; row < reader.nb_rows(); ++row) {
    if (!reader.kept(row)) continue;
    VectorDatum<dimension> datum;
    datum.position = reader.position(row);
    for (index_t axis = 0; axis < dimension; ++axis) {
      datum.vector.set_value(axis, reader.datum(row, axis));
    }
    if (reject_zero && datum.vector.length2() == 0.) reader.fail(row, "zero tangent vector.");
    // The weight is read after the vector checks, so a row with both problems reports the vector.
    datum.weight = reader.weight(row);
    data.push_back(datum);
  }
  return data;
}

/// One row of numbers per item, checked finite before anything is written.
void write_rows(const char* function, const std::string& path,
                const std::vector<std::string>& header,
                const std::vector<std::vector<double>>& rows) {
  // All values are checked before the write is called, so a bad item leaves any existing file
  // untouched. The message names the item index, counted from 0, and the header of the column.
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t column = 0; column < rows[row].size(); ++column) {
      if (!std::isfinite(rows[row][column])) {
        throw BrevanDataException("[", function, "] Item ", row, " has a non-finite ",
                                  header[column], " (", number_text(rows[row][column]),
                                  "); nothing was written to '", path, "'.");
      }
    }
  }
  // Columns are joined by ';', which the table reader tries first when it guesses the delimiter
  // from the header.
  write_file_atomically(path, [&](std::ostream& out) {
    for (std::size_t column = 0; column < header.size(); ++column) {
      out << (column ? ";" : "") << header[column];
    }
    out << '\n';
    for (const auto& row : rows) {
      for (std::size_t column = 0; column < row.size(); ++column) {
        out << (column ? ";" : "") << internal::exact_text(row[column]);
      }
      out << '\n';
    }
  });
}

// Coordinates in axis order, the first columns of every written row.
template <index_t dimension>
std::vector<double> position_numbers(const Point<dimension>& point) {
  std::vector<double> numbers;
  for (index_t axis = 0; axis < dimension; ++axis) numbers.push_back(point.value(axis));
  return numbers;
}

// The header is the position axes, then the prefixed vector components, then Weight:
// X;Y;Z;GX;GY;GZ;Weight in 3D. These are the default names the readers look up, so a saved file
// reads back with default columns.
template <index_t dimension>
void write_vector_data(const char* function, const char* prefix, const std::string& path,
                       const std::vector<VectorDatum<dimension>>& data) {
  auto header = prefixed_axis_names("", dimension);
  for (const auto& name : prefixed_axis_names(prefix, dimension)) header.push_back(name);
  header.emplace_back("Weight");
  std::vector<std::vector<double>> rows;
  for (const auto& datum : data) {
    auto row = position_numbers(datum.position);
    for (index_t axis = 0; axis < dimension; ++axis) row.push_back(datum.vector.value(axis));
    row.push_back(datum.weight);
    rows.push_back(std::move(row));
  }
  write_rows(function, path, header, rows);
}

} // namespace

// The default datum column is "Value"; kept rows become position, value and weight in file order.
template <index_t dimension>
std::vector<ValuePoint<dimension>> read_value_points(const std::string& path,
                                                     const CsvColumns& columns) {
  const RowReader<dimension> reader("read_value_points", path, columns, {"Value"});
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
  // Gradients may be zero vectors.
  return read_vector_data<dimension>("read_gradient_data", path, columns, "G", false);
}

template <index_t dimension>
std::vector<VectorDatum<dimension>> read_tangential_data(const std::string& path,
                                                         const CsvColumns& columns) {
  // Tangents are read from TX, TY and, in 3D, TZ by default, and a zero vector fails.
  return read_vector_data<dimension>("read_tangential_data", path, columns, "T", true);
}

// Writes X;Y;Value;Weight in 2D, the names read_value_points expects by default.
template <index_t dimension>
void save_value_points(const std::string& path, const std::vector<ValuePoint<dimension>>& points) {
  auto header = prefixed_axis_names("", dimension);
  header.emplace_back("Value");
  header.emplace_back("Weight");
  std::vector<std::vector<double>> rows;
  for (const auto& point : points) {
    auto row = position_numbers(point.position);
    row.push_back(point.value);
    row.push_back(point.weight);
    rows.push_back(std::move(row));
  }
  write_rows("save_value_points", path, header, rows);
}

template <index_t dimension>
void save_gradient_data(const std::string& path, const std::vector<VectorDatum<dimension>>& data) {
  write_vector_data("save_gradient_data", "G", path, data);
}

template <index_t dimension>
void save_tangential_data(const std::string& path,
                          const std::vector<VectorDatum<dimension>>& data) {
  write_vector_data("save_tangential_data", "T", path, data);
}

// Each item is added in order with its own weight, with no merging of items at the same position.
template <index_t dimension>
void add_value_points(DataConstraintsManager<dimension>& constraints,
                      const std::vector<ValuePoint<dimension>>& points) {
  for (const auto& point : points) {
    constraints.add_data_point(point.position, point.value, point.weight);
  }
}

template <index_t dimension>
void add_gradient_data(DataConstraintsManager<dimension>& constraints,
                       const std::vector<VectorDatum<dimension>>& data) {
  for (const auto& datum : data) {
    constraints.add_gradient_data(datum.position, datum.vector, datum.weight);
  }
}

template <index_t dimension>
void add_tangential_data(DataConstraintsManager<dimension>& constraints,
                         const std::vector<VectorDatum<dimension>>& data) {
  for (const auto& datum : data) {
    constraints.add_tangential_data(datum.position, datum.vector, datum.weight);
  }
}

// Exported explicit instantiations, so callers of the library get the 2D and 3D versions of every
// reader, writer and adder.
#define VELTA_INSTANTIATE_CONSTRAINT_FILES(dim)                                                    \
  template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::vector<ValuePoint<dim>>                      \
  read_value_points<dim>(const std::string&, const CsvColumns&);                                   \
  template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::vector<VectorDatum<dim>>                     \
  read_gradient_data<dim>(const std::string&, const CsvColumns&);                                  \
  template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::vector<VectorDatum<dim>>                     \
  read_tangential_data<dim>(const std::string&, const CsvColumns&);                                \
  template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void save_value_points<dim>(                      \
      const std::string&, const std::vector<ValuePoint<dim>>&);                                    \
  template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void save_gradient_data<dim>(                     \
      const std::string&, const std::vector<VectorDatum<dim>>&);                                   \
  template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void save_tangential_data<dim>(                   \
      const std::string&, const std::vector<VectorDatum<dim>>&);                                   \
  template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void add_value_points<dim>(                       \
      DataConstraintsManager<dim>&, const std::vector<ValuePoint<dim>>&);                          \
  template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void add_gradient_data<dim>(                      \
      DataConstraintsManager<dim>&, const std::vector<VectorDatum<dim>>&);                         \
  template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void add_tangential_data<dim>(                    \
      DataConstraintsManager<dim>&, const std::vector<VectorDatum<dim>>&);

VELTA_INSTANTIATE_CONSTRAINT_FILES(2)
VELTA_INSTANTIATE_CONSTRAINT_FILES(3)

} // namespace velta
