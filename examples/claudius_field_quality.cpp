// Measures how far a Claudius model can be trusted away from the picks it was fitted on:
// fits the field on the picks whose Cutoff is below --keep (as velta-claudius-model does),
// then reports
//   - for each horizon, the distance from the held-back picks (Cutoff at or above --keep)
//     to the computed isosurface of its value (first-order estimate, as the model's own fit);
//   - ghost horizons: the vertical grid columns in which a horizon's value is crossed two or
//     more times;
//   - monotonicity: the vertical grid edges along which the field increases upwards (it
//     decreases upwards wherever there are data), everywhere and between A's and D's values;
//   - the strict local extrema of the field at grid vertices (each ringed by closed
//     isosurfaces).
// --keep defaults to 0.2 here; --dips default uses the library's orientation data (gradients
// with the local horizon spacing as magnitude where there is one), --dips tangents two
// tangential data per dip; --system chooses the field model (default: the library's).
//
// Usage: velta-claudius-field-quality [--data DIR] [--keep FRACTION] [--steps N]
//          [--dips default|tangents|none] [--no-fault] [--system default|plain|regional]
//          [--tolerance T] [--solution-tolerance T] [--show-extrema]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/computer/scalar_function_computer_3d.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/data/orientation_data.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>

#include <velta/implicit/scalar_function/io/constraint_files.h>
#include <velta/implicit/scalar_function/io/mesh_files.h>
#include <velta/implicit/scalar_function/model/grid_vertex_values.h>
#include <velta/mesh/triangulated_surface.h>

#include "common/command_line.h"
#include "common/dip_tangents.h"
#include "common/model_evaluation.h"

namespace {

namespace ex = velta::examples;
using velta::Point3D;

constexpr std::string_view FIELD_NAME = "claudius_strati";
const char* const HORIZONS[] = {"A", "B", "C", "D"};

struct Options : ex::CommonOptions {
  Options() { data_dir = VELTA_EXAMPLE_DATA_DIR; }
  std::string dips{"default"};
  std::string system{"default"};
  double tolerance{-1.};
  double solution_tolerance{-1.};
  bool show_extrema{false};
};

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "error: " << problem << "\n"
            << "usage: velta-claudius-field-quality [--data DIR] [--keep FRACTION] [--steps N]\n"
            << "         [--dips default|tangents|none] [--no-fault]\n"
            << "         [--system default|plain|regional] [--tolerance T]\n"
            << "         [--solution-tolerance T] [--show-extrema]\n";
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  options.keep_fraction = 0.2;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage(flag + " needs a value");
      return argv[++i];
    };
    if (ex::parse_common_flag(flag, next, options, usage)) {
      continue;
    }
    if (flag == "--dips") {
      options.dips = next();
    } else if (flag == "--system") {
      options.system = next();
    } else if (flag == "--show-extrema") {
      options.show_extrema = true;
    } else if (flag == "--solution-tolerance") {
      options.solution_tolerance = std::stod(next());
    } else if (flag == "--tolerance") {
      options.tolerance = std::stod(next());
    } else {
      usage("unknown argument '" + flag + "'");
    }
  }
  return options;
}

struct Horizon {
  std::string name;
  double value{0.};
  std::vector<Point3D> kept;
  std::vector<Point3D> held_back;
};

