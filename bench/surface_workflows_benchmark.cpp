// The surface workflows on real data, with the time of each stage (taken at the workflows' own
// progress lines) and the peak memory:
// - the Jacksboro box model: the ~7,000 topography points with Cutoff < 0.05, the data box,
//   default parameters; the distance of other ground points (Cutoff in [0.05, 0.0833), inside
//   the middle 90 % of the box) to the topography surfaces of the model;
// - a single surface through the picks of Claudius horizon A, at a target size: all ~5,000
//   picks for the timing, and the picks with Cutoff < 0.8 for the fit of a held-back test, whose
//   other picks' distances to the surface are reported (mean, 90th percentile, largest).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/implicit/workflows/box_model/box_model_from_topography.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>
#include <velta/implicit/workflows/single_surface/single_surface_from_vertices.h>
#include <velta/mesh/point_set.h>

#include "process_measures.h"

namespace {

using namespace velta;
using Clock = std::chrono::steady_clock;

struct Pick {
  Point<3> position;
  double cutoff;
};

// Rows of a ';'-separated file with X, Y, Z first and Cutoff last.
std::vector<Pick> read_picks(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  std::vector<Pick> picks;
  while (std::getline(file, line)) {
    std::vector<double> fields;
    std::stringstream row(line);
    std::string field;
    while (std::getline(row, field, ';')) fields.push_back(std::stod(field));
    if (fields.size() < 4) continue;
    picks.push_back({Point<3>{{fields[0], fields[1], fields[2]}}, fields.back()});
  }
  return picks;
}

std::unique_ptr<PointSet<3>> points_below(const std::vector<Pick>& picks, double cutoff,
                                          bool below = true) {
  auto points = PointSet<3>::create();
  auto builder = PointSetBuilder<3>::create(*points);
  for (const auto& pick : picks) {
    if ((pick.cutoff < cutoff) == below) builder->create_point(pick.position);
  }
  return points;
}

// Wall seconds between the workflow's progress lines.
class StageClock {
public:
  explicit StageClock(std::vector<std::string> stages) : stages_(std::move(stages)) {
    Logger::set_level(Logger::Level::info);
    previous_ = Logger::set_sink([this](Logger::Level, std::string_view line) {
      for (const auto& stage : stages_) {
        if (line == stage) times_[stage] = Clock::now();
      }
      // The multigrid's own summary: how many grids it solved, and the last data misfit.
      constexpr std::string_view STEPS = "Computation of implicit function done on ";
      constexpr std::string_view MISFIT = "Maximum data error for multi-grid step: ";
      if (line.substr(0, STEPS.size()) == STEPS) {
        nb_steps_ = std::stod(std::string{line.substr(STEPS.size())});
      } else if (line.substr(0, MISFIT.size()) == MISFIT) {
        last_misfit_ = std::stod(std::string{line.substr(MISFIT.size())});
      }
    });
  }
  ~StageClock() {
    Logger::set_sink(previous_);
    Logger::set_level(Logger::Level::warn);
  }
  void start() { start_ = Clock::now(); }
  // Seconds from the start (or the previous stage line) to each stage line, and from the last
  // line to `end`, under the given names.
  void report(benchmark::State& state, const std::vector<std::string>& names) {
    const auto end = Clock::now();
    auto from = start_;
    for (std::size_t stage = 0; stage <= stages_.size(); ++stage) {
      const auto to = stage < stages_.size() ? times_[stages_[stage]] : end;
      state.counters[names[stage]] = std::chrono::duration<double>(to - from).count();
      from = to;
    }
    state.counters["grid_steps"] = nb_steps_;
    state.counters["last_data_error"] = last_misfit_;
  }

private:
  std::vector<std::string> stages_;
  std::map<std::string, Clock::time_point> times_;
  Clock::time_point start_;
  Logger::Sink previous_;
  double nb_steps_{0.};
  double last_misfit_{0.};
};

double point_triangle_distance(const Point<3>& p, const Point<3>& a, const Point<3>& b,
                               const Point<3>& c) {
  // Closest point on the triangle (Ericson, Real-Time Collision Detection, 5.1.5).
  const Vector<3> ab{a, b}, ac{a, c}, ap{a, p};
  const double d1 = ab.dot(ap), d2 = ac.dot(ap);
  if (d1 <= 0. && d2 <= 0.) return ap.length();
  const Vector<3> bp{b, p};
  const double d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0. && d4 <= d3) return bp.length();
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0. && d1 >= 0. && d3 <= 0.) return (ap - ab * (d1 / (d1 - d3))).length();
  const Vector<3> cp{c, p};
  const double d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0. && d5 <= d6) return cp.length();
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0. && d2 >= 0. && d6 <= 0.) return (ap - ac * (d2 / (d2 - d6))).length();
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0. && (d4 - d3) >= 0. && (d5 - d6) >= 0.) {
    const Vector<3> bc{b, c};
    return (bp - bc * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))).length();
  }
  const double denominator = 1. / (va + vb + vc);
  return (ap - ab * (vb * denominator) - ac * (vc * denominator)).length();
}

