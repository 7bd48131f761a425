/*
 * Tests of computed scalar fields, in 3D and 2D: fields computed from data sampled off a linear
 * function must reproduce it in values, gradients, isosurfaces and contour lines, in single and
 * array queries, and in every file format written. Other tests build cut grids by hand, fill them
 * with values that jump across a fault, and check that evaluation and isosurfaces respect each
 * piece of a cut cell. The remaining tests cover input validation messages, the progress callback
 * and cancellation, the cut-cell discontinuity mode, and a field that must keep answering the same
 * once every input it was computed from has been destroyed.
 */
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/computer/scalar_function_computer.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/field/scalar_field.h>
#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/scalar_function/io/mesh_files.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

#include "scalar_function/computer/computer_test_support.h"
#include "scalar_function/io/file_test_support.h"

namespace {

using velta::index_t;
using velta::Point2D;
using velta::Point3D;
using velta::Vector2D;
using velta::Vector3D;
using velta::test::contains;
using velta::test::data_error_of;
using velta::test::file_content;
using velta::test::TempDirectory;

/// The linear fields the fixtures sample: the computed field must reproduce them, since
/// they have no curvature and fit every datum.
double linear_3d(const Point3D& p) { return p.value(0) + 2. * p.value(1) - p.value(2); }
// Gradient (2, -1); used by the 2D contour test, whose edge orientation check relies on this
// gradient.
double linear_2d(const Point2D& p) { return 2. * p.value(0) - p.value(1); }

/// Tolerance on values of the solver's stopping rule, for fields of range about 30.
constexpr double VALUE_TOLERANCE = 1e-3;

// With a single multigrid step, the 3D evaluation test below expects exactly two entries in
// step_statistics.
velta::ScalarFieldOptions one_refinement() {
  velta::ScalarFieldOptions options;
  options.parameters.max_nb_multi_grid_steps = 1;
  return options;
}

// Two triangles sharing the diagonal 0-2 span y and z from -1 to 9, wider than the 0 to 8 boxes
// used here, so the plane crosses the whole box.
std::unique_ptr<velta::TriangulatedSurface<3>> plane_x(double x) {
  auto surface = velta::TriangulatedSurface<3>::create();
  auto builder = velta::TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->create_point(Point3D{{x, -1., -1.}});
  builder->create_point(Point3D{{x, 9., -1.}});
  builder->create_point(Point3D{{x, 9., 9.}});
  builder->create_point(Point3D{{x, -1., 9.}});
  builder->create_triangle({0, 1, 2});
  builder->create_triangle({0, 2, 3});
  builder->compute_polygon_adjacencies();
  return surface;
}

/// A field computed from inputs that no longer exist when it is used.
velta::ScalarField<3> linear_field_3d() {
  // Called before every computation; the tests call it again each time rather than relying on test
  // order.
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::DataConstraintsManager<3> constraints;
  // 4 x 4 x 4 = 64 points, spaced 2.1, 2.3 and 2.2 from (0.3, 0.2, 0.4), so the last ones reach
  // 6.6, 7.1 and 7.0, all inside the box.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) {
        const Point3D p{{0.3 + 2.1 * i, 0.2 + 2.3 * j, 0.4 + 2.2 * k}};
        constraints.add_data_point(p, linear_3d(p), 1.);
      }
    }
  }
  // The fault at x = 7.5 lies beyond every data point (largest x is 6.6); the tests below expect
  // no value at x = 7.5 and no isosurface vertex strictly between x = 7 and 8.
  const auto fault = plane_x(7.5);
  const velta::BoundingBox<3> box{Point3D{{0., 0., 0.}}, Point3D{{8., 8., 8.}}};
  // Arguments are box, data, faults, boundaries (none here) and options.
  return velta::compute_scalar_field(box, constraints, {fault.get()}, {}, one_refinement());
}

