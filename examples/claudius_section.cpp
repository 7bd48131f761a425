// Computes a 2D implicit model of the Claudius crossline: the horizons picked along one
// seismic line ([ABCD]Section.csv) are projected onto the vertical plane of that line
// (horizontal axis u along the line, fitted through the picks; vertical axis Z) and the
// 2D multigrid driver computes the field in that plane. Where Fault.ts crosses the plane,
// the trace is an internal discontinuity; --fault-curve adds a 2D curve of one's own
// (plain text "u z" lines, see common/mesh_readers.h, or OBJ with "v"/"l" records).
// Writes section.vti (the grid in (u, Z), one layer, with the field, its "valid" flag and a
// "data_misfit" per cell), section_3d.vtu (the active cells placed in the section's vertical
// plane in 3D, so that it overlays the 3D model), section_horizon_[ABCD].vtp (the computed
// horizons of the section, in 3D too) and section.png (the field with axes in metres, a colour
// bar, the horizons' isolines and the picks) and prints the fit of every horizon.
//
// Usage: velta-claudius-section [--data DIR] [--output DIR] [--keep FRACTION] [--steps N]
//                               [--fault-curve FILE] [--no-fault]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/field/grid_vertex_values.h>
#include <velta/implicit/scalar_function/field/scalar_field.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/scalar_function/io/constraint_files.h>
#include <velta/implicit/scalar_function/io/mesh_files.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

#include "common/claudius_data.h"
#include "common/command_line.h"
#include "common/model_evaluation.h"
#include "common/section_picture.h"
#include "common/vtk_writer.h"

namespace {

using velta::Point2D;
using velta::Point3D;
namespace fs = std::filesystem;
namespace ex = velta::examples;

struct Options : ex::CommonOptions {
  // A 2D grid is cheap: one more refinement than the 3D default (about 40 m cells).
  Options() : ex::CommonOptions(4) {}
  std::string fault_curve;
};

constexpr std::string_view PROGRAM = "velta-claudius-section";
constexpr std::string_view USAGE =
    "usage: velta-claudius-section [--data DIR] [--output DIR] [--keep FRACTION]\n"
    "                              [--steps N] [--fault-curve FILE] [--no-fault]\n";

Options parse(int argc, char** argv) {
  Options options;
  ex::parse_command_line(argc, argv, PROGRAM, USAGE, options,
                         [&options](const std::string& flag, const ex::NextValue& next) {
                           if (flag != "--fault-curve") return false;
                           options.fault_curve = next();
                           return true;
                         });
  return options;
}

/// A horizon of the section: its picks in (u, z).
using Horizon = ex::HorizonPoints<2>;

/// The number with rounding noise (|x| < 1e-9) shown as 0.
double tidy(double x) { return std::abs(x) < 1e-9 ? 0. : x; }

/// The trace of a triangulated surface on the vertical plane of the line, in (u, z): one
/// edge per triangle crossing the plane (vertices of different triangles not merged).
std::unique_ptr<velta::EdgedCurve<2>> plane_trace(const velta::TriangulatedSurface<3>& surface,
                                                  const ex::SectionLine& line) {
  auto curve = velta::EdgedCurve<2>::create();
  auto builder = velta::EdgedCurveBuilder<2>::create(*curve);
  for (velta::index_t triangle = 0; triangle < surface.nb_polygons(); ++triangle) {
    const auto corners = surface.triangle(triangle).vertices();
    std::array<double, 3> side{};
    for (int i = 0; i < 3; ++i) {
      side[i] = line.offset(Point2D{{corners[i].value(0), corners[i].value(1)}});
    }
    std::vector<Point2D> ends;
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3;
      if ((side[i] >= 0.) == (side[j] >= 0.)) continue;
      const double t = side[i] / (side[i] - side[j]);
      const Point3D crossing = corners[i] + (corners[j] - corners[i]) * t;
      ends.push_back(
          Point2D{{line.u(Point2D{{crossing.value(0), crossing.value(1)}}), crossing.value(2)}});
    }
    if (ends.size() == 2 && !ends[0].inexact_equal(ends[1], 1e-6)) {
      builder->create_edge(builder->create_point(ends[0]), builder->create_point(ends[1]));
    }
  }
  return curve;
}

