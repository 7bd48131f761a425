/*
 * Turns Python objects into C-ordered float64 or int64 numpy arrays for the bindings. Bad input
 * raises BrevanDataException, whose message starts with the caller's name in brackets. Each public
 * conversion first goes through numeric_array, which takes the object as an array without changing
 * its dtype and refuses what is not numbers. It then goes through check_shape, and only after both
 * checks converts with forcecast, so a boolean or complex dtype is reported by name instead of
 * being cast silently. weights_or_ones builds on as_double_array and adds the count and sign
 * checks for row weights.
 */
#include "numpy_arrays.h"

#include <cmath>
#include <string>

#include <velta/basic/brevan_exception.h>

namespace velta::python {

namespace {

// Formats the shape as Python prints a tuple, so messages quote the same text the caller sees from
// array.shape: (5,) for one axis, (5, 3) for two.
std::string shape_text(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
    if (axis > 0) text += ", ";
    text += std::to_string(array.shape(axis));
  }
  return text + (array.ndim() == 1 ? ",)" : ")");
}

// columns 0 stands for a one-axis array: 0 gives (n,) and 3 gives (n, 3).
std::string expected_shape(std::size_t columns) {
  return columns == 0 ? "(n,)" : "(n, " + std::to_string(columns) + ")";
}

/// The caller's object as a numpy array without conversion, refusing what is not numbers.
py::array numeric_array(const py::handle& object, std::string_view where, std::string_view what) {
  py::array array;
  try {
    // A sequence numpy cannot turn into an array leaves array null, and the check below then
    // reports it with the object's type name.
    array = py::array::ensure(object);
  } catch (const py::error_already_set&) {
  }
  if (!array) {
    throw BrevanDataException("[", where, "] ", what, " must be an array of numbers, not a ",
                              std::string(py::str(py::type::of(object).attr("__name__"))), ".");
  }
  // numpy kind codes: 'f' float, 'i' signed and 'u' unsigned integer. Booleans, complex numbers,
  // strings and objects have other kinds and fall through to the error.
  const char kind = array.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u') {
    throw BrevanDataException("[", where, "] ", what,
                              " must hold integers or floats, not values of dtype ",
                              std::string(py::str(array.dtype())), ".");
  }
  return array;
}

void check_shape(const py::array& array, std::size_t columns, std::string_view where,
                 std::string_view what) {
  // columns 0 asks for exactly one axis. Otherwise the array needs two axes, the second of exactly
  // columns entries; any row count passes, zero included.
  const bool good = columns == 0
                        ? array.ndim() == 1
                        : array.ndim() == 2 && array.shape(1) == static_cast<py::ssize_t>(columns);
  if (!good) {
    throw BrevanDataException("[", where, "] ", what, " must have shape ", expected_shape(columns),
                              ", not ", shape_text(array), ".");
  }
}

} // namespace

DoubleArray as_double_array(const py::handle& object, std::size_t columns, std::string_view where,
                            std::string_view what, bool finite) {
  const py::array array = numeric_array(object, where, what);
  check_shape(array, columns, where, what);
  // The conversion comes only after both checks and yields a C-ordered buffer, so the loop below
  // can read it flat, row after row.
  DoubleArray result = DoubleArray::ensure(array);
  if (finite) {
    const double* values = result.data();
    for (py::ssize_t i = 0; i < result.size(); ++i) {
      if (!std::isfinite(values[i])) {
        // The flat index maps back to its row by dividing by the row width: with 3 columns, i = 7
        // is row 2.
        const py::ssize_t width = columns == 0 ? 1 : static_cast<py::ssize_t>(columns);
        throw BrevanDataException("[", where, "] ", what, " row ", i / width,
                                  " holds a number that is not finite (", values[i], ").");
      }
    }
  }
  return result;
}

py::array_t<long long, py::array::c_style | py::array::forcecast>
as_index_array(const py::handle& object, std::size_t columns, std::size_t bound,
               std::string_view where, std::string_view what) {
  const py::array array = numeric_array(object, where, what);
  // Floats are refused even when they hold whole numbers, so 2.0 never becomes index 2 silently.
  if (array.dtype().kind() == 'f') {
    throw BrevanDataException("[", where, "] ", what, " must hold integer indices, not ",
                              std::string(py::str(array.dtype())), ".");
  }
  check_shape(array, columns, where, what);
  auto result = py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(array);
  const long long* values = result.data();
  for (py::ssize_t i = 0; i < result.size(); ++i) {
    // The sign is tested before the cast to unsigned, so the comparison with the size_t bound is
    // exact. With bound 4, the values 0 to 3 pass.
    if (values[i] < 0 || static_cast<unsigned long long>(values[i]) >= bound) {
      throw BrevanDataException("[", where, "] ", what, " row ",
                                i / static_cast<py::ssize_t>(columns), " refers to vertex ",
                                values[i], " of ", bound, ".");
    }
  }
  return result;
}

DoubleArray weights_or_ones(const py::handle& object, py::ssize_t n, std::string_view where) {
  // None stands for equal weights, n ones.
  if (object.is_none()) {
    DoubleArray ones(n);
    std::fill(ones.mutable_data(), ones.mutable_data() + n, 1.);
    return ones;
  }
  DoubleArray weights = as_double_array(object, 0, where, "weights", true);
  // as_double_array has already refused non-finite weights; here their count must equal the row
  // count.
  if (weights.shape(0) != n) {
    throw BrevanDataException("[", where, "] There are ", weights.shape(0), " weights for ", n,
                              " rows.");
  }
  for (py::ssize_t i = 0; i < n; ++i) {
    // Zero weights pass; only negative ones are refused.
    if (weights.data()[i] < 0.) {
      throw BrevanDataException("[", where, "] weights row ", i, " is negative (",
                                weights.data()[i], ").");
    }
  }
  return weights;
}

} // namespace velta::python
