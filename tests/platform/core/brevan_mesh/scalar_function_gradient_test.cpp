/*
 * Fills a vertex attribute "f" with a linear function and checks the gradient computed into
 * "f_gradient" on solids and surfaces. Every vertex not in the returned list must get the exact
 * gradient, and every listed vertex must get NaN on each axis. Vertices can lack a gradient when a
 * value is missing or not finite, or when their neighbours do not span the space. On a tilted 3D
 * surface only the tangential part is expected. Bad input must throw without leaving a gradient
 * attribute.
 */
#include <velta/mesh/scalar_function_gradient.h>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/mesh/grid_conversion.h>

namespace velta {
namespace {

using Indices = std::vector<index_t>;

template <index_t dimension>
double linear(const Point<dimension>& p, const Vector<dimension>& gradient) {
  // The 2.5 offset does not change the gradient, so the exact answer at every vertex is the given
  // gradient.
  return 2.5 + gradient.dot(Vector<dimension>{p});
}

template <typename Mesh, index_t dimension>
void fill_linear(const Mesh& mesh, const Vector<dimension>& gradient) {
  auto values =
      mesh.vertex_attribute_manager().template find_or_create_attribute<VariableAttribute, double>(
          "f", 0.);
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    values->set_value(v, linear(mesh.point(v), gradient));
  }
}

template <typename Mesh, index_t dimension>
void expect_gradients(const Mesh& mesh, const std::string& name, const Indices& without,
                      const Vector<dimension>& expected) {
  const auto gradients =
      mesh.vertex_attribute_manager().template find_attribute<Vector<dimension>>(name);
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    // A listed vertex must be NaN on every axis; any other vertex must match within 1e-9.
    const bool missing = std::find(without.begin(), without.end(), v) != without.end();
    for (index_t axis = 0; axis < dimension; ++axis) {
      if (missing) {
        EXPECT_TRUE(std::isnan(gradients->value(v).value(axis))) << v;
      } else {
        EXPECT_NEAR(gradients->value(v).value(axis), expected.value(axis), 1e-9) << v;
      }
    }
  }
}

// 3x2x2 cells: 4x3x3 vertices, numbered axis 0 fastest.
TEST(SolidGradientTest, LinearFunctionExactWhereNeighboursSpanTheSpace) {
  // Vertex (x, y, z) has index x + 4y + 12z, so vertex 5 is (1, 1, 0) and vertex 17 is (1, 0, 1).
  const LightRegularGrid3D grid{Point3D{{0., 0., 0.}}, {3, 2, 2}, {1., 2., 0.5}};
  const auto solid = convert_grid_into_hybrid_solid(grid);
  const Vector3D gradient{{1., -2., 3.}};
  fill_linear(*solid, gradient);
  struct Case {
    Indices without_value;
    Indices without_gradient;
  };
  // Corner 0 has neighbours 1, 4, 5, 12, 13, 16, 17; dropping 1, 4 and 12 leaves vertices
  // that still span 3 directions, dropping also 5, 13, 16 and 17 leaves none, and leaves the
  // corners 8 and 24 of the same x = 0 edge cells only neighbours in their border plane.
  const std::vector<Case> cases{{{}, {}},
                                {{7}, {7}},
                                {{1, 4, 12}, {1, 4, 12}},
                                {{1, 4, 5, 12, 13, 16, 17}, {0, 1, 4, 5, 8, 12, 13, 16, 17, 24}}};
  for (const auto& c : cases) {
    const auto [name, without] =
        internal::compute_solid_scalar_function_gradient(*solid, "f", c.without_value);
    EXPECT_EQ(name, "f_gradient");
    // The list is in ascending order and includes the vertices that were given no value.
    EXPECT_EQ(without, c.without_gradient);
    expect_gradients(*solid, name, without, gradient);
  }
}

TEST(SolidGradientTest, CoplanarNeighboursGiveNoGradient) {
  auto solid = TetrahedralSolid3D::create();
  auto builder = TetrahedralSolidBuilder3D::create(*solid);
  builder->create_point(Point3D{{0., 0., 0.}});
  builder->create_point(Point3D{{1., 0., 0.}});
  builder->create_point(Point3D{{0., 1., 0.}});
  builder->create_point(Point3D{{0., 0., 1.}});
  builder->create_tetrahedron({0, 1, 2, 3});
  fill_linear(*solid, Vector3D{{1., 1., 1.}});
  // Without vertex 3, every other vertex sees only vertices of the plane z = 0.
  const auto result = internal::compute_solid_scalar_function_gradient(*solid, "f", Indices{3});
  EXPECT_EQ(result.second, (Indices{0, 1, 2, 3}));
  // A value that is not finite counts as missing.
  solid->vertex_attribute_manager()
      .find_or_create_attribute<VariableAttribute, double>("f", 0.)
      ->set_value(3, std::nan(""));
  EXPECT_EQ(internal::compute_solid_scalar_function_gradient(*solid, "f", {}).second,
            (Indices{0, 1, 2, 3}));
}

