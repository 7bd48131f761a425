// Computes a 3D implicit model of the Claudius data set: the four horizons as value points,
// the dips as orientation data and the fault as an internal discontinuity, on the
// multigrid driver of the library. Writes to the output directory:
//   model.vti            the final grid: the field (NaN where not computed) at the grid
//                        vertices; on the cells, the step statistics the library left there
//                        ("data_error", "grad_k_jump" when it measured the last grid), an
//                        "active" flag and "data_misfit", the largest |f - value| of the
//                        value points in the cell;
//   model_active_cells.vtu
//                        the active cells as hexahedra, with the field at their vertices;
//   steps.csv            one line of figures per solved grid;
//   value_points.vtp     the value points coloured by their value;
//   section_crossline.png, section_fault.png
//                        vertical sections (along the crossline of the [ABCD]Section.csv
//                        picks, and through the fault) with the isolines of the horizons'
//                        values and the data points near the section;
// and prints, for each horizon, how far its points lie from the computed isosurface.
//
// Usage: velta-claudius-model [--data DIR] [--output DIR] [--keep FRACTION]
//                             [--steps N] [--dips tangents|gradients|none] [--no-fault]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/computer/scalar_function_computer_3d.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/data/orientation_data.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/scalar_function/mesh/computation_grid_to_mesh.h>
#include <velta/mesh/vtk_export.h>

#include "common/command_line.h"
#include "common/constraint_readers.h"
#include "common/mesh_readers.h"
#include "common/model_evaluation.h"
#include "common/section_picture.h"
#include "common/vtk_writer.h"

namespace {

using velta::Point2D;
using velta::Point3D;
using velta::Vector3D;
namespace fs = std::filesystem;
namespace ex = velta::examples;

constexpr std::string_view FIELD_NAME = "claudius_strati";
const char* const HORIZONS[] = {"A", "B", "C", "D"};

struct Options : ex::CommonOptions {
  Options() {
    data_dir = VELTA_EXAMPLE_DATA_DIR;
    steps = velta::ImplicitationParameters{}.max_nb_multi_grid_steps;
  }
  std::string dips{"gradients"};
};

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "error: " << problem << "\n"
            << "usage: velta-claudius-model [--data DIR] [--output DIR] [--keep FRACTION]\n"
            << "                            [--steps N] [--dips tangents|gradients|none] "
               "[--no-fault]\n";
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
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
      if (options.dips != "tangents" && options.dips != "gradients" && options.dips != "none") {
        usage("--dips is tangents, gradients or none");
      }
    } else {
      usage("unknown argument '" + flag + "'");
    }
  }
  return options;
}

struct Horizon {
  std::string name;
  double value{0.};
  std::vector<Point3D> points;
};

/// The number with rounding noise (|x| < 1e-9) shown as 0.
double tidy(double x) { return std::abs(x) < 1e-9 ? 0. : x; }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Vertical section of the model along `line`, as a picture with the horizons' isolines
/// and the value points lying within `near` metres of the plane.
void write_section_picture(const fs::path& path, const ex::GridFieldEvaluator<3>& field,
                           const ex::SectionLine& line, const velta::BoundingBox<3>& box,
                           double step, const std::vector<Horizon>& horizons, double near) {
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
  ex::write_png(path.string(), ex::render_section(samples, options));
  std::cout << std::fixed << std::setprecision(1) << "Wrote " << path.string() << " (u from "
            << u_min << " to " << u_max << " m along (" << tidy(line.direction.value(0)) << ", "
            << tidy(line.direction.value(1)) << "), Z up; " << options.points.size()
            << " data points within " << near << " m)\n"
            << std::defaultfloat << std::setprecision(6);
}

