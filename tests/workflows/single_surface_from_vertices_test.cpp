#include <velta/implicit/workflows/single_surface/single_surface_from_vertices.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/point_set.h>

#include "height_samples.h"

namespace velta {
namespace {

double plane_height(double x, double y) { return 0.5 * x + 0.1 * y; }

std::unique_ptr<PointSet<3>> plane_points() {
  auto points = PointSet<3>::create();
  auto builder = PointSetBuilder<3>::create(*points);
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      const double x = i / 8.;
      const double y = j / 8.;
      builder->create_point(Point<3>{{x, y, plane_height(x, y)}});
    }
  }
  return points;
}

// The closed square [low, high]^2, at `height` or on the plane when `height` is NaN.
std::unique_ptr<EdgedCurve<3>> square(double low, double high, double height = NAN) {
  auto curve = EdgedCurve<3>::create();
  auto builder = EdgedCurveBuilder<3>::create(*curve);
  for (const auto& [x, y] :
       std::vector<std::pair<double, double>>{{low, low}, {high, low}, {high, high}, {low, high}}) {
    builder->create_point(Point<3>{{x, y, std::isnan(height) ? plane_height(x, y) : height}});
  }
  for (index_t edge = 0; edge < 4; ++edge) builder->create_edge(edge, (edge + 1) % 4);
  return curve;
}

double projected_area(const TriangulatedSurface<3>& surface) {
  double area = 0.;
  for (index_t triangle = 0; triangle < surface.nb_polygons(); ++triangle) {
    const auto& a = surface.point(surface.polygon_vertex(triangle, 0));
    const auto& b = surface.point(surface.polygon_vertex(triangle, 1));
    const auto& c = surface.point(surface.polygon_vertex(triangle, 2));
    area += std::abs((b.value(0) - a.value(0)) * (c.value(1) - a.value(1)) -
                     (b.value(1) - a.value(1)) * (c.value(0) - a.value(0))) /
            2.;
  }
  return area;
}

double mean_edge_length(const TriangulatedSurface<3>& surface) {
  double sum = 0.;
  for (index_t triangle = 0; triangle < surface.nb_polygons(); ++triangle) {
    for (local_index_t edge = 0; edge < 3; ++edge) {
      sum += Vector<3>{surface.point(surface.polygon_vertex(triangle, edge)),
                       surface.point(surface.polygon_vertex(triangle, (edge + 1) % 3))}
                 .length();
    }
  }
  return sum / (3. * surface.nb_polygons());
}

double max_distance_to_plane(const TriangulatedSurface<3>& surface) {
  double worst = 0.;
  for (index_t vertex = 0; vertex < surface.nb_vertices(); ++vertex) {
    const auto& point = surface.point(vertex);
    worst =
        std::max(worst, std::abs(point.value(2) - plane_height(point.value(0), point.value(1))));
  }
  return worst;
}

ImplicitationParameters one_refinement() {
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 1;
  return parameters;
}

class SingleSurfaceFromVerticesTest : public testing::Test {
protected:
  static void SetUpTestSuite() { ImplicitWorkflowsLibrary::initialize(); }
};

// With parameters, the insertion's own triangulation (vertices where the zero level crosses
// the block's tetrahedra); with a target size, a remeshing at that edge length. Both lie on
// the plane the data sample.
TEST_F(SingleSurfaceFromVerticesTest, remeshed_versus_inserted_triangulation) {
  SingleSurfaceFromVertices workflow;
  workflow.add_data_points(*plane_points(), 1., 0.);
  const auto inserted = workflow.build(one_refinement());
  ASSERT_GT(inserted->nb_polygons(), 0u);
  const double target = 0.25;
  const auto remeshed = workflow.build(target);
  ASSERT_GT(remeshed->nb_polygons(), 0u);
  EXPECT_NEAR(mean_edge_length(*remeshed), target, 0.3 * target);
  EXPECT_GT(std::abs(mean_edge_length(*inserted) - target), 0.3 * target)
      << mean_edge_length(*inserted);
  EXPECT_LT(max_distance_to_plane(*inserted), 0.01);
  EXPECT_LT(max_distance_to_plane(*remeshed), 0.01);
  // The surface spans the grid box shrunk by a fiftieth of its diagonal: more than the data.
  EXPECT_GT(projected_area(*inserted), 1.);
}

