#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/workflows/closed_surfaces/closed_surfaces_from_curves.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

#include "bindings.h"

namespace velta::python {

namespace py = pybind11;

namespace {

/// Runs `work` with the GIL released while the solver's iterations look for Ctrl-C and call
/// the caller's progress function (returning False stops), through `set_callback`. The Python
/// error that stopped the work is raised once the library has unwound.
template <typename Result>
Result interruptible(const std::function<void(LinearSolver::ProgressCallback)>& set_callback,
                     const std::optional<py::object>& progress,
                     const std::function<Result()>& work) {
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
    const std::function<void(LinearSolver::ProgressCallback)>& set_callback;
    ~Reset() { set_callback({}); }
  } reset{set_callback};
  try {
    py::gil_scoped_release release;
    return work();
  } catch (const BrevanException&) {
    if (python_error) {
      python_error->restore();
      python_error.reset();
      throw py::error_already_set();
    }
    throw;
  }
}

ImplicitationParameters parameters_of(int max_steps, ImplicitationParameters::FieldModel model,
                                      const char* where) {
  if (max_steps < 1 || max_steps > 4) {
    throw BrevanDataException("[", where, "] max_steps must be 1 to 4, not ", max_steps, ".");
  }
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = static_cast<unsigned char>(max_steps);
  parameters.field_model = model;
  return parameters;
}

using Surfaces = std::vector<std::unique_ptr<TriangulatedSurface<3>>>;

void bind_closed_surfaces(py::module_& module) {
  using Workflow = ClosedSurfacesFromCurves;
  py::class_<Workflow>(
      module, "ClosedSurfacesFromCurves",
      "Closed surfaces through closed curves, such as the contours of a salt or ore body. Each "
      "curve becomes value points of a scalar function (1 on the curve, 0 on the side its bends "
      "turn to, 2 on the other side); the function is computed over the data box enlarged by a "
      "third on every side with the value 3 on its border, and its level 1 is returned.")
      .def(py::init<>())
      .def("add_closed_curve_data", &Workflow::add_closed_curve_data, py::arg("curve"),
           py::arg("spacing"), py::arg("weight") = 1.,
           "Adds a Curve3D of closed loops. Curve vertices closer than spacing to the last one "
           "used are skipped; the inside and outside points lie 2 * spacing from the curve. "
           "Raises BrevanDataException, adding nothing, for a spacing or weight that is not "
           "positive, a vertex without edge or an edge without length.")
      .def(
          "build",
          [](Workflow& workflow, int max_steps, ImplicitationParameters::FieldModel field_model,
             const std::optional<py::object>& progress) {
            const auto parameters =
                parameters_of(max_steps, field_model, "ClosedSurfacesFromCurves.build");
            return interruptible<Surfaces>(
                [&workflow](LinearSolver::ProgressCallback callback) {
                  workflow.set_progress_callback(std::move(callback));
                },
                progress, [&] { return workflow.build(parameters); });
          },
          py::kw_only(), py::arg("max_steps") = 3,
          py::arg("field_model") = ImplicitationParameters::FieldModel::regional_trend,
          py::arg("progress") = py::none(),
          "Computes the function from every curve added so far and returns the level-1 "
          "surfaces as a list of Surface (closed, or open where they meet the modelled box: the "
          "data box enlarged by a quarter of its diagonal). The computation box is fixed by the "
          "first build. progress, when given, is called with a SolverProgress after every "
          "solver iteration and stops the build by returning False. The GIL is released "
          "meanwhile; Ctrl-C raises KeyboardInterrupt during the solves.")
      .def_property_readonly("constraints", &Workflow::data_manager,
                             py::return_value_policy::reference_internal,
                             "The value points made from the curves so far (a Constraints3D, "
                             "read it with value_points()).");
}

} // namespace

void bind_workflows(py::module_& module) {
  ImplicitWorkflowsLibrary::initialize();
  bind_closed_surfaces(module);
}

} // namespace velta::python
