/*
 * Builds implicit structural models from Python arrays and exposes the result to Python. Each
 * entry point follows the same order. horizon_settings parses the horizon tuples, make_stack
 * builds the units and horizons, and make_solid builds a tetrahedral solid carrying named vertex
 * functions. A workflow then receives the solid and stack, set_functions configures it, and build
 * runs under run_interruptible. One path adds fault and boundary Surfaces to
 * ImplicitModelFromSolid; the other first turns the bare solid into a one-block structural model.
 * The model class reads blocks and horizons back as dicts of new arrays and copied Surfaces.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/explicit_brep/brep_solid_modeler.h>
#include <velta/geosciences_implicit/implicit_structural_model.h>
#include <velta/geosciences_implicit/implicit_vtk_export.h>
#include <velta/implicit/workflows/implicit_model/implicit_model_from_solid.h>
#include <velta/implicit/workflows/implicit_model/implicit_model_from_structural_model.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>
#include <velta/mesh/mesh_copy.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

#include "bindings.h"
#include "interruptible.h"
#include "numpy_arrays.h"

namespace velta::python {

namespace {

// A horizon given from Python: its name, function and isovalue.
struct HorizonSetting {
  std::string name;
  // Name of a scalar function, passed unchanged to set_horizon_scalar_function_and_isovalue
  // together with isovalue.
  std::string function;
  double isovalue;
};

// Reads vertices as (n, 3) doubles and tetrahedra as (m, 4) indices, which as_index_array checks
// against n. Each entry of functions becomes one double vertex attribute on the solid. The where
// argument labels every error with the calling Python function.
std::unique_ptr<TetrahedralSolid<3>> make_solid(const py::object& vertices,
                                                const py::object& tetrahedra,
                                                const py::dict& functions, const char* where) {
  const auto points = as_double_array(vertices, 3, where, "vertices", true);
  const auto corners =
      as_index_array(tetrahedra, 4, static_cast<std::size_t>(points.shape(0)), where, "tetrahedra");
  auto solid = TetrahedralSolid<3>::create();
  auto builder = TetrahedralSolidBuilder<3>::create(*solid);
  for (py::ssize_t row = 0; row < points.shape(0); ++row) {
    builder->create_point(point_at<3>(points, row));
  }
  const long long* indices = corners.data();
  for (py::ssize_t row = 0; row < corners.shape(0); ++row, indices += 4) {
    builder->create_tetrahedron({static_cast<index_t>(indices[0]), static_cast<index_t>(indices[1]),
                                 static_cast<index_t>(indices[2]),
                                 static_cast<index_t>(indices[3])});
  }
  // Adjacencies are computed once, after every tetrahedron exists.
  builder->compute_polyhedron_adjacencies();
  for (const auto& [key, value] : functions) {
    const auto name = key.cast<std::string>();
    const auto values = as_double_array(value, 0, where, "functions['" + name + "']", true);
    // Each function must be 1-D with exactly one value per vertex. With 8 vertices, shape (8,)
    // passes, while (8, 1) or (7,) throws.
    if (values.ndim() != 1 || values.shape(0) != points.shape(0)) {
      throw BrevanDataException("[", where, "] functions['", name, "'] must hold one value per ",
                                "vertex (", points.shape(0), ").");
    }
    // An attribute that already has this name is reused rather than duplicated. The NaN default is
    // overwritten, because the loop below sets every vertex.
    auto attribute =
        solid->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
            name, std::numeric_limits<double>::quiet_NaN(), AttributeProperties{false, true, true});
    for (py::ssize_t v = 0; v < points.shape(0); ++v) {
      attribute->set_value(static_cast<index_t>(v), values.data()[v]);
    }
  }
  return solid;
}

// The stack from Python's bottom-to-top horizons and unit names (one more unit than horizons).
struct PythonStack {
  HorizonsStack<3> stack;
  // Horizon and unit ids are kept in creation order, so index h of the Python list maps to
  // horizons[h]. They stay usable after stack is moved into a workflow.
  std::vector<uuid> horizons;
  std::vector<uuid> units;
};

// Throws when there are no horizons, or when unit_names is given with a size other than horizons +
// 1. For example, 2 horizons without names give units U0, U1 and U2. Horizon 0 is then linked to
// U0 and U1, and horizon 1 to U1 and U2.
PythonStack make_stack(const std::vector<HorizonSetting>& horizons,
                       const std::optional<std::vector<std::string>>& unit_names,
                       const char* where) {
  if (horizons.empty()) {
    throw BrevanDataException("[", where, "] At least one horizon is needed.");
  }
  if (unit_names && unit_names->size() != horizons.size() + 1) {
    throw BrevanDataException("[", where, "] ", horizons.size() + 1, " unit names are needed (",
                              unit_names->size(),
                              " given): one under every horizon and one "
                              "above the top one.");
  }
  PythonStack result;
  HorizonsStackBuilder<3> builder(result.stack);
  // The bound is inclusive, which creates exactly one more unit than there are horizons.
  for (index_t u = 0; u <= horizons.size(); ++u) {
    result.units.push_back(builder.add_stratigraphic_unit());
    builder.set_stratigraphic_unit_name(result.units.back(),
                                        unit_names ? (*unit_names)[u] : "U" + std::to_string(u));
  }
  for (index_t h = 0; h < horizons.size(); ++h) {
    result.horizons.push_back(builder.add_horizon());
    builder.set_horizon_name(result.horizons.back(), horizons[h].name);
    // Horizon h takes units[h] through set_horizon_above and units[h + 1] through
    // set_horizon_under.
    builder.set_horizon_above(result.horizons.back(), result.units[h]);
    builder.set_horizon_under(result.horizons.back(), result.units[h + 1]);
  }
  return result;
}

// Accepts any non-string sequence of length 3, so lists work as well as tuples. Strings are
// rejected first because a three-character string would pass the length check. Because one setting
// is pushed per valid item, result.size() at the moment of a throw is the index of the bad item.
std::vector<HorizonSetting> horizon_settings(const py::list& horizons, const char* where) {
  std::vector<HorizonSetting> result;
  for (const auto& item : horizons) {
    const auto bad_item = [&] {
      return BrevanDataException("[", where, "] horizons[", result.size(),
                                 "] is not a (name, function, isovalue) tuple of two strings "
                                 "and a number.");
    };
    if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item) ||
        py::len(item) != 3) {
      throw bad_item();
    }
    const auto tuple = item.cast<py::sequence>();
    try {
      result.push_back(
          {tuple[0].cast<std::string>(), tuple[1].cast<std::string>(), tuple[2].cast<double>()});
    } catch (const py::cast_error&) {
      throw bad_item();
    }
  }
  return result;
}

// Sets the tables of either workflow from Python's settings.
template <typename Workflow>
void set_functions(Workflow& workflow, const PythonStack& stack,
                   const std::vector<HorizonSetting>& horizons, const py::dict& unit_functions,
                   const char* where) {
  // The stack is read back from the workflow, because the PythonStack's own stack has already been
  // moved into it. The saved ids locate each horizon and unit in it.
  const auto& horizons_stack = workflow.horizons_stack();
  for (index_t h = 0; h < horizons.size(); ++h) {
    workflow.set_horizon_scalar_function_and_isovalue(horizons_stack.horizon(stack.horizons[h]),
                                                      horizons[h].function, horizons[h].isovalue);
  }
  // Unit functions are matched by name, and every unit with that name receives the function. A
  // name that matches no unit throws, and units that are not named keep whatever the workflow
  // gives them by default.
  for (const auto& [key, value] : unit_functions) {
    const auto name = py::cast<std::string>(key);
    bool found = false;
    for (const auto& unit : stack.units) {
      const auto& item = horizons_stack.stratigraphic_unit(unit);
      if (item.name() && *item.name() == name) {
        workflow.set_stratigraphic_unit_scalar_function(item, py::cast<std::string>(value));
        found = true;
      }
    }
    if (!found) {
      throw BrevanDataException("[", where, "] unit_functions names unit '", name,
                                "', which is not in the stack.");
    }
  }
}

// Copies one block into (n, 3) vertices, (m, 4) tetrahedra and (n,) implicit values. Row v of
// values matches row v of vertices.
py::dict block_dict(const ImplicitStructuralModel& model, const Block3D& block) {
  const auto& mesh = block.get_mesh();
  const auto n = static_cast<py::ssize_t>(mesh.nb_vertices());
  py::array_t<double> vertices({n, static_cast<py::ssize_t>(3)});
  py::array_t<double> values(n);
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    for (index_t axis = 0; axis < 3; ++axis) {
      vertices.mutable_data()[3 * v + axis] = mesh.point(v).value(axis);
    }
    values.mutable_data()[v] = model.implicit_value(block, v);
  }
  py::array_t<long long> tetrahedra(
      {static_cast<py::ssize_t>(mesh.nb_polyhedra()), static_cast<py::ssize_t>(4)});
  for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
    for (local_index_t corner = 0; corner < 4; ++corner) {
      tetrahedra.mutable_data()[4 * t + corner] = mesh.polyhedron_vertex(t, corner);
    }
  }
  py::object unit = py::none();
  const auto units = model.block_stratigraphic_units(block.id());
  // unit is None when the block has no stratigraphic unit. An unnamed first unit gives an empty
  // string instead.
  if (units.begin() != units.end()) unit = py::str(std::string(units.begin()->name().value_or("")));
  py::dict result;
  result["unit"] = unit;
  result["vertices"] = vertices;
  result["tetrahedra"] = tetrahedra;
  result["implicit_values"] = values;
  return result;
}

void bind_model(py::module_& module) {
  py::class_<ImplicitStructuralModel>(
      module, "ImplicitStructuralModel",
      "A structural model whose blocks carry implicit values, grouped in stratigraphic units "
      "between horizons.")
      .def_property_readonly(
          "blocks",
          [](const ImplicitStructuralModel& model) {
            py::list result;
            // Each access to blocks rebuilds every dict and array from the model.
            for (const auto& block : model.blocks()) result.append(block_dict(model, block));
            return result;
          },
          "Every block as a dict: 'unit' (name or None), 'vertices' (n, 3), 'tetrahedra' "
          "(m, 4) and 'implicit_values' (n,).")
      .def_property_readonly(
          "horizons",
          [](const ImplicitStructuralModel& model) {
            py::list result;
            for (const auto& horizon : model.horizons_stack().bottom_to_top_horizons()) {
              py::dict item;
              item["name"] = std::string(horizon.name().value_or(""));
              const auto& model_horizon = model.horizon(horizon.id());
              // The isovalue is NaN when the model holds no implicit value for this horizon.
              item["isovalue"] = model.horizon_implicit_value(model_horizon).value_or(NAN);
              py::list surfaces;
              for (const auto& surface : model.horizon_items(model_horizon)) {
                // Each surface mesh is cloned and moved into Python, so the Surface objects
                // returned are separate copies of the model's meshes.
                surfaces.append(
                    py::cast(clone_mesh(surface.get_mesh()), py::return_value_policy::move));
              }
              item["surfaces"] = surfaces;
              result.append(item);
            }
            return result;
          },
          "The horizons bottom to top as dicts: 'name', 'isovalue' (after stacking) and "
          "'surfaces' (a list of Surface).")
      .def_property_readonly("nb_faults", &ImplicitStructuralModel::nb_faults,
                             "The number of faults (groups of fault surfaces).")
      .def_property_readonly("nb_model_boundaries", &ImplicitStructuralModel::nb_model_boundaries,
                             "The number of model boundaries (one per boundary surface given).")
      .def(
          "save_vtm",
          [](const ImplicitStructuralModel& model, const std::string& path) {
            save_vtm(model, path);
          },
          py::arg("path"), "Writes the model as a VTK multiblock file (.vtm) for ParaView.")
      .def("__repr__", [](const ImplicitStructuralModel& model) {
        return "ImplicitStructuralModel(" + std::to_string(model.nb_blocks()) + " blocks, " +
               std::to_string(model.nb_stratigraphic_units()) + " units, " +
               std::to_string(model.nb_faults()) + " faults)";
      });
}

} // namespace

void bind_implicit_models(py::module_& module) {
  // The model class is registered first, so the functions below can return ImplicitStructuralModel
  // objects.
  bind_model(module);
  module.def(
      "implicit_model_from_solid",
      [](const py::object& vertices, const py::object& tetrahedra, const py::dict& functions,
         const py::list& horizons, const std::optional<std::vector<std::string>>& units,
         const py::dict& unit_functions, const py::list& faults, const py::list& boundaries) {
        constexpr const char* where = "implicit_model_from_solid";
        ImplicitWorkflowsLibrary::initialize();
        const auto settings = horizon_settings(horizons, where);
        // stack.stack is moved into the workflow below, while stack.horizons and stack.units stay
        // here for set_functions.
        auto stack = make_stack(settings, units, where);
        ImplicitModelFromSolid workflow(make_solid(vertices, tetrahedra, functions, where),
                                        std::move(stack.stack));
        // Every item in boundaries and faults must be a Surface. A failed cast raises before build
        // runs.
        for (const auto& surface : boundaries) {
          workflow.add_model_boundary_surface(surface.cast<const TriangulatedSurface<3>&>());
        }
        for (const auto& surface : faults) {
          workflow.add_fault_surface(surface.cast<const TriangulatedSurface<3>&>());
        }
        // Functions are set after the surfaces are added and before build.
        set_functions(workflow, stack, settings, unit_functions, where);
        // build runs with the GIL released, so Ctrl-C stops it and raises KeyboardInterrupt.
        return run_interruptible([&] { return workflow.build(); });
      },
      py::arg("vertices"), py::arg("tetrahedra"), py::arg("functions"), py::arg("horizons"),
      py::arg("units") = py::none(), py::arg("unit_functions") = py::dict(),
      py::arg("faults") = py::list(), py::arg("boundaries") = py::list(),
      "An ImplicitStructuralModel from a tetrahedral solid ((n, 3) vertices, (m, 4) "
      "tetrahedra) carrying the functions (a dict name -> (n,) values), cut by the fault and "
      "boundary Surfaces. horizons: (name, function, isovalue) tuples from bottom to top; "
      "units: the unit names from bottom to top (one more than the horizons; U0, U1... by "
      "default); unit_functions: unit name -> function for units that do not take the function "
      "of the horizon under them.");
  module.def(
      "implicit_model_from_structural_model",
      [](const py::object& vertices, const py::object& tetrahedra, const py::dict& functions,
         const py::list& horizons, const std::optional<std::vector<std::string>>& units,
         const py::dict& unit_functions) {
        constexpr const char* where = "implicit_model_from_structural_model";
        ImplicitWorkflowsLibrary::initialize();
        const auto settings = horizon_settings(horizons, where);
        auto stack = make_stack(settings, units, where);
        // The solid alone makes a one-block model bounded by its border.
        BRepSolidModeler modeler(make_solid(vertices, tetrahedra, functions, where));
        // Only the B-rep from the modeler's result is used.
        auto [brep, unused] = run_interruptible([&] { return modeler.build(); });
        StructuralModel model(std::move(brep));
        ImplicitModelFromStructuralModel workflow(model, std::move(stack.stack));
        set_functions(workflow, stack, settings, unit_functions, where);
        // Only the first element of the build result is returned as the model.
        return run_interruptible([&] { return std::move(std::get<0>(workflow.build())); });
      },
      py::arg("vertices"), py::arg("tetrahedra"), py::arg("functions"), py::arg("horizons"),
      py::arg("units") = py::none(), py::arg("unit_functions") = py::dict(),
      "As implicit_model_from_solid without cutting surfaces: the solid is one block, split "
      "at the horizons.");
}

} // namespace velta::python