TEST(ScalarField3D, EvaluatesALinearFieldAtPointsAndArrays) {
  const auto field = linear_field_3d();
  // The box as given, the grid covering it.
  EXPECT_EQ(field.box().min(), (Point3D{{0., 0., 0.}}));
  EXPECT_EQ(field.box().max(), (Point3D{{8., 8., 8.}}));
  // On each axis the grid's box must cover the requested one; it may be larger.
  for (velta::index_t axis = 0; axis < 3; ++axis) {
    EXPECT_LE(field.grid().grid_bounding_box().min().value(axis), 0.);
    EXPECT_GE(field.grid().grid_bounding_box().max().value(axis), 8.);
  }
  // The value scale is the data's range: the highest datum is at (6.6, 7.1, 0.4), giving 6.6 +
  // 14.2 - 0.4 = 20.4; the lowest is at (0.3, 0.2, 7.0), giving 0.3 + 0.4 - 7 = -6.3; the scale is
  // 26.7.
  EXPECT_DOUBLE_EQ(field.options().value_scale,
                   linear_3d(Point3D{{6.6, 7.1, 0.4}}) - linear_3d(Point3D{{0.3, 0.2, 7.}}));
  EXPECT_EQ(field.step_statistics().size(), 2u);
  const std::vector<Point3D> points{Point3D{{1.1, 2.2, 3.3}}, Point3D{{4., 4., 4.}},
                                    Point3D{{0., 0., 0.}}, Point3D{{6.9, 0.5, 7.9}}};
  // A field without curvature is reproduced exactly, so each value and each gradient component (1,
  // 2, -1) must hold to the solver tolerance.
  for (const auto& point : points) {
    SCOPED_TRACE(point.string());
    const auto value = field.value(point);
    ASSERT_TRUE(value);
    EXPECT_NEAR(*value, linear_3d(point), VALUE_TOLERANCE);
    const auto gradient = field.gradient(point);
    ASSERT_TRUE(gradient);
    EXPECT_NEAR(gradient->value(0), 1., VALUE_TOLERANCE);
    EXPECT_NEAR(gradient->value(1), 2., VALUE_TOLERANCE);
    EXPECT_NEAR(gradient->value(2), -1., VALUE_TOLERANCE);
  }
  // Outside the grid, at a non-finite position, and in the cells the fault switched off.
  const std::vector<Point3D> nowhere{Point3D{{8.5, 1., 1.}}, Point3D{{NAN, 1., 1.}},
                                     Point3D{{7.5, 4., 4.}}};
  for (const auto& point : nowhere) {
    EXPECT_FALSE(field.value(point)) << point.string();
    EXPECT_FALSE(field.gradient(point)) << point.string();
  }
  // The three invalid points go in after the first valid one, so a misalignment between input and
  // output indices would show as a mismatch.
  auto everywhere = points;
  everywhere.insert(everywhere.begin() + 1, nowhere.begin(), nowhere.end());
  const auto values = field.values(everywhere);
  const auto gradients = field.gradients(everywhere);
  ASSERT_EQ(values.size(), everywhere.size());
  ASSERT_EQ(gradients.size(), everywhere.size());
  // The array results must equal the single queries bit for bit; a point without a value gives
  // NaN, and for gradients only components 0 and 2 are checked.
  for (std::size_t i = 0; i < everywhere.size(); ++i) {
    const auto single = field.value(everywhere[i]);
    if (single) {
      EXPECT_EQ(values[i], *single);
      EXPECT_EQ(gradients[i], *field.gradient(everywhere[i]));
    } else {
      EXPECT_TRUE(std::isnan(values[i]));
      EXPECT_TRUE(std::isnan(gradients[i].value(0)) && std::isnan(gradients[i].value(2)));
    }
  }
}

TEST(ScalarField3D, IsosurfaceOfALinearFieldLiesOnItsPlane) {
  const auto field = linear_field_3d();
  const double isovalue = 5.;
  const auto surface = field.isosurface(isovalue);
  // At least 50 triangles, so that the checks below run on a real surface.
  ASSERT_GT(surface->nb_polygons(), 50u);
  const Vector3D gradient{{1., 2., -1.}};
  for (index_t vertex = 0; vertex < surface->nb_vertices(); ++vertex) {
    const auto& point = surface->point(vertex);
    EXPECT_NEAR(linear_3d(point), isovalue, VALUE_TOLERANCE) << point.string();
    // Not in the cells switched off along the fault.
    EXPECT_TRUE(point.value(0) <= 7. + 1e-12 || point.value(0) >= 8. - 1e-12) << point.string();
  }
  // Each triangle's normal from its vertex order must point along the gradient (1, 2, -1), i.e.
  // towards higher values.
  for (index_t triangle = 0; triangle < surface->nb_polygons(); ++triangle) {
    const auto corners = surface->triangle(triangle).vertices();
    const Vector3D normal =
        cross(Vector3D{corners[1] - corners[0]}, Vector3D{corners[2] - corners[0]});
    // Slivers from crossings next to a corner have too little area to tell.
    if (normal.length() < 1e-9) continue;
    EXPECT_GT(normal.dot(gradient), 0.) << "triangle " << triangle << " faces downwards";
  }
  // Neighbouring cells share vertices: the surface is one piece without cracks, so inner
  // edges have two triangles.
  index_t nb_inner_edges = 0;
  // Every adjacency is counted once from each of its two triangles; out of the 3 edge slots per
  // triangle, more than 2 must have a neighbour.
  for (index_t triangle = 0; triangle < surface->nb_polygons(); ++triangle) {
    for (velta::local_index_t edge = 0; edge < 3; ++edge) {
      nb_inner_edges += surface->polygon_adjacent(triangle, edge) ? 1 : 0;
    }
  }
  EXPECT_GT(nb_inner_edges, 2 * surface->nb_polygons());
  // 1000 is far above anything in the box (at most 8 + 16 - 0 = 24), so the surface is empty
  // rather than an error.
  EXPECT_EQ(field.isosurface(1000.)->nb_polygons(), 0u);
  // A NaN isovalue is a data error, not an empty result.
  EXPECT_TRUE(contains(data_error_of([&] { field.isosurface(NAN); }),
                       "[ScalarField::isosurface] The isovalue must be finite"));
}

