#include <string>

#include <pybind11/pybind11.h>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>

#include "bindings.h"
#include "interruptible.h"

namespace py = pybind11;

namespace {

/// Python's logging level of a library level.
int python_level(velta::Logger::Level level) {
  switch (level) {
  case velta::Logger::Level::trace:
    return 5;
  case velta::Logger::Level::debug:
    return 10;
  case velta::Logger::Level::info:
    return 20;
  case velta::Logger::Level::warn:
    return 30;
  default:
    return 40;
  }
}

velta::Logger::Level library_level(int level) {
  if (level <= 5) return velta::Logger::Level::trace;
  if (level <= 10) return velta::Logger::Level::debug;
  if (level <= 20) return velta::Logger::Level::info;
  if (level <= 30) return velta::Logger::Level::warn;
  if (level <= 50) return velta::Logger::Level::err;
  return velta::Logger::Level::off;
}

// The logger is never released: the sink may still run while the interpreter tears the
// module down, and dropping a Python reference then would need a GIL nobody can take.
py::object* python_logger = nullptr;
// The exception types live as long as the process for the same reason.
py::object* base_error = nullptr;
py::object* data_error = nullptr;

/// Sends library lines to logging.getLogger("velta"). The library may log from any thread
/// and from a computation that released the GIL, so the sink takes the GIL itself.
void route_library_log_to_python() {
  python_logger = new py::object(py::module_::import("logging").attr("getLogger")("velta"));
  velta::Logger::set_sink([](velta::Logger::Level level, std::string_view message) {
    if (Py_IsInitialized() == 0) return;
    py::gil_scoped_acquire gil;
    try {
      python_logger->attr("log")(python_level(level), py::str(message.data(), message.size()));
    } catch (py::error_already_set& error) {
      // A failing handler must not unwind through the library. Ctrl-C pressed while a handler
      // ran is handed back to the interpreter as a fresh Ctrl-C: the computation's next
      // cancellation check raises it as KeyboardInterrupt, and so does the next line of Python
      // where nothing checks.
      if (error.matches(PyExc_KeyboardInterrupt)) {
        PyErr_SetInterrupt();
        velta::python::interrupt_handed_back = true;
        return;
      }
      error.discard_as_unraisable("velta log sink");
    }
  });
  // Back to the default sink before the interpreter goes away.
  py::module_::import("atexit").attr("register")(
      py::cpp_function([] { velta::Logger::set_sink({}); }));
}

} // namespace

PYBIND11_MODULE(velta, module) {
  module.doc() =
      "Implicit geological modelling: a scalar field over a 2D or 3D box whose isovalues are "
      "the horizons, computed from value points, gradients, tangents, faults and boundaries.\n\n"
      "Arrays are numpy arrays of shape (n, 2) or (n, 3) (any integer or float dtype, "
      "converted to float64). Errors raise BrevanDataException (bad input, also a ValueError) "
      "or BrevanException (failures of the computation, a RuntimeError) with the library's "
      "message. The library logs to logging.getLogger('velta'). Long computations release "
      "the GIL and stop on Ctrl-C (KeyboardInterrupt).";

  py::object builtins = py::module_::import("builtins");
  base_error = new py::object(builtins.attr("type")(
      "BrevanException", py::make_tuple(builtins.attr("RuntimeError")),
      py::dict(py::arg("__doc__") = "A failure of the library; the message starts with the "
                                    "reporting function in square brackets.",
               py::arg("__module__") = "velta")));
  // Invalid input is both one of ours and a ValueError, as Python code expects.
  data_error = new py::object(builtins.attr("type")(
      "BrevanDataException", py::make_tuple(*base_error, builtins.attr("ValueError")),
      py::dict(py::arg("__doc__") = "Invalid input given to the library (also a ValueError).",
               py::arg("__module__") = "velta")));
  module.attr("BrevanException") = *base_error;
  module.attr("BrevanDataException") = *data_error;
  py::register_exception_translator([](std::exception_ptr pointer) {
    try {
      if (pointer) std::rethrow_exception(pointer);
    } catch (const velta::BrevanDataException& error) {
      PyErr_SetString(data_error->ptr(), error.what());
    } catch (const velta::BrevanException& error) {
      PyErr_SetString(base_error->ptr(), error.what());
    }
  });

  velta::ImplicitScalarFunctionLibrary::initialize();
  route_library_log_to_python();

  module.def(
      "set_log_level", [](int level) { velta::Logger::set_level(library_level(level)); },
      py::arg("level"),
      "Lowest level of the lines the library writes, as a logging level (logging.DEBUG, "
      "logging.INFO...; 5 for the library's trace lines). Python's own logger level filters "
      "after it.");

  velta::python::bind_meshes(module);
  velta::python::bind_constraints(module);
  velta::python::bind_scalar_field(module);
  velta::python::bind_implicit_models(module);
  velta::python::bind_workflows(module);
  velta::python::bind_cross_sections(module);
}
