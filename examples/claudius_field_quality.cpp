// Measures how far a Claudius model can be trusted away from the picks it was fitted on:
// fits the field on the picks whose Cutoff is below --keep (as velta-claudius-model does),
// then reports
//   - for each horizon, the distance from the held-back picks (Cutoff at or above --keep)
//     to the computed isosurface of its value (first-order estimate, as the model's own fit);
//   - ghost horizons: the vertical grid columns in which a horizon's value is crossed two or
//     more times (along the edges of active cells: the field is nothing elsewhere), within
//     one stretch of active cells, and once on each side of switched-off cells (a fault can
//     repeat a horizon);
//   - monotonicity: the vertical grid edges along which the field increases upwards (it
//     decreases upwards wherever there are data), within the data's vertical range (from
//     the deepest to the shallowest pick in the cells around the column), elsewhere, and
//     between A's and D's values;
//   - the strict local extrema of the field at grid vertices (each ringed by closed
//     isosurfaces);
//   - every horizon as an isosurface of the field: its area and its connected pieces (one
//     sheet over the box's footprint when there is no ghost).
// --show-columns lists the columns crossing a horizon twice with what is near them.
// --keep defaults to 0.2 here; --dips default uses the library's orientation data (gradients
// with the local horizon spacing as magnitude where there is one), --dips tangents two
// tangential data per dip; --system chooses the field model (default: the library's);
// --coarse-space the solver's multigrid levels (default: the library's, grid).
//
// Usage: velta-claudius-field-quality [--data DIR] [--keep FRACTION] [--steps N]
//          [--dips default|tangents|none] [--no-fault] [--system default|plain|regional]
//          [--tolerance T] [--solution-tolerance T] [--coarse-space grid|constant|linear]
//          [--show-extrema] [--show-columns]

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/computer/scalar_function_computer.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/data/orientation_data.h>
#include <velta/implicit/scalar_function/field/grid_vertex_values.h>
#include <velta/implicit/scalar_function/field/scalar_field.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/scalar_function/io/constraint_files.h>
#include <velta/implicit/scalar_function/io/mesh_files.h>
#include <velta/mesh/triangulated_surface.h>

#include "common/claudius_data.h"
#include "common/command_line.h"
#include "common/model_evaluation.h"