TEST(ScalarField3D, WritesNoNaNAndIsosurfacesInEveryFormat) {
  const auto field = linear_field_3d();
  const TempDirectory directory;
  field.save_grid_vti(directory.file("field.vti"));
  field.save_active_cells_vtu(directory.file("cells.vtu"));
  for (const char* name : {"field.vti", "cells.vtu"}) {
    const auto text = file_content(directory.file(name));
    EXPECT_FALSE(contains(text, "nan")) << name;
    EXPECT_TRUE(contains(text, "velta_computed_node_value")) << name;
  }
  const auto vti = file_content(directory.file("field.vti"));
  // The vti carries a validity array and VTK's ghost flag array as well as the node values.
  EXPECT_TRUE(contains(vti, "Name=\"valid\"") && contains(vti, "Name=\"vtkGhostType\""));
  // An extent of 0 to 8 on every axis, for the 8 by 8 by 8 box.
  EXPECT_TRUE(contains(vti, "WholeExtent=\"0 8 0 8 0 8\""));

  // The .ts file is read back and compared with a fresh isosurface at the same value: same
  // triangle count and the same eighth vertex.
  field.save_isosurface(5., directory.file("five.ts"), "five");
  const auto expected = field.isosurface(5.);
  const auto read = velta::read_gocad_tsurf(directory.file("five.ts"));
  ASSERT_EQ(read->nb_polygons(), expected->nb_polygons());
  EXPECT_EQ(read->point(7), expected->point(7));
  // The uppercase .OBJ extension is accepted like .obj.
  field.save_isosurface(5., directory.file("five.OBJ"));
  EXPECT_EQ(velta::read_obj_surface(directory.file("five.OBJ"))->nb_vertices(),
            expected->nb_vertices());
  field.save_isosurface(5., directory.file("five.vtp"));
  EXPECT_TRUE(contains(file_content(directory.file("five.vtp")), "<Polys>"));
  // A .pl file is refused for a 3D field's isosurface; the message lists the accepted extensions.
  EXPECT_TRUE(contains(data_error_of([&] { field.save_isosurface(5., directory.file("f.pl")); }),
                       "extension must be .ts, .obj or .vtp"));
}

