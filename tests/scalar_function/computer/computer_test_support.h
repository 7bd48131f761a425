#pragma once

// Helpers shared by the multigrid computer tests: log capture, evaluation of a solved cut
// grid, and the small meshes of the scalar-function tests.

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

#include "scalar_function/support/test_meshes.h"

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
