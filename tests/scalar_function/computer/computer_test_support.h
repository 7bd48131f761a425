#pragma once

// Helpers shared by the multigrid computer tests: log capture, small meshes and data,
// and evaluation of a solved cut grid.

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta::test {

// Records every log line from construction on, at every level, and puts the logger
// back as it was on destruction.
class LogCapture {
public:
  LogCapture() : previous_level_(Logger::level()) {
    previous_sink_ = Logger::set_sink([this](Logger::Level level, std::string_view message) {
      lines_.emplace_back(level, std::string(message));
    });
    Logger::set_level(Logger::Level::trace);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() {
    Logger::set_sink(previous_sink_);
    Logger::set_level(previous_level_);
  }

  // Messages at the level that start with the prefix, in order.
  std::vector<std::string> lines(Logger::Level level, std::string_view prefix) const {
    std::vector<std::string> found;
    for (const auto& [line_level, message] : lines_) {
      if (line_level == level && std::string_view(message).substr(0, prefix.size()) == prefix) {
        found.push_back(message);
      }
    }
    return found;
  }
  bool has(Logger::Level level, std::string_view message) const {
    const auto found = lines(level, message);
    return std::any_of(found.begin(), found.end(),
                       [message](const std::string& line) { return line == message; });
  }
  // The final line of the computation, which reports its step count.
  std::optional<std::string> final_line() const {
    const auto found = lines(Logger::Level::info, "Computation of implicit function done on ");
    if (found.empty()) {
      return std::nullopt;
    }
    return found.back();
  }

private:
  Logger::Level previous_level_;
  Logger::Sink previous_sink_;
  std::vector<std::pair<Logger::Level, std::string>> lines_;
};

inline std::string done_prefix(unsigned int nb_steps) {
  return concatenate("Computation of implicit function done on ", nb_steps,
                     " multi-grid steps in ");
}

// Closed polyline through the points, in order.
inline std::unique_ptr<EdgedCurve<2>> polyline(const std::vector<Point<2>>& points, bool closed) {
  auto curve = EdgedCurve<2>::create();
  auto builder = EdgedCurveBuilder<2>::create(*curve);
  for (const auto& point : points) {
    builder->create_point(point);
  }
  const auto nb_points = static_cast<index_t>(points.size());
  for (index_t vertex = 0; vertex + 1 < nb_points; ++vertex) {
    builder->create_edge(vertex, vertex + 1);
  }
  if (closed) {
    builder->create_edge(nb_points - 1, 0);
  }
  return curve;
}

// Rectangle [x0, x1] x [y0, y1] at height z, as two triangles.
inline std::unique_ptr<TriangulatedSurface<3>> horizontal_rectangle(double x0, double x1, double y0,
                                                                    double y1, double z) {
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->create_point(Point<3>{{x0, y0, z}});
  builder->create_point(Point<3>{{x1, y0, z}});
  builder->create_point(Point<3>{{x1, y1, z}});
  builder->create_point(Point<3>{{x0, y1, z}});
  builder->create_triangle({0, 1, 2});
  builder->create_triangle({0, 2, 3});
  return surface;
}

// Closed surface of the cube [low, high]^3, two triangles per face.
inline std::unique_ptr<TriangulatedSurface<3>> cube_surface(double low, double high) {
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (index_t corner = 0; corner < 8; ++corner) {
    builder->create_point(
        Point<3>{{corner & 1u ? high : low, corner & 2u ? high : low, corner & 4u ? high : low}});
  }
  // Corners of each face, in cyclic order.
  const std::array<std::array<index_t, 4>, 6> faces{
      {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}}};
  for (const auto& face : faces) {
    builder->create_triangle({face[0], face[1], face[2]});
    builder->create_triangle({face[0], face[2], face[3]});
  }
  return surface;
}

// Value of the solved function at a point, read in the first active cell that holds it.
template <index_t dimension>
std::optional<double> evaluate(const CutGrid<dimension>& grid, const Point<dimension>& point) {
  const CutGridScalarFunction<dimension> function{grid};
  for (const auto& cell : grid.active_cells_around(point)) {
    const auto duplicates = grid.cell_duplicate_index(cell, point);
    if (duplicates.empty()) {
      continue;
    }
    if (auto value = function.value(point, cell, duplicates.front())) {
      return value;
    }
  }
  return std::nullopt;
}

// Where the function crosses `isovalue` along the last axis between two heights, by
// bisection; the function must increase along that axis.
template <index_t dimension>
std::optional<double> crossing_height(const CutGrid<dimension>& grid, Point<dimension> point,
                                      double low, double high, double isovalue) {
  constexpr index_t axis = dimension - 1;
  for (int iteration = 0; iteration < 60; ++iteration) {
    const double middle = 0.5 * (low + high);
    point.set_value(axis, middle);
    const auto value = evaluate(grid, point);
    if (!value) {
      return std::nullopt;
    }
    (*value < isovalue ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

// Reaches a private member function, for the driver operation that the multigrid loop
// never calls: an explicit instantiation may name private members.
template <typename Tag, typename Tag::type member>
struct PrivateMember {
  friend typename Tag::type get(Tag) { return member; }
};

} // namespace velta::test