int run(const Options& options) {
  const auto start = std::chrono::steady_clock::now();
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::DataConstraintsManager<3> constraints;

  std::vector<Horizon> horizons;
  for (const char* name : HORIZONS) {
    const auto path = options.data_dir / (std::string(name) + "Points.csv");
    Horizon horizon{name, 0., {}, {}};
    velta::CsvColumns value_columns;
    value_columns.data = {"Strati"};
    value_columns.keep_column = "Cutoff";
    value_columns.keep_below = options.keep_fraction;
    const auto kept = velta::read_value_points<3>(path.string(), value_columns);
    velta::CsvColumns all_columns;
    all_columns.data = {"Strati"};
    const auto all = velta::read_value_points<3>(path.string(), all_columns);
    horizon.value = all.front().value;
    for (const auto& point : kept) {
      constraints.add_data_point(point.position, point.value, point.weight);
      horizon.kept.push_back(point.position);
    }
    // Held back: the picks that are not among the kept ones (same file order).
    std::size_t k = 0;
    for (const auto& point : all) {
      if (k < kept.size() && kept[k].position == point.position) {
        ++k;
      } else {
        horizon.held_back.push_back(point.position);
      }
    }
    horizons.push_back(std::move(horizon));
  }
  const double value_scale = horizons.back().value - horizons.front().value;

  velta::CsvColumns dip_columns;
  dip_columns.data = {"OrientX", "OrientY", "OrientZ"};
  const auto dips =
      velta::read_gradient_data<3>((options.data_dir / "Dips.csv").string(), dip_columns);
  std::size_t nb_gradients = 0;
  if (options.dips == "tangents") {
    for (const auto& dip : dips) {
      const auto [first, second] = ex::tangents_of_normal(dip.vector);
      constraints.add_tangential_data(dip.position, first, dip.weight);
      constraints.add_tangential_data(dip.position, second, dip.weight);
    }
  } else if (options.dips == "default") {
    std::vector<velta::OrientationDatum<3>> orientations;
    for (const auto& dip : dips) orientations.push_back({dip.position, dip.vector, dip.weight});
    nb_gradients = velta::add_orientation_data(constraints, orientations).nb_gradient_data;
  } else if (options.dips != "none") {
    usage("--dips is default, tangents or none");
  }

  std::unique_ptr<velta::TriangulatedSurface<3>> fault;
  if (options.fault) fault = velta::read_gocad_tsurf((options.data_dir / "Fault.ts").string());

  const velta::BoundingBox<3> box{Point3D{{548800., 7816600., -11010.}},
                                  Point3D{{552500., 7822000., -8400.}}};
  velta::internal::ScalarFunctionComputer3D computer(box, constraints);
  if (fault) computer.add_internal_discontinuity(*fault);
  velta::ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = static_cast<unsigned char>(options.steps);
  if (options.system == "plain") {
    parameters.field_model = velta::ImplicitationParameters::FieldModel::plain_curvature;
  } else if (options.system == "regional") {
    parameters.field_model = velta::ImplicitationParameters::FieldModel::regional_trend;
  } else if (options.system != "default") {
    usage("--system is default, plain or regional");
  }
  {
    auto solver = computer.linear_solver_options();
    if (options.tolerance > 0.) solver.tolerance = options.tolerance;
    if (options.solution_tolerance >= 0.) solver.solution_tolerance = options.solution_tolerance;
    computer.set_linear_solver_options(solver);
  }
  const auto compute_start = std::chrono::steady_clock::now();
  computer.compute_scalar_function(FIELD_NAME, value_scale, parameters);
  const double compute_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - compute_start).count();
  const auto& grid = computer.grid_with_results();

  std::cout << "keep " << options.keep_fraction << ", steps " << options.steps << ", dips "
            << options.dips << " (" << nb_gradients << " as gradients), system " << options.system
            << ", fault " << (fault ? "yes" : "no") << ", " << grid.nb_cells() << " cells\n";
  unsigned int total_iterations = 0;
  for (const auto& step : computer.step_statistics()) {
    std::cout << "  step " << step.step << ": " << step.nb_value_nodes << " unknowns, "
              << step.solver_iterations << " iterations, " << std::fixed << std::setprecision(2)
              << step.solve_seconds << " s" << std::defaultfloat << std::setprecision(6)
              << (step.solver_converged ? "" : " (not converged)") << "\n";
    total_iterations += step.solver_iterations;
  }

  const ex::GridFieldEvaluator<3> field(grid);
  std::cout << "horizon  kept-std  held-back: n   mean(m)   std(m)   max(m)\n";
  for (const auto& horizon : horizons) {
    const auto kept = ex::isosurface_fit(field, horizon.kept, horizon.value);
    const auto held = ex::isosurface_fit(field, horizon.held_back, horizon.value);
    std::cout << std::setw(7) << horizon.name << std::fixed << std::setprecision(2) << std::setw(10)
              << kept.std_distance << std::setw(14) << held.nb_evaluated << std::setw(10)
              << held.mean_distance << std::setw(9) << held.std_distance << std::setw(9)
              << held.max_distance << std::defaultfloat << std::setprecision(6) << "\n";
  }

  // Vertical columns of grid vertices (axis 2 is Z, upwards).
  // Computed values only: NaN where the grid has none.
  auto filled = velta::grid_vertex_values(grid, FIELD_NAME);
  auto values = std::move(filled.values);
  for (std::size_t v = 0; v < values.size(); ++v) {
    if (filled.valid[v] == 0.) values[v] = std::numeric_limits<double>::quiet_NaN();
  }
  const auto nx = grid.nb_vertices_in_direction(0);
  const auto ny = grid.nb_vertices_in_direction(1);
  const auto nz = grid.nb_vertices_in_direction(2);
  const double top_value = horizons.front().value;
  const double bottom_value = horizons.back().value;
  std::vector<std::size_t> twice(horizons.size(), 0);
  std::size_t nb_columns = 0;
  std::size_t nb_edges = 0;
  std::size_t rising = 0;
  std::size_t stack_edges = 0;
  std::size_t stack_rising = 0;
  for (velta::index_t i = 0; i < nx; ++i) {
    for (velta::index_t j = 0; j < ny; ++j) {
      std::vector<double> column;
      for (velta::index_t k = 0; k < nz; ++k) {
        column.push_back(values[grid.vertex_index({i, j, k})]);
      }
      bool any = false;
      std::vector<unsigned int> crossings(horizons.size(), 0);
      for (velta::index_t k = 0; k + 1 < nz; ++k) {
        const double low = column[k];
        const double high = column[k + 1];
        if (!std::isfinite(low) || !std::isfinite(high)) continue;
        any = true;
        ++nb_edges;
        const bool up = high > low;
        rising += up;
        const bool in_stack =
            std::min(low, high) >= top_value && std::max(low, high) <= bottom_value;
        stack_edges += in_stack;
        stack_rising += in_stack && up;
        for (std::size_t h = 0; h < horizons.size(); ++h) {
          const double v = horizons[h].value;
          crossings[h] += (low - v) * (high - v) < 0. || (high == v && low != v);
        }
      }
      nb_columns += any;
      for (std::size_t h = 0; h < horizons.size(); ++h) twice[h] += crossings[h] >= 2;
    }
  }
  // Strict local extrema among the 26 neighbours: each is ringed by closed isosurfaces.
  std::size_t extrema = 0;
  for (velta::index_t i = 1; i + 1 < nx; ++i) {
    for (velta::index_t j = 1; j + 1 < ny; ++j) {
      for (velta::index_t k = 1; k + 1 < nz; ++k) {
        const double centre = values[grid.vertex_index({i, j, k})];
        if (!std::isfinite(centre)) continue;
        bool above = true;
        bool below = true;
        for (int code = 0; code < 27; ++code) {
          if (code == 13) continue;
          const double value = values[grid.vertex_index(
              {i + code % 3 - 1, j + (code / 3) % 3 - 1, k + code / 9 - 1})];
          above = above && centre > value;
          below = below && centre < value;
        }
        extrema += above || below;
        if ((above || below) && options.show_extrema) {
          std::cout << "  extremum at " << grid.grid_point({i, j, k}).string() << " value "
                    << centre << (above ? " max" : " min") << "\n";
        }
      }
    }
  }
  std::cout << "local extrema of the field at grid vertices: " << extrema << "\n";
  std::cout << "columns crossing a horizon value twice or more (of " << nb_columns << "):";
  for (std::size_t h = 0; h < horizons.size(); ++h) {
    std::cout << " " << horizons[h].name << " " << twice[h];
  }
  std::cout << "\nvertical edges rising upwards: " << rising << " of " << nb_edges
            << "; between A and D values: " << stack_rising << " of " << stack_edges << "\n"
            << "solver iterations " << total_iterations << ", compute " << std::fixed
            << std::setprecision(1) << compute_seconds << " s, total "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
            << " s\n";
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  try {
    return run(options);
  } catch (const velta::BrevanException& exception) {
    std::cerr << "error: " << exception.what() << "\n";
  } catch (const std::exception& exception) {
    std::cerr << "error: " << exception.what() << "\n";
  }
  return 1;
}
