/*
 * Wraps triangulated 3D surfaces and 2D or 3D edged curves as Python classes built from NumPy
 * arrays, and binds readers and writers for mesh files. make_surface and make_curve check their
 * arrays through as_double_array and as_index_array, then create points before elements through a
 * builder. Every getter copies mesh data into a new array on each access. File functions release
 * the GIL for the whole C++ call. save_pline and save_obj are overloaded, and pybind11 picks the
 * overload by argument type.
 */
#include <memory>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <velta/implicit/scalar_function/io/mesh_files.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

#include "bindings.h"
#include "numpy_arrays.h"

namespace velta::python {

namespace {

// Writes coordinates consecutively with one cursor, matching row-major order. In 3D, for example,
// vertex 2's z lands at flat offset 2*3 + 2 = 8.
template <index_t dimension, typename Mesh>
py::array_t<double> vertex_array(const Mesh& mesh) {
  const auto n = static_cast<py::ssize_t>(mesh.nb_vertices());
  py::array_t<double> result({n, static_cast<py::ssize_t>(dimension)});
  double* out = result.mutable_data();
  for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
    for (index_t axis = 0; axis < dimension; ++axis) {
      *out++ = mesh.point(vertex).value(axis);
    }
  }
  return result;
}

// Triangle indices are checked against the vertex count before any triangle is created.
std::unique_ptr<TriangulatedSurface<3>> make_surface(const py::object& vertices,
                                                     const py::object& triangles) {
  const auto points = as_double_array(vertices, 3, "Surface", "vertices", true);
  const auto corners = as_index_array(triangles, 3, static_cast<std::size_t>(points.shape(0)),
                                      "Surface", "triangles");
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (py::ssize_t row = 0; row < points.shape(0); ++row) {
    builder->create_point(point_at<3>(points, row));
  }
  const long long* indices = corners.data();
  for (py::ssize_t row = 0; row < corners.shape(0); ++row, indices += 3) {
    builder->create_triangle({static_cast<index_t>(indices[0]), static_cast<index_t>(indices[1]),
                              static_cast<index_t>(indices[2])});
  }
  // Adjacencies are computed once, after all triangles exist.
  builder->compute_polygon_adjacencies();
  return surface;
}

template <index_t dimension>
std::unique_ptr<EdgedCurve<dimension>> make_curve(const py::object& vertices,
                                                  const py::object& edges) {
  // The class name chosen by dimension labels errors from the array checks.
  const char* where = dimension == 2 ? "Curve2D" : "Curve3D";
  const auto points = as_double_array(vertices, dimension, where, "vertices", true);
  const auto ends =
      as_index_array(edges, 2, static_cast<std::size_t>(points.shape(0)), where, "edges");
  auto curve = EdgedCurve<dimension>::create();
  auto builder = EdgedCurveBuilder<dimension>::create(*curve);
  for (py::ssize_t row = 0; row < points.shape(0); ++row) {
    builder->create_point(point_at<dimension>(points, row));
  }
  const long long* indices = ends.data();
  for (py::ssize_t row = 0; row < ends.shape(0); ++row, indices += 2) {
    builder->create_edge(static_cast<index_t>(indices[0]), static_cast<index_t>(indices[1]));
  }
  return curve;
}

template <index_t dimension>
void bind_curve(py::module_& module, const char* name, const char* doc) {
  using Curve = EdgedCurve<dimension>;
  // The factory constructors return unique_ptr, so Python owns each new mesh.
  py::class_<Curve>(module, name, doc)
      .def(py::init(&make_curve<dimension>), py::arg("vertices"), py::arg("edges"),
           "A curve from its vertices, an (n, dimension) array, and its edges, an (m, 2) "
           "array of vertex indices.")
      .def_property_readonly(
          "vertices", [](const Curve& curve) { return vertex_array<dimension>(curve); },
          "The vertex positions, a new (n, dimension) float64 array.")
      .def_property_readonly(
          "edges",
          [](const Curve& curve) {
            // Each edge writes its two end indices as one row of a new (m, 2) int64 array.
            py::array_t<long long> result(
                {static_cast<py::ssize_t>(curve.nb_edges()), static_cast<py::ssize_t>(2)});
            long long* out = result.mutable_data();
            for (index_t edge = 0; edge < curve.nb_edges(); ++edge) {
              *out++ = curve.edge_vertex(edge, 0);
              *out++ = curve.edge_vertex(edge, 1);
            }
            return result;
          },
          "The edges as vertex indices, a new (m, 2) int64 array.")
      .def("__repr__", [name](const Curve& curve) {
        return std::string(name) + "(" + std::to_string(curve.nb_vertices()) + " vertices, " +
               std::to_string(curve.nb_edges()) + " edges)";
      });
}

} // namespace

