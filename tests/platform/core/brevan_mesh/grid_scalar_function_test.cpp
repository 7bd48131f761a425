/*
 * Checks that a grid scalar function made from a double vertex attribute interpolates it inside
 * grid cells. The fixture fills attribute "f" at every grid vertex with a multilinear function, so
 * interpolation in any cell must give that function back exactly. The tests also show that the
 * function reads the attribute as it is at call time, and that it refuses missing or wrongly typed
 * attributes and cells outside the grid.
 */
#include <velta/mesh/grid_scalar_function.h>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

// f(x, y, z) = 1 + 2x - y + 0.5xyz on a grid with unequal cells away from the origin: a
// multilinear function, so interpolation reproduces it in every cell.
double trilinear(const Point3D& p) {
  return 1. + 2. * p.value(0) - p.value(1) + 0.5 * p.value(0) * p.value(1) * p.value(2);
}

class GridScalarFunctionTest : public ::testing::Test {
protected:
  GridScalarFunctionTest() {
    auto attribute =
        grid_.grid_vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
            "f", 0.);
    // Samples f at each vertex position, so that value(point, cell) can later be compared with f
    // at the same point.
    for (index_t v = 0; v < grid_.nb_grid_vertices(); ++v) {
      attribute->set_value(v, trilinear(grid_.grid_point(grid_.vertex_indices(v))));
    }
  }

  LightRegularGrid3D grid_{Point3D{{10., -4., 2.}}, {3, 2, 2}, {0.5, 2., 0.25}};
};

TEST_F(GridScalarFunctionTest, ReproducesAMultilinearFunctionInTheContainingCell) {
  const auto function = GridScalarFunction3D::find(grid_, "f");
  const Point3D points[] = {Point3D{{10.2, -3.1, 2.1}}, Point3D{{11.5, 0., 2.5}},
                            Point3D{{10.75, -1.5, 2.3}}, Point3D{{10., -4., 2.}}};
  for (const auto& point : points) {
    // A point on a face, edge or corner lies in several cells, and every cell returned must give
    // the same value. The far corner (11.5, 0, 2.5) and the origin each lie in one cell only.
    for (const auto& cell : grid_.cells(point)) {
      EXPECT_NEAR(function.value(point, cell), trilinear(point), 1e-9) << point.string();
    }
  }
  // Vertex {3, 2, 2} is the far corner of the 3 × 2 × 2 grid, and its value comes straight from
  // the attribute, hence the exact equality.
  EXPECT_EQ(function.value({3, 2, 2}), trilinear(grid_.grid_point({3, 2, 2})));
}

TEST_F(GridScalarFunctionTest, SeesLaterChangesAndRefusesMissingAttributesAndCells) {
  const auto function = GridScalarFunction3D::find(grid_, "f");
  grid_.grid_vertex_attribute_manager()
      .find_or_create_attribute<VariableAttribute, double>("f", 0.)
      ->set_value(0, 100.);
  // The vertex value was changed after find and is still seen, so the function holds no snapshot
  // of the values.
  EXPECT_EQ(function.value({0, 0, 0}), 100.);

  EXPECT_THROW(GridScalarFunction3D::find(grid_, "g"), BrevanException);
  grid_.grid_vertex_attribute_manager().find_or_create_attribute<VariableAttribute, float>("h",
                                                                                           0.f);
  // "h" exists but holds float, and find accepts only a double attribute.
  EXPECT_THROW(GridScalarFunction3D::find(grid_, "h"), BrevanException);
  // Axis 0 has 3 cells, indexed 0 to 2, so cell {3, 0, 0} lies outside the grid.
  EXPECT_THROW(function.value(Point3D{}, {3, 0, 0}), BrevanException);
}

TEST(GridScalarFunction2DTest, InterpolatesBilinearly) {
  LightRegularGrid2D grid{Point2D{}, {1, 1}, {2., 1.}};
  auto attribute =
      grid.grid_vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>("f",
                                                                                               0.);
  // Vertices are numbered with axis 0 fastest, so (0,0)=0, (1,0)=4, (0,1)=2 and (1,1)=10.
  const double corners[] = {0., 4., 2., 10.};
  for (index_t v = 0; v < 4; ++v) attribute->set_value(v, corners[v]);
  const auto function = GridScalarFunction2D::find(grid, "f");
  // The world point (1, 0.5) is the centre of the 2 × 1 cell, so every corner weight is 0.25: (0 +
  // 4 + 2 + 10) / 4 = 4.
  EXPECT_DOUBLE_EQ(function.value(Point2D{{1., 0.5}}, {0, 0}), 4.);
  EXPECT_DOUBLE_EQ(function.value(Point2D{{2., 1.}}, {0, 0}), 10.);
}

} // namespace
} // namespace velta
