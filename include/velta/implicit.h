#pragma once

/// Everything a host program needs to compute a scalar field: library start-up, points and
/// vectors, data constraints, options, compute_scalar_field and the ScalarField it returns,
/// and the readers and writers of meshes and constraint files. Link
/// velta::implicit_scalar_function.
///
///  #include <velta/implicit.h>
///
///  velta::ImplicitScalarFunctionLibrary::initialize(); // once per process, any thread
///  velta::DataConstraintsManager<3> constraints;
///  velta::add_value_points(constraints, velta::read_value_points<3>("horizons.csv"));
///  const auto fault = velta::read_gocad_tsurf("fault.ts");
///  const velta::BoundingBox<3> box{velta::Point3D{{0., 0., 0.}}, velta::Point3D{{1e3, 1e3, 1e3}}};
///  velta::ScalarFieldOptions options; // value scale from the data, at most 3 refinements
///  const auto field = velta::compute_scalar_field(box, constraints, {fault.get()}, {}, options);
///  const std::optional<double> value = field.value(velta::Point3D{{550., 780., 910.}});
///  field.save_isosurface(60., "horizon_60.ts"); // or .obj, .vtp; save_grid_vti for ParaView
///
/// The field owns its grid: the constraints and meshes may go once compute_scalar_field returns.
/// Workflows that build models and surfaces from such fields: <velta/implicit/workflows.h>.

#include <velta/basic/brevan_exception.h>
#include <velta/geometry/bounding_box.h>
#include <velta/geometry/point.h>
#include <velta/implicit/scalar_function/computer/scalar_function_computer.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/field/scalar_field.h>
#include <velta/implicit/scalar_function/field/scalar_field_options.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/implicit/scalar_function/io/constraint_files.h>
#include <velta/implicit/scalar_function/io/mesh_files.h>
#include <velta/implicit/scalar_function/io/plane_placement.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>