// Only the part inside the outline is kept; a second outline replaces the first.
TEST_F(SingleSurfaceFromVerticesTest, outline_cuts_and_a_second_outline_replaces_the_first) {
  SingleSurfaceFromVertices workflow;
  workflow.add_data_points(*plane_points(), 1., 0.);
  workflow.add_outline(*square(0.25, 0.75), 0.);
  const auto first = workflow.build(one_refinement());
  EXPECT_NEAR(projected_area(*first), 0.25, 1e-6);
  workflow.add_outline(*square(0.125, 0.625), 0.);
  const auto second = workflow.build(one_refinement());
  EXPECT_NEAR(projected_area(*second), 0.25, 1e-6);
  for (index_t vertex = 0; vertex < second->nb_vertices(); ++vertex) {
    const auto& point = second->point(vertex);
    EXPECT_GE(point.value(0), 0.125 - 1e-9);
    EXPECT_LE(point.value(0), 0.625 + 1e-9);
  }
  EXPECT_LT(max_distance_to_plane(*second), 0.01);
}

TEST_F(SingleSurfaceFromVerticesTest, an_outline_closing_nothing_off_leaves_nothing) {
  auto open = EdgedCurve<3>::create();
  auto builder = EdgedCurveBuilder<3>::create(*open);
  builder->create_point(Point<3>{{0.25, 0.5, plane_height(0.25, 0.5)}});
  builder->create_point(Point<3>{{0.75, 0.5, plane_height(0.75, 0.5)}});
  builder->create_edge(0, 1);
  SingleSurfaceFromVertices workflow;
  workflow.add_data_points(*plane_points(), 1., 0.);
  workflow.add_outline(*open, 0.);
  EXPECT_EQ(workflow.build(one_refinement())->nb_polygons(), 0u);
}

// An outline high above the data puts the model box above the surface: no surface separates
// two blocks, and the result is empty rather than an error.
TEST_F(SingleSurfaceFromVerticesTest, no_separating_surface_gives_an_empty_surface) {
  SingleSurfaceFromVertices workflow;
  workflow.add_data_points(*plane_points(), 1., 0.);
  workflow.add_outline(*square(0.25, 0.75, 1.2), 0.);
  const auto surface = workflow.build(one_refinement());
  EXPECT_EQ(surface->nb_polygons(), 0u);
  EXPECT_EQ(surface->nb_vertices(), 0u);
}

std::unique_ptr<PointSet<3>> point_set(const std::vector<Point<3>>& points) {
  auto set = PointSet<3>::create();
  auto builder = PointSetBuilder<3>::create(*set);
  for (const auto& point : points) builder->create_point(point);
  return set;
}

std::unique_ptr<EdgedCurve<3>> polyline(const std::vector<Point<3>>& points) {
  auto curve = EdgedCurve<3>::create();
  auto builder = EdgedCurveBuilder<3>::create(*curve);
  for (const auto& point : points) builder->create_point(point);
  for (index_t i = 0; i + 1 < points.size(); ++i) builder->create_edge(i, i + 1);
  return curve;
}