double distance_to_surface(const Point<3>& point, const TriangulatedSurface<3>& surface) {
  double best = std::numeric_limits<double>::infinity();
  for (index_t triangle = 0; triangle < surface.nb_polygons(); ++triangle) {
    const auto& a = surface.point(surface.polygon_vertex(triangle, 0));
    // Triangles are much smaller than the distances that matter: skip the far ones cheaply.
    if (std::abs(a.value(0) - point.value(0)) > best + 500. ||
        std::abs(a.value(1) - point.value(1)) > best + 500.) {
      continue;
    }
    best = std::min(
        best, point_triangle_distance(point, a, surface.point(surface.polygon_vertex(triangle, 1)),
                                      surface.point(surface.polygon_vertex(triangle, 2))));
  }
  return best;
}

void report_distances(benchmark::State& state, const std::vector<Point<3>>& points,
                      const TriangulatedSurface<3>& surface) {
  std::vector<double> distances;
  for (const auto& point : points) distances.push_back(distance_to_surface(point, surface));
  if (distances.empty()) return;
  std::sort(distances.begin(), distances.end());
  double sum = 0.;
  for (const auto distance : distances) sum += distance;
  state.counters["held_back"] = distances.size();
  state.counters["mean_distance_m"] = sum / distances.size();
  state.counters["p90_distance_m"] = distances[distances.size() * 9 / 10];
  state.counters["max_distance_m"] = distances.back();
}

void BM_JacksboroBoxModel(benchmark::State& state) {
  ImplicitWorkflowsLibrary::initialize();
  const auto picks = read_picks(VELTA_EXAMPLE_DATA_ROOT "/topography/jacksboro_dem.csv");
  const auto points = points_below(picks, 0.05);
  const auto box = points->bounding_box();
  // Ground points not fitted, a thirtieth of the grid, away from the box's sides.
  std::vector<Point<3>> held_back;
  for (const auto& pick : picks) {
    if (pick.cutoff >= 0.05 && pick.cutoff < 0.0833 &&
        std::abs(pick.position.value(0) - box.center().value(0)) < 0.45 * box.diagonal().value(0) &&
        std::abs(pick.position.value(1) - box.center().value(1)) < 0.45 * box.diagonal().value(1)) {
      held_back.push_back(pick.position);
    }
  }
  for (auto _ : state) {
    StageClock clock{{"Smoothing function before export", "Creating model from grid",
                      "Removing block(s) above topography"}};
    BoxModelFromTopography workflow{box};
    workflow.add_topography(*points, 1., 0.);
    clock.start();
    const auto model = workflow.build(ImplicitationParameters{});
    clock.report(state, {"function_s", "smoothing_s", "model_and_cut_s", "removal_s"});
    state.counters["points"] = points->nb_vertices();
    state.counters["blocks"] = model.nb_blocks();
    index_t nb_tetrahedra = 0;
    for (const auto& block : model.blocks()) nb_tetrahedra += block.get_mesh().nb_polyhedra();
    state.counters["tetrahedra"] = nb_tetrahedra;
    // The topography surfaces: those of the model boundaries the removed blocks left.
    auto top = TriangulatedSurface<3>::create();
    auto top_builder = TriangulatedSurfaceBuilder<3>::create(*top);
    for (const auto& boundary : model.model_boundaries()) {
      for (const auto& surface : model.model_boundary_items(boundary)) {
        const auto& mesh = surface.get_mesh();
        if (model.nb_incidences(surface.id()) != 1) continue;
        // The box faces are flat along one axis; the topography is not.
        bool flat = false;
        for (index_t axis = 0; axis < 3; ++axis) {
          flat = flat || mesh.bounding_box().diagonal().value(axis) < 1e-6;
        }
        if (flat) continue;
        const auto first = top->nb_vertices();
        for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
          top_builder->create_point(mesh.point(vertex));
        }
        for (index_t triangle = 0; triangle < mesh.nb_polygons(); ++triangle) {
          top_builder->create_triangle({first + mesh.polygon_vertex(triangle, 0),
                                        first + mesh.polygon_vertex(triangle, 1),
                                        first + mesh.polygon_vertex(triangle, 2)});
        }
      }
    }
    report_distances(state, held_back, *top);
  }
  state.counters["peak_MiB"] = bench::peak_rss_mib();
}

void BM_ClaudiusSingleSurface(benchmark::State& state) {
  ImplicitWorkflowsLibrary::initialize();
  const auto picks = read_picks(VELTA_EXAMPLE_DATA_ROOT "/claudius/APoints.csv");
  const double target = static_cast<double>(state.range(0));
  const double fit_cutoff = state.range(1) / 100.;
  const auto fit = points_below(picks, fit_cutoff);
  const auto held_back = points_below(picks, fit_cutoff, false);
  for (auto _ : state) {
    StageClock clock{{"Expliciting surface"}};
    SingleSurfaceFromVertices workflow;
    workflow.add_data_points(*fit, 1., 0.);
    clock.start();
    const auto surface = workflow.build(target);
    clock.report(state, {"function_s", "surface_s"});
    state.counters["picks"] = fit->nb_vertices();
    state.counters["triangles"] = surface->nb_polygons();
    std::vector<Point<3>> others;
    for (index_t point = 0; point < held_back->nb_vertices(); ++point) {
      others.push_back(held_back->point(point));
    }
    report_distances(state, others, *surface);
  }
  state.counters["peak_MiB"] = bench::peak_rss_mib();
}

} // namespace

BENCHMARK(BM_JacksboroBoxModel)->Unit(benchmark::kSecond)->Iterations(1);
// Target size in metres, share of the picks fitted in percent (100: all, nothing held back).
BENCHMARK(BM_ClaudiusSingleSurface)
    ->Args({110, 100})
    ->Args({110, 80})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
