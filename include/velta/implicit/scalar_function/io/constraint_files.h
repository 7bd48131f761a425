#pragma once

#include <limits>
#include <string>
#include <vector>

#include <velta/geometry/point.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta {

template <index_t dimension>
class DataConstraintsManager;

/// Which columns of a CSV table (see CsvTable) hold what. Names are matched without regard
/// to case.
struct VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT CsvColumns {
  /// One name per axis; empty means "X", "Y" and, in 3D, "Z".
  std::vector<std::string> position;
  /// The datum: one name for a value; one per axis for a gradient or a tangent. Empty means
  /// "Value", or "GX", "GY"["GZ"] for gradients, or "TX", "TY"["TZ"] for tangents.
  std::vector<std::string> data;
  /// Weight of each row when the table has this column; otherwise `default_weight`.
  std::string weight{"Weight"};
  double default_weight{1.};
  /// When not empty, only the rows whose value in this column is below `keep_below` are
  /// read (for example "Cutoff" with 0.2 keeps the rows whose random cutoff is < 0.2).
  std::string keep_column;
  double keep_below{std::numeric_limits<double>::infinity()};
};

/// A value point: the field must equal `value` at `position`.
template <index_t dimension>
struct ValuePoint {
  Point<dimension> position;
  double value{0.};
  double weight{1.};
};

/// A gradient or a tangent at a position.
template <index_t dimension>
struct VectorDatum {
  Point<dimension> position;
  Vector<dimension> vector;
  double weight{1.};
};

// Readers throw BrevanDataException naming the reader, the file and the line
// ("[read_value_points] 'a.csv' line 7: column 'Z' is not a finite number (nan).") for a
// missing column, a malformed, non-finite or out-of-range number or a negative weight.
// Writers write a ';'-separated table with a header line of the default column names
// (X;Y[;Z];Value;Weight, ...;GX;GY[;GZ];Weight, ...;TX;TY[;TZ];Weight), numbers in the
// shortest form that reads back to the same double, through velta::write_file_atomically.

/// Reads value points, one per row.
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::vector<ValuePoint<dimension>>
read_value_points(const std::string& path, const CsvColumns& columns = {});

/// Reads gradient data (x, y[, z], gx, gy[, gz][, weight]).
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::vector<VectorDatum<dimension>>
read_gradient_data(const std::string& path, const CsvColumns& columns = {});

/// Reads tangential data (x, y[, z], tx, ty[, tz][, weight]); a zero tangent is an error.
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::vector<VectorDatum<dimension>>
read_tangential_data(const std::string& path, const CsvColumns& columns = {});

/// Writes value points; BrevanDataException, writing nothing, for a non-finite number.
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void
save_value_points(const std::string& path, const std::vector<ValuePoint<dimension>>& points);

/// Writes gradient data; same rule.
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void
save_gradient_data(const std::string& path, const std::vector<VectorDatum<dimension>>& data);

/// Writes tangential data; same rule.
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void
save_tangential_data(const std::string& path, const std::vector<VectorDatum<dimension>>& data);

/// Adds every value point, gradient or tangent to the constraints, in order.
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void
add_value_points(DataConstraintsManager<dimension>& constraints,
                 const std::vector<ValuePoint<dimension>>& points);
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void
add_gradient_data(DataConstraintsManager<dimension>& constraints,
                  const std::vector<VectorDatum<dimension>>& data);
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void
add_tangential_data(DataConstraintsManager<dimension>& constraints,
                    const std::vector<VectorDatum<dimension>>& data);

} // namespace velta