TEST(ScalarField2D, ContourLineOfALinearFieldLiesOnItsLine) {
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::DataConstraintsManager<2> constraints;
  // 5 x 5 points spaced 1.9 and 1.7, reaching (7.9, 7.0).
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const Point2D p{{0.3 + 1.9 * i, 0.2 + 1.7 * j}};
      constraints.add_data_point(p, linear_2d(p), 1.);
    }
  }
  // The placement maps 2D u to 3D y and v to z around the origin (100, 200, 0), so a 2D point (u,
  // v) is written as (100, 200 + u, v).
  auto options = one_refinement();
  options.placement.origin = Point3D{{100., 200., 0.}};
  options.placement.u_axis = Vector3D{{0., 1., 0.}};
  options.placement.v_axis = Vector3D{{0., 0., 1.}};
  const velta::BoundingBox<2> box{Point2D{{0., 0.}}, Point2D{{8., 8.}}};
  const auto field = velta::compute_scalar_field(box, constraints, {}, {}, options);
  // At (3.3, 1.1) the linear field is 6.6 - 1.1 = 5.5.
  EXPECT_NEAR(*field.value(Point2D{{3.3, 1.1}}), linear_2d(Point2D{{3.3, 1.1}}), VALUE_TOLERANCE);
  const auto line = field.isosurface(4.);
  ASSERT_GT(line->nb_edges(), 4u);
  for (index_t vertex = 0; vertex < line->nb_vertices(); ++vertex) {
    EXPECT_NEAR(linear_2d(line->point(vertex)), 4., VALUE_TOLERANCE);
  }
  // Higher values on the left of every edge.
  const Vector2D gradient{{2., -1.}};
  // Rotating the edge direction a quarter turn to the left gives (-dy, dx); a positive dot product
  // with the gradient means values rise to the left.
  for (index_t edge = 0; edge < line->nb_edges(); ++edge) {
    const Vector2D along{line->point(line->edge_vertex(edge, 1)) -
                         line->point(line->edge_vertex(edge, 0))};
    EXPECT_GT(Vector2D({-along.value(1), along.value(0)}).dot(gradient), 0.);
  }
  // Written in its placement: the 3D curve is in the plane x = 100.
  const TempDirectory directory;
  // A 2D field's contour line is written as a 3D curve in its placement.
  field.save_isosurface(4., directory.file("four.pl"));
  const auto placed = velta::read_gocad_pline<3>(directory.file("four.pl"));
  ASSERT_EQ(placed->nb_vertices(), line->nb_vertices());
  EXPECT_EQ(placed->point(0).value(0), 100.);
  EXPECT_EQ(placed->point(0).value(1), 200. + line->point(0).value(0));
  field.save_active_cells_vtu(directory.file("section.vtu"));
  // The grid's origin (0, 0) is written as the placed point (100, 200, 0).
  EXPECT_TRUE(contains(file_content(directory.file("section.vtu")), "\n100 200 0\n"));
}

