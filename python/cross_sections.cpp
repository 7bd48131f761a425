/*
 * Exposes to Python the cut of an implicit structural model by an axis-aligned plane, returned as
 * plain dicts of NumPy arrays. The bound function initializes the workflows library and runs the
 * extraction through run_interruptible, so Ctrl-C can stop it. It then passes the section to
 * section_dict. That function copies each surface's 2D vertices, triangles and implicit values,
 * and each line's segments, into new arrays. Each item is labelled through first_name with the
 * name of its unit, horizon or fault.
 */
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <velta/geosciences_implicit/implicit_cross_section.h>
#include <velta/geosciences_implicit/implicit_structural_model.h>
#include <velta/implicit/workflows/cross_section/cross_section_extraction.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>

#include "bindings.h"
#include "interruptible.h"
#include "numpy_arrays.h"

namespace velta::python {

namespace {

// Returns None for an empty range, else the name of the first element only. An element with no
// name gives an empty string, not None, so Python can tell "no item" from "unnamed item".
template <typename Items>
py::object first_name(const Items& items) {
  if (items.begin() == items.end()) return py::none();
  return py::str(std::string(items.begin()->name().value_or("")));
}

// Every array is new and filled through mutable_data() in row-major order. Vertex v's two
// coordinates therefore sit at flat offsets 2*v and 2*v+1.
py::dict section_dict(const ImplicitCrossSection& section) {
  py::list surfaces;
  for (const auto& surface : section.surfaces()) {
    const auto& mesh = surface.get_mesh();
    const auto n = static_cast<py::ssize_t>(mesh.nb_vertices());
    // Shape (n, 2): points of a section lie in the cutting plane, so only the two remaining
    // coordinates are kept.
    py::array_t<double> vertices({n, static_cast<py::ssize_t>(2)});
    py::array_t<double> values(n);
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      for (index_t axis = 0; axis < 2; ++axis) {
        vertices.mutable_data()[2 * v + axis] = mesh.point(v).value(axis);
      }
      // Values are read per surface and vertex index, so row v of implicit_values matches row v of
      // vertices.
      values.mutable_data()[v] = section.implicit_value(surface, v);
    }
    py::array_t<long long> triangles(
        {static_cast<py::ssize_t>(mesh.nb_polygons()), static_cast<py::ssize_t>(3)});
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
      for (local_index_t corner = 0; corner < 3; ++corner) {
        triangles.mutable_data()[3 * p + corner] = mesh.polygon_vertex(p, corner);
      }
    }
    py::dict item;
    item["unit"] = first_name(section.surface_stratigraphic_units(surface.id()));
    item["vertices"] = vertices;
    item["triangles"] = triangles;
    item["implicit_values"] = values;
    surfaces.append(item);
  }
  py::list lines;
  for (const auto& line : section.lines()) {
    const auto& mesh = line.get_mesh();
    // Shape (k, 2, 2) is indexed by edge, end and axis, giving a flat offset of 4*e + 2*end +
    // axis. For example, the y of edge 1's second end is at 4 + 2 + 1 = 7.
    py::array_t<double> segments({static_cast<py::ssize_t>(mesh.nb_edges()),
                                  static_cast<py::ssize_t>(2), static_cast<py::ssize_t>(2)});
    for (index_t e = 0; e < mesh.nb_edges(); ++e) {
      for (local_index_t end = 0; end < 2; ++end) {
        const auto& point = mesh.point(mesh.edge_vertex(e, end));
        for (index_t axis = 0; axis < 2; ++axis) {
          segments.mutable_data()[4 * e + 2 * end + axis] = point.value(axis);
        }
      }
    }
    py::dict item;
    item["horizon"] = first_name(section.line_horizons(line.id()));
    item["fault"] = first_name(section.line_faults(line.id()));
    item["segments"] = segments;
    lines.append(item);
  }
  py::dict result;
  result["surfaces"] = surfaces;
  result["lines"] = lines;
  return result;
}

} // namespace

void bind_cross_sections(py::module_& module) {
  module.def(
      "extract_cross_section",
      [](const ImplicitStructuralModel& model, unsigned char axis, double coordinate) {
        // The workflows library is initialized on every call, before any extraction runs.
        ImplicitWorkflowsLibrary::initialize();
        ImplicitCrossSection section;
        // The section is declared outside the lambda so it can be filled while the GIL is released
        // and used afterwards. Only the first element of the extraction's tuple is kept.
        run_interruptible([&] {
          section = std::move(
              std::get<0>(extract_implicit_cross_section_from_axis(model, axis, coordinate)));
        });
        return section_dict(section);
      },
      py::arg("model"), py::arg("axis"), py::arg("coordinate"),
      "The cut of the ImplicitStructuralModel by the plane perpendicular to axis (0, 1 or 2) at "
      "coordinate, in the two coordinates left: a dict with 'surfaces' (dicts: 'unit' name or "
      "None, 'vertices' (n, 2), 'triangles' (m, 3), 'implicit_values' (n,)) and 'lines' (dicts: "
      "'horizon' and 'fault' names or None, 'segments' (k, 2, 2)).");
}

} // namespace velta::python
