/*
 * Runs the single-surface sub-command. run feeds every data file to a SingleSurfaceFromVertices
 * workflow: curves go in whole, while point files are split by read_points into a fitted share and
 * a held-back share. It then adds an optional outline and builds the surface, either to a target
 * size or with multigrid parameters. Finally it writes the surface and prints the distances of
 * both point shares to it. single_surface_command ties run to its help text and accepted flags.
 */
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/implicit/workflows/single_surface/single_surface_from_vertices.h>
#include <velta/mesh/point_set.h>

#include "velta_surfaces/commands.h"
#include "velta_surfaces/inputs.h"
#include "velta_surfaces/outputs.h"
#include "velta_surfaces/surface_distance.h"

namespace velta::surfaces_cli {
namespace {

int run(const Options& options) {
  if (options.inputs.empty()) throw UsageError{"no data file given"};
  // The output directory is created before any data is read, so an unwritable path fails before
  // the slow build.
  std::filesystem::create_directories(options.output_dir);
  // Built after the directory so the logger is only redirected once work starts; its destructor
  // restores the logger on return or on any throw below.
  Progress progress(options.quiet);

  SingleSurfaceFromVertices workflow;
  // 0 is passed when --spacing is absent; the help text calls this sampling curves at their
  // vertices only.
  const double spacing = options.spacing ? *options.spacing : 0.;
  std::vector<Point3D> fitted;
  std::vector<Point3D> held_back;
  for (const auto& path : options.inputs) {
    // Curves are never split by --fit-fraction and add nothing to either distance list.
    if (is_curve_file(path)) {
      const auto curve = read_curves(path);
      workflow.add_data_curve(*curve, options.weight, spacing);
      progress.say("Read '" + path + "': a curve of " + std::to_string(curve->nb_edges()) +
                   " edges");
      continue;
    }
    // Without --fit-fraction the share is 1, so every point is fitted and held_back stays empty.
    auto points = read_points(path, options.fit_fraction ? *options.fit_fraction : 1.);
    workflow.add_data_points(*points.kept, options.weight, spacing);
    // The fitted points are copied so their distance to the finished surface can be reported.
    for (index_t v = 0; v < points.kept->nb_vertices(); ++v) {
      fitted.push_back(points.kept->point(v));
    }
    held_back.insert(held_back.end(), points.held_back.begin(), points.held_back.end());
    progress.say("Read '" + path + "': " + std::to_string(points.kept->nb_vertices()) +
                 " points fitted, " + std::to_string(points.held_back.size()) + " held back");
  }
  if (options.outline) {
    workflow.add_outline(*read_curves(*options.outline), spacing);
    progress.say("Outline '" + *options.outline + "'");
  }

  std::unique_ptr<TriangulatedSurface<3>> surface;
  // parse_options forbids giving both --steps and --target-size; with neither, the default
  // ImplicitationParameters are used.
  if (options.target_size) {
    surface = workflow.build(*options.target_size);
  } else {
    ImplicitationParameters parameters;
    if (options.steps) {
      // The parser limits steps to 1..4, so the narrowing cast keeps the value.
      parameters.max_nb_multi_grid_steps = static_cast<unsigned char>(*options.steps);
    }
    surface = workflow.build(parameters);
  }
  // An empty surface is an error rather than empty files; the outline hint is added only when an
  // outline was given.
  if (surface->nb_polygons() == 0) {
    throw BrevanDataException("[velta-surfaces single-surface] No surface: the zero level of "
                              "the function does not cross the modelled box",
                              options.outline ? ", or the outline closes nothing off" : "", ".");
  }
  write_surface(*surface, options.output_dir, options.name.empty() ? "surface" : options.name);
  // Each distance line is skipped when its list is empty, e.g. when only curves were given or
  // nothing was held back.
  if (!fitted.empty()) {
    std::cout << "distance of the fitted points to the surface: "
              << distance_summary(distances_to_surface(*surface, fitted)) << "\n";
  }
  if (!held_back.empty()) {
    std::cout << "distance of the held-back points to the surface: "
              << distance_summary(distances_to_surface(*surface, held_back)) << "\n";
  }
  print_done(progress);
  return 0;
}

} // namespace

Command single_surface_command() {
  // Registers run under "single-surface" with its help text and the flags it accepts; the help
  // line for --name is passed separately.
  return with_output_options(
      {"single-surface",
       "one surface through scattered points and curves (a horizon, a fault)",
       "usage: velta-surfaces single-surface DATA... [options]\n"
       "\n"
       "One triangulated surface through points and curves lying on it.\n"
       "DATA: points, CSV (.csv, columns X, Y, Z) or the vertices of a GOCAD TSurf (.ts) or\n"
       "OBJ (.obj) surface, and curves, GOCAD PLine (.pl).\n"
       "\n"
       "  --outline CURVE   keep only the part of the surface the curve (.pl or .obj)\n"
       "                    encloses, seen along the axis the surface faces most\n"
       "  --weight W        weight of the data (default 1)\n"
       "  --spacing S       curves are sampled every S (default: their vertices only)\n" +
           std::string(STEPS_HELP) +
           "  --target-size L   finest cells of about L and the surface remeshed to L\n"
           "  --fit-fraction F  fit on this share of the points (those whose Cutoff column is\n"
           "                    below F, else an even share of each file) and report the\n"
           "                    distance of the others to the surface\n",
       {"--outline", "--weight", "--spacing", "--steps", "--target-size", "--fit-fraction"},
       &run},
      "  --name NAME       file names NAME.ts/.obj/.vtp (default surface)\n");
}

} // namespace velta::surfaces_cli
