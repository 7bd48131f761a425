#pragma once

#include <pybind11/pybind11.h>

#include <velta/implicit/scalar_function/implicitation_parameters.h>

namespace velta::python {

// Each adds one group of classes and functions to the module.
void bind_meshes(pybind11::module_& module);
void bind_constraints(pybind11::module_& module);
void bind_scalar_field(pybind11::module_& module);
void bind_implicit_models(pybind11::module_& module);
void bind_workflows(pybind11::module_& module);
void bind_cross_sections(pybind11::module_& module);

/// The parameters of a computation from the Python arguments max_steps (1 to 4) and
/// field_model; BrevanDataException "[where] ..." for another max_steps.
ImplicitationParameters parameters_of(int max_steps, ImplicitationParameters::FieldModel model,
                                      const char* where);

} // namespace velta::python
