/*
 * Exercises the extrapolation of a scalar vertex attribute, and optionally of its gradient
 * attribute, onto vertices listed as lacking them. It runs on tetrahedral and hexahedral solids
 * and on 2D and 3D triangulated surfaces. Chain builds a tiny tetrahedral solid with non-linear
 * data, so that the expected values can be worked out by hand. The grid cases use the affine
 * function linear, which extrapolation should reproduce within tolerance. The tests cover empty
 * lists, inverse-distance means of Taylor expansions, near-coincident vertices, components with no
 * complete element, propagation through elements completed along the way, and the errors raised
 * for missing or mistyped attributes.
 */
#include <velta/implicit/scalar_function/mesh/scalar_function_extrapolation.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/mesh/grid_conversion.h>

namespace velta {
namespace {

using Indices = std::vector<unsigned int>;

// Affine function -3 + g·p with g = (1, 0.25) in 2D and (1, 0.25, -0.5) in 3D. For example, at (2,
// 1, 0) it gives -3 + 2 + 0.25 = -0.75.
template <index_t dimension>
double linear(const Point<dimension>& p) {
  Vector<dimension> gradient;
  for (index_t axis = 0; axis < dimension; ++axis) gradient.set_value(axis, 1. - 0.75 * axis);
  return -3. + gradient.dot(Vector<dimension>{p});
}

// Returns the double attribute "f", creating it with default 0 if absent; both the tests and the
// extrapolation reach it by that name.
template <typename Mesh>
std::shared_ptr<VariableAttribute<double>> values_of(const Mesh& mesh) {
  return mesh.vertex_attribute_manager()
      .template find_or_create_attribute<VariableAttribute, double>("f", 0.);
}

// Returns the gradient attribute "grad", whose vectors have the mesh's own dimension.
template <typename Mesh>
std::shared_ptr<VariableAttribute<Vector<Mesh::dim>>> gradients_of(const Mesh& mesh) {
  return mesh.vertex_attribute_manager()
      .template find_or_create_attribute<VariableAttribute, Vector<Mesh::dim>>("grad", {});
}

// A chain of tetrahedra t0 = (0 1 2 3), t1 = (1 2 3 4), t2 = (2 3 4 5), each sharing a facet
// with the next; vertex 5 belongs to t2 only. Optionally a separate tetrahedron (6 7 8 9).
// Values and gradients are arbitrary, not linear: value(v) = 1.5 v - 2, gradient(v) =
// (v, -v, 0.5 v + 1).
struct Chain {
  // The apex is vertex 5, the only vertex whose position changes from one test to another.
  explicit Chain(const Point3D& apex, bool with_island = false)
      : solid(TetrahedralSolid3D::create()) {
    auto builder = TetrahedralSolidBuilder3D::create(*solid);
    std::vector<Point3D> points{Point3D{{0., 0., 0.}}, Point3D{{1., 0., 0.}}, Point3D{{0., 1., 0.}},
                                Point3D{{0., 0., 1.}}, Point3D{{1., 1., 1.}}, apex};
    // Island vertices 6 to 9 share no element with the chain, so they form a separate connected
    // component.
    if (with_island) {
      for (const auto& p : {Point3D{{10., 0., 0.}}, Point3D{{11., 0., 0.}}, Point3D{{10., 1., 0.}},
                            Point3D{{10., 0., 1.}}}) {
        points.push_back(p);
      }
    }
    for (const auto& p : points) builder->create_point(p);
    builder->create_tetrahedron({0, 1, 2, 3});
    builder->create_tetrahedron({1, 2, 3, 4});
    builder->create_tetrahedron({2, 3, 4, 5});
    if (with_island) builder->create_tetrahedron({6, 7, 8, 9});
    // Adjacencies let each tetrahedron find the neighbours it shares a facet with.
    builder->compute_polyhedron_adjacencies();
    values = values_of(*solid);
    gradients = gradients_of(*solid);
    // For example, vertex 4 holds 1.5 × 4 − 2 = 4 with gradient (4, -4, 3).
    for (index_t v = 0; v < solid->nb_vertices(); ++v) {
      values->set_value(v, 1.5 * v - 2.);
      gradients->set_value(v, Vector3D{{double(v), -double(v), 0.5 * v + 1.}});
    }
  }

