// Computes a 3D implicit model of the Claudius data set: the four horizons as value points,
// the dips as orientation data and the fault as an internal discontinuity, on the
// multigrid driver of the library. Writes to the output directory:
//   model_active_cells.vtu
//                        the active cells as hexahedra, with the field at their vertices
//                        (computed values only: open this one first);
//   model.vti            the final grid, which covers the box with whole cells and so may
//                        reach beyond it (the program prints by how much along each axis):
//                        the field at the grid vertices, where vertices
//                        outside the computed domain carry the value of the nearest computed
//                        vertex (no NaN for contour filters) and the point array "valid" is 0;
//                        on the cells, the step statistics the library left there
//                        ("data_error", "grad_k_jump" when it measured the last grid), an
//                        "active" flag and "data_misfit", the largest |f - value| of the
//                        value points in the cell;
//   steps.csv            one line of figures per solved grid;
//   value_points.vtp     the value points coloured by their value;
//   section_crossline.png, section_fault.png
//                        vertical sections (along the crossline of the [ABCD]Section.csv
//                        picks, and through the fault) with axes in metres, a colour bar,
//                        the isolines of the horizons' values and, as red dots, the
//                        crossline picks (which the 3D model does not use) or the model's
//                        own value points near the section;
// and prints, for each horizon, how far its points lie from the computed isosurface, then
// the throw the model shows across the fault for each horizon and, with --keep, the fit of
// the held-back picks of horizon D beside the fault.
//
// --cut computes on cut grids (DiscontinuityMode::cut_cells): the fault is inserted into
// every refined grid, so the field jumps exactly at it instead of skipping the band of
// cells it crosses.
//
// Usage: velta-claudius-model [--data DIR] [--output DIR] [--keep FRACTION]
//                             [--steps N] [--dips tangents|gradients|none] [--no-fault]
//                             [--cut]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/data/orientation_data.h>
#include <velta/implicit/scalar_function/field/grid_vertex_values.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/scalar_function/io/constraint_files.h>
#include <velta/implicit/scalar_function/io/mesh_files.h>
#include <velta/implicit/scalar_function/mesh/computation_grid_to_mesh.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>
#include <velta/mesh/vtk_export.h>

#include "common/claudius_data.h"
#include "common/command_line.h"
#include "common/model_evaluation.h"
#include "common/section_picture.h"
#include "common/vtk_writer.h"
#include "common/whole_file.h"

