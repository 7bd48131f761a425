/*
 * Binds three modelling workflows to Python, SingleSurfaceFromVertices, ClosedSurfacesFromCurves
 * and BoxModelFromTopography, together with the BoxModel result of the last. Each workflow
 * collects data through its add_ methods and computes in build. def_build defines every build the
 * same way: keyword-only max_steps and field_model, checked by parameters_of, which
 * compute_scalar_field uses too. The builds run inside run_interruptible or
 * run_interruptible_with_progress, which release the GIL and stop on Ctrl-C. Numpy input reaches
 * the library only through point_set_of and box_of_corners, which validate it first, and
 * bind_workflows initializes the workflows library before binding any class.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/workflows/box_model/box_model_from_topography.h>
#include <velta/implicit/workflows/closed_surfaces/closed_surfaces_from_curves.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>
#include <velta/implicit/workflows/single_surface/single_surface_from_vertices.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/mesh_copy.h>
#include <velta/mesh/point_set.h>
#include <velta/mesh/triangulated_surface.h>
#include <velta/model/brep.h>
#include <velta/model/model_vtk_export.h>

#include "bindings.h"
#include "interruptible.h"
#include "numpy_arrays.h"

namespace velta::python {

namespace py = pybind11;

// Turns the Python keyword values into ImplicitationParameters; where names the caller at the
// start of the error message.
ImplicitationParameters parameters_of(int max_steps, ImplicitationParameters::FieldModel model,
                                      const char* where) {
  // The range is checked before the narrowing cast below, so a value such as 300 is refused
  // instead of wrapping around in an unsigned char.
  if (max_steps < 1 || max_steps > 4) {
    throw BrevanDataException("[", where, "] max_steps must be 1 to 4, not ", max_steps, ".");
  }
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = static_cast<unsigned char>(max_steps);
  parameters.field_model = model;
  return parameters;
}

namespace {

using Surfaces = std::vector<std::unique_ptr<TriangulatedSurface<3>>>;
using FieldModel = ImplicitationParameters::FieldModel;

/// Binds the method "build" of `cls` with the docstring `doc`. Python passes the keyword-only
/// max_steps (default 3) and field_model (default regional trend), checked into the
/// ImplicitationParameters that `build` receives after the object (messages name `where`),
/// then the arguments of types `More` that `extra` describes.
template <typename... More, typename Class, typename Build, typename... Extra>
void def_build(Class& cls, const char* where, const char* doc, Build build, const Extra&... extra) {
  using Self = typename Class::type;
  // The wrapper converts max_steps and field_model first, so a bad max_steps raises before build
  // is called. More are the extra Python argument types, passed on unchanged after the parameters.
  // extra holds their py::arg annotations, which must match More one to one and in order.
  cls.def(
      "build",
      [where, build](Self& self, int max_steps, FieldModel field_model, More... more) {
        return build(self, parameters_of(max_steps, field_model, where), more...);
      },
      py::kw_only(), py::arg("max_steps") = 3, py::arg("field_model") = FieldModel::regional_trend,
      extra..., doc);
}

/// An (n, 3) array of finite numbers as a point set.
std::unique_ptr<PointSet<3>> point_set_of(const py::object& points, const char* where) {
  // Non-finite coordinates are refused here, unlike in ScalarField.values, so no NaN reaches
  // workflow data.
  const auto rows = as_double_array(points, 3, where, "points", true);
  auto result = PointSet<3>::create();
  // The builder adds every row to *result, and result is returned once all the rows are in.
  auto builder = PointSetBuilder<3>::create(*result);
  for (py::ssize_t row = 0; row < rows.shape(0); ++row)
    builder->create_point(point_at<3>(rows, row));
  return result;
}

/// [[xmin, ymin, zmin], [xmax, ymax, zmax]] as a box.
BoundingBox<3> box_of_corners(const py::object& box, const char* where) {
  const auto corners = as_double_array(box, 3, where, "box", true);
  // as_double_array accepts any row count, but a box needs exactly two rows: the lowest corner,
  // then the highest.
  if (corners.shape(0) != 2) {
    throw BrevanDataException("[", where,
                              "] box must have shape (2, 3): its lowest and its "
                              "highest corner, not ",
                              corners.shape(0), " rows.");
  }
  return BoundingBox<3>{point_at<3>(corners, 0), point_at<3>(corners, 1)};
}

void bind_closed_surfaces(py::module_& module) {
  using Workflow = ClosedSurfacesFromCurves;
  py::class_<Workflow> workflow_class(
      module, "ClosedSurfacesFromCurves",
      "Closed surfaces through closed curves, such as the contours of a salt or ore body. Each "
      "curve becomes value points of a scalar function (1 on the curve, 0 on the side its bends "
      "turn to, 2 on the other side); the function is computed over the data box enlarged by a "
      "third on every side with the value 3 on its border, and its level 1 is returned.");
  workflow_class.def(py::init<>())
      .def("add_closed_curve_data", &Workflow::add_closed_curve_data, py::arg("curve"),
           py::arg("spacing"), py::arg("weight") = 1.,
           "Adds a Curve3D of closed loops. Curve vertices closer than spacing to the last one "
           "used are skipped; the inside and outside points lie 2 * spacing from the curve. "
           "Raises BrevanDataException, adding nothing, for a spacing or weight that is not "
           "positive, a vertex without edge, an open or branching curve (a vertex with one "
           "edge, or more than two), a loop lying on one line or an edge without length.");
  // More is const std::optional<py::object>&, so progress may be None or a callable. The lambda
  // gives the runner a setter that installs the callback on the workflow through
  // set_progress_callback, then runs build with the checked parameters.
  def_build<const std::optional<py::object>&>(
      workflow_class, "ClosedSurfacesFromCurves.build",
      "Computes the function from every curve added so far and returns the level-1 "
      "surfaces as a list of Surface (closed, or open where they meet the modelled box: the "
      "data box enlarged by a quarter of its diagonal). The computation box is fixed by the "
      "first build. progress, when given, is called with a SolverProgress after every "
      "solver iteration and stops the build by returning False. The GIL is released "
      "meanwhile; Ctrl-C raises KeyboardInterrupt.",
      [](Workflow& workflow, const ImplicitationParameters& parameters,
         const std::optional<py::object>& progress) {
        return run_interruptible_with_progress(
            [&workflow](LinearSolver::ProgressCallback callback) {
              workflow.set_progress_callback(std::move(callback));
            },
            progress, [&] { return workflow.build(parameters); });
      },
      py::arg("progress") = py::none());
  // reference_internal returns the manager without copying it and keeps the workflow object alive
  // for as long as Python holds the returned constraints.
  workflow_class.def_property_readonly(
      "constraints", &Workflow::data_manager, py::return_value_policy::reference_internal,
      "The value points made from the curves so far (a Constraints3D, "
      "read it with value_points()).");
}

void bind_single_surface(py::module_& module) {
  using Workflow = SingleSurfaceFromVertices;
  py::class_<Workflow> workflow_class(
      module, "SingleSurfaceFromVertices",
      "One triangulated surface through scattered points and curves lying on it (a horizon, a "
      "fault), optionally cut to the part an outline encloses.");
  workflow_class.def(py::init<>())
      .def(
          "add_data_points",
          [](Workflow& workflow, const py::object& points, double weight, double spacing) {
            // The point set built from the array lives only until the end of this statement.
            workflow.add_data_points(
                *point_set_of(points, "SingleSurfaceFromVertices.add_data_points"), weight,
                spacing);
          },
          py::arg("points"), py::arg("weight") = 1., py::arg("spacing") = 0.,
          "Adds points on the surface, an (n, 3) array, with the weight of their equations "
          "(spacing is not used for points).")
      .def("add_data_curve", &Workflow::add_data_curve, py::arg("curve"), py::arg("weight") = 1.,
           py::arg("spacing") = 0.,
           "Adds a Curve3D lying on the surface, sampled every spacing along its edges (its "
           "vertices only when spacing <= 0).")
      .def("add_outline", &Workflow::add_outline, py::arg("outline"), py::arg("spacing") = 0.,
           "Cuts the next builds' surface to the part the Curve3D encloses, seen along the axis "
           "the surface faces most; the outline replaces any earlier one but both stay in the "
           "data.");
  // With target_size given, the lambda calls the size overload of build and ignores the
  // parameters. def_build still checks max_steps first, so it must lie in 1 to 4 even then.
  def_build<std::optional<double>>(
      workflow_class, "SingleSurfaceFromVertices.build",
      "Computes the surface from all the data so far and returns it as a Surface (empty "
      "when the zero level does not cross the modelled box, or the outline closes nothing "
      "off). Raises BrevanDataException, before any work, when the data do not fix a "
      "surface: none, all at one point or all on one line. With target_size, the finest cells "
      "and the remeshed surface take that length "
      "and max_steps is not used. The GIL is released meanwhile; Ctrl-C raises "
      "KeyboardInterrupt.",
      [](Workflow& workflow, const ImplicitationParameters& parameters,
         std::optional<double> target_size) {
        // Both build overloads run inside the same interruptible wrapper, so either one releases
        // the GIL and stops on Ctrl-C.
        return run_interruptible([&] {
          return target_size ? workflow.build(*target_size) : workflow.build(parameters);
        });
      },
      py::arg("target_size") = py::none());
}

void bind_box_model(py::module_& module) {
  py::class_<BRep>(module, "BoxModel",
                   "A boundary representation made by BoxModelFromTopography: blocks bounded by "
                   "surfaces.")
      .def_property_readonly("nb_blocks", &BRep::nb_blocks, "Number of blocks.")
      .def_property_readonly(
          "surfaces",
          [](const BRep& model) {
            // Each surface mesh is cloned, so the returned Surface objects do not depend on the
            // model and stay usable after it is gone.
            std::vector<std::unique_ptr<TriangulatedSurface<3>>> surfaces;
            for (const auto& surface : model.surfaces()) {
              surfaces.push_back(clone_mesh(surface.get_mesh()));
            }
            return surfaces;
          },
          "Copies of the meshes of every surface of the model, a list of Surface.")
      .def(
          "save_vtm", [](const BRep& model, const std::string& path) { save_vtm(model, path); },
          py::arg("path"),
          "Writes the model as a VTK multiblock file (.vtm, with a folder of the components "
          "beside it) for ParaView.");

  // The workflow holds its box by reference: the Python object keeps it.
  struct BoxModelWorkflow {
    // box is declared before workflow, so it is initialized first, and workflow(box) receives the
    // member, which lives as long as this object, not the constructor argument.
    explicit BoxModelWorkflow(const BoundingBox<3>& box_) : box(box_), workflow(box) {}
    BoundingBox<3> box;
    BoxModelFromTopography workflow;
  };
  py::class_<BoxModelWorkflow> workflow_class(
      module, "BoxModelFromTopography",
      "A model of an axis-aligned box cut by a topography given as points, keeping what lies "
      "below it.");
  workflow_class
      .def(py::init([](const py::object& box) {
             return std::make_unique<BoxModelWorkflow>(
                 box_of_corners(box, "BoxModelFromTopography"));
           }),
           py::arg("box"),
           "The box as [[xmin, ymin, zmin], [xmax, ymax, zmax]]; BrevanDataException when it "
           "has no extent along an axis.")
      .def(
          "add_topography",
          [](BoxModelWorkflow& self, const py::object& points, double weight, double spacing) {
            // As in add_data_points, the converted point set lives only until the end of this
            // statement.
            self.workflow.add_topography(
                *point_set_of(points, "BoxModelFromTopography.add_topography"), weight, spacing);
          },
          py::arg("points"), py::arg("weight") = 1., py::arg("spacing") = 0.,
          "Adds topography points, an (n, 3) array, with the weight of their equations.");
  // No extra arguments follow the parameters, so More is empty and the other template arguments
  // are deduced.
  def_build(workflow_class, "BoxModelFromTopography.build",
            "Computes the model of the box below the topography from all the points so far and "
            "returns it as a BoxModel (without any block, and a warning, when the whole box lies "
            "above the topography). Raises BrevanDataException, before any work, when the points "
            "do not fix a topography (none, one point, one line, one row in plan) or lie beside "
            "the box. The GIL is released meanwhile; Ctrl-C raises KeyboardInterrupt.",
            [](BoxModelWorkflow& self, const ImplicitationParameters& parameters) {
              return run_interruptible([&] { return self.workflow.build(parameters); });
            });
}

} // namespace

void bind_workflows(py::module_& module) {
  // The workflows library is initialized before any class is bound, and so before any workflow can
  // be created from Python.
  ImplicitWorkflowsLibrary::initialize();
  bind_single_surface(module);
  bind_closed_surfaces(module);
  bind_box_model(module);
}

} // namespace velta::python
