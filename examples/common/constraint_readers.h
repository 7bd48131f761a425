#pragma once

#include <limits>
#include <string>
#include <vector>

#include <velta/geometry/point.h>

namespace velta::examples {

/// Which columns of a CSV table (see CsvTable) hold what. Names are matched without
/// regard to case.
struct CsvColumns {
  /// One name per axis; empty means "X", "Y" and, in 3D, "Z".
  std::vector<std::string> position;
  /// The datum: one name for a value; one per axis for a gradient or a tangent. Empty
  /// means "Value", or "GX", "GY"["GZ"] for gradients, or "TX", "TY"["TZ"] for tangents.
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

/// Reads value points, one per row. Throws std::runtime_error naming the file and the line
/// for a missing column, a non-finite number or a negative weight.
template <index_t dimension>
std::vector<ValuePoint<dimension>> read_value_points(const std::string& path,
                                                     const CsvColumns& columns = {});

/// Reads gradient data (x, y[, z], gx, gy[, gz][, weight]); same errors as read_value_points.
template <index_t dimension>
std::vector<VectorDatum<dimension>> read_gradient_data(const std::string& path,
                                                       const CsvColumns& columns = {});

/// Reads tangential data (x, y[, z], tx, ty[, tz][, weight]); same errors, and a zero
/// tangent is an error as well.
template <index_t dimension>
std::vector<VectorDatum<dimension>> read_tangential_data(const std::string& path,
                                                         const CsvColumns& columns = {});

/// Two unit vectors orthogonal to the (non-zero) normal and to each other: a layering
/// with this normal does not change along them.
std::pair<Vector3D, Vector3D> tangents_of_normal(const Vector3D& normal);

} // namespace velta::examples