TEST(ScalarFieldComputation, RefusesBadInputWithAClearMessage) {
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::DataConstraintsManager<2> constraints;
  constraints.add_data_point(Point2D{{1., 1.}}, 0., 1.);
  constraints.add_data_point(Point2D{{3., 3.}}, 1., 1.);
  const velta::BoundingBox<2> box{Point2D{{0., 0.}}, Point2D{{4., 4.}}};
  struct Case {
    const char* name;
    std::vector<const velta::EdgedCurve<2>*> faults;
    velta::ScalarFieldOptions options;
    const char* expected;
  };
  velta::ScalarFieldOptions negative_scale;
  negative_scale.value_scale = -1.;
  velta::ScalarFieldOptions nan_scale;
  nan_scale.value_scale = NAN;
  velta::ScalarFieldOptions no_name;
  no_name.attribute_name.clear();
  velta::ScalarFieldOptions nan_boundary;
  nan_boundary.boundary_value = NAN;
  // Each case fails with its own message; the NaN boundary value is reported by the call that adds
  // the boundary condition rather than by compute_scalar_field itself.
  const std::vector<Case> cases{
      {"null fault", {nullptr}, {}, "[compute_scalar_field] Fault 0 is a null pointer."},
      {"negative scale", {}, negative_scale, "[compute_scalar_field] The value scale must be"},
      {"nan scale", {}, nan_scale, "[compute_scalar_field] The value scale must be"},
      {"no name", {}, no_name, "[compute_scalar_field] The attribute name is empty."},
      {"nan boundary value", {}, nan_boundary, "add_boundary_value_condition"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto message = data_error_of(
        [&] { velta::compute_scalar_field(box, constraints, test.faults, {}, test.options); });
    EXPECT_TRUE(contains(message, test.expected)) << message;
  }
  // Constraints with no value point are refused before any grid is built.
  const velta::DataConstraintsManager<2> empty;
  EXPECT_TRUE(contains(data_error_of([&] { velta::compute_scalar_field(box, empty); }),
                       "[compute_scalar_field] No value point"));
  // A box with zero extent along y throws the library's data exception.
  const velta::BoundingBox<2> flat{Point2D{{0., 0.}}, Point2D{{4., 0.}}};
  EXPECT_THROW(velta::compute_scalar_field(flat, constraints), velta::BrevanDataException);
  // The failed calls leave the caller's constraints as they were: still two points.
  EXPECT_EQ(constraints.nb_data_points(), 2u);
}

/// Gives every piece of every cell the values of its side of a fault at x = 1.5: x on the
/// left, x + 10 on the right, through the piece's own value nodes (ghost nodes stand for
/// corners on the other side).
template <index_t dimension>
void fill_by_side(velta::CutGrid<dimension>& grid) {
  // Cells are visited by flat index; inactive cells and inactive pieces are skipped.
  for (index_t flat = 0; flat < grid.nb_cells(); ++flat) {
    const auto cell = grid.cell_indices(flat);
    if (!grid.is_cell_active(cell)) continue;
    for (index_t duplicate = 0; duplicate < grid.nb_cell_duplicates(cell); ++duplicate) {
      if (!grid.is_cell_duplicate_active(cell, duplicate)) continue;
      // The side of the piece, from a probe inside it (probes avoid the fault itself).
      std::optional<bool> right;
      // Up to 8 positions per axis at (k + 0.37) / 8 inside the unit cell, so none falls on the
      // fault: in cell 1 the x values nearest it are 1.42125 and 1.54625. In 2D only 64 distinct
      // probes exist and later ones repeat them.
      for (index_t probe = 0; probe < 512 && !right; ++probe) {
        velta::Point<dimension> point;
        for (index_t axis = 0, rest = probe; axis < dimension; ++axis, rest /= 8) {
          point.set_value(axis, cell[axis] + (rest % 8 + 0.37) / 8.);
        }
        // A probe settles the side once this piece is among the pieces that contain it.
        const auto pieces = grid.cell_duplicate_index(cell, point);
        if (std::find(pieces.begin(), pieces.end(), duplicate) != pieces.end()) {
          right = point.value(0) > 1.5;
        }
      }
      // A piece that no probe reaches is left without values.
      if (!right) continue;
      for (velta::local_index_t corner = 0; corner < (1u << dimension); ++corner) {
        // Corners without a value node for this piece are skipped.
        const auto node = grid.value_node_in_cut_grid(cell, corner, duplicate);
        if (!node) continue;
        // The value uses the corner's own x even when the node is a ghost standing for a corner
        // across the fault, so each piece interpolates its side's function across the whole cell.
        const auto x = grid.grid_point(grid.cell_vertex_indices(cell, corner)).value(0);
        grid.set_node_value(*node, x + (*right ? 10. : 0.));
      }
    }
  }
}

/// A 4 x 4 grid of unit cells, its domain enclosed by a square and cut by a vertical fault
/// at x = 1.5, filled by side.
std::unique_ptr<velta::internal::CutSurfaceGrid> faulted_grid() {
  velta::ImplicitScalarFunctionLibrary::initialize();
  // Unit cells from the origin, which the probes in fill_by_side assume.
  auto grid = std::make_unique<velta::internal::CutSurfaceGrid>(
      Point2D{{0., 0.}}, std::array<index_t, 2>{4, 4}, std::array<double, 2>{1., 1.});
  auto boundary = velta::EdgedCurve<2>::create();
  auto fault = velta::EdgedCurve<2>::create();
  {
    auto builder = velta::EdgedCurveBuilder<2>::create(*boundary);
    // The square from 0.25 to 3.75 cuts every border cell, and the fault from y = -1 to 5 crosses
    // the whole grid.
    for (const auto& corner : {Point2D{{0.25, 0.25}}, Point2D{{3.75, 0.25}}, Point2D{{3.75, 3.75}},
                               Point2D{{0.25, 3.75}}}) {
      builder->create_point(corner);
    }
    for (index_t i = 0; i < 4; ++i) builder->create_edge(i, (i + 1) % 4);
    auto fault_builder = velta::EdgedCurveBuilder<2>::create(*fault);
    fault_builder->create_point(Point2D{{1.5, -1.}});
    fault_builder->create_point(Point2D{{1.5, 5.}});
    fault_builder->create_edge(0, 1);
  }
  // Discontinuities first, then cells outside the square are switched off, nodes are indexed, and
  // only then are values set through those nodes.
  grid->add_discontinuity(*boundary);
  grid->add_discontinuity(*fault);
  grid->inactivate_grid_outside_domain();
  grid->compute_grid_nodes_indexation();
  fill_by_side(*grid);
  return grid;
}

/// The 3D counterpart: 3 x 3 x 3 unit cells, a closed box from 0.25 to 2.75 and the fault
/// plane x = 1.5.
std::unique_ptr<velta::internal::CutSolidGrid> faulted_solid_grid() {
  velta::ImplicitScalarFunctionLibrary::initialize();
  auto grid = std::make_unique<velta::internal::CutSolidGrid>(
      Point3D{{0., 0., 0.}}, std::array<index_t, 3>{3, 3, 3}, std::array<double, 3>{1., 1., 1.});
  auto box = velta::TriangulatedSurface<3>::create();
  {
    auto builder = velta::TriangulatedSurfaceBuilder<3>::create(*box);
    // Bits 0, 1 and 2 of the corner index choose 2.75 or 0.25 for x, y and z.
    for (index_t corner = 0; corner < 8; ++corner) {
      builder->create_point(Point3D{
          {corner & 1u ? 2.75 : 0.25, corner & 2u ? 2.75 : 0.25, corner & 4u ? 2.75 : 0.25}});
    }
    // Two triangles per face, normals outwards.
    const std::vector<std::array<index_t, 4>> faces{{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                    {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& face : faces) {
      builder->create_triangle({face[0], face[1], face[2]});
      builder->create_triangle({face[0], face[2], face[3]});
    }
    builder->compute_polygon_adjacencies();
  }
  const auto fault = plane_x(1.5);
  // Both surfaces must be accepted by the grid.
  EXPECT_TRUE(grid->try_add_discontinuity(*box));
  EXPECT_TRUE(grid->try_add_discontinuity(*fault));
  grid->inactivate_grid_outside_domain();
  grid->compute_grid_nodes_indexation();
  fill_by_side(*grid);
  return grid;
}

TEST(ScalarFieldOnCutCells, SurfacesStopAtTheFaultIn3D) {
  auto grid = faulted_solid_grid();
  ASSERT_GT(grid->nb_duplicated_cells(), 0u);
  const auto field = velta::ScalarField<3>::from_grid(std::move(grid));
  // Just left of the fault the value is x; just right of it, x + 10.
  EXPECT_NEAR(*field.value(Point3D{{1.4, 1.3, 1.2}}), 1.4, 1e-12);
  EXPECT_NEAR(*field.value(Point3D{{1.6, 1.3, 1.2}}), 11.6, 1e-12);
  // x = 0.1 lies outside the closed box, which starts at 0.25.
  EXPECT_FALSE(field.value(Point3D{{0.1, 1.3, 1.2}}));
  const auto left = field.isosurface(1.45);
  ASSERT_GT(left->nb_polygons(), 0u);
  for (index_t vertex = 0; vertex < left->nb_vertices(); ++vertex) {
    EXPECT_NEAR(left->point(vertex).value(0), 1.45, 1e-12);
  }
  // No value between 1.5 and 11.5 is taken on either side, so 1.55 gives nothing, although the
  // left piece's interpolation runs past the fault.
  EXPECT_EQ(field.isosurface(1.55)->nb_polygons(), 0u);
  const auto right = field.isosurface(11.55);
  ASSERT_GT(right->nb_polygons(), 0u);
  for (index_t vertex = 0; vertex < right->nb_vertices(); ++vertex) {
    EXPECT_NEAR(right->point(vertex).value(0), 1.55, 1e-12);
  }
}

TEST(ScalarFieldOnCutCells, JumpsAcrossTheFaultAndContoursStopAtIt) {
  auto grid = faulted_grid();
  ASSERT_GT(grid->nb_duplicated_cells(), 0u);
  const auto field = velta::ScalarField<2>::from_grid(std::move(grid));
  // A field built from a filled grid ran no solver steps, so it has no step statistics.
  EXPECT_TRUE(field.step_statistics().empty());
  struct Case {
    Point2D point;
    std::optional<double> expected;
  };
  const std::vector<Case> cases{
      {Point2D{{1.4, 2.3}}, 1.4},  // cut cell, left piece
      {Point2D{{1.6, 2.3}}, 11.6}, // cut cell, right piece
      {Point2D{{2.5, 2.5}}, 12.5}, // uncut cell
      {Point2D{{0.5, 2.5}}, 0.5},  // cell cut by the boundary, inside
      {Point2D{{0.1, 2.5}}, {}},   // outside the boundary
      {Point2D{{3.9, 3.9}}, {}},   // outside the boundary, corner cell
  };
  // Both sides are x plus a constant, so the gradient is (1, 0) wherever a value exists.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.point.string());
    const auto value = field.value(test.point);
    ASSERT_EQ(value.has_value(), test.expected.has_value());
    if (!value) continue;
    EXPECT_NEAR(*value, *test.expected, 1e-12);
    const auto gradient = field.gradient(test.point);
    ASSERT_TRUE(gradient);
    EXPECT_NEAR(gradient->value(0), 1., 1e-12);
    EXPECT_NEAR(gradient->value(1), 0., 1e-12);
  }
  // The left side reaches 1.45 just before the fault: a vertical line that stops there.
  const auto left = field.isosurface(1.45);
  ASSERT_GT(left->nb_edges(), 0u);
  for (index_t vertex = 0; vertex < left->nb_vertices(); ++vertex) {
    EXPECT_NEAR(left->point(vertex).value(0), 1.45, 1e-12);
  }
  // 1.55 would lie on the right of the fault, where the field is 11.55: no line at all,
  // though the left piece's interpolation runs past the fault inside the cut cells.
  EXPECT_EQ(field.isosurface(1.55)->nb_edges(), 0u);
  // On the right side 11.55 is reached at x = 1.55.
  EXPECT_GT(field.isosurface(11.55)->nb_edges(), 0u);
  const TempDirectory directory;
  field.save_grid_vti(directory.file("cut.vti"));
  // Cells switched off outside the boundary still write no NaN.
  EXPECT_FALSE(contains(file_content(directory.file("cut.vti")), "nan"));
}

velta::DataConstraintsManager<3> linear_constraints_3d() {
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::DataConstraintsManager<3> constraints;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) {
        const Point3D p{{0.3 + 2.1 * i, 0.2 + 2.3 * j, 0.4 + 2.2 * k}};
        constraints.add_data_point(p, linear_3d(p), 1.);
      }
    }
  }
  return constraints;
}

