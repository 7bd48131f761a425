/*
 * Builds, for each reader and model loader, a ReaderCase that pairs a call of that reader with a
 * small file it accepts and the marks the tests need to spoil that file. The GOCAD, OBJ, curve
 * text and CSV cases get literal content. The native mesh files and model files are made by saving
 * small in-memory meshes, or the models from small_model_3d and small_model_2d, and then reading
 * back the bytes written. The tests write `valid` to a scratch file, check that it loads, then cut
 * it, overwrite bytes or replace tokens, and call `read` on each result.
 */
#pragma once

// Every reader and model loader of the library, each with a small valid file, for the tests of
// bad files (bad_files_test.cpp) and the fuzz pass (reader_fuzz_test.cpp).

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <velta/geosciences_explicit/geology_io.h>
#include <velta/geosciences_implicit/implicit_model_io.h>
#include <velta/implicit/scalar_function/io/constraint_files.h>
#include <velta/implicit/scalar_function/io/csv_table.h>
#include <velta/implicit/scalar_function/io/mesh_files.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/native_io.h>
#include <velta/mesh/point_set.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>
#include <velta/model/model_io.h>

namespace velta::test {

// One row of the table. The tests only call `read` and look at what it throws, so each lambda
// drops the reader's result. The bad-file test skips the coordinate cases when `coordinate` is
// empty and the isovalue case when `isovalue` is empty.
struct ReaderCase {
  /// The name every message of the reader starts with, in square brackets.
  std::string function;
  /// File name (the extension matters to some readers).
  std::string file_name;
  /// A small file the reader loads.
  std::string valid;
  std::function<void(const std::string&)> read;
  /// The format closes with an end marker: any cut before it is a truncated file.
  bool has_end_marker;
  /// Text of one vertex coordinate in `valid`, to be replaced by a non-finite number.
  std::string coordinate;
  /// Text of a horizon isovalue in `valid` (empty when the file has none).
  std::string isovalue;
};

// Reads the whole file as raw bytes, with no newline translation, so saved native files come back
// byte for byte; a file that cannot be opened yields an empty string.
inline std::string content_of(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A 3D stratigraphic model holding one component of each kind, unique vertices, geology, a
// stack and one horizon isovalue (1.25): saved as every 3D model kind.
inline StratigraphicModel small_model_3d() {
  StratigraphicModel model;
  StratigraphicModelBuilder builder(model);
  const std::vector<Point3D> points{Point3D{{0., 0., 0.}}, Point3D{{1., 0., 0.}},
                                    Point3D{{0., 1., 0.}}, Point3D{{0.5, 0.25, 1.}}};
  // Four unique vertices, numbered first to first + 3. Block vertex v is bound to first + v below,
  // and the corner's single vertex at points[0] shares `first` with block vertex 0.
  const auto first = builder.create_unique_vertices(4);
  const auto corner = builder.add_corner();
  PointSetBuilder<3>::create(builder.corner_mesh(corner))->create_point(points[0]);
  builder.set_unique_vertex({ComponentID(corner_type(), corner), 0}, first);
  const auto line = builder.add_line();
  {
    auto mesh = EdgedCurveBuilder<3>::create(builder.line_mesh(line));
    mesh->create_point(points[0]);
    mesh->create_point(points[1]);
    mesh->create_edge(0, 1);
  }
  builder.add_corner_line_boundary_relationship(corner, line);
  const auto surface = builder.add_surface();
  {
    auto mesh = TriangulatedSurfaceBuilder<3>::create(builder.surface_mesh(surface));
    // The surface reuses the first three points, so its triangle is the tetrahedron's face (0, 1,
    // 2).
    for (index_t v = 0; v < 3; ++v) mesh->create_point(points[v]);
    mesh->create_triangle({0, 1, 2});
  }
  builder.add_line_surface_boundary_relationship(line, surface);
  const auto block = builder.add_block();
  {
    auto mesh = TetrahedralSolidBuilder<3>::create(builder.block_mesh(block));
    for (const auto& point : points) mesh->create_point(point);
    mesh->create_tetrahedron({0, 1, 2, 3});
  }
  builder.add_surface_block_boundary_relationship(surface, block);
  for (index_t v = 0; v < 4; ++v) {
    builder.set_unique_vertex({ComponentID(block_type(), block), v}, first + v);
    // Implicit values are 0, 0.5, 1 and 1.5. None equals the horizon isovalue 1.25, and 0.5 also
    // appears in the point (0.5, 0.25, 1). This keeps 0.25, the coordinate the 3D model cases
    // target, apart from every other number the model holds.
    builder.set_implicit_value(block, v, 0.5 * v);
    // Stratigraphic locations are (0, 0), (1, -1), (2, -2) and (3, -3), so none of them repeats
    // 0.25 or 1.25.
    builder.set_stratigraphic_location(block, v, Point2D{{1. * v, -1. * v}});
  }
  const auto horizon = builder.add_horizon();
  builder.set_horizon_name(horizon, "top");
  builder.add_surface_in_horizon(surface, horizon);
  builder.set_horizon_implicit_value(horizon, 1.25);
  const auto unit = builder.add_stratigraphic_unit();
  builder.add_block_in_stratigraphic_unit(block, unit);
  // The stack is filled completely before set_horizons_stack takes it by move; `stack` is not
  // touched afterwards.
  HorizonsStack3D stack;
  HorizonsStackBuilder3D stack_builder(stack);
  stack_builder.add_horizon(horizon);
  stack_builder.add_stratigraphic_unit(unit);
  stack_builder.set_horizon_above(horizon, unit);
  builder.set_horizons_stack(std::move(stack));
  return model;
}

// The same in 2D: a corner, a line, a triangle surface, a horizon of isovalue 1.25.
inline StratigraphicSection small_model_2d() {
  StratigraphicSection section;
  StratigraphicSectionBuilder builder(section);
  const std::vector<Point2D> points{Point2D{{0., 0.}}, Point2D{{1., 0.}}, Point2D{{0.5, 1.}}};
  // Unique vertices first to first + 2 are bound to surface vertices 0 to 2 in the loop below.
  const auto first = builder.create_unique_vertices(3);
  const auto corner = builder.add_corner();
  PointSetBuilder<2>::create(builder.corner_mesh(corner))->create_point(points[0]);
  const auto line = builder.add_line();
  {
    auto mesh = EdgedCurveBuilder<2>::create(builder.line_mesh(line));
    mesh->create_point(points[0]);
    mesh->create_point(points[1]);
    mesh->create_edge(0, 1);
  }
  builder.add_corner_line_boundary_relationship(corner, line);
  const auto surface = builder.add_surface();
  {
    auto mesh = TriangulatedSurfaceBuilder<2>::create(builder.surface_mesh(surface));
    for (const auto& point : points) mesh->create_point(point);
    mesh->create_triangle({0, 1, 2});
  }
  builder.add_line_surface_boundary_relationship(line, surface);
  for (index_t v = 0; v < 3; ++v) {
    builder.set_unique_vertex({ComponentID(surface_type(), surface), v}, first + v);
    // Implicit values are 0, 2 and 4, none equal to the isovalue 1.25. The only 0.5 in the section
    // is in the point (0.5, 1), the coordinate the 2D model cases replace.
    builder.set_implicit_value(surface, v, 2. * v);
  }
  const auto horizon = builder.add_horizon();
  // In 2D the horizon holds the line, where the 3D model's horizon holds the surface.
  builder.add_line_in_horizon(line, horizon);
  builder.set_horizon_implicit_value(horizon, 1.25);
  return section;
}

/// Every reader, with its valid file; `folder` is a scratch folder for the writers that make
/// the valid native and model files.
inline std::vector<ReaderCase> reader_cases(const std::filesystem::path& folder) {
  // Writes through `save` into `folder`, returns the bytes found at that path and deletes the
  // file, so the scratch folder keeps only what the tests write. Every model case reuses the name
  // "m", and each such file is gone before the next save.
  const auto saved = [&folder](const std::string& name,
                               const std::function<void(const std::string&)>& save) {
    const auto path = (folder / name).string();
    save(path);
    const auto text = content_of(path);
    std::filesystem::remove(path);
    return text;
  };
  // GOCAD TSurf with four vertices, two triangles and the closing END line that has_end_marker
  // refers to. The 0.25 of VRTX 4 occurs only once as a standalone token.
  const std::string tsurf = "GOCAD TSurf 1\nHEADER {\nname:s\n}\nTFACE\nVRTX 1 0 0 0\n"
                            "VRTX 2 1 0 0\nVRTX 3 0 1 0.5\nVRTX 4 1 1 0.25\nTRGL 1 2 3\n"
                            "TRGL 2 4 3\nEND\n";
  // PLine with three vertices and two segments; the 0.75 in VRTX 2 is its only such token. The
  // same text serves both the 3D and the 2D read, whose entries differ in file name so that each
  // gets its own scratch path.
  const std::string pline = "GOCAD PLine 1\nHEADER {\nname:c\n}\nILINE\nVRTX 1 0 0 0\n"
                            "VRTX 2 1 0 0.75\nVRTX 3 1 1 0\nSEG 1 2\nSEG 2 3\nEND\n";
  // OBJ has no end marker, so a prefix can still be a valid file and cuts are not required to
  // fail.
  const std::string obj_surface = "v 0 0 0\nv 1 0 0\nv 0 1 0.5\nv 1 1 0.25\nf 1 2 3\nf 2 4 3\n";
  const std::string obj_curve = "v 0 0 0\nv 1 0 0.75\nv 1 1 0\nl 1 2 3\n";

  // Each model is built once and saved below as each of its model kinds.
  const auto model_3d = small_model_3d();
  const auto model_2d = small_model_2d();
  // Each native mesh puts 0.75 in exactly one coordinate, here the point (0, 0.75); that is the
  // token its case targets.
  auto surface2d = TriangulatedSurface<2>::create();
  {
    auto builder = TriangulatedSurfaceBuilder<2>::create(*surface2d);
    builder->create_point(Point2D{{0., 0.}});
    builder->create_point(Point2D{{1., 0.}});
    builder->create_point(Point2D{{0., 0.75}});
    builder->create_triangle({0, 1, 2});
  }
  auto curve2d = EdgedCurve<2>::create();
  {
    auto builder = EdgedCurveBuilder<2>::create(*curve2d);
    builder->create_point(Point2D{{0., 0.}});
    builder->create_point(Point2D{{1., 0.75}});
    builder->create_edge(0, 1);
  }
  auto points2d = PointSet<2>::create();
  PointSetBuilder<2>::create(*points2d)->create_point(Point2D{{0.5, 0.75}});
  // The last point, (0, 0, 0.75), carries the solid's coordinate token.
  auto solid = TetrahedralSolid<3>::create();
  {
    auto builder = TetrahedralSolidBuilder<3>::create(*solid);
    for (const auto& point : {Point3D{{0., 0., 0.}}, Point3D{{1., 0., 0.}}, Point3D{{0., 1., 0.}},
                              Point3D{{0., 0., 0.75}}}) {
      builder->create_point(point);
    }
    builder->create_tetrahedron({0, 1, 2, 3});
  }

  // Each entry gives, in order, the function name, file name, valid text, reader call, end-marker
  // flag, coordinate token and isovalue token. The CSV cases use ';' or ',' as separators, and the
  // token replacement treats both as separators. CsvTable::read has no coordinate token, so no
  // coordinate case is built for it. Only the four implicit and stratigraphic model kinds carry an
  // isovalue, the 1.25 set on both models' horizons.
  return {
      {"read_gocad_tsurf", "surface.ts", tsurf,
       [](const std::string& path) { read_gocad_tsurf(path); }, true, "0.25", ""},
      {"read_gocad_pline", "curve.pl", pline,
       [](const std::string& path) { read_gocad_pline<3>(path); }, true, "0.75", ""},
      {"read_gocad_pline", "curve2d.pl", pline,
       [](const std::string& path) { read_gocad_pline<2>(path); }, true, "0.75", ""},
      {"read_obj_surface", "surface.obj", obj_surface,
       [](const std::string& path) { read_obj_surface(path); }, false, "0.25", ""},
      {"read_obj_curve", "curve.obj", obj_curve,
       [](const std::string& path) { read_obj_curve<3>(path); }, false, "0.75", ""},
      {"read_obj_curve", "curve2d.obj", obj_curve,
       [](const std::string& path) { read_obj_curve<2>(path); }, false, "0.75", ""},
      {"read_curve_text", "curve.txt", "# two polylines\n0 0\n1 0.75\n1 1\nclosed\n\n2 2\n3 3\n",
       [](const std::string& path) { read_curve_text(path); }, false, "0.75", ""},
      {"CsvTable::read", "table.csv", "X;Y;Value\n0;0.75;1\n1;0;2\n",
       [](const std::string& path) { CsvTable::read(path); }, false, "", ""},
      {"read_value_points", "values.csv", "X;Y;Z;Value;Weight\n0;0;0.75;1;1\n1;0;0;2;0.5\n",
       [](const std::string& path) { read_value_points<3>(path); }, false, "0.75", ""},
      {"read_value_points", "values2d.csv", "X,Y,Value\n0,0.75,1\n1,0,2\n",
       [](const std::string& path) { read_value_points<2>(path); }, false, "0.75", ""},
      {"read_gradient_data", "gradients.csv", "X;Y;Z;GX;GY;GZ\n0;0;0.75;0;0;1\n",
       [](const std::string& path) { read_gradient_data<3>(path); }, false, "0.75", ""},
      {"read_tangential_data", "tangents.csv", "X;Y;TX;TY;Weight\n0;0.75;1;0;2\n",
       [](const std::string& path) { read_tangential_data<2>(path); }, false, "0.75", ""},
      {"load_triangulated_surface2d", "surface.qz_tsf2d",
       saved("s.qz_tsf2d",
             [&](const std::string& path) { save_triangulated_surface(*surface2d, path); }),
       [](const std::string& path) { load_triangulated_surface2d(path); }, true, "0.75", ""},
      {"load_edged_curve2d", "curve.qz_edc2d",
       saved("c.qz_edc2d", [&](const std::string& path) { save_edged_curve(*curve2d, path); }),
       [](const std::string& path) { load_edged_curve2d(path); }, true, "0.75", ""},
      {"load_point_set2d", "points.qz_pts2d",
       saved("p.qz_pts2d", [&](const std::string& path) { save_point_set(*points2d, path); }),
       [](const std::string& path) { load_point_set2d(path); }, true, "0.75", ""},
      {"load_tetrahedral_solid3d", "solid.qz_tso3d",
       saved("t.qz_tso3d", [&](const std::string& path) { save_tetrahedral_solid(*solid, path); }),
       [](const std::string& path) { load_tetrahedral_solid3d(path); }, true, "0.75", ""},
      {"load_brep", "model.brep",
       saved("m", [&](const std::string& path) { save_brep(model_3d, path); }),
       [](const std::string& path) { load_brep(path); }, true, "0.25", ""},
      {"load_section", "model.section",
       saved("m", [&](const std::string& path) { save_section(model_2d, path); }),
       [](const std::string& path) { load_section(path); }, true, "0.5", ""},
      {"load_structural_model", "model.structural",
       saved("m", [&](const std::string& path) { save_structural_model(model_3d, path); }),
       [](const std::string& path) { load_structural_model(path); }, true, "0.25", ""},
      {"load_cross_section", "model.cross",
       saved("m", [&](const std::string& path) { save_cross_section(model_2d, path); }),
       [](const std::string& path) { load_cross_section(path); }, true, "0.5", ""},
      {"load_implicit_structural_model", "model.implicit",
       saved("m", [&](const std::string& path) { save_implicit_structural_model(model_3d, path); }),
       [](const std::string& path) { load_implicit_structural_model(path); }, true, "0.25", "1.25"},
      {"load_implicit_cross_section", "model.implicit2d",
       saved("m", [&](const std::string& path) { save_implicit_cross_section(model_2d, path); }),
       [](const std::string& path) { load_implicit_cross_section(path); }, true, "0.5", "1.25"},
      {"load_stratigraphic_model", "model.strati",
       saved("m", [&](const std::string& path) { save_stratigraphic_model(model_3d, path); }),
       [](const std::string& path) { load_stratigraphic_model(path); }, true, "0.25", "1.25"},
      {"load_stratigraphic_section", "model.strati2d",
       saved("m", [&](const std::string& path) { save_stratigraphic_section(model_2d, path); }),
       [](const std::string& path) { load_stratigraphic_section(path); }, true, "0.5", "1.25"},
  };
}

} // namespace velta::test
