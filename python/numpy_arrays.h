#pragma once

#include <string_view>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <velta/geometry/point.h>

namespace velta::python {

namespace py = pybind11;

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

/// `object` as a C-ordered float64 array of shape (n, columns), n >= 0 (columns 0: shape (n,)).
/// Integers and floats of any width are accepted and converted; booleans, complex numbers,
/// strings and objects are refused, as are other shapes and non-finite numbers when
/// `finite` is set. Errors are BrevanDataException whose message starts with `where`.
DoubleArray as_double_array(const py::handle& object, std::size_t columns, std::string_view where,
                            std::string_view what, bool finite);

/// `object` as a C-ordered int64 array of shape (n, columns) of indices below `bound`.
py::array_t<long long, py::array::c_style | py::array::forcecast>
as_index_array(const py::handle& object, std::size_t columns, std::size_t bound,
               std::string_view where, std::string_view what);

/// Row `row` of an (n, dimension) array as a point.
template <index_t dimension>
Point<dimension> point_at(const DoubleArray& array, py::ssize_t row) {
  const double* values = array.data() + row * static_cast<py::ssize_t>(dimension);
  std::array<double, dimension> coordinates;
  for (index_t axis = 0; axis < dimension; ++axis) coordinates[axis] = values[axis];
  return Point<dimension>{coordinates};
}

/// The weights of n rows: ones when `object` is None, else n finite non-negative numbers.
DoubleArray weights_or_ones(const py::handle& object, py::ssize_t n, std::string_view where);

} // namespace velta::python
