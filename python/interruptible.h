#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include <pybind11/pybind11.h>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/cancellation.h>
#include <velta/numerics/linear_solver.h>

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

/// Runs `work` as run_interruptible does while every solver iteration also takes the GIL back
/// to look for Ctrl-C and to call the caller's `progress` function (None, or returning None or
/// True, goes on; False stops). `set_callback` hands the library that callback, and an empty one
/// once the work is over. Either stops the work through the callback, and the Python error is
/// raised here once the library has unwound.
template <typename SetCallback, typename Work>
auto run_interruptible_with_progress(SetCallback&& set_callback,
                                     const std::optional<pybind11::object>& progress, Work&& work)
    -> decltype(work()) {
  namespace py = pybind11;
  std::unique_ptr<py::error_already_set> python_error;
  const py::object* user_progress = progress && !progress->is_none() ? &*progress : nullptr;
  set_callback([&](const LinearSolver::Progress& state) {
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) {
      python_error = std::make_unique<py::error_already_set>();
      return false;
    }
    if (user_progress == nullptr) return true;
    try {
      const py::object answer = (*user_progress)(state);
      return answer.is_none() || answer.cast<bool>();
    } catch (py::error_already_set& error) {
      python_error = std::make_unique<py::error_already_set>(std::move(error));
    } catch (const py::cast_error&) {
      python_error = std::make_unique<py::error_already_set>(
          (PyErr_SetString(PyExc_TypeError, "the progress function must return a bool or None"),
           py::error_already_set()));
    }
    return false;
  });
  // The callback refers to this frame: it must not outlive the call.
  struct Reset {
    SetCallback& set_callback;
    ~Reset() { set_callback(LinearSolver::ProgressCallback{}); }
  } reset{set_callback};
  try {
    return run_interruptible(std::forward<Work>(work));
  } catch (const BrevanException&) {
    if (python_error) {
      python_error->restore();
      python_error.reset();
      throw py::error_already_set();
    }
    throw;
  }
}

} // namespace velta::python