void run(const Options& options) {
  const auto start = std::chrono::steady_clock::now();
  fs::create_directories(options.output_dir);
  velta::ImplicitScalarFunctionLibrary::initialize();

  // The picks and the line they follow.
  const velta::CsvColumns columns = ex::pick_columns(options.keep_fraction);
  std::vector<std::vector<velta::ValuePoint<3>>> picks;
  std::vector<Point2D> horizontal;
  for (const char* name : ex::HORIZON_NAMES) {
    picks.push_back(
        ex::read_picks(options.data_dir / (std::string(name) + "Section.csv"), columns));
    for (const auto& pick : picks.back()) {
      horizontal.push_back(Point2D{{pick.position.value(0), pick.position.value(1)}});
    }
  }
  const auto line = ex::fit_section_line(horizontal);
  double largest_offset = 0.;
  for (const auto& point : horizontal) {
    largest_offset = std::max(largest_offset, std::abs(line.offset(point)));
  }

  velta::DataConstraintsManager<2> constraints;
  std::vector<Horizon> horizons;
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (std::size_t h = 0; h < picks.size(); ++h) {
    Horizon horizon{ex::HORIZON_NAMES[h], picks[h].front().value, {}};
    for (const auto& pick : picks[h]) {
      const Point2D uz{{line.u(Point2D{{pick.position.value(0), pick.position.value(1)}}),
                        pick.position.value(2)}};
      constraints.add_data_point(uz, pick.value, pick.weight);
      horizon.points.push_back(uz);
      low = std::min(low, pick.value);
      high = std::max(high, pick.value);
    }
    horizons.push_back(std::move(horizon));
  }

  // The box: the suggested 3D box seen along the line, Z as it is.
  const auto box_3d = ex::claudius_box();
  const Point3D box_min = box_3d.min();
  const Point3D box_max = box_3d.max();
  double u_min = std::numeric_limits<double>::infinity();
  double u_max = -u_min;
  for (const double x : {box_min.value(0), box_max.value(0)}) {
    for (const double y : {box_min.value(1), box_max.value(1)}) {
      u_min = std::min(u_min, line.u(Point2D{{x, y}}));
      u_max = std::max(u_max, line.u(Point2D{{x, y}}));
    }
  }
  const velta::BoundingBox<2> box{Point2D{{u_min, box_min.value(2)}},
                                  Point2D{{u_max, box_max.value(2)}}};

  // Discontinuities: the fault's trace on the plane, and a curve given by the user.
  std::vector<std::unique_ptr<velta::EdgedCurve<2>>> discontinuities;
  std::string fault_text = "not used";
  if (options.fault) {
    const auto fault = velta::read_gocad_tsurf((options.data_dir / "Fault.ts").string());
    auto trace = plane_trace(*fault, line);
    fault_text = trace->nb_edges() == 0
                     ? "Fault.ts does not cross the section plane"
                     : std::to_string(trace->nb_edges()) + " edges of Fault.ts's trace";
    if (trace->nb_edges() > 0) discontinuities.push_back(std::move(trace));
  }
  if (!options.fault_curve.empty()) {
    const fs::path path = options.fault_curve;
    discontinuities.push_back(path.extension() == ".obj" ? velta::read_obj_curve<2>(path.string())
                                                         : velta::read_curve_text(path.string()));
    fault_text +=
        "; " + std::to_string(discontinuities.back()->nb_edges()) + " edges from " + path.string();
  }

  std::cout << "Section line:   through (" << std::fixed << std::setprecision(1)
            << line.origin.value(0) << ", " << line.origin.value(1) << ") along ("
            << std::setprecision(4) << tidy(line.direction.value(0)) << ", "
            << tidy(line.direction.value(1)) << "); picks at most " << std::setprecision(1)
            << largest_offset << " m off the plane" << std::defaultfloat << std::setprecision(6)
            << "\n"
            << "Value points:   " << constraints.nb_data_points() << " (u along the line, Z)\n"
            << "Discontinuity:  " << fault_text << "\n"
            << "Box (u, Z):     " << box.string() << "\n"
            << "Multigrid:      at most " << options.steps << " refinements, value scale "
            << high - low << "\n";

  // The section's plane in 3D: (u, z) sits at the horizontal position of abscissa u on the
  // line, at height z, so that the files below overlay the 3D model.
  velta::ScalarFieldOptions field_options;
  field_options.attribute_name = std::string(ex::FIELD_NAME);
  field_options.value_scale = high - low;
  field_options.parameters.max_nb_multi_grid_steps = static_cast<unsigned char>(options.steps);
  const auto start_of_line = line.position(0.);
  field_options.placement.origin = Point3D{{start_of_line.value(0), start_of_line.value(1), 0.}};
  field_options.placement.u_axis =
      velta::Vector3D{{line.direction.value(0), line.direction.value(1), 0.}};
  field_options.placement.v_axis = velta::Vector3D{{0., 0., 1.}};
  std::vector<const velta::EdgedCurve<2>*> faults;
  for (const auto& curve : discontinuities) faults.push_back(curve.get());
  const auto computed = velta::compute_scalar_field(box, constraints, faults, {}, field_options);
  const velta::CutGrid<2>& grid = computed.grid();
  for (const auto& step : computed.step_statistics()) {
    std::cout << "step " << step.step << ": cell " << step.cell_length << " m, " << step.nb_cells
              << " cells, " << step.nb_value_nodes << " unknowns, solved in " << step.solve_seconds
              << " s";
    if (!std::isnan(step.max_data_error)) {
      std::cout << ", max data error " << step.max_data_error << ", max gradient jump "
                << step.max_gradient_jump;
    }
    std::cout << "\n";
  }
  std::cout << "(The library measures the data error and gradient jump on the grids it may "
               "refine, not on the first and last ones.)\n";

  const ex::GridFieldEvaluator<2> field(grid);
  std::vector<Point2D> all_points;
  std::vector<double> all_values;
  for (const auto& horizon : horizons) {
    all_points.insert(all_points.end(), horizon.points.begin(), horizon.points.end());
    all_values.insert(all_values.end(), horizon.points.size(), horizon.value);
  }
  auto cell_arrays = ex::cell_attribute_arrays(grid);
  cell_arrays.push_back(
      {"data_misfit", 1, ex::cell_data_misfit(field, grid, all_points, all_values)});
  // No NaN in the file: vertices outside the domain carry a neighbour's value, flagged 0 in
  // "valid". The picture below keeps them grey.
  auto filled = velta::grid_vertex_values(grid, ex::FIELD_NAME);
  const std::vector<double> values = ex::values_or_nan(filled);
  const auto vti = options.output_dir / "section.vti";
  ex::save_vti(vti.string(), grid,
               {{std::string(ex::FIELD_NAME), 1, std::move(filled.values)},
                {"valid", 1, std::move(filled.valid)}},
               cell_arrays);
  std::cout << "Wrote " << vti.string() << " (" << grid.nb_cells() << " cells, in (u, Z))\n";
  const auto placed = options.output_dir / "section_3d.vtu";
  computed.save_active_cells_vtu(placed.string());
  std::cout << "Wrote " << placed.string() << " (the active cells in their 3D plane)\n";
  for (const auto& horizon : horizons) {
    const auto path = options.output_dir / ("section_horizon_" + horizon.name + ".vtp");
    computed.save_isosurface(horizon.value, path.string());
    std::cout << "Wrote " << path.string() << " (horizon " << horizon.name
              << " of the section, in 3D)\n";
  }

  // The picture samples the grid vertices themselves.
  ex::SectionSamples samples{grid.nb_vertices_in_direction(0),
                             grid.nb_vertices_in_direction(1),
                             grid.origin().value(0),
                             grid.origin().value(1),
                             grid.cell_length_in_direction(0),
                             grid.cell_length_in_direction(1),
                             values};
  ex::SectionPictureOptions picture;
  for (const auto& horizon : horizons) {
    picture.isovalues.push_back(horizon.value);
    picture.points.insert(picture.points.end(), horizon.points.begin(), horizon.points.end());
  }
  const auto png = options.output_dir / "section.png";
  ex::SectionAnnotations annotations;
  annotations.title = "Claudius 2D model of the crossline";
  annotations.colour_bar = "Strati value";
  for (const auto& horizon : horizons) annotations.isovalue_names.push_back(horizon.name);
  annotations.lines_legend = "Computed horizons: isolines of their Strati values";
  annotations.points_legend = options.keep_fraction < 1.
                                  ? "Crossline picks kept as value points of this model"
                                  : "Crossline picks: the value points of this model";
  ex::save_png(png.string(), ex::render_annotated_section(samples, picture, annotations));
  std::cout << "Wrote " << png.string() << "\n";

  std::cout << "\nFit of the horizons: distance from each pick to the computed isoline of its "
               "horizon's value,\nestimated as |f(p) - value| / |grad f(p)| with f and its "
               "gradient interpolated in the grid cell\nholding p (first-order estimate).\n"
            << "horizon  value   points  evaluated  mean (m)   std (m)   max (m)  mean f-value\n";
  ex::print_horizon_fits(field, horizons);
  std::cout << "\nTotal time: "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
            << " s\n";
}

} // namespace

int main(int argc, char** argv) { return ex::run_example(PROGRAM, parse(argc, argv), run); }
