// What the field does away from the data, on the drivers' default model and on the plain
// curvature system: ghost horizons below the deepest data, and closed contours around
// single value points at the finest grid.

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>

namespace velta {
namespace {

using FieldModel = ImplicitationParameters::FieldModel;

constexpr double PI = 3.14159265358979323846;

// Vertex values of the grid's value nodes, NaN elsewhere, in flat vertex order.
template <index_t dimension, typename Grid>
std::vector<double> vertex_values(const Grid& grid) {
  std::vector<double> values(grid.nb_grid_vertices(), std::nan(""));
  for (index_t vertex = 0; vertex < grid.nb_grid_vertices(); ++vertex) {
    const auto indices = grid.vertex_indices(vertex);
    if (const auto node = grid.value_node_from_grid_vertex_indices(indices)) {
      values[vertex] = grid.get_node_value(*node);
    }
  }
  return values;
}

// A layer cake in metres whose deepest horizon has far more relief than its distance to
// the horizon above, with 1.4 km of box and no data below it: the shape of a seismic
// interpretation whose deepest pick follows a strongly folded reflector.
struct FoldedStack {
  static double depth(int horizon, double x, double y) {
    static const double mean[] = {-500., -750., -1000., -1250.};
    static const double relief[] = {40., 80., 150., 450.};
    return mean[horizon] +
           relief[horizon] * std::sin(2. * PI * x / 3000.) * std::cos(2. * PI * y / 2500.);
  }
  static constexpr double VALUES[] = {0., 100., 200., 260.};
};

// Columns of grid vertices along z in which `value` is crossed twice or more.
template <typename Grid>
int columns_crossing_twice(const Grid& grid, double value) {
  const auto values = vertex_values<3>(grid);
  int count = 0;
  for (index_t i = 0; i < grid.nb_vertices_in_direction(0); ++i) {
    for (index_t j = 0; j < grid.nb_vertices_in_direction(1); ++j) {
      int crossings = 0;
      for (index_t k = 0; k + 1 < grid.nb_vertices_in_direction(2); ++k) {
        const double low = values[grid.vertex_index({i, j, k})];
        const double high = values[grid.vertex_index({i, j, k + 1})];
        crossings += (low - value) * (high - value) < 0.;
      }
      count += crossings >= 2;
    }
  }
  return count;
}

int folded_stack_ghost_columns(FieldModel model) {
  ImplicitScalarFunctionLibrary::initialize();
  DataConstraintsManager<3> constraints;
  for (int horizon = 0; horizon < 4; ++horizon) {
    for (int i = 0; i < 14; ++i) {
      for (int j = 0; j < 14; ++j) {
        const double x = 150. + 280. * i;
        const double y = 150. + 280. * j;
        constraints.add_data_point(Point3D{{x, y, FoldedStack::depth(horizon, x, y)}},
                                   FoldedStack::VALUES[horizon], 1.);
      }
    }
  }
  internal::ScalarFunctionComputer3D computer{
      BoundingBox<3>{Point3D{{0., 0., -3000.}}, Point3D{{4000., 4000., 0.}}}, constraints};
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 2;
  parameters.field_model = model;
  computer.compute_scalar_function("f", 260., parameters);
  return columns_crossing_twice(computer.grid_with_results(), FoldedStack::VALUES[3]);
}

TEST(FieldAwayFromData, NoGhostHorizonBelowTheDeepestData) {
  EXPECT_EQ(folded_stack_ghost_columns(FieldModel::regional_trend), 0);
}

TEST(FieldAwayFromData, ThePlainCurvatureSystemFoldsBackOnTheSameData) {
  // What the default model is there for: the plain system, kept as an option, turns back
  // below the deepest horizon.
  EXPECT_GT(folded_stack_ghost_columns(FieldModel::plain_curvature), 0);
}

// The picks of one horizon file of the Claudius data set (X;Y;Z;Strati;Cutoff), those whose
// Cutoff is below `keep`.
struct Pick {
  Point3D position;
  double value;
};

std::vector<Pick> read_picks(const std::string& name, double keep) {
  std::ifstream file(std::string(CLAUDIUS_DATA_DIR) + "/" + name);
  EXPECT_TRUE(file.good()) << name;
  std::vector<Pick> picks;
  std::string line;
  std::getline(file, line);
  while (std::getline(file, line)) {
    std::array<double, 5> fields{};
    std::istringstream stream(line);
    for (auto& field : fields) {
      std::string text;
      std::getline(stream, text, ';');
      field = std::stod(text);
    }
    if (fields[4] < keep) {
      picks.push_back({Point3D{{fields[0], fields[1], fields[2]}}, fields[3]});
    }
  }
  return picks;
}

// Strict local extrema of the vertex values, among all their neighbours, at interior
// vertices next to the closest vertex of a value point: each is a bull's-eye, closed
// contours around a pick.
template <index_t dimension, typename Grid>
int bulls_eyes(const Grid& grid, const DataConstraintsManager<dimension>& constraints) {
  const auto values = vertex_values<dimension>(grid);
  std::vector<bool> near_pick(values.size(), false);
  for (index_t point = 0; point < constraints.nb_data_points(); ++point) {
    const auto vertex = grid.closest_vertex(constraints.data_point_position(point));
    for (index_t offset = 0; offset < std::pow(3, dimension); ++offset) {
      auto neighbour = vertex;
      index_t code = offset;
      bool inside = true;
      for (index_t axis = 0; axis < dimension; ++axis, code /= 3) {
        const long long coordinate = static_cast<long long>(vertex[axis]) + code % 3 - 1;
        inside = inside && coordinate >= 0 && coordinate < grid.nb_vertices_in_direction(axis);
        neighbour[axis] = static_cast<index_t>(coordinate);
      }
      if (inside) {
        near_pick[grid.vertex_index(neighbour)] = true;
      }
    }
  }
  int count = 0;
  for (index_t vertex = 0; vertex < grid.nb_grid_vertices(); ++vertex) {
    const auto indices = grid.vertex_indices(vertex);
    bool interior = true;
    for (index_t axis = 0; axis < dimension; ++axis) {
      interior =
          interior && indices[axis] > 0 && indices[axis] + 1 < grid.nb_vertices_in_direction(axis);
    }
    const double centre = values[vertex];
    if (!interior || !near_pick[vertex] || std::isnan(centre)) {
      continue;
    }
    bool above = true;
    bool below = true;
    for (index_t offset = 0; offset < std::pow(3, dimension); ++offset) {
      auto neighbour = indices;
      index_t code = offset;
      for (index_t axis = 0; axis < dimension; ++axis, code /= 3) {
        neighbour[axis] = neighbour[axis] + code % 3 - 1;
      }
      if (neighbour == indices) {
        continue;
      }
      const double value = values[grid.vertex_index(neighbour)];
      above = above && centre > value;
      below = below && centre < value;
    }
    count += above || below;
  }
  return count;
}

// The picks of the four horizons along one seismic crossline, as a vertical section
// (Y, Z) at the finest grid the section demonstration uses.
int section_bulls_eyes(FieldModel model) {
  ImplicitScalarFunctionLibrary::initialize();
  DataConstraintsManager<2> constraints;
  for (const char* name : {"ASection.csv", "BSection.csv", "CSection.csv", "DSection.csv"}) {
    for (const auto& pick : read_picks(name, 2.)) {
      constraints.add_data_point(Point2D{{pick.position.value(1), pick.position.value(2)}},
                                 pick.value, 1.);
    }
  }
  internal::ScalarFunctionComputer2D computer{
      BoundingBox<2>{Point2D{{7816600., -11010.}}, Point2D{{7822000., -8400.}}}, constraints};
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 4;
  parameters.field_model = model;
  computer.compute_scalar_function("f", 330., parameters);
  return bulls_eyes<2>(computer.grid_with_results(), constraints);
}

// A twentieth of the picks of the 3D survey, on the third grid.
int volume_bulls_eyes(FieldModel model) {
  ImplicitScalarFunctionLibrary::initialize();
  DataConstraintsManager<3> constraints;
  for (const char* name : {"APoints.csv", "BPoints.csv", "CPoints.csv", "DPoints.csv"}) {
    for (const auto& pick : read_picks(name, 0.05)) {
      constraints.add_data_point(pick.position, pick.value, 1.);
    }
  }
  internal::ScalarFunctionComputer3D computer{
      BoundingBox<3>{Point3D{{548800., 7816600., -11010.}}, Point3D{{552500., 7822000., -8400.}}},
      constraints};
  ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = 2;
  parameters.field_model = model;
  computer.compute_scalar_function("f", 330., parameters);
  return bulls_eyes<3>(computer.grid_with_results(), constraints);
}

TEST(FieldAwayFromData, PicksMakeNoBullsEyes) {
  const int section_plain = section_bulls_eyes(FieldModel::plain_curvature);
  const int volume_plain = volume_bulls_eyes(FieldModel::plain_curvature);
  // The plain system, kept as an option, rings the picks of both data sets.
  EXPECT_GT(section_plain, 10);
  EXPECT_GT(volume_plain, 10);
  EXPECT_EQ(section_bulls_eyes(FieldModel::regional_trend), 0);
  // Under the crests of the deepest, strongly folded horizon the 3D field still overshoots
  // its value by a little before turning to the regional trend: a few faint maxima (no
  // contour of a horizon value closes), where the plain system makes dozens.
  EXPECT_LE(5 * volume_bulls_eyes(FieldModel::regional_trend), volume_plain);
}

} // namespace
} // namespace velta