TEST(ScalarFieldComputation, ReportsEverySolverIterationAndStopsWhenTold) {
  const auto constraints = linear_constraints_3d();
  const velta::BoundingBox<3> box{Point3D{{0., 0., 0.}}, Point3D{{8., 8., 8.}}};
  auto options = one_refinement();
  unsigned int calls = 0;
  // The callback returns true to let the solve go on.
  options.progress = [&](const velta::LinearSolver::Progress& progress) {
    EXPECT_GT(progress.nb_unknowns, 0u);
    ++calls;
    return true;
  };
  const auto field = velta::compute_scalar_field(box, constraints, {}, {}, options);
  unsigned int iterations = 0;
  for (const auto& step : field.step_statistics()) iterations += step.solver_iterations;
  // The callback is called at least once per solver iteration summed over all steps.
  EXPECT_GE(calls, iterations);
  EXPECT_GT(calls, 0u);

  calls = 0;
  // ++calls makes calls 1 at the first report and 1 < 1 is false, so the first report asks to
  // stop.
  options.progress = [&](const velta::LinearSolver::Progress&) { return ++calls < 1; };
  try {
    velta::compute_scalar_field(box, constraints, {}, {}, options);
    ADD_FAILURE() << "a cancelled computation returned a field";
  } catch (const velta::BrevanException& error) {
    EXPECT_TRUE(contains(error.what(), "cancelled")) << error.what();
  }
  // Exactly one report: the computation stops at the first false and throws a library exception
  // mentioning cancellation.
  EXPECT_EQ(calls, 1u);
}

