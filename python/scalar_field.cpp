/*
 * Exposes the scalar field computation to Python as compute_scalar_field for 2D and 3D, with its
 * enums, solver progress and per-grid statistics, and the ScalarField2D and ScalarField3D classes.
 * Boxes travel as (2, dimension) arrays: box_of reads them into BoundingBox and box_corners writes
 * them back. compute reads the arguments into ScalarFieldOptions while the GIL is held, then hands
 * the library call to run_interruptible_with_progress, which places its progress callback in those
 * options. values and gradients convert the query points once, then evaluate every row with the
 * GIL released, writing NaN where the field gives no result. bind_scalar_field registers the enums
 * before compute_scalar_field, whose keyword defaults are enum values.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/computer/scalar_function_computer.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/field/scalar_field.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

#include "bindings.h"
#include "interruptible.h"
#include "numpy_arrays.h"

namespace velta::python {

namespace {

// Row 0 holds the lowest corner and row 1 the highest, one column per axis, the layout box_of
// reads back.
template <index_t dimension>
py::array_t<double> box_corners(const BoundingBox<dimension>& box) {
  py::array_t<double> corners({static_cast<py::ssize_t>(2), static_cast<py::ssize_t>(dimension)});
  for (index_t axis = 0; axis < dimension; ++axis) {
    corners.mutable_at(0, axis) = box.min().value(axis);
    corners.mutable_at(1, axis) = box.max().value(axis);
  }
  return corners;
}

template <index_t dimension>
BoundingBox<dimension> box_of(const py::object& box) {
  // The corners must be finite. as_double_array accepts any row count, so the check below requires
  // exactly two rows.
  const auto corners = as_double_array(box, dimension, "compute_scalar_field", "box", true);
  if (corners.shape(0) != 2) {
    throw BrevanDataException("[compute_scalar_field] box must have shape (2, ", dimension,
                              "): its lowest and its highest corner, not ", corners.shape(0),
                              " rows.");
  }
  return BoundingBox<dimension>{point_at<dimension>(corners, 0), point_at<dimension>(corners, 1)};
}

template <index_t dimension>
std::vector<const HypersurfaceMesh<dimension>*>
mesh_pointers(const std::vector<const HypersurfaceMesh<dimension>*>& meshes) {
  return meshes;
}

/// The computation with the GIL released. Every solver iteration briefly takes the GIL back
/// to look for Ctrl-C and to call the caller's progress function; either stops the
/// computation through the progress callback, and the Python error is raised here once the
/// library has unwound.
template <index_t dimension>
ScalarField<dimension>
compute(const py::object& box_corners, const DataConstraintsManager<dimension>& constraints,
        const std::vector<const HypersurfaceMesh<dimension>*>& faults,
        const std::vector<const HypersurfaceMesh<dimension>*>& boundaries, int max_steps,
        ImplicitationParameters::FieldModel field_model, DiscontinuityMode discontinuity_mode,
        double value_scale, std::optional<double> boundary_value,
        const std::optional<py::object>& progress) {
  // The box is read from the Python object here, while the GIL is still held; only the library
  // call inside the runner runs without it.
  const auto box = box_of<dimension>(box_corners);
  ScalarFieldOptions options;
  // parameters_of refuses a max_steps outside 1 to 4, with a message naming compute_scalar_field.
  options.parameters = parameters_of(max_steps, field_model, "compute_scalar_field");
  options.discontinuity_mode = discontinuity_mode;
  options.value_scale = value_scale;
  options.boundary_value = boundary_value;

  // The first lambda stores the runner's callback in options.progress, and compute_scalar_field
  // receives it with the other options. Every lambda captures by reference the locals and
  // arguments of this frame, which stay alive until the runner returns its result.
  return run_interruptible_with_progress(
      [&options](LinearSolver::ProgressCallback callback) {
        options.progress = std::move(callback);
      },
      progress,
      [&] { return compute_scalar_field(box, constraints, faults, boundaries, options); });
}

template <index_t dimension>
py::array_t<double> values(const ScalarField<dimension>& field, const py::object& points) {
  // finite is false here, so NaN or infinite coordinates are accepted and passed to the field as
  // they are.
  const auto rows = as_double_array(points, dimension, "ScalarField.values", "points", false);
  // The output is allocated while the GIL is held; inside the released scope below it is written
  // only through a raw pointer.
  py::array_t<double> result(rows.shape(0));
  double* out = result.mutable_data();
  {
    // Nothing in this scope touches a Python object: rows and result are reached through their
    // buffers, which the arrays held outside keep alive.
    py::gil_scoped_release release;
    for (py::ssize_t row = 0; row < rows.shape(0); ++row) {
      const auto value = field.value(point_at<dimension>(rows, row));
      // An empty optional, a point where the field has no value, becomes NaN.
      out[row] = value ? *value : std::numeric_limits<double>::quiet_NaN();
    }
  }
  return result;
}

template <index_t dimension>
py::array_t<double> gradients(const ScalarField<dimension>& field, const py::object& points) {
  const auto rows = as_double_array(points, dimension, "ScalarField.gradients", "points", false);
  // The result is (n, dimension) in C order, so out moves forward axis by axis within a row and
  // then to the next row.
  py::array_t<double> result({rows.shape(0), static_cast<py::ssize_t>(dimension)});
  double* out = result.mutable_data();
  {
    py::gil_scoped_release release;
    // A missing gradient fills its whole row with NaN, one per axis, which keeps out in step with
    // the rows.
    for (py::ssize_t row = 0; row < rows.shape(0); ++row) {
      const auto gradient = field.gradient(point_at<dimension>(rows, row));
      for (index_t axis = 0; axis < dimension; ++axis) {
        *out++ = gradient ? gradient->value(axis) : std::numeric_limits<double>::quiet_NaN();
      }
    }
  }
  return result;
}

template <index_t dimension>
void bind_field_class(py::module_& module, const char* name, const char* isosurface_doc) {
  using Field = ScalarField<dimension>;
  // One guard reused by the methods whose arguments are plain C++ values, already converted by
  // pybind11, so the GIL can be dropped for the whole call. values and gradients take py::object
  // arguments and release the GIL themselves.
  const auto release = py::call_guard<py::gil_scoped_release>();
  auto field_class =
      py::class_<Field>(module, name,
                        "A computed scalar field: values and gradients anywhere in its box (NaN "
                        "outside the computed domain), isovalues as meshes, and files. It keeps no "
                        "reference to the data it was computed from.")
          .def("values", &values<dimension>, py::arg("points"),
               "The field at every row of an (n, dimension) array: a float64 array (n,), NaN "
               "outside the grid, in switched-off cells and at points with a NaN coordinate.")
          .def("gradients", &gradients<dimension>, py::arg("points"),
               "The gradient at every row of an (n, dimension) array: a float64 array "
               "(n, dimension), NaN rows where values() is NaN.")
          .def("isosurface", &Field::isosurface, py::arg("isovalue"), release, isosurface_doc)
          .def(
              "save_active_cells_vtu",
              [](const Field& field, const std::string& path) {
                field.save_active_cells_vtu(path);
              },
              py::arg("path"), release,
              "Writes the active cells with the field at their corners (VTK .vtu, computed values "
              "only).")
          .def(
              "save_grid_vti",
              [](const Field& field, const std::string& path) { field.save_grid_vti(path); },
              py::arg("path"), release,
              "Writes the whole grid (VTK .vti); vertices without a computed value carry a "
              "neighbour's and 0 in the point array 'valid'.")
          .def(
              "save_isosurface",
              [](const Field& field, double isovalue, const std::string& path,
                 const std::string& mesh_name) {
                field.save_isosurface(isovalue, path, mesh_name);
              },
              py::arg("isovalue"), py::arg("path"), py::arg("name") = "isosurface", release,
              "Writes isosurface(isovalue) as .ts (3D) or .pl (2D) GOCAD, .obj or .vtp, by the "
              "path's extension.")
          .def_property_readonly(
              "step_statistics", [](const Field& field) { return field.step_statistics(); },
              "Figures of every solved grid of the multigrid computation, a list of "
              "StepStatistics.")
          .def_property_readonly(
              "box", [](const Field& field) { return box_corners(field.box()); },
              "The box the field was computed over, as given: its lowest and highest corners, a "
              "(2, dimension) array.")
          .def_property_readonly(
              "grid_box",
              [](const Field& field) { return box_corners(field.grid().grid_bounding_box()); },
              "The lowest and highest corners of the grid, a (2, dimension) array: the grid covers "
              "box with whole cells and may reach beyond it.");
  // The names of earlier versions.
  for (const char* file : {"active_cells_vtu", "grid_vti", "isosurface"}) {
    // Each write_ name is bound to the same function object as its save_ counterpart, so
    // write_isosurface and save_isosurface behave identically.
    field_class.attr(("write_" + std::string(file)).c_str()) =
        field_class.attr(("save_" + std::string(file)).c_str());
  }
}

} // namespace

void bind_scalar_field(py::module_& module) {
  // The enums must be registered before compute_scalar_field is defined: its keyword defaults are
  // enum values, and pybind11 converts defaults when the function is defined.
  py::enum_<ImplicitationParameters::FieldModel>(module, "FieldModel",
                                                 "What the field does where the data say little.")
      .value("regional_trend", ImplicitationParameters::FieldModel::regional_trend,
             "Constant smoothing and a weak pull towards the regional gradient of the data "
             "(the default).")
      .value("plain_curvature", ImplicitationParameters::FieldModel::plain_curvature,
             "The curvature system alone, nearly interpolating the data on the finest grids.");
  py::enum_<DiscontinuityMode>(module, "DiscontinuityMode",
                               "How faults and boundaries act on the refined grids.")
      .value("switch_cells_off", DiscontinuityMode::switch_cells_off,
             "Cells a fault or boundary crosses are switched off (fast; no value in the band).")
      .value("cut_cells", DiscontinuityMode::cut_cells,
             "Faults and boundaries are inserted exactly into the cells they cross.");

  // SolverProgress is what the progress function receives after each iteration; all its fields are
  // read-only from Python.
  py::class_<LinearSolver::Progress>(module, "SolverProgress",
                                     "State of a least-squares solve, given to the progress "
                                     "function after every iteration.")
      .def_readonly("iteration", &LinearSolver::Progress::iteration, "Iterations done.")
      .def_readonly("max_iterations", &LinearSolver::Progress::max_iterations,
                    "Iteration limit of the solve.")
      .def_readonly("nb_unknowns", &LinearSolver::Progress::nb_unknowns, "Unknowns solved for.")
      .def_readonly("relative_residual", &LinearSolver::Progress::relative_residual,
                    "Relative normal-equation residual.")
      .def_readonly("relative_solution_change", &LinearSolver::Progress::relative_solution_change,
                    "Largest recent change of an unknown relative to their range.")
      .def_readonly("seconds", &LinearSolver::Progress::seconds,
                    "Wall time since the solve started.");

  using Stats = MultiGridStepStatistics;
  // One StepStatistics per solved grid, returned as a list by ScalarField.step_statistics. The
  // error and jump figures compare with a previous grid, hence NaN on step 0.
  py::class_<Stats>(module, "StepStatistics", "Figures of one solved grid.")
      .def_readonly("step", &Stats::step, "0 for the first grid.")
      .def_readonly("cell_length", &Stats::cell_length, "Smallest cell length.")
      .def_readonly("nb_cells", &Stats::nb_cells, "Cells of the grid.")
      .def_readonly("nb_value_nodes", &Stats::nb_value_nodes, "Value nodes of the grid.")
      .def_readonly("solve_seconds", &Stats::solve_seconds, "Wall time of assembly and solve.")
      .def_readonly("grid_seconds", &Stats::grid_seconds, "Wall time of building the grid.")
      .def_readonly("solver_iterations", &Stats::solver_iterations,
                    "Solver iterations (0 for a direct solve).")
      .def_readonly("solver_converged", &Stats::solver_converged,
                    "Whether the solver reached its tolerance.")
      .def_readonly("solver_relative_residual", &Stats::solver_relative_residual,
                    "Relative residual reached.")
      .def_readonly("max_data_error", &Stats::max_data_error, "NaN on the first grid.")
      .def_readonly("mean_data_error", &Stats::mean_data_error, "NaN on the first grid.")
      .def_readonly("max_gradient_jump", &Stats::max_gradient_jump, "NaN on the first grid.")
      .def_readonly("mean_gradient_jump", &Stats::mean_gradient_jump, "NaN on the first grid.")
      .def("__repr__", [](const Stats& stats) {
        // The repr shows only step, nb_cells and solve_seconds; std::to_string prints the seconds
        // with six decimals.
        return "StepStatistics(step=" + std::to_string(stats.step) +
               ", nb_cells=" + std::to_string(stats.nb_cells) +
               ", solve_seconds=" + std::to_string(stats.solve_seconds) + ")";
      });

  // Both dimensions share one binding template; the third argument is only the isosurface
  // docstring, which differs because 2D isovalues are curves.
  bind_field_class<2>(module, "ScalarField2D",
                      "The contour lines of the isovalue as a Curve2D (empty when the field "
                      "does not cross it); they stop at faults.");
  bind_field_class<3>(module, "ScalarField3D",
                      "The isosurface of the isovalue as a Surface, triangles oriented towards "
                      "increasing values (empty when the field does not cross it); it stops at "
                      "faults.");

  constexpr const char* doc =
      "Computes the field over box, a (2, dimension) array of its lowest and highest corners, "
      "from the constraints (Constraints2D or Constraints3D). faults are Curve2D or Surface "
      "objects across which the field may jump, boundaries closed ones that enclose the domain. "
      "max_steps (1 to 4) bounds the refinements; field_model and discontinuity_mode choose the "
      "system and how faults act; value_scale 0 takes the range of the values; boundary_value "
      "imposes a value on the border; progress, when given, is called with a SolverProgress "
      "after every solver iteration and stops the computation (BrevanException) by returning "
      "False. The GIL is released meanwhile; Ctrl-C raises KeyboardInterrupt.";
  // The generic lambda turns an integral_constant tag into a compile-time dimension, so one body
  // defines the overload for each dimension.
  auto bind_compute = [&](auto dimension_tag) {
    constexpr index_t dimension = decltype(dimension_tag)::value;
    // faults and boundaries default to empty lists, and the arguments after py::kw_only() can be
    // given only by keyword. value_scale 0 and boundary_value None leave those choices to the
    // library.
    module.def("compute_scalar_field", &compute<dimension>, py::arg("box"), py::arg("constraints"),
               py::arg("faults") = std::vector<const HypersurfaceMesh<dimension>*>{},
               py::arg("boundaries") = std::vector<const HypersurfaceMesh<dimension>*>{},
               py::kw_only(), py::arg("max_steps") = 3,
               py::arg("field_model") = ImplicitationParameters::FieldModel::regional_trend,
               py::arg("discontinuity_mode") = DiscontinuityMode::switch_cells_off,
               py::arg("value_scale") = 0., py::arg("boundary_value") = py::none(),
               py::arg("progress") = py::none(), doc);
  };
  // 3D is registered first; pybind11 tries overloads in registration order, so a call is matched
  // against the 3D argument types first and falls back to 2D when they do not convert.
  bind_compute(std::integral_constant<index_t, 3>{});
  bind_compute(std::integral_constant<index_t, 2>{});
}

} // namespace velta::python
