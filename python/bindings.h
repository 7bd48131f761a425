#pragma once

#include <pybind11/pybind11.h>

namespace velta::python {

// Each adds one group of classes and functions to the module.
void bind_meshes(pybind11::module_& module);
void bind_constraints(pybind11::module_& module);
void bind_scalar_field(pybind11::module_& module);
void bind_implicit_models(pybind11::module_& module);
void bind_workflows(pybind11::module_& module);
void bind_cross_sections(pybind11::module_& module);

} // namespace velta::python
