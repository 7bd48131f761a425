#include <velta/implicit/workflows/common/brep_from_computation_grid.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/explicit_brep/brep_volumic_inserter.h>
#include <velta/implicit_explicitation/computation_grid_explicitation.h>
#include <velta/mesh/grid_scalar_function.h>

namespace velta {
namespace {

constexpr const char* NAME = "f";

// A grid of n^3 cells of length `cell` from `origin`, holding the function at its vertices.
ComputationGrid<3> grid_with(index_t n, double cell, const Point3D& origin,
                             const std::function<double(const Point3D&)>& function) {
  ComputationGrid<3> grid(origin, {n, n, n}, {cell, cell, cell});
  grid.set_node_values_attribute_name(NAME);
  auto values =
      grid.grid_vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
          NAME, std::numeric_limits<double>::quiet_NaN(), AttributeProperties{false, true, true});
  for (index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
    values->set_value(v, function(grid.grid_point(grid.vertex_indices(v))));
  }
  return grid;
}

double tetrahedron_volume(const TetrahedralSolid<3>& solid, index_t t) {
  const auto& a = solid.point(solid.polyhedron_vertex(t, 0));
  return Vector3D{a, solid.point(solid.polyhedron_vertex(t, 1))}.dot(
             cross(Vector3D{a, solid.point(solid.polyhedron_vertex(t, 2))},
                   Vector3D{a, solid.point(solid.polyhedron_vertex(t, 3))})) /
         6.;
}

TEST(ComputationGridExplicitationTest, PointsWhereTheGridFunctionCrossesIsovalues) {
  // Values rise along x, barely along y.
  auto grid = grid_with(2, 1., Point3D{{0., 0., 0.}},
                        [](const Point3D& p) { return p.value(0) + 0.001 * p.value(1); });
  const auto [points, values] =
      internal::computation_grid_explicitation_points(grid, NAME, std::vector<double>{0.5, 1.});
  ASSERT_EQ(points.size(), values.size());
  index_t on_x_edges = 0;
  for (index_t i = 0; i < points.size(); ++i) {
    const double f = points[i].value(0) + 0.001 * points[i].value(1);
    EXPECT_NEAR(f, values[i], 1e-12);
    if (values[i] == 0.5) ++on_x_edges;
  }
  // 0.5: one crossing of every x edge between x = 0 and 1 (9), and none along y, since the y
  // slope is too small to reach it; 1.0: the 3 vertices at x = 1, y = 0 hold 1 exactly, the
  // other rows cross it just before x = 1 (6 x edges).
  EXPECT_EQ(on_x_edges, 9u);
  EXPECT_EQ(points.size(), 9u + 3u + 6u);
  EXPECT_THROW(
      internal::computation_grid_explicitation_points(grid, NAME, std::vector<double>{NAN}),
      BrevanDataException);
}

TEST(ComputationGridExplicitationTest, OneCrossingPerGridVertexItIsNear) {
  // The isovalue passes 0.05 cell above the vertices where x + y + z = 3: each of them has up to
  // three crossings 0.05 away, of which one is kept (points that close would make flat
  // tetrahedra); no other crossing of the grid is near a vertex.
  auto grid = grid_with(2, 1., Point3D{{0., 0., 0.}},
                        [](const Point3D& p) { return p.value(0) + p.value(1) + p.value(2); });
  const auto [points, values] =
      internal::computation_grid_explicitation_points(grid, NAME, std::vector<double>{3.05});
  // (1, 1, 1) and the six orders of (0, 1, 2).
  ASSERT_EQ(points.size(), 7u);
  std::set<std::array<long, 3>> near;
  for (index_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(points[i].value(0) + points[i].value(1) + points[i].value(2), 3.05, 1e-12);
    EXPECT_EQ(values[i], 3.05);
    std::array<long, 3> vertex;
    for (index_t axis = 0; axis < 3; ++axis) vertex[axis] = std::lround(points[i].value(axis));
    EXPECT_TRUE(near.insert(vertex).second) << points[i].string();
  }
}

TEST(BrepFromComputationGridTest, RefusesGridsWithInactiveCellsThenBoxesOutside) {
  auto grid =
      grid_with(4, 0.25, Point3D{{0., 0., 0.}}, [](const Point3D& p) { return p.value(2); });
  const BoundingBox<3> outside(Point3D{{-0.5, 0., 0.}}, Point3D{{1., 1., 1.}});
  try {
    internal::brep_from_computation_grid(outside, grid, std::vector<double>{0.5});
    FAIL();
  } catch (const BrevanException& error) {
    const auto grid_box = grid.grid_bounding_box();
    EXPECT_EQ(std::string(error.what()),
              "[brep_from_computation_grid] The given bounding box (between [" +
                  outside.min().string() + "] and [" + outside.max().string() +
                  "]) should be inside the given computation grid (between [" +
                  grid_box.min().string() + "] and [" + grid_box.max().string() + "])");
  }
  grid.set_inactive_cells({{0, 0, 0}});
  try {
    internal::brep_from_computation_grid(outside, grid, std::vector<double>{0.5});
    FAIL();
  } catch (const BrevanException& error) {
    EXPECT_EQ(std::string(error.what()),
              "[brep_from_computation_grid] This function should not be called on a grid with "
              "inactive cells");
  }
}

// A box flat or not finite along an axis, or a NaN isovalue, is refused before any work,
// whatever the grid (a flat box once made a block of flat tetrahedra).
TEST(BrepFromComputationGridTest, RefusesFlatBoxesAndNonFiniteIsovalues) {
  struct Case {
    std::string title;
    BoundingBox<3> box;
    double isovalue;
    std::string expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases{
      {"flat along z", BoundingBox<3>(Point3D{{0., 0., 0.5}}, Point3D{{1., 1., 0.5}}), 0.5,
       "has no extent along axis 2 (z): it lies at z = 0.5."},
      {"flat along x", BoundingBox<3>(Point3D{{0.25, 0., 0.}}, Point3D{{0.25, 1., 1.}}), 0.5,
       "no extent along axis 0 (x)"},
      {"a NaN corner", BoundingBox<3>(Point3D{{0., nan, 0.}}, Point3D{{1., 1., 1.}}), 0.5,
       "is not finite."},
      {"a NaN isovalue", BoundingBox<3>(Point3D{{0., 0., 0.}}, Point3D{{1., 1., 1.}}), nan,
       "The isovalue nan is not finite."},
  };
  const auto grid =
      grid_with(4, 0.25, Point3D{{0., 0., 0.}}, [](const Point3D& p) { return p.value(2); });
  for (const auto& test : cases) {
    SCOPED_TRACE(test.title);
    try {
      internal::brep_from_computation_grid(test.box, grid, std::vector<double>{test.isovalue});
      ADD_FAILURE() << "built";
    } catch (const BrevanDataException& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("[brep_from_computation_grid] ", 0), 0u) << message;
      EXPECT_NE(message.find(test.expected), std::string::npos) << message;
    }
  }
}

TEST(BrepFromComputationGridTest, BoxModelCarriesTheFunctionAndTakesTheIsosurface) {
  const auto f = [](const Point3D& p) { return p.value(2) + 0.2 * p.value(0); };
  const auto grid = grid_with(8, 0.25, Point3D{{-0.5, -0.5, -0.5}}, f);
  const BoundingBox<3> box(Point3D{{0., 0., 0.}}, Point3D{{1., 1., 1.}});
  BRep model = internal::brep_from_computation_grid(box, grid, std::vector<double>{0.55});
  EXPECT_EQ(model.nb_corners(), 8u);
  EXPECT_EQ(model.nb_lines(), 12u);
  EXPECT_EQ(model.nb_surfaces(), 6u);
  ASSERT_EQ(model.nb_blocks(), 1u);
  const auto& solid = model.blocks().begin()->get_mesh();
  const auto values = solid.vertex_attribute_manager().find_attribute<double>(NAME);
  index_t at_isovalue = 0;
  for (index_t v = 0; v < solid.nb_vertices(); ++v) {
    // Trilinear interpolation of a linear function is the function itself.
    EXPECT_NEAR(values->value(v), f(solid.point(v)), 1e-12);
    if (values->value(v) == 0.55) ++at_isovalue;
  }
  EXPECT_GT(at_isovalue, 0u);

  BRepVolumicInserter inserter(model);
  inserter.add_scalar_isovalues(NAME, std::vector<double>{0.55});
  const auto mappings = inserter.build();
  ASSERT_EQ(model.nb_blocks(), 2u);
  double volume = 0.;
  for (const auto& block : model.blocks()) {
    for (index_t t = 0; t < block.get_mesh().nb_polyhedra(); ++t) {
      const double v = tetrahedron_volume(block.get_mesh(), t);
      EXPECT_GT(v, 0.);
      volume += v;
    }
  }
  EXPECT_NEAR(volume, 1., 1e-9);
  index_t inserted = 0;
  for (const auto& surface : model.surfaces()) {
    if (mappings.at("Surface").has_mapping_output(surface.id())) continue;
    ++inserted;
    EXPECT_EQ(model.nb_incidences(surface.id()), 2u);
    for (index_t v = 0; v < surface.get_mesh().nb_vertices(); ++v) {
      EXPECT_NEAR(f(surface.get_mesh().point(v)), 0.55, 1e-9);
    }
  }
  EXPECT_EQ(inserted, 1u);
}

TEST(BrepFromComputationGridTest, PointsNearAFaceAreDroppedAndValuesComeFromTheGrid) {
  const auto f = [](const Point3D& p) { return p.value(2); };
  const auto grid = grid_with(8, 0.25, Point3D{{-0.5, -0.5, -0.5}}, f);
  const BoundingBox<3> box(Point3D{{0., 0., 0.}}, Point3D{{1., 1., 1.}});
  // The level 0.98 lies within an eighth of a cell (0.03125) of the top face.
  const BRep model = internal::brep_from_computation_grid(box, grid, std::vector<double>{0.98});
  const auto& solid = model.blocks().begin()->get_mesh();
  const auto values = solid.vertex_attribute_manager().find_attribute<double>(NAME);
  for (index_t v = 0; v < solid.nb_vertices(); ++v) {
    EXPECT_NE(solid.point(v).value(2), 0.98);
    EXPECT_NEAR(values->value(v), f(solid.point(v)), 1e-12);
  }
}

TEST(BrepFromComputationGridTest, ClosedIsosurfaceFollowsTheGridFunction) {
  // A sphere of radius 0.3 around the centre of the unit box, on cells of 0.1: the function is
  // not linear inside the cells, so the refinement along the isovalue matters.
  const auto r = [](const Point3D& p) {
    const double x = p.value(0) - 0.5, y = p.value(1) - 0.5, z = p.value(2) - 0.5;
    return std::sqrt(x * x + y * y + z * z);
  };
  const auto grid = grid_with(12, 0.1, Point3D{{-0.1, -0.1, -0.1}}, r);
  const BoundingBox<3> box(Point3D{{0., 0., 0.}}, Point3D{{1., 1., 1.}});
  BRep model = internal::brep_from_computation_grid(box, grid, std::vector<double>{0.3});
  BRepVolumicInserter inserter(model);
  inserter.add_scalar_isovalues(NAME, std::vector<double>{0.3});
  const auto mappings = inserter.build();
  ASSERT_EQ(model.nb_blocks(), 2u);
  index_t inner = 0;
  for (const auto& block : model.blocks()) inner += model.nb_boundaries(block.id()) == 1 ? 1 : 0;
  EXPECT_EQ(inner, 1u);
  const auto function = GridScalarFunction<3>::find(grid, NAME);
  double worst = 0.;
  for (const auto& surface : model.surfaces()) {
    if (mappings.at("Surface").has_mapping_output(surface.id())) continue;
    EXPECT_EQ(model.nb_incidences(surface.id()), 2u);
    const auto& mesh = surface.get_mesh();
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      const double value = internal::grid_function_value(grid, function, mesh.point(v));
      // The function's slope is 1: its offset is the distance to its isosurface.
      worst = std::max(worst, std::abs(value - 0.3) / 0.1);
    }
  }
  EXPECT_LT(worst, 0.1) << "in cells";
}

} // namespace
} // namespace velta