int run(const Options& options) {
  const auto start = std::chrono::steady_clock::now();
  fs::create_directories(options.output_dir);
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::DataConstraintsManager<3> constraints;

  // Value points: every pick of a horizon gets the horizon's Strati value.
  std::vector<Horizon> horizons;
  std::vector<Point3D> all_points;
  std::vector<double> all_values;
  ex::CsvColumns value_columns;
  value_columns.data = {"Strati"};
  if (options.keep_fraction < 1.) {
    value_columns.keep_column = "Cutoff";
    value_columns.keep_below = options.keep_fraction;
  }
  for (const char* name : HORIZONS) {
    const auto path = options.data_dir / (std::string(name) + "Points.csv");
    const auto points = ex::read_value_points<3>(path.string(), value_columns);
    if (points.empty()) throw std::runtime_error("No point kept in '" + path.string() + "'.");
    Horizon horizon{name, points.front().value, {}};
    for (const auto& point : points) {
      constraints.add_data_point(point.position, point.value, point.weight);
      horizon.points.push_back(point.position);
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
  ex::CsvColumns dip_columns;
  dip_columns.data = {"OrientX", "OrientY", "OrientZ"};
  const auto dips =
      ex::read_gradient_data<3>((options.data_dir / "Dips.csv").string(), dip_columns);
  std::string dip_text = "dips not used";
  if (options.dips == "tangents") {
    for (const auto& dip : dips) {
      const auto [first, second] = ex::tangents_of_normal(dip.vector);
      constraints.add_tangential_data(dip.position, first, dip.weight);
      constraints.add_tangential_data(dip.position, second, dip.weight);
    }
    dip_text = std::to_string(dips.size()) +
               " dips as 2 tangential data each (orientation only; the gradient magnitude is "
               "left to the value points)";
  } else if (options.dips == "gradients") {
    std::vector<velta::OrientationDatum<3>> orientations;
    for (const auto& dip : dips) orientations.push_back({dip.position, dip.vector, dip.weight});
    const auto summary = velta::add_orientation_data(constraints, orientations);
    dip_text = std::to_string(summary.nb_gradient_data) +
               " dips as gradient data with the local horizon spacing as magnitude, " +
               std::to_string(summary.nb_without_magnitude) + " as tangential data";
  }

  std::unique_ptr<velta::TriangulatedSurface<3>> fault;
  if (options.fault) {
    fault = ex::read_gocad_tsurf((options.data_dir / "Fault.ts").string());
  }

  const velta::BoundingBox<3> box{Point3D{{548800., 7816600., -11010.}},
                                  Point3D{{552500., 7822000., -8400.}}};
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
  velta::ImplicitationParameters parameters;
  parameters.max_nb_multi_grid_steps = static_cast<unsigned char>(options.steps);
  const auto compute_start = std::chrono::steady_clock::now();
  computer.compute_scalar_function(FIELD_NAME, value_scale, parameters);
  const double compute_seconds = seconds_since(compute_start);
  const velta::CutGrid<3>& grid = computer.grid_with_results();

  // Step statistics, on screen and as CSV.
  std::ofstream steps_file(options.output_dir / "steps.csv");
  steps_file
      << "step;cell_length;nb_cells;nb_value_nodes;grid_seconds;solve_seconds;"
         "solver_iterations;max_data_error;mean_data_error;max_gradient_jump;mean_gradient_jump\n";
  std::cout
      << "\nstep  cell (m)     cells   unknowns  solve (s)  iterations  max data err  max grad "
         "jump\n";
  for (const auto& step : computer.step_statistics()) {
    steps_file << step.step << ";" << step.cell_length << ";" << step.nb_cells << ";"
               << step.nb_value_nodes << ";" << step.grid_seconds << ";" << step.solve_seconds
               << ";" << step.solver_iterations << ";" << step.max_data_error << ";"
               << step.mean_data_error << ";" << step.max_gradient_jump << ";"
               << step.mean_gradient_jump << "\n";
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
  ex::write_vti(vti.string(), grid,
                {{std::string(FIELD_NAME), 1, ex::vertex_values_or_nan(grid, FIELD_NAME)}},
                cell_arrays);
  std::cout << "Wrote " << vti.string() << " (" << grid.nb_cells() << " cells, "
            << grid.nb_active_cells() << " active; cell arrays:";
  for (const auto& array : cell_arrays) std::cout << " " << array.name;
  std::cout << ")\n";
  const auto vtp = options.output_dir / "value_points.vtp";
  ex::write_vtp_points(vtp.string(), all_points, "value", all_values);
  std::cout << "Wrote " << vtp.string() << "\n";

  // The computed domain as a mesh of its active cells, carrying the field.
  const auto mesh = velta::detail::convert_computation_grid_to_solid_mesh(grid);
  const auto mesh_field =
      mesh->vertex_attribute_manager().find_or_create_attribute<velta::VariableAttribute, double>(
          FIELD_NAME, std::numeric_limits<double>::quiet_NaN());
  // The mesh keeps, in flat order, the grid vertices that some active cell uses.
  const auto grid_field = grid.grid_vertex_attribute_manager().find_attribute<double>(FIELD_NAME);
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
  for (const char* name : HORIZONS) {
    const auto path = options.data_dir / (std::string(name) + "Section.csv");
    Horizon horizon{name, 0., {}};
    for (const auto& point : ex::read_value_points<3>(path.string(), value_columns)) {
      crossline_points.push_back(Point2D{{point.position.value(0), point.position.value(1)}});
      horizon.value = point.value;
      horizon.points.push_back(point.position);
    }
    section_horizons.push_back(std::move(horizon));
  }
  const auto crossline = ex::fit_section_line(crossline_points);
  write_section_picture(options.output_dir / "section_crossline.png", field, crossline, box,
                        cell / 2., section_horizons, cell / 2.);
  if (fault) {
    const auto fault_box = fault->bounding_box();
    ex::SectionLine through_fault = crossline;
    const auto centre = fault_box.center();
    through_fault.origin = Point2D{{centre.value(0), centre.value(1)}};
    write_section_picture(options.output_dir / "section_fault.png", field, through_fault, box,
                          cell / 2., horizons, cell / 2.);
  }

  // Fit of each horizon.
  std::cout << "\nFit of the horizons: distance from each data point to the computed isosurface "
               "of its horizon's value,\nestimated as |f(p) - value| / |grad f(p)| with f and "
               "its gradient interpolated in the grid cell\nholding p (first-order estimate).\n"
            << "horizon  value   points  evaluated  mean (m)   std (m)   max (m)  mean f-value\n";
  for (const auto& horizon : horizons) {
    const auto fit = ex::isosurface_fit(field, horizon.points, horizon.value);
    std::cout << std::setw(7) << horizon.name << std::setw(7) << horizon.value << std::setw(9)
              << fit.nb_points << std::setw(11) << fit.nb_evaluated << std::fixed
              << std::setprecision(2) << std::setw(10) << fit.mean_distance << std::setw(10)
              << fit.std_distance << std::setw(10) << fit.max_distance << std::setw(14)
              << fit.mean_value_misfit << std::defaultfloat << std::setprecision(6) << "\n";
  }
  std::cout << "\nTotal time: " << seconds_since(start) << " s\n";
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  try {
    return run(options);
  } catch (const velta::BrevanException& exception) {
    std::cerr << "error: " << exception.what() << "\n" << exception.stack_trace();
  } catch (const std::exception& exception) {
    std::cerr << "error: " << exception.what() << "\n";
  }
  return 1;
}