TEST(ScalarFieldComputation, CutCellModeGivesValuesUpToTheFault) {
  const auto constraints = linear_constraints_3d();
  const auto fault = plane_x(4.05);
  const velta::BoundingBox<3> box{Point3D{{0., 0., 0.}}, Point3D{{8., 8., 8.}}};
  // Same cell as the fault, on the far side of it.
  const Point3D beside{{4.5, 3.3, 3.3}};
  auto options = one_refinement();
  // In the default mode the cells along the fault are switched off, so the point has no value.
  EXPECT_FALSE(
      velta::compute_scalar_field(box, constraints, {fault.get()}, {}, options).value(beside));
  options.discontinuity_mode = velta::DiscontinuityMode::cut_cells;
  const auto cut = velta::compute_scalar_field(box, constraints, {fault.get()}, {}, options);
  ASSERT_TRUE(cut.value(beside));
  // In cut-cell mode the far piece of the cell keeps a value close to the linear field.
  EXPECT_NEAR(*cut.value(beside), linear_3d(beside), 0.05);
}

/// Everything the field answers, as text (NaN where it has no value), to compare two fields.
std::string readings_of(const velta::ScalarField<3>& field, const TempDirectory& directory) {
  // 17 significant digits tell any two distinct doubles apart, so the text comparison sees every
  // bit difference.
  std::ostringstream text;
  text.precision(17);
  std::vector<Point3D> points;
  // 6^3 = 216 points; the last x, 0.1 + 1.6 * 5 = 8.1, lies outside the box, so NaN readings are
  // compared too.
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      for (int k = 0; k < 6; ++k) points.push_back(Point3D{{0.1 + 1.6 * i, 1.3 * j, 1.45 * k}});
    }
  }
  for (const double value : field.values(points)) text << value << ' ';
  for (const auto& gradient : field.gradients(points)) text << gradient.string() << ' ';
  const auto& grid = field.grid();
  text << '\n' << grid.nb_cells() << ' ' << grid.nb_active_cells() << ' ' << grid.origin().string();
  for (const auto& step : field.step_statistics()) text << ' ' << step.nb_cells;
  // The isovalue is 4 + 8 - 4 = 8.
  const auto surface = field.isosurface(linear_3d(Point3D{{4., 4., 4.}}));
  for (index_t vertex = 0; vertex < surface->nb_vertices(); ++vertex) {
    text << '\n' << surface->point(vertex).string();
  }
  // The file names are fixed, so each call overwrites the files of the previous one; each call
  // reads its own files right after writing them.
  field.save_active_cells_vtu(directory.file("field.vtu"));
  field.save_grid_vti(directory.file("field.vti"));
  field.save_isosurface(0., directory.file("field.ts"));
  for (const char* file : {"field.vtu", "field.vti", "field.ts"}) {
    text << '\n' << file_content(directory.file(file));
  }
  return text.str();
}

