#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#include <pybind11/pybind11.h>

#include <velta/basic/cancellation.h>

namespace velta::python {

/// Set when Ctrl-C was handed back to the interpreter while the library was running (see the
/// log sink): the next cancellation check then looks at the signals at once.
inline std::atomic<bool> interrupt_handed_back{false};

/// Runs `work` with the GIL released, stopping it on Ctrl-C: the library's cancellation
/// checks (solver iterations, meshing and remeshing loops, workflow stages) take the GIL back,
/// every 10 ms at most, and run Python's signal handlers. A handler that raises
/// (KeyboardInterrupt for Ctrl-C) stops the library at that check, and its exception is raised
/// here once the library has unwound. Signals reach only the interpreter's main thread:
/// elsewhere the work runs to its end.
template <typename Work>
auto run_interruptible(Work&& work) -> decltype(work()) {
  namespace py = pybind11;
  using Clock = std::chrono::steady_clock;
  std::unique_ptr<py::error_already_set> python_error;
  // The handler's exception wins over whatever the library made of the stop.
  const auto raise_python_error = [&python_error] {
    python_error->restore();
    python_error.reset();
    throw py::error_already_set();
  };
  Clock::time_point next_look;
  try {
    const CancellationScope scope([&python_error, &next_look] {
      const auto now = Clock::now();
      if (!interrupt_handed_back.exchange(false) && now < next_look) return false;
      next_look = now + std::chrono::milliseconds(10);
      py::gil_scoped_acquire gil;
      if (PyErr_CheckSignals() == 0) return false;
      python_error = std::make_unique<py::error_already_set>();
      return true;
    });
    py::gil_scoped_release release;
    return std::forward<Work>(work)();
  } catch (...) {
    if (python_error) raise_python_error();
    throw;
  }
}

} // namespace velta::python
