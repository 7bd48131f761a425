/*
 * Tests ClosedSurfacesFromCurves by building closed polylines (circles, squares, L shapes,
 * ellipsoid sections) into edged curves, passing them to add_closed_curve_data and reading back
 * the data points its data manager holds. The expected layout is, per used vertex, one point of
 * value 1 on the curve followed by two offset points, value 0 inside the loop and 2 outside.
 * Refusal cases check that a bad curve or parameter throws BrevanDataException with an exact
 * message and adds no data. The build tests call ImplicitWorkflowsLibrary::initialize first, then
 * check that the single surface returned is closed and passes near the loops.
 */
#include <velta/implicit/workflows/closed_surfaces/closed_surfaces_from_curves.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {
namespace {

// acos(-1) gives pi to double precision without relying on a platform macro.
const double PI = std::acos(-1.);

// Adds the polygon through `points` (closed when `closed`) to the curve.
void add_polyline(EdgedCurve<3>& curve, const std::vector<Point3D>& points, bool closed = true) {
  auto builder = EdgedCurveBuilder<3>::create(curve);
  // Vertices are appended after any already in the curve, so `first` shifts the edge indices; this
  // lets several polylines share one curve, as the two-loop and ellipsoid tests need.
  const index_t first = curve.nb_vertices();
  for (const auto& point : points) builder->create_point(point);
  // Writing i + 1 < size rather than i < size - 1 keeps the unsigned bound from wrapping on a
  // single point; three points give edges 0-1 and 1-2.
  for (index_t i = 0; i + 1 < points.size(); ++i) builder->create_edge(first + i, first + i + 1);
  // The closing edge joins the last point back to the first, so three points give the triangle
  // 0-1, 1-2, 2-0.
  if (closed) builder->create_edge(first + points.size() - 1, first);
}

std::unique_ptr<EdgedCurve<3>> loop(const std::vector<Point3D>& points) {
  auto curve = EdgedCurve<3>::create();
  add_polyline(*curve, points);
  return curve;
}

// n points on the circle of `radius` around `center` in the plane spanned by `u` and `v`,
// counter-clockwise from u towards v.
std::vector<Point3D> circle(const Point3D& center, double radius, index_t n,
                            const Vector3D& u = Vector3D{{1., 0., 0.}},
                            const Vector3D& v = Vector3D{{0., 1., 0.}}) {
  std::vector<Point3D> points;
  for (index_t i = 0; i < n; ++i) {
    // With n = 4 the angles are 0, 90, 180 and 270 degrees; with the default u = x and v = y the
    // points run counter-clockwise seen from +z.
    const double angle = 2. * PI * i / n;
    points.push_back(center + u * (radius * std::cos(angle)) + v * (radius * std::sin(angle)));
  }
  return points;
}

// The square [0, side]^2 at height z, counter-clockwise, each side cut into `per_side` edges.
std::vector<Point3D> square(double side, index_t per_side, double z = 0.) {
  const std::vector<std::pair<double, double>> corners{
      {0., 0.}, {side, 0.}, {side, side}, {0., side}};
  std::vector<Point3D> points;
  for (index_t c = 0; c < 4; ++c) {
    const auto [x0, y0] = corners[c];
    const auto [x1, y1] = corners[(c + 1) % 4];
    for (index_t i = 0; i < per_side; ++i) {
      // t runs over [0, 1) so each corner appears once, as the start of its side: square(4, 4)
      // gives 16 points one apart, with the corners at indices 0, 4, 8 and 12.
      const double t = static_cast<double>(i) / per_side;
      points.push_back(Point3D{{x0 + t * (x1 - x0), y0 + t * (y1 - y0), z}});
    }
  }
  return points;
}

// A copy of one data point, so tests can filter and compare data after the workflow is gone.
struct Datum {
  Point3D position;
  double value;
  double weight;
};

// Keeps the data manager's order; the offset checks below rely on it being curve point, then its
// two offsets, in steps of three.
std::vector<Datum> data_of(const ClosedSurfacesFromCurves& workflow) {
  const auto& data = workflow.data_manager();
  std::vector<Datum> result;
  for (index_t i = 0; i < data.nb_data_points(); ++i) {
    result.push_back(
        {data.data_point_position(i), data.data_point_value(i), data.data_point_weight(i)});
  }
  return result;
}

std::vector<Datum> with_value(const std::vector<Datum>& data, double value) {
  std::vector<Datum> result;
  for (const auto& datum : data) {
    // Exact equality is enough here because the workflow's values are exactly 0, 1 or 2.
    if (datum.value == value) result.push_back(datum);
  }
  return result;
}

double distance(const Point3D& a, const Point3D& b) { return Vector3D{a, b}.length(); }

// Even-odd test of the point's (x, y) against the polygon's.
bool inside_polygon(const Point3D& point, const std::vector<Point3D>& polygon) {
  // Even-odd rule on a ray from the point toward +x: each polygon edge that straddles the point's
  // y and crosses right of it flips `inside`.
  bool inside = false;
  const double x = point.value(0);
  const double y = point.value(1);
  // j starts at the last vertex, so the closing edge (last, first) is tested too.
  for (index_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const double xi = polygon[i].value(0), yi = polygon[i].value(1);
    const double xj = polygon[j].value(0), yj = polygon[j].value(1);
    // An edge only counts when exactly one end is strictly above y, so yj - yi is never zero in
    // the division.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

TEST(ClosedSurfacesFromCurvesTest, APlanarLoopGivesZeroInsideAndTwoOutsideWhateverItsShape) {
  const std::vector<Point3D> l_shape{Point3D{{0., 0., 0.}}, Point3D{{4., 0., 0.}},
                                     Point3D{{4., 2., 0.}}, Point3D{{2., 2., 0.}},
                                     Point3D{{2., 4., 0.}}, Point3D{{0., 4., 0.}}};
  // Reversed, the hexagon runs clockwise, so the test checks that the inside is found from the
  // loop itself rather than assumed from its direction.
  std::vector<Point3D> reversed_hexagon = circle(Point3D{{1., 1., 0.}}, 3., 6);
  std::reverse(reversed_hexagon.begin(), reversed_hexagon.end());
  const std::map<std::string, std::vector<Point3D>> cases{
      {"counter-clockwise circle", circle(Point3D{{0., 0., 0.}}, 2., 24)},
      {"clockwise hexagon", reversed_hexagon},
      {"concave L shape", l_shape}};
  for (const auto& [name, polygon] : cases) {
    SCOPED_TRACE(name);
    ClosedSurfacesFromCurves workflow;
    workflow.add_closed_curve_data(*loop(polygon), 0.1, 5.);
    const auto data = data_of(workflow);
    // No vertex lies within the spacing of another, and none is on a straight stretch.
    ASSERT_EQ(data.size(), 3 * polygon.size());
    for (const auto& datum : with_value(data, 1.)) {
      // With weight 5 the curve points carry 10 and the offsets 3.75.
      EXPECT_EQ(datum.weight, 10.);
      EXPECT_TRUE(std::any_of(polygon.begin(), polygon.end(),
                              [&](const Point3D& p) { return p == datum.position; }));
    }
    for (const auto& datum : with_value(data, 0.)) {
      EXPECT_EQ(datum.weight, 3.75);
      EXPECT_TRUE(inside_polygon(datum.position, polygon)) << datum.position.string();
    }
    for (const auto& datum : with_value(data, 2.)) {
      EXPECT_EQ(datum.weight, 3.75);
      EXPECT_FALSE(inside_polygon(datum.position, polygon)) << datum.position.string();
    }
    EXPECT_EQ(with_value(data, 0.).size(), polygon.size());
    EXPECT_EQ(with_value(data, 2.).size(), polygon.size());
    // The offset points lie at twice the spacing from their vertex.
    for (index_t i = 0; i < data.size(); i += 3) {
      EXPECT_NEAR(distance(data[i].position, data[i + 1].position), 0.2, 1e-12);
      EXPECT_NEAR(distance(data[i].position, data[i + 2].position), 0.2, 1e-12);
    }
  }
}

TEST(ClosedSurfacesFromCurvesTest, TwoSeparateLoopsAreOrientedEachByItsOwnNormal) {
  // The second loop stands in a vertical plane and runs the other way round: oriented by the
  // first loop's normal, its inside would get the value 2.
  auto curve = EdgedCurve<3>::create();
  add_polyline(*curve, circle(Point3D{{0., 0., 0.}}, 1., 12));
  const Point3D center{{5., 0., 0.}};
  add_polyline(*curve, circle(center, 1., 12, Vector3D{{0., 0., 1.}}, Vector3D{{0., 1., 0.}}));
  ClosedSurfacesFromCurves workflow;
  workflow.add_closed_curve_data(*curve, 0.05, 1.);
  const auto data = data_of(workflow);
  // Two loops of 12 vertices each give 24 used vertices, hence 72 data.
  ASSERT_EQ(data.size(), 3u * 24u);
  for (const auto& datum : data) {
    // The first loop spans x in [-1, 1] and the second stands in the plane x = 5, so x = 2.5 tells
    // their data apart.
    const Point3D& loop_center = datum.position.value(0) < 2.5 ? Point3D{} : center;
    const double radius = distance(datum.position, loop_center);
    if (datum.value == 0.) {
      EXPECT_LT(radius, 1.) << datum.position.string();
    } else if (datum.value == 2.) {
      EXPECT_GT(radius, 1.) << datum.position.string();
    }
  }
}

TEST(ClosedSurfacesFromCurvesTest, StraightStretchesGiveOnlyCurvePoints) {
  // Corners bend; the vertices inside the sides lie on straight stretches.
  ClosedSurfacesFromCurves workflow;
  // A square of side 4 cut into 16 edges of length 1, with spacing 0.5: all 16 vertices stay on
  // the curve but only the 4 corners bend.
  workflow.add_closed_curve_data(*loop(square(4., 4)), 0.5, 1.);
  const auto data = data_of(workflow);
  EXPECT_EQ(with_value(data, 1.).size(), 16u);
  EXPECT_EQ(with_value(data, 0.).size(), 4u);
  EXPECT_EQ(with_value(data, 2.).size(), 4u);
  for (const auto& datum : with_value(data, 0.)) {
    // Inside, along the corner's bisector, at twice the spacing.
    const double x = datum.position.value(0) < 2. ? 1. / std::sqrt(2.) : 4. - 1. / std::sqrt(2.);
    const double y = datum.position.value(1) < 2. ? 1. / std::sqrt(2.) : 4. - 1. / std::sqrt(2.);
    EXPECT_NEAR(datum.position.value(0), x, 1e-12);
    EXPECT_NEAR(datum.position.value(1), y, 1e-12);
  }
}

TEST(ClosedSurfacesFromCurvesTest, DenseCurvesAreThinnedToTheSpacing) {
  struct Case {
    std::string name;
    std::vector<Point3D> polygon;
    double spacing;
    double perimeter;
  };
  // Used vertices follow each other at just over the spacing: vertices of the circle lie
  // 0.0157 apart, those of the square's straight sides 0.004 apart.
  const std::vector<Case> cases{
      {"dense circle", circle(Point3D{}, 1., 400), 0.1, 2. * PI},
      {"dense square", square(4., 1000), 0.1, 16.},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ClosedSurfacesFromCurves workflow;
    workflow.add_closed_curve_data(*loop(test.polygon), test.spacing, 1.);
    const auto on_curve = with_value(data_of(workflow), 1.);
    // The bounds come from perimeter over gap: the circle (6.283, spacing 0.1) needs at least
    // 6.283 / 0.12 ≈ 52 and at most 63 curve points; the square (16) between about 133 and 161.
    EXPECT_GE(on_curve.size(), test.perimeter / (1.1 * test.spacing + 0.01));
    EXPECT_LE(on_curve.size(), test.perimeter / test.spacing + 1.);
    // Consecutive data follow consecutive used vertices, so each gap is measured along the curve.
    for (index_t i = 1; i < on_curve.size(); ++i) {
      const double gap = distance(on_curve[i - 1].position, on_curve[i].position);
      EXPECT_GT(gap, test.spacing);
      EXPECT_LT(gap, 1.1 * test.spacing + 0.01);
    }
  }
}

TEST(ClosedSurfacesFromCurvesTest, RefusesBadCurvesAndParametersAddingNothing) {
  ClosedSurfacesFromCurves workflow;
  workflow.add_closed_curve_data(*loop(square(1., 1)), 0.1, 1.);
  // The count after one good loop is the baseline that every refused call below must leave
  // unchanged.
  const index_t before = workflow.data_manager().nb_data_points();

  auto degenerate = loop(square(1., 1));
  // Moving vertex 1 onto vertex 0 gives edge 0-1 zero length; the expected message comes from the
  // point division, not from the workflow's own checks.
  EdgedCurveBuilder<3>::create(*degenerate)->set_point(1, Point3D{{0., 0., 0.}});
  auto isolated = loop(square(1., 1));
  // Vertex 4 is added with no edge, beside a loop that is otherwise closed.
  EdgedCurveBuilder<3>::create(*isolated)->create_point(Point3D{{5., 5., 5.}});
  auto not_finite = loop(square(1., 1));
  EdgedCurveBuilder<3>::create(*not_finite)->set_point(2, Point3D{{NAN, 0., 0.}});
  const auto good = loop(square(1., 1));
  // Open curves: a segment, an L-shaped polyline, and a loop hanging off a tail
  // (0 - 1 - 2 - 3 - 4 - 2), which a walk from vertex 0 would never close.
  auto segment = EdgedCurve<3>::create();
  add_polyline(*segment, {Point3D{{0., 0., 0.}}, Point3D{{1., 0., 0.}}}, false);
  auto l_shape = EdgedCurve<3>::create();
  add_polyline(*l_shape, {Point3D{{0., 2., 0.}}, Point3D{{0., 0., 0.}}, Point3D{{1., 0., 0.}}},
               false);
  auto lasso = EdgedCurve<3>::create();
  add_polyline(*lasso,
               {Point3D{{-2., 0., 0.}}, Point3D{{-1., 0., 0.}}, Point3D{{0., 0., 0.}},
                Point3D{{1., -1., 0.}}, Point3D{{1., 1., 0.}}},
               false);
  // Edge 4-2 closes the triangle 2-3-4, leaving 0-1-2 as a tail: vertex 0 has one edge and vertex
  // 2 has three.
  EdgedCurveBuilder<3>::create(*lasso)->create_edge(4, 2);
  // Two loops sharing vertex 0: a figure of eight.
  auto eight = loop(square(1., 1));
  {
    auto builder = EdgedCurveBuilder<3>::create(*eight);
    builder->create_point(Point3D{{-1., 0., 0.}});
    builder->create_point(Point3D{{-1., -1., 0.}});
    builder->create_point(Point3D{{0., -1., 0.}});
    // These edges form the second loop 0-4-5-6-0, so vertex 0 gets four edges while every other
    // vertex keeps two.
    builder->create_edge(0, 4);
    builder->create_edge(4, 5);
    builder->create_edge(5, 6);
    builder->create_edge(6, 0);
  }
  // Closed loops enclosing nothing: there and back along a segment, and a triangle flattened
  // onto a line, next to a good loop.
  auto there_and_back = EdgedCurve<3>::create();
  {
    auto builder = EdgedCurveBuilder<3>::create(*there_and_back);
    builder->create_point(Point3D{{0., 0., 0.}});
    builder->create_point(Point3D{{1., 1., 1.}});
    builder->create_edge(0, 1);
    // Two edges between the same pair give each vertex two edges, so the curve passes the degree
    // check yet encloses nothing.
    builder->create_edge(1, 0);
  }
  auto flat_triangle = loop(square(1., 1));
  // The three collinear points 4, 5 and 6 form a closed triangle on the x axis beside the good
  // square of vertices 0 to 3; the message names vertex 4.
  add_polyline(*flat_triangle,
               {Point3D{{3., 0., 0.}}, Point3D{{4., 0., 0.}}, Point3D{{5., 0., 0.}}});
  const std::string prefix = "[ClosedSurfacesFromCurves::add_closed_curve_data] ";
  struct Case {
    std::string name;
    const EdgedCurve<3>* curve;
    double spacing;
    double weight;
    std::string message;
  };
  const std::vector<Case> cases{
      {"edge without length", degenerate.get(), 0.1, 1.,
       "[Point::operator/] Cannot divide Point by something close to zero"},
      {"vertex without edge", isolated.get(), 0.1, 1.,
       prefix + "Vertex 4 of the curve has no edge: a closed curve has none such."},
      {"vertex not finite", not_finite.get(), 0.1, 1.,
       prefix + "Vertex 2 of the curve is not finite."},
      {"no spacing", good.get(), 0., 1.,
       prefix + "The spacing (0) should be a positive finite length."},
      {"negative weight", good.get(), 0.1, -1.,
       prefix + "The weight (-1) should be a positive finite number."},
      {"a segment", segment.get(), 0.1, 1.,
       prefix + "The curve is not closed: vertex 0 (at [0 0 0]) ends an open chain; every "
                "vertex of a closed curve has exactly two edges."},
      {"an L-shaped polyline", l_shape.get(), 0.1, 1.,
       prefix + "The curve is not closed: vertex 0 (at [0 2 0]) ends an open chain; every "
                "vertex of a closed curve has exactly two edges."},
      {"a loop hanging off a tail", lasso.get(), 0.1, 1.,
       prefix + "The curve is not closed: vertex 0 (at [-2 0 0]) ends an open chain; every "
                "vertex of a closed curve has exactly two edges."},
      {"two loops through one vertex", eight.get(), 0.1, 1.,
       prefix + "The curve branches: vertex 0 (at [0 0 0]) has 4 edges; every vertex of a "
                "closed curve has exactly two."},
      {"there and back along a segment", there_and_back.get(), 0.1, 1.,
       prefix + "The loop through vertex 0 (at [0 0 0]) lies on one line: it encloses nothing."},
      {"a flattened triangle", flat_triangle.get(), 0.1, 1.,
       prefix + "The loop through vertex 4 (at [3 0 0]) lies on one line: it encloses nothing."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    try {
      workflow.add_closed_curve_data(*test.curve, test.spacing, test.weight);
      ADD_FAILURE() << "no exception";
    } catch (const BrevanDataException& error) {
      // Whole messages are compared, so the vertex index and coordinates reported are part of what
      // is tested.
      EXPECT_EQ(std::string(error.what()), test.message);
    }
    // Checked after every case, this shows that a refused call adds none of its data.
    EXPECT_EQ(workflow.data_manager().nb_data_points(), before);
  }
}

TEST(ClosedSurfacesFromCurvesTest, BuildRefusesMissingData) {
  ClosedSurfacesFromCurves workflow;
  EXPECT_THROW(workflow.build(ImplicitationParameters{}), BrevanDataException);
}

// Every edge of the surface is shared by exactly two triangles.
bool is_closed(const TriangulatedSurface<3>& surface);

// Loops too small for their coordinates are refused; loops huge or tiny but resolved give the
// lens of a planar loop, scaled.
TEST(ClosedSurfacesFromCurvesTest, HugeAndTinyLoopsAreRefusedOrScaled) {
  // Each test that calls build first calls initialize.
  ImplicitWorkflowsLibrary::initialize();
  // Near 1e12 adjacent doubles are about 1.2e-4 apart; a loop of radius 1 there is refused, while
  // one of radius 1e4 is modelled.
  const double offset = 1e12;
  const Point3D far{{offset, offset, offset}};
  struct Case {
    const char* name;
    Point3D center;
    double radius;
    // Empty: one closed surface through the loop is expected.
    std::string error;
  };
  const std::vector<Case> cases{
      {"nothing added", Point3D{}, 0., "[ClosedSurfacesFromCurves::build] No closed curve"},
      {"lost in huge coordinates", far, 1.,
       "[ClosedSurfacesFromCurves::add_closed_curve_data] The loop through vertex 0 (at [1e+12 "
       "1e+12 1e+12]) is too small to be told from rounding at its coordinates."},
      {"huge coordinates", far, 1e4, ""},
      {"tiny", Point3D{}, 1e-9, ""},
  };
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 1;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ClosedSurfacesFromCurves workflow;
    try {
      // A zero radius adds no curve, so build runs with no data and must throw.
      if (test.radius > 0.) {
        // The spacing is a tenth of the radius, so the accepted cases differ only in scale and
        // position.
        workflow.add_closed_curve_data(*loop(circle(test.center, test.radius, 32)),
                                       0.1 * test.radius, 1.);
      }
      const auto surfaces = workflow.build(parameters);
      // Reaching this line in a case that expects an error is a failure, since build should have
      // thrown.
      ASSERT_TRUE(test.error.empty()) << "no exception";
      ASSERT_EQ(surfaces.size(), 1u);
      EXPECT_TRUE(is_closed(*surfaces.front()));
      index_t nb_checked = 0;
      for (index_t v = 0; v < surfaces.front()->nb_vertices(); ++v) {
        const Point3D& p = surfaces.front()->point(v);
        // Only vertices within 2.5% of the radius of the loop's plane are checked; their distance
        // from the centre in x and y must match the radius within 5%.
        if (std::abs(p.value(2) - test.center.value(2)) > 0.025 * test.radius) continue;
        EXPECT_NEAR(
            std::hypot(p.value(0) - test.center.value(0), p.value(1) - test.center.value(1)),
            test.radius, 0.05 * test.radius)
            << p.string();
        ++nb_checked;
      }
      EXPECT_GT(nb_checked, 10u);
    } catch (const BrevanDataException& error) {
      // rfind(prefix, 0) == 0 tests for a prefix; an empty prefix always matches, so the next line
      // fails a case that expected no error.
      EXPECT_EQ(std::string(error.what()).rfind(test.error, 0), 0u) << error.what();
      EXPECT_FALSE(test.error.empty());
    }
  }
}

// Every edge of the surface is shared by exactly two triangles.
bool is_closed(const TriangulatedSurface<3>& surface) {
  // Each triangle must have a neighbour across each of its three edges; a surface with no
  // triangles passes.
  for (index_t p = 0; p < surface.nb_polygons(); ++p) {
    for (local_index_t e = 0; e < 3; ++e) {
      if (!surface.polygon_adjacent(p, e)) return false;
    }
  }
  return true;
}

TEST(ClosedSurfacesFromCurvesTest, ContoursOfAnEllipsoidGiveOneClosedSurfaceNearIt) {
  ImplicitWorkflowsLibrary::initialize();
  const double a = 3., b = 2., c = 1.5;
  const std::vector<double> heights{-1., -0.5, 0., 0.5, 1.};
  auto curve = EdgedCurve<3>::create();
  for (const double z : heights) {
    // The section of the ellipsoid at height z is the ellipse of semi-axes a·scale and b·scale: at
    // z = 1, scale = sqrt(1 - 0.444) ≈ 0.745, giving 2.236 and 1.491.
    const double scale = std::sqrt(1. - (z / c) * (z / c));
    std::vector<Point3D> points;
    for (const auto& p : circle(Point3D{{0., 0., z}}, 1., 48)) {
      points.push_back(Point3D{{a * scale * p.value(0), b * scale * p.value(1), z}});
    }
    add_polyline(*curve, points);
  }
  ClosedSurfacesFromCurves workflow;
  workflow.add_closed_curve_data(*curve, 0.2, 1.);
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 1;
  const auto surfaces = workflow.build(parameters);
  ASSERT_EQ(surfaces.size(), 1u);
  const auto& surface = *surfaces.front();
  EXPECT_TRUE(is_closed(surface));
  // Between the contours the surface follows the ellipsoid; beyond them it closes freely.
  double largest_gap = 0.;
  index_t nb_checked = 0;
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    const Point3D& p = surface.point(v);
    // Only vertices between the lowest and highest contours are checked.
    if (std::abs(p.value(2)) > 1.) continue;
    const double x = p.value(0) / a, y = p.value(1) / b, z = p.value(2) / c;
    // The normalized radius is 1 on the ellipsoid, so its offset from 1 measures how far the
    // vertex strays.
    largest_gap = std::max(largest_gap, std::abs(std::sqrt(x * x + y * y + z * z) - 1.));
    ++nb_checked;
  }
  EXPECT_GT(nb_checked, 100u);
  EXPECT_LT(largest_gap, 0.05);
}

TEST(ClosedSurfacesFromCurvesTest, OnePlanarLoopGivesALensAndLaterDataStayInTheFirstBox) {
  ImplicitWorkflowsLibrary::initialize();
  ClosedSurfacesFromCurves workflow;
  workflow.add_closed_curve_data(*loop(circle(Point3D{}, 2., 32)), 0.2, 1.);
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 1;
  const auto surfaces = workflow.build(parameters);
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_TRUE(is_closed(*surfaces.front()));
  for (index_t v = 0; v < surfaces.front()->nb_vertices(); ++v) {
    const Point3D& p = surfaces.front()->point(v);
    // Near z = 0 the surface should pass through the circle of radius 2, within 0.1.
    if (std::abs(p.value(2)) < 0.05) {
      EXPECT_NEAR(std::hypot(p.value(0), p.value(1)), 2., 0.1) << p.string();
    }
  }
  // The box of the first build stays: a loop far outside it cannot be modelled.
  workflow.add_closed_curve_data(*loop(circle(Point3D{{20., 0., 0.}}, 2., 32)), 0.2, 1.);
  try {
    workflow.build(parameters);
    ADD_FAILURE() << "no exception";
  } catch (const BrevanException& error) {
    EXPECT_EQ(
        std::string(error.what()).rfind("[brep_from_computation_grid] The given bounding box", 0),
        0u)
        << error.what();
  }
}

} // namespace
} // namespace velta
