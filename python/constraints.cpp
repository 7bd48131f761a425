/*
 * Exposes the data constraints of 2D and 3D fields to Python. Each dimension gets a class whose
 * add_* methods turn NumPy arrays into value points, gradients and tangents, with read-only counts
 * and a value_points export, plus module functions that read and write the same data as CSV
 * tables. Every entry point first converts and checks all its arrays through checked_rows, which
 * throws a BrevanDataException naming the caller, and only then touches the constraints or the
 * file. File reading and writing run with the GIL released, while NumPy arrays are built or read
 * with it held.
 */
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/io/constraint_files.h>

#include "bindings.h"
#include "numpy_arrays.h"

namespace velta::python {

namespace {

/// Positions, data and weights of n rows, checked whole before anything is added so that a
/// refused call leaves the constraints as they were.
template <index_t dimension>
struct Rows {
  // Row-major, n rows of dimension coordinates each.
  DoubleArray positions;
  // One value per row when built with data_columns 0, read as data()[row]; otherwise dimension
  // components per row.
  DoubleArray data;
  // One weight per row, all ones when the caller passed None.
  DoubleArray weights;
};

// Converts and checks all three arrays, throwing a BrevanDataException tagged with where at the
// first problem. Nothing is added by the caller until this returns, which gives the all-or-nothing
// promise of the add_* docstrings.
template <index_t dimension>
Rows<dimension> checked_rows(const py::object& positions, const py::object& data,
                             const py::object& weights, std::size_t data_columns,
                             const std::string& where, const char* data_name) {
  Rows<dimension> rows;
  rows.positions = as_double_array(positions, dimension, where, "points", true);
  rows.data = as_double_array(data, data_columns, where, data_name, true);
  // For 5 points and 4 values the message reads "[Constraints3D.add_value_points] There are 4
  // values for 5 points."
  if (rows.data.shape(0) != rows.positions.shape(0)) {
    throw BrevanDataException("[", where, "] There are ", rows.data.shape(0), " ", data_name,
                              " for ", rows.positions.shape(0), " points.");
  }
  // Weights are checked against the point count, so they may be omitted but never given for a
  // different number of rows.
  rows.weights = weights_or_ones(weights, rows.positions.shape(0), where);
  return rows;
}

// Flattens points into an (n, dimension) array row by row. An empty vector gives shape (0,
// dimension), so callers always get a 2-D array.
template <index_t dimension>
py::array_t<double> rows_of(const std::vector<Point<dimension>>& points) {
  py::array_t<double> result(
      {static_cast<py::ssize_t>(points.size()), static_cast<py::ssize_t>(dimension)});
  double* out = result.mutable_data();
  for (const auto& point : points) {
    for (index_t axis = 0; axis < dimension; ++axis) *out++ = point.value(axis);
  }
  return result;
}

// A single data column. With the Python defaults, an empty keep_column and keep_below at infinity,
// no row filter is requested.
CsvColumns columns_of(const std::string& value_column, const std::string& keep_column,
                      double keep_below) {
  CsvColumns columns;
  columns.data = {value_column};
  columns.keep_column = keep_column;
  columns.keep_below = keep_below;
  return columns;
}

// Splits the data into three parallel arrays, positions and vectors as (n, dimension) and weights
// as (n,), indexed alike.
template <index_t dimension>
py::tuple vector_data_tuple(const std::vector<VectorDatum<dimension>>& data) {
  std::vector<Point<dimension>> positions;
  std::vector<Point<dimension>> vectors;
  py::array_t<double> weights(static_cast<py::ssize_t>(data.size()));
  for (std::size_t i = 0; i < data.size(); ++i) {
    positions.push_back(data[i].position);
    vectors.push_back(data[i].vector);
    weights.mutable_data()[i] = data[i].weight;
  }
  return py::make_tuple(rows_of<dimension>(positions), rows_of<dimension>(vectors), weights);
}

// Registers the class and the module-level reader and writer functions for one dimension. The
// prefix makes error tags such as "Constraints2D.add_gradients".
template <index_t dimension>
void bind_constraints_class(py::module_& module, const char* name) {
  using Constraints = DataConstraintsManager<dimension>;
  const std::string prefix = std::string(name) + ".";
  py::class_<Constraints>(module, name,
                          ("The data a " + std::to_string(dimension) +
                           "D field must honour: value points (the field takes a value there), "
                           "gradients (its gradient there) and tangents (directions along which "
                           "it is constant). Every add_* call checks all its rows first and "
                           "adds nothing when one is refused.")
                              .c_str())
      .def(py::init<>(), "No data yet.")
      .def(
          "add_value_points",
          [prefix](Constraints& constraints, const py::object& points, const py::object& values,
                   const py::object& weights) {
            // data_columns 0 asks for one scalar value per point.
            const auto rows = checked_rows<dimension>(points, values, weights, 0,
                                                      prefix + "add_value_points", "values");
            for (py::ssize_t row = 0; row < rows.positions.shape(0); ++row) {
              constraints.add_data_point(point_at<dimension>(rows.positions, row),
                                         rows.data.data()[row], rows.weights.data()[row]);
            }
          },
          py::arg("points"), py::arg("values"), py::arg("weights") = py::none(),
          "Adds value points: points (n, dimension), values (n,), weights (n,) or None for 1.")
      .def(
          "add_gradients",
          [prefix](Constraints& constraints, const py::object& points, const py::object& vectors,
                   const py::object& weights) {
            // Gradients must have as many components as the points have coordinates. A zero
            // gradient is accepted, unlike a zero tangent.
            const auto rows = checked_rows<dimension>(points, vectors, weights, dimension,
                                                      prefix + "add_gradients", "gradients");
            for (py::ssize_t row = 0; row < rows.positions.shape(0); ++row) {
              constraints.add_gradient_data(point_at<dimension>(rows.positions, row),
                                            Vector<dimension>{point_at<dimension>(rows.data, row)},
                                            rows.weights.data()[row]);
            }
          },
          py::arg("points"), py::arg("gradients"), py::arg("weights") = py::none(),
          "Adds gradient data: points and gradients (n, dimension), weights (n,) or None.")
      .def(
          "add_tangents",
          [prefix](Constraints& constraints, const py::object& points, const py::object& vectors,
                   const py::object& weights) {
            const auto rows = checked_rows<dimension>(points, vectors, weights, dimension,
                                                      prefix + "add_tangents", "tangents");
            // Every tangent is checked before any is added, so a zero vector in any row throws
            // with none of this call's rows stored.
            for (py::ssize_t row = 0; row < rows.positions.shape(0); ++row) {
              const auto tangent = point_at<dimension>(rows.data, row);
              bool zero = true;
              for (index_t axis = 0; axis < dimension; ++axis) {
                zero = zero && tangent.value(axis) == 0.;
              }
              if (zero) {
                throw BrevanDataException("[", prefix, "add_tangents] tangents row ", row,
                                          " is the zero vector.");
              }
            }
            // Second pass, reached only when every row passed the zero test above.
            for (py::ssize_t row = 0; row < rows.positions.shape(0); ++row) {
              constraints.add_tangential_data(
                  point_at<dimension>(rows.positions, row),
                  Vector<dimension>{point_at<dimension>(rows.data, row)}, rows.weights.data()[row]);
            }
          },
          py::arg("points"), py::arg("tangents"), py::arg("weights") = py::none(),
          "Adds tangential data (directions along which the field is constant): points and "
          "non-zero tangents (n, dimension), weights (n,) or None.")
      .def_property_readonly("nb_value_points", &Constraints::nb_data_points,
                             "Number of value points.")
      .def_property_readonly("nb_gradients", &Constraints::nb_gradient_data,
                             "Number of gradient data.")
      .def_property_readonly("nb_tangents", &Constraints::nb_tangential_data,
                             "Number of tangential data.")
      .def(
          "value_points",
          [](const Constraints& constraints) {
            // Copies the stored value points out into fresh arrays, so later changes to the arrays
            // do not affect the constraints.
            std::vector<Point<dimension>> positions;
            const auto n = constraints.nb_data_points();
            py::array_t<double> values(static_cast<py::ssize_t>(n));
            py::array_t<double> weights(static_cast<py::ssize_t>(n));
            for (index_t point = 0; point < n; ++point) {
              positions.push_back(constraints.data_point_position(point));
              values.mutable_data()[point] = constraints.data_point_value(point);
              weights.mutable_data()[point] = constraints.data_point_weight(point);
            }
            return py::make_tuple(rows_of<dimension>(positions), values, weights);
          },
          "The value points as (points (n, dimension), values (n,), weights (n,)).");

  // 3D names carry no suffix and 2D names end in _2d, so both instantiations register distinct
  // module functions.
  const std::string suffix = dimension == 2 ? "_2d" : "";
  module.def(
      ("read_value_points" + suffix).c_str(),
      [](const std::string& path, const std::string& value_column, const std::string& keep_column,
         double keep_below) {
        // The lambda is invoked at once so the GIL guard ends with it. The NumPy arrays below are
        // then created with the GIL held again.
        const auto points = [&] {
          py::gil_scoped_release release;
          return read_value_points<dimension>(path,
                                              columns_of(value_column, keep_column, keep_below));
        }();
        std::vector<Point<dimension>> positions;
        py::array_t<double> values(static_cast<py::ssize_t>(points.size()));
        py::array_t<double> weights(static_cast<py::ssize_t>(points.size()));
        for (std::size_t i = 0; i < points.size(); ++i) {
          positions.push_back(points[i].position);
          values.mutable_data()[i] = points[i].value;
          weights.mutable_data()[i] = points[i].weight;
        }
        return py::make_tuple(rows_of<dimension>(positions), values, weights);
      },
      py::arg("path"), py::arg("value_column") = "Value", py::arg("keep_column") = "",
      py::arg("keep_below") = std::numeric_limits<double>::infinity(),
      "Reads value points from a CSV table with columns X;Y[;Z], value_column and optionally "
      "Weight into (points, values, weights) arrays. With keep_column, only the rows whose "
      "value in that column is below keep_below are read.");
  // Reading runs without the GIL. The tuple is built once it is taken back.
  module.def(("read_gradient_data" + suffix).c_str(),
             [](const std::string& path) {
               const auto data = [&] {
                 py::gil_scoped_release release;
                 return read_gradient_data<dimension>(path);
               }();
               return vector_data_tuple<dimension>(data);
             },
             py::arg("path"),
             "Reads gradient data (columns X;Y[;Z];GX;GY[;GZ][;Weight]) into (points, gradients, "
             "weights) arrays.");
  module.def(("read_tangential_data" + suffix).c_str(),
             [](const std::string& path) {
               const auto data = [&] {
                 py::gil_scoped_release release;
                 return read_tangential_data<dimension>(path);
               }();
               return vector_data_tuple<dimension>(data);
             },
             py::arg("path"),
             "Reads tangential data (columns X;Y[;Z];TX;TY[;TZ][;Weight]) into (points, tangents, "
             "weights) arrays.");
  // Each writer also under the name of earlier versions, reporting the name it was called by.
  for (const std::string verb : {"save", "write"}) {
    // The name the function was called by, save_ or write_, becomes the error tag, so messages
    // name what the caller used. It is captured by value because the lambda outlives this loop
    // iteration.
    const std::string value_points = verb + "_value_points";
    module.def((value_points + suffix).c_str(),
               [value_points](const std::string& path, const py::object& points,
                              const py::object& values, const py::object& weights) {
                 // Conversion and checks come before the GIL is released because they read Python
                 // objects. A refused call never opens the file.
                 const auto rows =
                     checked_rows<dimension>(points, values, weights, 0, value_points, "values");
                 std::vector<ValuePoint<dimension>> table;
                 for (py::ssize_t row = 0; row < rows.positions.shape(0); ++row) {
                   table.push_back({point_at<dimension>(rows.positions, row), rows.data.data()[row],
                                    rows.weights.data()[row]});
                 }
                 // From here on only C++ data is used, so the write can run while other Python
                 // threads go on.
                 py::gil_scoped_release release;
                 save_value_points<dimension>(path, table);
               },
               py::arg("path"), py::arg("points"), py::arg("values"),
               py::arg("weights") = py::none(),
               "Writes value points as a ';'-separated table (X;Y[;Z];Value;Weight) that "
               "read_value_points reads back exactly; the file is replaced whole or not at all.");
    // Each verb registers a gradient writer and a tangential writer. The flag picks the function
    // name, the array label in errors, the save call and the docstring.
    for (const bool gradients : {true, false}) {
      // For example "write_tangential_data", with "_2d" added for the 2D instance.
      const std::string function = verb + (gradients ? "_gradient_data" : "_tangential_data");
      module.def(
          (function + suffix).c_str(),
          [gradients, function](const std::string& path, const py::object& points,
                                const py::object& vectors, const py::object& weights) {
            const auto rows = checked_rows<dimension>(points, vectors, weights, dimension, function,
                                                      gradients ? "gradients" : "tangents");
            std::vector<VectorDatum<dimension>> table;
            for (py::ssize_t row = 0; row < rows.positions.shape(0); ++row) {
              table.push_back({point_at<dimension>(rows.positions, row),
                               Vector<dimension>{point_at<dimension>(rows.data, row)},
                               rows.weights.data()[row]});
            }
            // The GIL is held through conversion and the table copy above and released only for
            // the save.
            py::gil_scoped_release release;
            if (gradients) {
              save_gradient_data<dimension>(path, table);
            } else {
              save_tangential_data<dimension>(path, table);
            }
          },
          py::arg("path"), py::arg("points"), py::arg("vectors"), py::arg("weights") = py::none(),
          gradients
              ? "Writes gradient data as a ';'-separated table (X;Y[;Z];GX;GY[;GZ];Weight)."
              : "Writes tangential data as a ';'-separated table (X;Y[;Z];TX;TY[;TZ];Weight).");
    }
  }
}

} // namespace

// Adds the 2D class and functions first, then the 3D ones, each under its own class name and
// function suffix.
void bind_constraints(py::module_& module) {
  bind_constraints_class<2>(module, "Constraints2D");
  bind_constraints_class<3>(module, "Constraints3D");
}

} // namespace velta::python