TEST(ScalarFieldComputation, OwnsWhatItAnswersOnceItsInputsAreGone) {
  using Constraints = velta::DataConstraintsManager<3>;
  const velta::BoundingBox<3> box{Point3D{{0., 0., 0.}}, Point3D{{8., 8., 8.}}};
  const TempDirectory directory;
  // A boundary cut into the cells costs more than the rest together: the cut-cell row does
  // without.
  struct Case {
    const char* name;
    velta::DiscontinuityMode mode;
    bool bounded;
  };
  const Case cases[] = {{"cells off", velta::DiscontinuityMode::switch_cells_off, true},
                        {"cut cells", velta::DiscontinuityMode::cut_cells, false}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto options = one_refinement();
    options.discontinuity_mode = test.mode;
    unsigned int nb_calls = 0;
    // The callback always lets the computation go on; it only counts.
    options.progress = [&nb_calls](const velta::LinearSolver::Progress&) { return ++nb_calls > 0; };
    const auto live_constraints = linear_constraints_3d();
    const auto live_fault = plane_x(4.05);
    const auto live_boundary = velta::test::cube_surface(0.1, 7.9);
    std::vector<const velta::TriangulatedSurface<3>*> live_boundaries;
    if (test.bounded) live_boundaries.push_back(live_boundary.get());
    const auto reference = velta::compute_scalar_field(box, live_constraints, {live_fault.get()},
                                                       live_boundaries, options);

    // The same inputs, destroyed once the field is computed: the constraints' own bytes are
    // overwritten and new data and meshes take the freed heap blocks, so that a field still
    // reading them would answer otherwise (or fail under the address sanitizer).
    alignas(Constraints) unsigned char storage[sizeof(Constraints)];
    auto* constraints = new (storage) Constraints(linear_constraints_3d());
    auto fault = plane_x(4.05);
    auto boundary = velta::test::cube_surface(0.1, 7.9);
    std::vector<const velta::TriangulatedSurface<3>*> boundaries;
    if (test.bounded) boundaries.push_back(boundary.get());
    const auto field =
        velta::compute_scalar_field(box, *constraints, {fault.get()}, boundaries, options);
    // Destroy, then fill the bytes with 0xA5 so any reading of them would see garbage.
    constraints->~Constraints();
    std::memset(storage, 0xA5, sizeof(storage));
    fault.reset();
    boundary.reset();
    // New objects made now may reuse the freed heap blocks.
    const auto other_fault = plane_x(-3.);
    const auto other_boundary = velta::test::cube_surface(-9., -8.);
    Constraints other_constraints;
    other_constraints.add_data_point(Point3D{{-1., -1., -1.}}, 1e9, 1.);

    // Each readings_of call writes and then reads its own files, so the two readings do not depend
    // on which is evaluated first.
    EXPECT_EQ(readings_of(field, directory), readings_of(reference, directory));
    // Nor does it keep the caller's callback, which refers to a counter of the caller's.
    EXPECT_GT(nb_calls, 0u);
    // The field's stored options hold no progress callback, either at the top level or in the
    // solver options.
    EXPECT_FALSE(field.options().progress);
    EXPECT_FALSE(field.options().solver_options.progress);
  }
}

} // namespace