namespace {

using velta::Point2D;
using velta::Point3D;
using velta::Vector3D;
namespace fs = std::filesystem;
namespace ex = velta::examples;

struct Options : ex::CommonOptions {
  Options() : ex::CommonOptions(velta::ImplicitationParameters{}.max_nb_multi_grid_steps) {}
  std::string dips{"gradients"};
  bool cut{false};
};

constexpr std::string_view PROGRAM = "velta-claudius-model";
constexpr std::string_view USAGE =
    "usage: velta-claudius-model [--data DIR] [--output DIR] [--keep FRACTION]\n"
    "                            [--steps N] [--dips tangents|gradients|none] "
    "[--no-fault]\n"
    "                            [--cut]\n";

[[noreturn]] void usage(const std::string& problem) { ex::exit_bad_argument(PROGRAM, problem); }

Options parse(int argc, char** argv) {
  Options options;
  ex::parse_command_line(argc, argv, PROGRAM, USAGE, options,
                         [&options](const std::string& flag, const ex::NextValue& next) {
                           if (flag == "--cut") {
                             options.cut = true;
                           } else if (flag == "--dips") {
                             options.dips = next();
                             if (options.dips != "tangents" && options.dips != "gradients" &&
                                 options.dips != "none") {
                               usage("--dips is tangents, gradients or none");
                             }
                           } else {
                             return false;
                           }
                           return true;
                         });
  return options;
}

using Horizon = ex::HorizonPoints<3>;

/// The number with rounding noise (|x| < 1e-9) shown as 0.
double tidy(double x) { return std::abs(x) < 1e-9 ? 0. : x; }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Vertical section of the model along `line`, as a picture with the horizons' isolines
/// and the given picks lying within `near` metres of the plane; `points_legend` says what
/// those picks are.
void write_section_picture(const fs::path& path, const std::string& title,
                           const ex::GridFieldEvaluator<3>& field, const ex::SectionLine& line,
                           const velta::BoundingBox<3>& box, double step,
                           const std::vector<Horizon>& horizons, double near,
                           const std::string& points_legend) {
  double u_min = std::numeric_limits<double>::infinity();
  double u_max = -u_min;
  for (const double x : {box.min().value(0), box.max().value(0)}) {
    for (const double y : {box.min().value(1), box.max().value(1)}) {
      u_min = std::min(u_min, line.u(Point2D{{x, y}}));
      u_max = std::max(u_max, line.u(Point2D{{x, y}}));
    }
  }
  const double z_min = box.min().value(2);
  const double z_max = box.max().value(2);
  const auto nb_u = static_cast<std::size_t>(std::ceil((u_max - u_min) / step)) + 1;
  const auto nb_v = static_cast<std::size_t>(std::ceil((z_max - z_min) / step)) + 1;
  const auto samples = ex::sample_section(
      [&](const Point2D& uv) {
        const auto horizontal = line.position(uv.value(0));
        return field.value(Point3D{{horizontal.value(0), horizontal.value(1), uv.value(1)}});
      },
      u_min, z_min, (u_max - u_min) / static_cast<double>(nb_u - 1),
      (z_max - z_min) / static_cast<double>(nb_v - 1), nb_u, nb_v);
  ex::SectionPictureOptions options;
  options.width = 1000;
  for (const auto& horizon : horizons) {
    options.isovalues.push_back(horizon.value);
    for (const auto& point : horizon.points) {
      const Point2D horizontal{{point.value(0), point.value(1)}};
      if (std::abs(line.offset(horizontal)) <= near) {
        options.points.push_back(Point2D{{line.u(horizontal), point.value(2)}});
      }
    }
  }
  ex::SectionAnnotations annotations;
  annotations.title = title;
  annotations.colour_bar = "Strati value";
  for (const auto& horizon : horizons) annotations.isovalue_names.push_back(horizon.name);
  annotations.lines_legend = "Computed horizons: isolines of their Strati values";
  annotations.points_legend = points_legend + " (within " +
                              std::to_string(static_cast<int>(std::lround(near))) +
                              " m of the section)";
  ex::save_png(path.string(), ex::render_annotated_section(samples, options, annotations));
  std::cout << std::fixed << std::setprecision(1) << "Wrote " << path.string() << " (u from "
            << u_min << " to " << u_max << " m along (" << tidy(line.direction.value(0)) << ", "
            << tidy(line.direction.value(1)) << "), Z up; " << options.points.size()
            << " data points within " << near << " m)\n"
            << std::defaultfloat << std::setprecision(6);
}

/// Points spread over the fault's triangles (barycentric lattice), each with the
/// horizontal unit normal of its triangle.
struct FaultSample {
  Point3D point;
  Point2D normal;
};

std::vector<FaultSample> sample_fault(const velta::TriangulatedSurface<3>& fault, int per_side) {
  std::vector<FaultSample> samples;
  for (velta::index_t triangle = 0; triangle < fault.nb_polygons(); ++triangle) {
    const auto& a = fault.point(fault.polygon_vertex(triangle, 0));
    const auto& b = fault.point(fault.polygon_vertex(triangle, 1));
    const auto& c = fault.point(fault.polygon_vertex(triangle, 2));
    const Vector3D ab{a, b};
    const Vector3D ac{a, c};
    const double nx = ab.value(1) * ac.value(2) - ab.value(2) * ac.value(1);
    const double ny = ab.value(2) * ac.value(0) - ab.value(0) * ac.value(2);
    const double length = std::hypot(nx, ny);
    if (!(length > 0.)) continue;
    for (int i = 0; i <= per_side; ++i) {
      for (int j = 0; i + j <= per_side; ++j) {
        const double u = static_cast<double>(i) / per_side;
        const double v = static_cast<double>(j) / per_side;
        Point3D point;
        for (velta::index_t axis = 0; axis < 3; ++axis) {
          point.set_value(axis, a.value(axis) + u * ab.value(axis) + v * ac.value(axis));
        }
        samples.push_back({point, Point2D{{nx / length, ny / length}}});
      }
    }
  }
  // Triangles of a surface file need not share an orientation: turn every normal to the
  // side of the first, so that the throw has one sign along the fault.
  if (!samples.empty()) {
    const auto reference = samples.front().normal;
    for (auto& sample : samples) {
      if (sample.normal.value(0) * reference.value(0) +
              sample.normal.value(1) * reference.value(1) <
          0.) {
        sample.normal = Point2D{{-sample.normal.value(0), -sample.normal.value(1)}};
      }
    }
  }
  return samples;
}

/// Depth at which the field crosses `value` in the vertical through (x, y) nearest to
/// `near_z`, searched over the box with the given step and refined by bisection.
std::optional<double> horizon_depth(const ex::GridFieldEvaluator<3>& field, double x, double y,
                                    double value, double near_z, const velta::BoundingBox<3>& box,
                                    double step) {
  std::optional<double> best;
  std::optional<double> previous;
  double previous_z = 0.;
  for (double z = box.max().value(2); z >= box.min().value(2); z -= step) {
    const auto here = field.value(Point3D{{x, y, z}});
    if (here && previous && (*here - value) * (*previous - value) <= 0. && *here != *previous) {
      double high = previous_z;
      double low = z;
      for (int iteration = 0; iteration < 40; ++iteration) {
        const double middle = 0.5 * (high + low);
        const auto at = field.value(Point3D{{x, y, middle}});
        if (!at) break;
        ((*at - value) * (*previous - value) > 0. ? high : low) = middle;
      }
      const double crossing = 0.5 * (high + low);
      if (!best || std::abs(crossing - near_z) < std::abs(*best - near_z)) best = crossing;
    }
    previous = here;
    previous_z = z;
  }
  return best;
}

double median(std::vector<double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

/// The throw across the fault for each horizon: the horizon's depth on either side, 1.5
/// cells away along the fault's horizontal normal, where the horizon meets the fault; and,
/// when picks were held back, how well the model predicts the held-back picks of horizon D
/// that lie beside the fault.
void report_fault_figures(const Options& options, const velta::TriangulatedSurface<3>& fault,
                          const ex::GridFieldEvaluator<3>& field, const velta::BoundingBox<3>& box,
                          double cell, const std::vector<Horizon>& horizons,
                          const velta::CsvColumns& value_columns) {
  const auto samples = sample_fault(fault, 4);
  if (samples.empty()) return;
  const double offset = 1.5 * cell;
  const auto& side = samples.front().normal;
  std::cout << "\nThrow across the fault: depth of each horizon " << offset
            << " m from the fault on its two sides, along the fault's horizontal normal\n(turned "
               "towards ("
            << std::setprecision(2) << side.value(0) << ", " << side.value(1)
            << ")), minus the depth on the other side, where the horizon meets the fault;\n"
               "median over the fault samples it meets.\n"
            << std::setprecision(6) << "horizon  samples  median throw (m)  median |throw| (m)\n";
  for (const auto& horizon : horizons) {
    std::vector<double> throws;
    for (std::size_t k = 0; k < samples.size(); k += 3) {
      const auto& sample = samples[k];
      const double x = sample.point.value(0);
      const double y = sample.point.value(1);
      const double nx = sample.normal.value(0);
      const double ny = sample.normal.value(1);
      const double z = sample.point.value(2);
      const auto plus =
          horizon_depth(field, x + offset * nx, y + offset * ny, horizon.value, z, box, cell / 2.);
      const auto minus =
          horizon_depth(field, x - offset * nx, y - offset * ny, horizon.value, z, box, cell / 2.);
      if (!plus || !minus) continue;
      // Only where the horizon meets the fault near this sample.
      if (std::abs(0.5 * (*plus + *minus) - z) > 2. * cell) continue;
      throws.push_back(*plus - *minus);
    }
    std::vector<double> sizes;
    for (const double value : throws) sizes.push_back(std::abs(value));
    std::cout << std::setw(7) << horizon.name << std::setw(9) << throws.size() << std::fixed
              << std::setprecision(1) << std::setw(18) << median(throws) << std::setw(20)
              << median(sizes) << std::defaultfloat << std::setprecision(6) << "\n";
  }

  if (options.keep_fraction >= 1.) return;
  // Held-back picks of D: read every pick, drop those the computation used.
  velta::CsvColumns all_columns = value_columns;
  all_columns.keep_column.clear();
  all_columns.keep_below = std::numeric_limits<double>::infinity();
  const auto path = options.data_dir / "DPoints.csv";
  const auto all = velta::read_value_points<3>(path.string(), all_columns);
  const auto& used = horizons.back().points;
  std::vector<Point3D> held_near;
  std::vector<Point3D> held_far;
  const double near = 300.;
  for (const auto& pick : all) {
    const bool is_used = std::any_of(used.begin(), used.end(),
                                     [&](const Point3D& point) { return point == pick.position; });
    if (is_used) continue;
    double nearest = std::numeric_limits<double>::infinity();
    for (const auto& sample : samples) {
      nearest = std::min(nearest, std::hypot(sample.point.value(0) - pick.position.value(0),
                                             sample.point.value(1) - pick.position.value(1),
                                             sample.point.value(2) - pick.position.value(2)));
    }
    (nearest <= near ? held_near : held_far).push_back(pick.position);
  }
  std::cout << "\nHeld-back picks of horizon D (not used by the computation): distance to the "
               "computed isosurface.\n"
            << "picks                  points  evaluated  mean (m)   std (m)   max (m)\n";
  const auto print = [&](const char* name, const std::vector<Point3D>& points) {
    const auto fit = ex::isosurface_fit(field, points, horizons.back().value);
    std::cout << std::setw(20) << name << std::setw(9) << fit.nb_points << std::setw(11)
              << fit.nb_evaluated << std::fixed << std::setprecision(2) << std::setw(10)
              << fit.mean_distance << std::setw(10) << fit.std_distance << std::setw(10)
              << fit.max_distance << std::defaultfloat << std::setprecision(6) << "\n";
  };
  print("within 300 m of fault", held_near);
  print("farther", held_far);
}

void run(const Options& options) {
  const auto start = std::chrono::steady_clock::now();
  fs::create_directories(options.output_dir);
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::DataConstraintsManager<3> constraints;

  // Value points: every pick of a horizon gets the horizon's Strati value.
  std::vector<Horizon> horizons;
  std::vector<Point3D> all_points;
  std::vector<double> all_values;
  const velta::CsvColumns value_columns = ex::pick_columns(options.keep_fraction);
  for (const char* name : ex::HORIZON_NAMES) {
    const auto points =
        ex::read_picks(options.data_dir / (std::string(name) + "Points.csv"), value_columns);
    auto horizon = ex::add_value_points(name, points, constraints);
    for (const auto& point : points) {
      all_points.push_back(point.position);
      all_values.push_back(point.value);
    }
    velta::Logger::info("Horizon ", name, ": ", points.size(), " value points at ", horizon.value);
    horizons.push_back(std::move(horizon));
  }
  const auto [low, high] = std::minmax_element(all_values.begin(), all_values.end());
  const double value_scale = *high - *low;

  // Orientation data. The dips give the normal of the layering but not how fast the
  // field changes across the layers. By default each becomes a gradient datum whose
  // magnitude is the rate of change between the horizons met along its normal line
  // (tangential data where they give none); --dips tangents makes two tangential data of
  // each, which fix the orientation only.
  const auto dips = ex::read_dips(options.data_dir);
  std::string dip_text = "dips not used";
  if (options.dips == "tangents") {
    ex::add_dips_as_tangents(constraints, dips);
    dip_text = std::to_string(dips.size()) +
               " dips as 2 tangential data each (orientation only; the gradient magnitude is "
               "left to the value points)";
  } else if (options.dips == "gradients") {
    const auto summary = ex::add_dips_as_orientation_data(constraints, dips);
    dip_text = std::to_string(summary.nb_gradient_data) +
               " dips as gradient data with the local horizon spacing as magnitude, " +
               std::to_string(summary.nb_without_magnitude) + " as tangential data";
  }

  std::unique_ptr<velta::TriangulatedSurface<3>> fault;
  if (options.fault) {
    fault = velta::read_gocad_tsurf((options.data_dir / "Fault.ts").string());
  }

  const velta::BoundingBox<3> box = ex::claudius_box();
  std::cout << "Value points:   " << constraints.nb_data_points() << " (keep fraction "
            << options.keep_fraction << ")\n"
            << "Orientation:    " << dip_text << "\n"
            << "Fault:          "
            << (fault ? std::to_string(fault->nb_polygons()) + " triangles, internal discontinuity"
                      : std::string("not used"))
            << "\n"
            << "Box:            " << box.string() << "\n"
            << "Multigrid:      at most " << options.steps << " refinements, value scale "
            << value_scale << "\n";

  velta::internal::ScalarFunctionComputer3D computer(box, constraints);
  if (fault) computer.add_internal_discontinuity(*fault);
  if (options.cut) computer.set_discontinuity_mode(velta::DiscontinuityMode::cut_cells);
  std::cout << "Discontinuities: "
            << (options.cut ? "cut into every refined grid" : "their cells switched off") << "\n";
  velta::ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = static_cast<unsigned char>(options.steps);
  const auto compute_start = std::chrono::steady_clock::now();
  computer.compute_scalar_function(ex::FIELD_NAME, value_scale, parameters);
  const double compute_seconds = seconds_since(compute_start);
  const velta::CutGrid<3>& grid = computer.grid_with_results();

  // Step statistics, on screen and as CSV.
  std::cout
      << "\nstep  cell (m)     cells   unknowns  solve (s)  iterations  max data err  max grad "
         "jump\n";
  for (const auto& step : computer.step_statistics()) {
    std::cout << std::setw(4) << step.step << std::setw(10) << std::setprecision(4)
              << step.cell_length << std::setw(10) << step.nb_cells << std::setw(11)
              << step.nb_value_nodes << std::setw(11) << std::setprecision(3) << step.solve_seconds
              << std::setw(12) << step.solver_iterations << std::setprecision(4);
    if (std::isnan(step.max_data_error)) {
      std::cout << std::setw(14) << "-" << std::setw(15) << "-"
                << "\n";
    } else {
      std::cout << std::setw(14) << step.max_data_error << std::setw(15) << step.max_gradient_jump
                << "\n";
    }
  }
  ex::write_whole_file(
      (options.output_dir / "steps.csv").string(), false, [&computer](std::ostream& steps_file) {
        steps_file << "step;cell_length;nb_cells;nb_value_nodes;grid_seconds;"
                      "solve_seconds;solver_iterations;max_data_error;"
                      "mean_data_error;max_gradient_jump;mean_gradient_jump;"
                      "solver_converged\n";
        for (const auto& step : computer.step_statistics()) {
          steps_file << step.step << ";" << step.cell_length << ";" << step.nb_cells << ";"
                     << step.nb_value_nodes << ";" << step.grid_seconds << ";" << step.solve_seconds
                     << ";" << step.solver_iterations << ";" << step.max_data_error << ";"
                     << step.mean_data_error << ";" << step.max_gradient_jump << ";"
                     << step.mean_gradient_jump << ";" << (step.solver_converged ? 1 : 0) << "\n";
        }
      });
  std::cout << "(The library measures the data error and gradient jump on the grids it may "
               "refine, not on the first and last ones.)\n";
  std::cout << std::setprecision(6) << "Computation: " << compute_seconds << " s\n\n";

  // The grid with the field, the step statistics the library left on its cells, whether
  // each cell is active, and the data misfit of each cell.
  const ex::GridFieldEvaluator<3> field(grid);
  std::vector<ex::GridArray> cell_arrays = ex::cell_attribute_arrays(grid);
  ex::GridArray active{"active", 1, {}};
  for (velta::index_t cell = 0; cell < grid.nb_cells(); ++cell) {
    active.values.push_back(grid.is_cell_active(grid.cell_indices(cell)) ? 1. : 0.);
  }
  cell_arrays.push_back(std::move(active));
  cell_arrays.push_back(
      {"data_misfit", 1, ex::cell_data_misfit(field, grid, all_points, all_values)});
  const auto vti = options.output_dir / "model.vti";
  // No NaN: vertices outside the domain carry a neighbour's value, flagged 0 in "valid".
  auto filled = velta::grid_vertex_values(grid, ex::FIELD_NAME);
  ex::save_vti(vti.string(), grid,
               {{std::string(ex::FIELD_NAME), 1, std::move(filled.values)},
                {"valid", 1, std::move(filled.valid)}},
               cell_arrays);
  std::cout << "Wrote " << vti.string() << " (" << grid.nb_cells() << " cells, "
            << grid.nb_active_cells() << " active; cell arrays:";
  for (const auto& array : cell_arrays) std::cout << " " << array.name;
  std::cout << ")\n";
  {
    // The grid covers the box with whole cells: say how far beyond it the file reaches.
    const auto grid_box = grid.grid_bounding_box();
    std::cout << "  grid " << grid_box.string() << " reaches beyond the box by";
    for (velta::index_t axis = 0; axis < 3; ++axis) {
      std::cout << " "
                << "XYZ"[axis] << " -" << box.min().value(axis) - grid_box.min().value(axis) << "/+"
                << grid_box.max().value(axis) - box.max().value(axis) << " m";
    }
    std::cout << " (whole cells)\n";
  }
  const auto vtp = options.output_dir / "value_points.vtp";
  ex::save_vtp_points(vtp.string(), all_points, "value", all_values);
  std::cout << "Wrote " << vtp.string() << "\n";

  // The computed domain as a mesh of its active cells, carrying the field.
  const auto mesh = velta::detail::convert_computation_grid_to_solid_mesh(grid);
  const auto mesh_field =
      mesh->vertex_attribute_manager().find_or_create_attribute<velta::VariableAttribute, double>(
          ex::FIELD_NAME, std::numeric_limits<double>::quiet_NaN());
  // The mesh keeps, in flat order, the grid vertices that some active cell uses.
  const auto grid_field =
      grid.grid_vertex_attribute_manager().find_attribute<double>(ex::FIELD_NAME);
  velta::index_t mesh_vertex = 0;
  for (velta::index_t vertex = 0; vertex < grid.nb_grid_vertices(); ++vertex) {
    const auto cells = grid.cells_around(grid.vertex_indices(vertex));
    if (std::any_of(cells.begin(), cells.end(),
                    [&grid](const auto& cell) { return grid.is_cell_active(cell); })) {
      mesh_field->set_value(mesh_vertex++, grid_field->value(vertex));
    }
  }
  const auto vtu = options.output_dir / "model_active_cells.vtu";
  velta::save_vtu(*mesh, vtu.string());
  std::cout << "Wrote " << vtu.string() << " (" << mesh->nb_polyhedra() << " hexahedra)\n";

  // Sections: the crossline of the 2D picks, and the plane along it through the fault.
  double cell = std::numeric_limits<double>::infinity();
  for (velta::index_t axis = 0; axis < 3; ++axis) {
    cell = std::min(cell, grid.cell_length_in_direction(axis));
  }
  std::vector<Point2D> crossline_points;
  std::vector<Horizon> section_horizons;
  for (const char* name : ex::HORIZON_NAMES) {
    const auto path = options.data_dir / (std::string(name) + "Section.csv");
    Horizon horizon{name, 0., {}};
    for (const auto& point : velta::read_value_points<3>(path.string(), value_columns)) {
      crossline_points.push_back(Point2D{{point.position.value(0), point.position.value(1)}});
      horizon.value = point.value;
      horizon.points.push_back(point.position);
    }
    section_horizons.push_back(std::move(horizon));
  }
  const auto crossline = ex::fit_section_line(crossline_points);
  write_section_picture(options.output_dir / "section_crossline.png",
                        "Claudius 3D model: vertical section along the crossline", field, crossline,
                        box, cell / 2., section_horizons, cell / 2.,
                        "Crossline picks, not used by the 3D model");
  if (fault) {
    const auto fault_box = fault->bounding_box();
    ex::SectionLine through_fault = crossline;
    const auto centre = fault_box.center();
    through_fault.origin = Point2D{{centre.value(0), centre.value(1)}};
    write_section_picture(options.output_dir / "section_fault.png",
                          "Claudius 3D model: vertical section through the fault", field,
                          through_fault, box, cell / 2., horizons, cell / 2.,
                          "Value points of the 3D model");
  }

  // Fit of each horizon.
  std::cout << "\nFit of the horizons: distance from each data point to the computed isosurface "
               "of its horizon's value,\nestimated as |f(p) - value| / |grad f(p)| with f and "
               "its gradient interpolated in the grid cell\nholding p (first-order estimate).\n"
            << "horizon  value   points  evaluated  mean (m)   std (m)   max (m)  mean f-value\n";
  ex::print_horizon_fits(field, horizons);
  if (fault) {
    report_fault_figures(options, *fault, field, box, cell, horizons, value_columns);
  }
  std::cout << "\nTotal time: " << seconds_since(start) << " s\n";
}

} // namespace

int main(int argc, char** argv) { return ex::run_example(PROGRAM, parse(argc, argv), run); }