// Data that do not fix a surface are refused before any work, with a message naming the
// workflow and the reason; data that do, however flat, huge or tiny, give a surface through
// them.
TEST_F(SingleSurfaceFromVerticesTest, degenerate_data_are_refused_or_give_a_sound_surface) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double offset = 1e12;
  std::vector<Point<3>> line;
  for (int i = 0; i <= 8; ++i) line.push_back(Point<3>{{i / 8., 0.5 * i / 8., 0.25 * i / 8.}});
  struct Case {
    const char* name;
    std::vector<Point<3>> points;
    std::vector<Point<3>> curve;
    // Empty: a surface is expected, within `tolerance` of the height `height` over the data.
    std::string error;
    std::function<double(double, double)> height;
    double tolerance;
  };
  const auto plane = [](double z0) { return [z0](double, double) { return z0; }; };
  // The plane rising by half the side across x, over [x0, x0 + side]^2.
  const auto tilted = [](double x0, double side) {
    return [x0, side](double x, double) { return x0 + 0.5 * side + 0.5 * (x - x0); };
  };
  const std::string build = "[SingleSurfaceFromVertices::build] ";
  const std::vector<Case> cases{
      {"no data", {}, {}, build + "No data point has been given.", {}, 0.},
      {"one point",
       {Point<3>{{1., 2., 3.}}},
       {},
       build + "The only data point lies at [1 2 3]",
       {},
       0.},
      {"coincident points",
       std::vector<Point<3>>(4, Point<3>{{1., 2., 3.}}),
       {},
       build + "All 4 data points lie at [1 2 3]",
       {},
       0.},
      {"collinear points", line, {}, build + "The 9 data points lie on one line", {}, 0.},
      {"a straight curve", {}, line, build + "The 9 data points lie on one line", {}, 0.},
      {"collinear points and a straight curve along them",
       line,
       line,
       build + "The 18 data points lie on one line",
       {},
       0.},
      {"NaN point",
       {Point<3>{{0., 0., 0.}}, Point<3>{{nan, 0., 0.}}},
       {},
       "[SingleSurfaceFromVertices::add_data_points] Point 1 (nan 0 0) is not at a finite "
       "position.",
       {},
       0.},
      {"NaN curve vertex",
       {},
       {Point<3>{{0., 0., 0.}}, Point<3>{{0., 0., nan}}},
       "[SingleSurfaceFromVertices::add_data_curve] Curve vertex 1 (0 0 nan) is not at a finite "
       "position.",
       {},
       0.},
      {"lost in huge coordinates",
       height_samples(offset, 1., 4, plane(offset)),
       {},
       build + "All 25 data points lie at [",
       {},
       0.},
      // A flat plane on the first grid's planes: the computation box is centred on it.
      {"flat and coplanar", height_samples(0., 1., 8, plane(0.5)), {}, "", plane(0.5), 0.01},
      {"huge coordinates",
       height_samples(offset, 1e4, 8, tilted(offset, 1e4)),
       {},
       "",
       tilted(offset, 1e4),
       100.},
      {"tiny extent",
       height_samples(0., 1e-9, 8, tilted(0., 1e-9)),
       {},
       "",
       tilted(0., 1e-9),
       1e-11},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    try {
      SingleSurfaceFromVertices workflow;
      if (!test.points.empty()) workflow.add_data_points(*point_set(test.points), 1., 0.);
      if (!test.curve.empty()) workflow.add_data_curve(*polyline(test.curve), 1., 0.);
      const auto surface = workflow.build(one_refinement());
      ASSERT_TRUE(test.error.empty()) << "no exception";
      ASSERT_GT(surface->nb_polygons(), 0u);
      for (index_t vertex = 0; vertex < surface->nb_vertices(); ++vertex) {
        const auto& point = surface->point(vertex);
        EXPECT_NEAR(point.value(2), test.height(point.value(0), point.value(1)), test.tolerance);
      }
    } catch (const BrevanDataException& error) {
      EXPECT_EQ(std::string(error.what()).rfind(test.error, 0), 0u) << error.what();
      EXPECT_FALSE(test.error.empty()) << error.what();
    }
  }
}

// A refusal leaves the workflow as it was: data refused are not added, and a refused build
// keeps the data so far for the next one.
TEST_F(SingleSurfaceFromVerticesTest, refusals_leave_the_data_as_they_were) {
  SingleSurfaceFromVertices workflow;
  workflow.add_data_points(*point_set({Point<3>{{0., 0., 0.}}, Point<3>{{1., 1., 0.5}}}), 1., 0.);
  EXPECT_THROW(workflow.build(one_refinement()), BrevanDataException);
  EXPECT_THROW(workflow.add_data_points(*plane_points(), 0., 0.), BrevanDataException);
  EXPECT_THROW(workflow.add_data_curve(*square(0., 1.), 1., NAN), BrevanDataException);
  EXPECT_THROW(workflow.add_outline(*polyline({Point<3>{{NAN, 0., 0.}}}), 0.), BrevanDataException);
  EXPECT_THROW(workflow.build(-1.), BrevanDataException);
  try {
    workflow.build(one_refinement());
    ADD_FAILURE() << "no exception";
  } catch (const BrevanDataException& error) {
    // Still the two points of the start.
    EXPECT_EQ(std::string(error.what())
                  .rfind("[SingleSurfaceFromVertices::build] The 2 data points lie on one line", 0),
              0u)
        << error.what();
  }
}

} // namespace
} // namespace velta