TEST(SurfaceGradientTest, LinearFunctionOnPlanarSurfaces) {
  // Three by three cells of 0.5 by 1 starting at (-1, 0) give 4 x 4 vertices.
  const LightRegularGrid2D grid{Point2D{{-1., 0.}}, {3, 3}, {0.5, 1.}};
  const auto flat = convert_grid_into_triangulated_surface(grid);
  const Vector2D gradient2{{-4., 0.5}};
  fill_linear(*flat, gradient2);
  const auto [name2, without2] =
      internal::compute_surface_scalar_function_gradient<2>(*flat, "f", Indices{5});
  EXPECT_EQ(without2, Indices{5});
  expect_gradients(*flat, name2, without2, gradient2);

  // The same triangles on the tilted plane z = x + y in 3D; a linear function of 3D space
  // is seen only through its tangential part.
  auto tilted = TriangulatedSurface3D::create();
  auto builder = TriangulatedSurfaceBuilder3D::create(*tilted);
  for (index_t v = 0; v < flat->nb_vertices(); ++v) {
    const auto& p = flat->point(v);
    // The plane z = x + y has normal direction (1, 1, -1).
    builder->create_point(Point3D{{p.value(0), p.value(1), p.value(0) + p.value(1)}});
  }
  for (index_t t = 0; t < flat->nb_polygons(); ++t) {
    builder->create_triangle(
        {flat->polygon_vertex(t, 0), flat->polygon_vertex(t, 1), flat->polygon_vertex(t, 2)});
  }
  const Vector3D gradient3{{1., 2., -1.}};
  fill_linear(*tilted, gradient3);
  const Vector3D normal = Vector3D{{1., 1., -1.}}.normalize();
  // g·n is 4/√3, so the tangential part is (1,2,-1) - 4/3 (1,1,-1) = (-1/3, 2/3, 1/3).
  const Vector3D tangential = gradient3 - normal * gradient3.dot(normal);
  const auto [name3, without3] =
      internal::compute_surface_scalar_function_gradient<3>(*tilted, "f", {});
  EXPECT_TRUE(without3.empty());
  expect_gradients(*tilted, name3, without3, tangential);
}

TEST(GradientInputTest, BadInputThrowsAndCreatesNothing) {
  // One cell gives vertices 0 to 3 only, so index 4 below is out of range.
  const LightRegularGrid2D grid{Point2D{{0., 0.}}, {1, 1}, {1., 1.}};
  const auto surface = convert_grid_into_triangulated_surface(grid);
  auto& manager = surface->vertex_attribute_manager();
  manager.find_or_create_attribute<VariableAttribute, double>("f", 0.);
  manager.find_or_create_attribute<VariableAttribute, float>("g", 0.f);
  // An existing "f_gradient" blocks computing on "f", as the third case shows.
  manager.find_or_create_attribute<VariableAttribute, double>("f_gradient", 0.);
  struct Case {
    const char* name;
    Indices without_value;
  };
  // The attribute is absent for "missing", holds float rather than double for "g", and for "f" its
  // output name is already taken.
  for (const auto& c : std::vector<Case>{{"missing", {}}, {"g", {}}, {"f", {}}}) {
    EXPECT_THROW(
        internal::compute_surface_scalar_function_gradient<2>(*surface, c.name, c.without_value),
        BrevanDataException)
        << c.name;
  }
  manager.delete_attribute("f_gradient");
  // With the name free again, an out-of-range missing index still throws.
  EXPECT_THROW(internal::compute_surface_scalar_function_gradient<2>(*surface, "f", Indices{4}),
               BrevanDataException);
  // No failed call leaves a gradient attribute behind.
  EXPECT_FALSE(manager.attribute_exists("f_gradient"));
  EXPECT_FALSE(manager.attribute_exists("missing_gradient"));
  EXPECT_FALSE(manager.attribute_exists("g_gradient"));
}

} // namespace
} // namespace velta