void bind_meshes(py::module_& module) {
  using Surface = TriangulatedSurface<3>;
  py::class_<Surface>(module, "Surface",
                      "A triangulated surface in 3D: a fault, a boundary or an isosurface.")
      .def(py::init(&make_surface), py::arg("vertices"), py::arg("triangles"),
           "A surface from its vertices, an (n, 3) array, and its triangles, an (m, 3) array "
           "of vertex indices.")
      .def_property_readonly(
          "vertices", [](const Surface& surface) { return vertex_array<3>(surface); },
          "The vertex positions, a new (n, 3) float64 array.")
      .def_property_readonly(
          "triangles",
          [](const Surface& surface) {
            // Each triangle writes its three corner indices as one row.
            py::array_t<long long> result(
                {static_cast<py::ssize_t>(surface.nb_polygons()), static_cast<py::ssize_t>(3)});
            long long* out = result.mutable_data();
            for (index_t polygon = 0; polygon < surface.nb_polygons(); ++polygon) {
              for (local_index_t corner = 0; corner < 3; ++corner) {
                *out++ = surface.polygon_vertex(polygon, corner);
              }
            }
            return result;
          },
          "The triangles as vertex indices, a new (m, 3) int64 array.")
      .def("__repr__", [](const Surface& surface) {
        return "Surface(" + std::to_string(surface.nb_vertices()) + " vertices, " +
               std::to_string(surface.nb_polygons()) + " triangles)";
      });
  bind_curve<2>(module, "Curve2D",
                "A curve in 2D (a polyline or a network of segments): a fault, a boundary or "
                "a contour line of a 2D field.");
  bind_curve<3>(module, "Curve3D", "A curve in 3D (a polyline or a network of segments).");

  // One call guard is shared by all file functions, so each runs without the GIL.
  const auto release = py::call_guard<py::gil_scoped_release>();
  module.def("read_gocad_tsurf", &read_gocad_tsurf, py::arg("path"), release,
             "Reads a GOCAD TSurf (.ts) file into a Surface (every TFACE into one surface; "
             "'ZPOSITIVE Depth' gives Z upwards).");
  module.def("read_obj_surface", &read_obj_surface, py::arg("path"), release,
             "Reads the faces of a Wavefront OBJ file into a Surface (polygons split into "
             "triangle fans).");
  // The same reader is bound twice, once per dimension, and each binding returns its own curve
  // type.
  module.def("read_gocad_pline", &read_gocad_pline<2>, py::arg("path"), release,
             "Reads a GOCAD PLine (.pl) file into a Curve2D (Z dropped).");
  module.def("read_gocad_pline_3d", &read_gocad_pline<3>, py::arg("path"), release,
             "Reads a GOCAD PLine (.pl) file into a Curve3D.");
  module.def("read_obj_curve", &read_obj_curve<2>, py::arg("path"), release,
             "Reads the 'l' records of a Wavefront OBJ file into a Curve2D (z dropped).");
  module.def("read_obj_curve_3d", &read_obj_curve<3>, py::arg("path"), release,
             "Reads the 'l' records of a Wavefront OBJ file into a Curve3D.");
  module.def("read_curve_text", &read_curve_text, py::arg("path"), release,
             "Reads a plain-text 2D curve file ('x y' per line, a blank line ends a polyline, "
             "'closed' closes it) into a Curve2D.");
  module.def(
      "save_tsurf",
      [](const Surface& surface, const std::string& path, const std::string& name) {
        save_tsurf(surface, path, name);
      },
      py::arg("surface"), py::arg("path"), py::arg("name") = "surface", release,
      "Writes the surface as one GOCAD TSurf object (the file is replaced whole or not at "
      "all).");
  module.def(
      "save_pline",
      [](const EdgedCurve<2>& curve, const std::string& path, const std::string& name) {
        save_pline(curve, path, name);
      },
      py::arg("curve"), py::arg("path"), py::arg("name") = "curve", release,
      "Writes a Curve2D as one GOCAD PLine object, at z = 0.");
  // This second overload is tried when the first cannot convert its argument, so a Curve3D reaches
  // this lambda.
  module.def(
      "save_pline",
      [](const EdgedCurve<3>& curve, const std::string& path, const std::string& name) {
        save_pline(curve, path, name);
      },
      py::arg("curve"), py::arg("path"), py::arg("name") = "curve", release,
      "Writes a Curve3D as one GOCAD PLine object.");
  // This docstring covers all three save_obj overloads below.
  module.def(
      "save_obj", [](const Surface& surface, const std::string& path) { save_obj(surface, path); },
      py::arg("mesh"), py::arg("path"), release,
      "Writes a Surface, Curve2D (at z = 0) or Curve3D as a Wavefront OBJ file.");
  module.def(
      "save_obj",
      [](const EdgedCurve<2>& curve, const std::string& path) { save_obj(curve, path); },
      py::arg("mesh"), py::arg("path"), release);
  module.def(
      "save_obj",
      [](const EdgedCurve<3>& curve, const std::string& path) { save_obj(curve, path); },
      py::arg("mesh"), py::arg("path"), release);
  // The names of earlier versions.
  module.attr("write_gocad_tsurf") = module.attr("save_tsurf");
  // Each alias refers to the same function object, including all of its overloads.
  module.attr("write_gocad_pline") = module.attr("save_pline");
  module.attr("write_obj") = module.attr("save_obj");
}

} // namespace velta::python