namespace {

namespace ex = velta::examples;
using velta::Point3D;

struct Options : ex::CommonOptions {
  // Most picks held back by default: the point is to measure the fit away from the data.
  Options() { keep_fraction = 0.2; }
  std::string dips{"default"};
  std::string system{"default"};
  /// The solver's tolerances; the library's own unless given.
  double tolerance{-1.}, solution_tolerance{-1.};
  std::string coarse_space{"default"};
  bool show_extrema{false}, show_columns{false};
};

constexpr std::string_view PROGRAM = "velta-claudius-field-quality";
constexpr std::string_view USAGE =
    "usage: velta-claudius-field-quality [--data DIR] [--keep FRACTION] [--steps N]\n"
    "         [--dips default|tangents|none] [--no-fault]\n"
    "         [--system default|plain|regional] [--tolerance T]\n"
    "         [--solution-tolerance T] [--coarse-space grid|constant|linear]\n"
    "         [--show-extrema] [--show-columns]\n";

[[noreturn]] void usage(const std::string& problem) { ex::exit_bad_argument(PROGRAM, problem); }

// The flags of this program beyond the common ones.
bool read_own_flag(Options& options, const std::string& flag, const ex::NextValue& next) {
  if (flag == "--dips") {
    options.dips = next();
  } else if (flag == "--system") {
    options.system = next();
  } else if (flag == "--show-columns") {
    options.show_columns = true;
  } else if (flag == "--show-extrema") {
    options.show_extrema = true;
  } else if (flag == "--solution-tolerance") {
    options.solution_tolerance = ex::parse_finite_number(PROGRAM, flag, next());
  } else if (flag == "--coarse-space") {
    options.coarse_space = next();
  } else if (flag == "--tolerance") {
    options.tolerance = ex::parse_finite_number(PROGRAM, flag, next());
  } else {
    return false;
  }
  return true;
}

Options parse(int argc, char** argv) {
  Options options;
  ex::parse_command_line(argc, argv, PROGRAM, USAGE, options,
                         [&options](const std::string& flag, const ex::NextValue& next) {
                           return read_own_flag(options, flag, next);
                         });
  // Choices are checked before any file is read.
  if (options.dips != "default" && options.dips != "tangents" && options.dips != "none") {
    usage("--dips is default, tangents or none, not '" + options.dips + "'");
  }
  if (options.system != "default" && options.system != "plain" && options.system != "regional") {
    usage("--system is default, plain or regional, not '" + options.system + "'");
  }
  if (options.coarse_space != "default" && options.coarse_space != "grid" &&
      options.coarse_space != "constant" && options.coarse_space != "linear") {
    usage("--coarse-space is grid, constant or linear, not '" + options.coarse_space + "'");
  }
  return options;
}

struct Horizon {
  std::string name;
  double value{0.};
  std::vector<Point3D> kept;
  std::vector<Point3D> held_back;
};

void run(const Options& options) {
  const auto start = std::chrono::steady_clock::now();
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::DataConstraintsManager<3> constraints;

  std::vector<Horizon> horizons;
  for (const char* name : ex::HORIZON_NAMES) {
    const auto path = options.data_dir / (std::string(name) + "Points.csv");
    Horizon horizon{name, 0., {}, {}};
    velta::CsvColumns value_columns;
    value_columns.data = {"Strati"};
    value_columns.keep_column = "Cutoff";
    value_columns.keep_below = options.keep_fraction;
    const auto kept = velta::read_value_points<3>(path.string(), value_columns);
    const auto all = velta::read_value_points<3>(path.string(), ex::pick_columns(1.));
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

  const auto dips = ex::read_dips(options.data_dir);
  std::size_t nb_gradients = 0;
  if (options.dips == "tangents") {
    ex::add_dips_as_tangents(constraints, dips);
  } else if (options.dips == "default") {
    nb_gradients = ex::add_dips_as_orientation_data(constraints, dips).nb_gradient_data;
  } else if (options.dips != "none") {
    usage("--dips is default, tangents or none");
  }

  std::unique_ptr<velta::TriangulatedSurface<3>> fault;
  if (options.fault) fault = velta::read_gocad_tsurf((options.data_dir / "Fault.ts").string());

  const velta::BoundingBox<3> box = ex::claudius_box();
  velta::ScalarFieldOptions field_options;
  field_options.attribute_name = std::string(ex::FIELD_NAME);
  field_options.value_scale = value_scale;
  auto& parameters = field_options.parameters;
  parameters.max_nb_multi_grid_steps = static_cast<unsigned char>(options.steps);
  if (options.system == "plain") {
    parameters.field_model = velta::ImplicitationParameters::FieldModel::plain_curvature;
  } else if (options.system == "regional") {
    parameters.field_model = velta::ImplicitationParameters::FieldModel::regional_trend;
  } else if (options.system != "default") {
    usage("--system is default, plain or regional");
  }
  if (options.tolerance > 0.) field_options.solver_options.tolerance = options.tolerance;
  if (options.solution_tolerance >= 0.) {
    field_options.solver_options.solution_tolerance = options.solution_tolerance;
  }
  if (options.coarse_space == "grid") {
    field_options.solver_options.coarse_space = velta::LinearSolver::CoarseSpace::grid;
  } else if (options.coarse_space == "constant") {
    field_options.solver_options.coarse_space = velta::LinearSolver::CoarseSpace::constant;
  } else if (options.coarse_space == "linear") {
    field_options.solver_options.coarse_space = velta::LinearSolver::CoarseSpace::linear;
  } else if (options.coarse_space != "default") {
    usage("--coarse-space is grid, constant or linear");
  }
  std::vector<const velta::TriangulatedSurface<3>*> faults;
  if (fault) faults.push_back(fault.get());
  const auto compute_start = std::chrono::steady_clock::now();
  const auto computed = velta::compute_scalar_field(box, constraints, faults, {}, field_options);
  const double compute_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - compute_start).count();
  const auto& grid = computed.grid();

  std::cout << "keep " << options.keep_fraction << ", steps " << options.steps << ", dips "
            << options.dips << " (" << nb_gradients << " as gradients), system " << options.system
            << ", fault " << (fault ? "yes" : "no") << ", " << grid.nb_cells() << " cells\n";
  unsigned int total_iterations = 0;
  for (const auto& step : computed.step_statistics()) {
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
  // Vertices that carry no computed value (corners of switched-off cells only) read NaN.
  const std::vector<double> values =
      ex::values_or_nan(velta::grid_vertex_values(grid, ex::FIELD_NAME));
  const auto nx = grid.nb_vertices_in_direction(0);
  const auto ny = grid.nb_vertices_in_direction(1);
  const auto nz = grid.nb_vertices_in_direction(2);
  const double top_value = horizons.front().value;
  const double bottom_value = horizons.back().value;

  // The data's vertical range at each column: from the deepest to the shallowest pick (of
  // every horizon, kept or held back) in the cells around the column.
  const auto origin = grid.grid_point({0, 0, 0});
  const double dx = grid.cell_length_in_direction(0);
  const double dy = grid.cell_length_in_direction(1);
  std::vector<double> data_low(nx * ny, std::numeric_limits<double>::infinity());
  std::vector<double> data_high(nx * ny, -std::numeric_limits<double>::infinity());
  std::vector<unsigned int> kept_near(nx * ny, 0);
  for (const auto& horizon : horizons) {
    for (const auto* list : {&horizon.kept, &horizon.held_back}) {
      for (const auto& pick : *list) {
        const double u = (pick.value(0) - origin.value(0)) / dx;
        const double v = (pick.value(1) - origin.value(1)) / dy;
        const auto i0 = static_cast<long long>(std::floor(u));
        const auto j0 = static_cast<long long>(std::floor(v));
        for (long long i = i0; i <= i0 + 1; ++i) {
          for (long long j = j0; j <= j0 + 1; ++j) {
            if (i < 0 || j < 0 || i >= static_cast<long long>(nx) ||
                j >= static_cast<long long>(ny)) {
              continue;
            }
            const auto column = static_cast<std::size_t>(i * static_cast<long long>(ny) + j);
            data_low[column] = std::min(data_low[column], pick.value(2));
            data_high[column] = std::max(data_high[column], pick.value(2));
            kept_near[column] += list == &horizon.kept;
          }
        }
      }
    }
  }

  // A vertical edge belongs to the field only as a side of an active cell: elsewhere the
  // values at its ends interpolate nothing.
  const auto edge_in_active_cell = [&grid, nx, ny](velta::index_t i, velta::index_t j,
                                                   velta::index_t k) {
    for (const velta::index_t a : {i - 1, i}) {
      for (const velta::index_t b : {j - 1, j}) {
        // Unsigned indices: i - 1 wraps past the last cell at the border.
        if (a >= nx - 1 || b >= ny - 1) continue;
        if (grid.is_cell_active({a, b, k})) return true;
      }
    }
    return false;
  };
  std::vector<std::size_t> twice(horizons.size(), 0);
  std::vector<std::size_t> twice_across_fault(horizons.size(), 0);
  std::size_t nb_columns = 0;
  std::size_t nb_edges = 0;
  std::size_t rising = 0;
  std::size_t stack_edges = 0;
  std::size_t stack_rising = 0;
  std::size_t data_edges = 0;
  std::size_t data_rising = 0;
  for (velta::index_t i = 0; i < nx; ++i) {
    for (velta::index_t j = 0; j < ny; ++j) {
      const std::size_t column_index = i * ny + j;
      std::vector<double> column;
      for (velta::index_t k = 0; k < nz; ++k) {
        column.push_back(values[grid.vertex_index({i, j, k})]);
      }
      bool any = false;
      std::vector<std::vector<double>> crossings(horizons.size());
      // Stretches of the column along active cells: a switched-off band (a fault) ends one.
      // A fault may repeat a horizon in a column, once in each stretch.
      std::vector<std::vector<unsigned int>> stretch_of_crossing(horizons.size());
      unsigned int stretch = 0;
      bool in_stretch = false;
      for (velta::index_t k = 0; k + 1 < nz; ++k) {
        const double low = column[k];
        const double high = column[k + 1];
        if (!std::isfinite(low) || !std::isfinite(high) || !edge_in_active_cell(i, j, k)) {
          if (in_stretch) ++stretch;
          in_stretch = false;
          continue;
        }
        in_stretch = true;
        any = true;
        ++nb_edges;
        const bool up = high > low;
        rising += up;
        const bool in_stack =
            std::min(low, high) >= top_value && std::max(low, high) <= bottom_value;
        stack_edges += in_stack;
        stack_rising += in_stack && up;
        const double z_low = grid.grid_point({i, j, k}).value(2);
        const double z_high = grid.grid_point({i, j, k + 1}).value(2);
        const bool in_data = z_high >= data_low[column_index] && z_low <= data_high[column_index];
        data_edges += in_data;
        data_rising += in_data && up;
        for (std::size_t h = 0; h < horizons.size(); ++h) {
          const double v = horizons[h].value;
          if ((low - v) * (high - v) < 0. || (high == v && low != v)) {
            crossings[h].push_back(z_low + (z_high - z_low) * (v - low) / (high - low));
            stretch_of_crossing[h].push_back(stretch);
          }
        }
      }
      nb_columns += any;
      for (std::size_t h = 0; h < horizons.size(); ++h) {
        if (crossings[h].size() < 2) continue;
        const bool one_stretch =
            stretch_of_crossing[h].front() == stretch_of_crossing[h].back() ||
            std::adjacent_find(stretch_of_crossing[h].begin(), stretch_of_crossing[h].end()) !=
                stretch_of_crossing[h].end();
        ++(one_stretch ? twice : twice_across_fault)[h];
        if (!options.show_columns) continue;
        // Where a ghost crossing sits: near the box border, a switched-off band, few data?
        std::size_t invalid_near = 0;
        for (velta::index_t a = i > 2 ? i - 2 : 0; a <= std::min(i + 2, nx - 1); ++a) {
          for (velta::index_t b = j > 2 ? j - 2 : 0; b <= std::min(j + 2, ny - 1); ++b) {
            for (velta::index_t k = 0; k < nz; ++k) {
              invalid_near += !std::isfinite(values[grid.vertex_index({a, b, k})]);
            }
          }
        }
        const auto point = grid.grid_point({i, j, 0});
        std::cout << "  " << horizons[h].name << " crossed " << crossings[h].size() << " times"
                  << (one_stretch ? "" : " (once per stretch between switched-off cells)")
                  << " at x " << std::fixed << std::setprecision(0) << point.value(0) << " y "
                  << point.value(1) << " (column " << i << ", " << j << " of " << nx << " x " << ny
                  << "), z";
        for (const double z : crossings[h]) std::cout << " " << z;
        std::cout << "; data z " << data_low[column_index] << " to " << data_high[column_index]
                  << ", kept picks near " << kept_near[column_index]
                  << ", vertices without value within 2 columns " << invalid_near
                  << std::defaultfloat << std::setprecision(6) << "\n    values upwards:";
        const double dz = grid.cell_length_in_direction(2);
        const double z0 = grid.grid_point({i, j, 0}).value(2);
        const auto first = static_cast<velta::index_t>(
            std::max(0., std::floor((crossings[h].front() - z0) / dz) - 1.));
        const auto last = std::min(
            nz - 1, static_cast<velta::index_t>(std::ceil((crossings[h].back() - z0) / dz) + 1.));
        for (velta::index_t k = first; k <= last; ++k) std::cout << " " << column[k];
        std::cout << "\n";
      }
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
  std::cout << "; once on each side of switched-off cells:";
  for (std::size_t h = 0; h < horizons.size(); ++h) {
    std::cout << " " << horizons[h].name << " " << twice_across_fault[h];
  }
  std::cout << "\nvertical edges rising upwards: " << rising << " of " << nb_edges
            << "; within the data's vertical range: " << data_rising << " of " << data_edges
            << "; elsewhere: " << rising - data_rising << " of " << nb_edges - data_edges
            << "; between A and D values: " << stack_rising << " of " << stack_edges << "\n";

  // Each horizon as the isosurface of its value: total area and connected pieces (triangles
  // sharing a vertex belong to one piece).
  std::cout << "isosurfaces (footprint of the box " << std::fixed << std::setprecision(2)
            << (box.max().value(0) - box.min().value(0)) *
                   (box.max().value(1) - box.min().value(1)) / 1e6
            << " km2):";
  for (const auto& horizon : horizons) {
    const auto surface = computed.isosurface(horizon.value);
    std::vector<velta::index_t> parent(surface->nb_vertices());
    for (velta::index_t v = 0; v < parent.size(); ++v) parent[v] = v;
    const auto root = [&parent](velta::index_t v) {
      while (parent[v] != v) v = parent[v] = parent[parent[v]];
      return v;
    };
    std::vector<double> triangle_area(surface->nb_polygons(), 0.);
    for (velta::index_t triangle = 0; triangle < surface->nb_polygons(); ++triangle) {
      const auto a = surface->polygon_vertex(triangle, 0);
      const auto b = surface->polygon_vertex(triangle, 1);
      const auto c = surface->polygon_vertex(triangle, 2);
      const auto& pa = surface->point(a);
      const auto& pb = surface->point(b);
      const auto& pc = surface->point(c);
      std::array<double, 3> u{};
      std::array<double, 3> w{};
      for (velta::index_t axis = 0; axis < 3; ++axis) {
        u[axis] = pb.value(axis) - pa.value(axis);
        w[axis] = pc.value(axis) - pa.value(axis);
      }
      triangle_area[triangle] = 0.5 * std::sqrt(std::pow(u[1] * w[2] - u[2] * w[1], 2) +
                                                std::pow(u[2] * w[0] - u[0] * w[2], 2) +
                                                std::pow(u[0] * w[1] - u[1] * w[0], 2));
      parent[root(b)] = root(a);
      parent[root(c)] = root(a);
    }
    std::size_t pieces = 0;
    for (velta::index_t v = 0; v < parent.size(); ++v) pieces += root(v) == v;
    double area = 0.;
    std::vector<double> piece_area(parent.size(), 0.);
    std::vector<std::array<double, 6>> piece_box(parent.size(),
                                                 {1e300, 1e300, 1e300, -1e300, -1e300, -1e300});
    for (velta::index_t triangle = 0; triangle < surface->nb_polygons(); ++triangle) {
      area += triangle_area[triangle];
      const auto piece = root(surface->polygon_vertex(triangle, 0));
      piece_area[piece] += triangle_area[triangle];
      for (velta::local_index_t corner = 0; corner < 3; ++corner) {
        const auto& p = surface->point(surface->polygon_vertex(triangle, corner));
        for (velta::index_t axis = 0; axis < 3; ++axis) {
          piece_box[piece][axis] = std::min(piece_box[piece][axis], p.value(axis));
          piece_box[piece][3 + axis] = std::max(piece_box[piece][3 + axis], p.value(axis));
        }
      }
    }
    if (options.show_columns && pieces > 1) {
      for (velta::index_t v = 0; v < parent.size(); ++v) {
        if (root(v) != v) continue;
        const auto& b = piece_box[v];
        std::cout << "\n  " << horizon.name << " piece of " << piece_area[v] / 1e6 << " km2 in x "
                  << b[0] << " to " << b[3] << ", y " << b[1] << " to " << b[4] << ", z " << b[2]
                  << " to " << b[5];
      }
      std::cout << "\n";
    }
    std::cout << " " << horizon.name << " " << area / 1e6 << " km2 in " << pieces
              << (pieces == 1 ? " piece;" : " pieces;");
  }
  std::cout << "\nsolver iterations " << total_iterations << ", compute " << std::fixed
            << std::setprecision(1) << compute_seconds << " s, total "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
            << " s\n";
}

} // namespace

int main(int argc, char** argv) { return ex::run_example(PROGRAM, parse(argc, argv), run); }