  // Pairs the names "f" and "grad" with the vertices missing a value and those missing a gradient;
  // the two lists may differ.
  detail::ScalarFunctionExtrapolationInfo info(Indices without_value,
                                               Indices without_gradient) const {
    return {"f", std::move(without_value), "grad", std::move(without_gradient)};
  }

  // Snapshots of every vertex, used to compare states before and after extrapolation.
  std::vector<double> all_values() const {
    std::vector<double> result;
    for (index_t v = 0; v < solid->nb_vertices(); ++v) result.push_back(values->value(v));
    return result;
  }
  std::vector<Vector3D> all_gradients() const {
    std::vector<Vector3D> result;
    for (index_t v = 0; v < solid->nb_vertices(); ++v) result.push_back(gradients->value(v));
    return result;
  }

  std::unique_ptr<TetrahedralSolid3D> solid;
  std::shared_ptr<VariableAttribute<double>> values;
  std::shared_ptr<VariableAttribute<Vector3D>> gradients;
};

// With nothing listed as unknown, no value or gradient may change, whether on a solid with an
// island or on a surface.
TEST(ExtrapolationTest, EmptyListsChangeNothing) {
  const Chain chain{Point3D{{2., 2., 2.}}, true};
  const auto values = chain.all_values();
  const auto gradients = chain.all_gradients();
  detail::extrapolate_solid_mesh_scalar_function(*chain.solid, chain.info({}, {}));
  EXPECT_EQ(chain.all_values(), values);
  EXPECT_EQ(chain.all_gradients(), gradients);

  const LightRegularGrid2D grid{Point2D{{0., 0.}}, {2, 2}, {1., 1.}};
  const auto surface = convert_grid_into_triangulated_surface(grid);
  auto surface_values = values_of(*surface);
  auto surface_gradients = gradients_of(*surface);
  for (index_t v = 0; v < surface->nb_vertices(); ++v) {
    surface_values->set_value(v, v * v);
    surface_gradients->set_value(v, Vector2D{{double(v), 1.}});
  }
  detail::extrapolate_surface_mesh_scalar_function<2>(*surface, {"f", {}, "grad", {}});
  for (index_t v = 0; v < surface->nb_vertices(); ++v) {
    EXPECT_EQ(surface_values->value(v), v * v);
    EXPECT_EQ(surface_gradients->value(v), (Vector2D{{double(v), 1.}}));
  }
}

// The apex has no value of its own, so it must receive the weighted mean computed here from the
// vertices of its neighbouring tetrahedron.
TEST(ExtrapolationTest, ApexOfChainIsInverseDistanceMeanOfTaylorExpansions) {
  const Point3D apex{{1.5, 1.8, 2.1}};
  const Chain chain{apex};
  auto expected_values = chain.all_values();
  auto expected_gradients = chain.all_gradients();
  // The source is t1 = (1 2 3 4), the last-but-one tetrahedron.
  Vector3D gradient_sum;
  double value_sum = 0.;
  double weights = 0.;
  // For each source vertex u, the Taylor estimate is value(u) + grad(u)·(apex − u), weighted by
  // 1/|apex − u|. The apex gradient is the same weighted mean of grad(u).
  for (const index_t u : {1u, 2u, 3u, 4u}) {
    // d runs from vertex u to the apex, so grad(u)·d is the first-order change along the way.
    const Vector3D d{chain.solid->point(u), apex};
    const double r = d.length();
    const Vector3D gradient{{double(u), -double(u), 0.5 * u + 1.}};
    gradient_sum = gradient_sum + gradient / r;
    value_sum += (1.5 * u - 2. + gradient.dot(d)) / r;
    weights += 1. / r;
  }
  expected_gradients[5] = gradient_sum / weights;
  expected_values[5] = value_sum / weights;
  // Nonsense values at the apex show that its old data plays no part in the result.
  chain.values->set_value(5, -100.);
  chain.gradients->set_value(5, Vector3D{{-100., -100., -100.}});

  detail::extrapolate_solid_mesh_scalar_function(*chain.solid, chain.info({5}, {5}));
  const auto values = chain.all_values();
  const auto gradients = chain.all_gradients();
  // Vertices 0 to 4 must come out unchanged; only vertex 5 takes the computed mean.
  for (index_t v = 0; v < 6; ++v) {
    EXPECT_NEAR(values[v], expected_values[v], 1e-12) << v;
    for (index_t axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(gradients[v].value(axis), expected_gradients[v].value(axis), 1e-12) << v;
    }
  }
}

TEST(ExtrapolationTest, VertexNextToSourceVertexCopiesIt) {
  struct Case {
    const char* name;
    Indices without_value;
    Indices without_gradient;
  };
  const std::vector<Case> cases{
      {"value and gradient", {5}, {5}}, {"value only", {5}, {}}, {"gradient only", {}, {5}}};
  for (const auto& c : cases) {
    // Vertex 5 lies 4e-7 away from vertex 3, the third vertex of the source t1.
    const Chain chain{Point3D{{4e-7, 0., 1.}}};
    const auto before = chain.all_values();
    const auto gradients_before = chain.all_gradients();
    detail::extrapolate_solid_mesh_scalar_function(*chain.solid,
                                                   chain.info(c.without_value, c.without_gradient));
    // Each attribute changes only when vertex 5 is listed for it; otherwise its old content stays.
    EXPECT_EQ(chain.values->value(5), c.without_value.empty() ? before[5] : before[3]) << c.name;
    EXPECT_EQ(chain.gradients->value(5),
              c.without_gradient.empty() ? gradients_before[5] : gradients_before[3])
        << c.name;
  }
}

TEST(ExtrapolationTest, ComponentWithoutCompleteElementIsLeftUnchanged) {
  const Chain chain{Point3D{{2., 2., 2.}}, true};
  // -7 marks the island's values. Every island vertex is listed as unknown, so its only
  // tetrahedron is never complete and nothing can seed it.
  for (const index_t v : {6u, 7u, 8u, 9u}) chain.values->set_value(v, -7.);
  auto expected = chain.all_values();
  const auto expected_gradients = chain.all_gradients();
  detail::extrapolate_solid_mesh_scalar_function(*chain.solid,
                                                 chain.info({5, 6, 7, 8, 9}, {6, 7, 8, 9}));
  const auto values = chain.all_values();
  for (const index_t v : {6u, 7u, 8u, 9u}) {
    EXPECT_EQ(values[v], -7.) << v;
    EXPECT_EQ(chain.gradients->value(v), expected_gradients[v]) << v;
  }
  // The apex, in the component with complete elements, got a value.
  EXPECT_NE(values[5], expected[5]);
}

TEST(ExtrapolationTest, LinearFunctionIsExtrapolatedExactlyOnSolids) {
  // Hexahedra: the vertices with x >= 2 have no value (about half the solid).
  const LightRegularGrid3D grid{Point3D{{0., 0., 0.}}, {4, 3, 3}, {1., 0.5, 2.}};
  // Cells of 1 × 0.5 × 2 cover x from 0 to 4, so vertices at x = 0 and 1 are known and those at x
  // = 2, 3 and 4 are not.
  const auto hybrid = convert_grid_into_hybrid_solid(grid);
  auto values = values_of(*hybrid);
  Indices without;
  for (index_t v = 0; v < hybrid->nb_vertices(); ++v) {
    const bool known = hybrid->point(v).value(0) < 2.;
    // NaN in the unknown slots would spoil any result that read them.
    values->set_value(v, known ? linear(hybrid->point(v)) : std::nan(""));
    if (!known) without.push_back(v);
  }
  // This overload is given only the scalar name; the checks below expect it to leave an attribute
  // "f_gradient" filled at every vertex.
  detail::extrapolate_solid_mesh_scalar_function(*hybrid, "f", without);
  for (index_t v = 0; v < hybrid->nb_vertices(); ++v) {
    EXPECT_NEAR(values->value(v), linear(hybrid->point(v)), 1e-9) << v;
  }
  // The gradient attribute stays, completed everywhere.
  const auto gradients = hybrid->vertex_attribute_manager().find_attribute<Vector3D>("f_gradient");
  for (index_t v = 0; v < hybrid->nb_vertices(); ++v) {
    // These are the components of the gradient of linear: (1, 0.25, -0.5).
    EXPECT_NEAR(gradients->value(v).value(0), 1., 1e-9) << v;
    EXPECT_NEAR(gradients->value(v).value(1), 0.25, 1e-9) << v;
    EXPECT_NEAR(gradients->value(v).value(2), -0.5, 1e-9) << v;
  }

  // Tetrahedra: the apex of the chain.
  const Chain chain{Point3D{{1.5, 1.8, 2.1}}};
  // The chain gets exact affine data, then the apex gets 0 and is listed as unknown.
  for (index_t v = 0; v < 6; ++v) chain.values->set_value(v, linear(chain.solid->point(v)));
  chain.values->set_value(5, 0.);
  detail::extrapolate_solid_mesh_scalar_function(*chain.solid, "f", Indices{5});
  EXPECT_NEAR(chain.values->value(5), linear(chain.solid->point(5)), 1e-9);
}

TEST(ExtrapolationTest, LinearFunctionIsExtrapolatedExactlyOnSurfaces) {
  // 5 × 4 cells of 0.5 × 1 from (-1, 2) give x from -1 to 1.5 and y from 2 to 6.
  const LightRegularGrid2D grid{Point2D{{-1., 2.}}, {5, 4}, {0.5, 1.}};
  const auto flat = convert_grid_into_triangulated_surface(grid);
  // The same triangles on the tilted plane z = 0.5 x - y.
  auto tilted = TriangulatedSurface3D::create();
  auto builder = TriangulatedSurfaceBuilder3D::create(*tilted);
  for (index_t v = 0; v < flat->nb_vertices(); ++v) {
    const auto& p = flat->point(v);
    builder->create_point(Point3D{{p.value(0), p.value(1), 0.5 * p.value(0) - p.value(1)}});
  }
  for (index_t t = 0; t < flat->nb_polygons(); ++t) {
    builder->create_triangle(
        {flat->polygon_vertex(t, 0), flat->polygon_vertex(t, 1), flat->polygon_vertex(t, 2)});
  }
  builder->compute_polygon_adjacencies();
  // Unknown: the vertices right of x = 0.2 and the row y = 2.
  Indices without;
  for (index_t v = 0; v < flat->nb_vertices(); ++v) {
    // Unknown are the vertices at x = 0.5, 1 and 1.5, plus the whole bottom row. Values are known
    // only at x = -1, -0.5 and 0 with y ≥ 3.
    if (flat->point(v).value(0) > 0.2 || flat->point(v).value(1) == 2.) without.push_back(v);
  }
  auto flat_values = values_of(*flat);
  auto tilted_values = values_of(*tilted);
  for (index_t v = 0; v < flat->nb_vertices(); ++v) {
    flat_values->set_value(v, linear(flat->point(v)));
    // On the tilted plane, linear becomes -3 + x + 0.25 y − 0.5 (0.5 x − y) = -3 + 0.75 x + 0.75
    // y, which is still affine along the surface.
    tilted_values->set_value(v, linear(tilted->point(v)));
  }
  for (const auto v : without) {
    // The large marker would show up in any result built from an unknown vertex's old value.
    flat_values->set_value(v, 1e6);
    tilted_values->set_value(v, 1e6);
  }
  detail::extrapolate_surface_mesh_scalar_function<2>(*flat, "f", without);
  detail::extrapolate_surface_mesh_scalar_function<3>(*tilted, "f", without);
  for (index_t v = 0; v < flat->nb_vertices(); ++v) {
    EXPECT_NEAR(flat_values->value(v), linear(flat->point(v)), 1e-9) << v;
    EXPECT_NEAR(tilted_values->value(v), linear(tilted->point(v)), 1e-9) << v;
  }
}

// A strip T0 = (a b c), T1 = (b d c), T2 = (c d e), T3 = (d f e), each sharing an edge with
// the next; only d and f lack a value and a gradient. Filling T1 from T0 completes T2 on the
// way (d was its only missing vertex), so nothing queues T3 from T2: the pass over incomplete
// elements facing complete ones must still reach f.
TEST(ExtrapolationTest, ElementCompletedThroughSharedVertexStillPassesOn) {
  auto surface = TriangulatedSurface2D::create();
  auto builder = TriangulatedSurfaceBuilder2D::create(*surface);
  // Vertices 0 to 5 are points a to f of the strip described above.
  for (const auto& p : {Point2D{{0., 0.}}, Point2D{{1., 0.}}, Point2D{{0., 1.}}, Point2D{{1., 1.}},
                        Point2D{{0., 2.}}, Point2D{{1., 2.}}}) {
    builder->create_point(p);
  }
  builder->create_triangle({0, 1, 2});
  builder->create_triangle({1, 3, 2});
  builder->create_triangle({2, 3, 4});
  builder->create_triangle({3, 5, 4});
  builder->compute_polygon_adjacencies();
  auto values = values_of(*surface);
  auto gradients = gradients_of(*surface);
  for (index_t v = 0; v < surface->nb_vertices(); ++v) {
    values->set_value(v, linear(surface->point(v)));
    gradients->set_value(v, Vector2D{{1., 0.25}});
  }
  // d and f start with a zero value and a zero gradient.
  for (const index_t v : {3u, 5u}) {
    values->set_value(v, 0.);
    gradients->set_value(v, Vector2D{});
  }
  detail::extrapolate_surface_mesh_scalar_function<2>(*surface, {"f", {3, 5}, "grad", {3, 5}});
  for (index_t v = 0; v < surface->nb_vertices(); ++v) {
    EXPECT_NEAR(values->value(v), linear(surface->point(v)), 1e-12) << v;
    // f must also end with the exact gradient (1, 0.25), which it can only get from T2 or T3.
    EXPECT_NEAR(gradients->value(v).value(0), 1., 1e-12) << v;
    EXPECT_NEAR(gradients->value(v).value(1), 0.25, 1e-12) << v;
  }
}

TEST(ExtrapolationTest, AttributeErrorsNameTheAttribute) {
  const Chain chain{Point3D{{2., 2., 2.}}};
  auto& manager = chain.solid->vertex_attribute_manager();
  // Decoy attributes: a float and an int scalar, plus a 2D vector and a plain double under
  // gradient-like names, all on a 3D solid.
  manager.find_or_create_attribute<VariableAttribute, float>("f_float", 0.f);
  manager.find_or_create_attribute<VariableAttribute, int>("f_int", 0);
  manager.find_or_create_attribute<VariableAttribute, Vector2D>("grad_2d", {});
  manager.find_or_create_attribute<VariableAttribute, double>("grad_double", 0.);
  struct Case {
    std::string scalar;
    std::string gradient;
    std::string message;
  };
  // The messages show the order of the checks: scalar existence, then scalar type, then gradient
  // existence, then gradient type. That is why "f_int" with the missing gradient "none" reports
  // the type error.
  const std::vector<Case> cases{
      {"none", "grad",
       "[extrapolate_mesh_scalar_function] Cannot extrapolate scalar function values: attribute "
       "'none' does not exist."},
      {"f_float", "grad",
       "[extrapolate_mesh_scalar_function] The attribute linked to given name 'f_float' is not "
       "scalar."},
      {"f_int", "none",
       "[extrapolate_mesh_scalar_function] The attribute linked to given name 'f_int' is not "
       "scalar."},
      {"f", "none",
       "[extrapolate_mesh_scalar_function] Cannot use scalar function gradient values: gradient "
       "attribute 'none' does not exist."},
      {"f", "grad_2d",
       "[extrapolate_mesh_scalar_function] The attribute linked to given name 'grad_2d' is not a "
       "velta::Vector<Mesh::dim>."},
      {"f", "grad_double",
       "[extrapolate_mesh_scalar_function] The attribute linked to given name 'grad_double' is "
       "not a velta::Vector<Mesh::dim>."}};
  const auto values = chain.all_values();
  for (const auto& c : cases) {
    try {
      detail::extrapolate_solid_mesh_scalar_function(*chain.solid,
                                                     {c.scalar, {5}, c.gradient, {5}});
      ADD_FAILURE() << "no exception for " << c.scalar << " " << c.gradient;
    } catch (const BrevanDataException& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // A surface gradient must have the surface's dimension.
  const LightRegularGrid2D grid{Point2D{{0., 0.}}, {1, 1}, {1., 1.}};
  const auto surface = convert_grid_into_triangulated_surface(grid);
  values_of(*surface);
  // A 3D gradient on a 2D surface must be rejected.
  surface->vertex_attribute_manager().find_or_create_attribute<VariableAttribute, Vector3D>("grad",
                                                                                            {});
  EXPECT_THROW(detail::extrapolate_surface_mesh_scalar_function<2>(*surface, {"f", {}, "grad", {}}),
               BrevanDataException);
  // Unknown vertices are refused before anything is written.
  EXPECT_THROW(detail::extrapolate_solid_mesh_scalar_function(*chain.solid, chain.info({5}, {6})),
               BrevanDataException);
  // The chain has only vertices 0 to 5, so index 6 is refused here for values, as it was just
  // above for gradients.
  EXPECT_THROW(detail::extrapolate_solid_mesh_scalar_function(*chain.solid, chain.info({6}, {})),
               BrevanDataException);
  // Vertex 5 was listed in every failing call, yet no value changed, so validation happens before
  // anything is written.
  EXPECT_EQ(chain.all_values(), values);
}

} // namespace
} // namespace velta
