/*
 * Implements the closed-surfaces sub-command: closed curves read from each input file feed
 * ClosedSurfacesFromCurves, which builds the surfaces through them. The spacing defaults to the
 * mean edge length of all curves. --target-size turns a cell size into a number of grid
 * refinements, taken from the bounding box of the workflow's value points. The value points are
 * written as NAME_data.vtp before the surfaces, and then each surface is written in turn.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <vector>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/workflows/closed_surfaces/closed_surfaces_from_curves.h>
#include <velta/mesh/vtk_export.h>

#include "velta_surfaces/commands.h"
#include "velta_surfaces/inputs.h"
#include "velta_surfaces/outputs.h"

namespace velta::surfaces_cli {
namespace {

// Averages over every edge of every curve together, so a file with many short edges counts more
// than one with a few long ones. Edges of 10 and 30 give 20, and no edge at all gives 0.
double mean_edge_length(const std::vector<std::unique_ptr<EdgedCurve<3>>>& curves) {
  double sum = 0.;
  index_t count = 0;
  for (const auto& curve : curves) {
    for (index_t e = 0; e < curve->nb_edges(); ++e) {
      sum +=
          Vector3D{curve->point(curve->edge_vertex(e, 0)), curve->point(curve->edge_vertex(e, 1))}
              .length();
      ++count;
    }
  }
  return count > 0 ? sum / count : 0.;
}

// The refinements that bring the cells down to `target`: the workflow computes on the data box
// enlarged by a third of its extent on every side (an axis without extent takes a third of the
// diagonal), and its first cells are a quarter of that box's shortest side.
int steps_for_target_size(const BoundingBox<3>& data_box, double target) {
  // Example: a flat data box with diagonal (300, 300, 0) has length about 424.3. x and y give 300
  // × 5/3 = 500 and z gives 0 + 2 × 424.3 / 3 ≈ 282.8, the shortest. For target 10, 282.8/4/2 ≈
  // 35.4 and 282.8/4/4 ≈ 17.7 are above 10 but 282.8/4/8 ≈ 8.8 is not, so the result is 3 steps.
  const Vector3D diagonal = data_box.diagonal();
  double shortest = std::numeric_limits<double>::infinity();
  for (index_t axis = 0; axis < 3; ++axis) {
    const double extent = diagonal.value(axis);
    // 5/3 is the extent plus a third on each side. An axis shorter than 1e-9 of the diagonal
    // counts as flat and instead gets two thirds of the diagonal added.
    shortest = std::min(shortest, extent > 1e-9 * diagonal.length()
                                      ? extent * 5. / 3.
                                      : extent + 2. * diagonal.length() / 3.);
  }
  // The result stays from 1 to 4: there is one refinement even when the first cells already meet
  // the target, and never more than four however small the target.
  int steps = 1;
  while (steps < 4 && shortest / 4. / std::pow(2., steps) > target) ++steps;
  return steps;
}

int run(const Options& options) {
  if (options.inputs.empty()) throw UsageError{"no curve file given"};
  std::filesystem::create_directories(options.output_dir);
  Progress progress(options.quiet);

  std::vector<std::unique_ptr<EdgedCurve<3>>> curves;
  for (const auto& path : options.inputs) {
    curves.push_back(read_closed_curves(path));
    progress.say("Read '" + path + "': " + std::to_string(curves.back()->nb_vertices()) +
                 " vertices, " + std::to_string(curves.back()->nb_edges()) + " edges");
  }
  // --spacing wins when given; otherwise the spacing is the mean edge length over all files
  // together.
  const double spacing = options.spacing ? *options.spacing : mean_edge_length(curves);
  progress.say("Spacing " + number(spacing) + ", weight " + number(options.weight));
  ClosedSurfacesFromCurves workflow;
  for (std::size_t i = 0; i < curves.size(); ++i) {
    try {
      // Every file's curves go in with the same spacing and weight, in the order of the inputs.
      workflow.add_closed_curve_data(*curves[i], spacing, options.weight);
    } catch (const BrevanDataException& error) {
      // The workflow knows the vertex; the user needs the file too.
      throw BrevanDataException(error.what(), " (curves of '", options.inputs[i], "')");
    }
  }
  progress.say(std::to_string(workflow.data_manager().nb_data_points()) + " value points");

  ImplicitationParameters parameters;
  if (options.steps)
    parameters.max_nb_multi_grid_steps = static_cast<unsigned char>(*options.steps);
  // This runs after --steps, so --target-size overrides a --steps value given with it.
  if (options.target_size) {
    const int steps =
        steps_for_target_size(workflow.data_manager().data_bounding_box(), *options.target_size);
    parameters.max_nb_multi_grid_steps = static_cast<unsigned char>(steps);
    progress.say("Target size " + number(*options.target_size) + ": at most " +
                 std::to_string(steps) + " refinements");
  }
  const auto surfaces = workflow.build(parameters);

  const std::string name = options.name.empty() ? "closed_surface" : options.name;
  // The value points are saved before the check for an empty result, so NAME_data.vtp exists even
  // when no surface is found.
  save_vtp(workflow.data_manager().data_points(),
           (options.output_dir / (name + "_data.vtp")).string());
  std::cout << "wrote " << (options.output_dir / (name + "_data.vtp")).string()
            << " (the value points: 1 on the curves, 0 inside, 2 outside)\n";
  if (surfaces.empty()) {
    throw BrevanDataException("[velta-surfaces closed-surfaces] No closed surface: the level 1 "
                              "of the function meets nothing in the modelled box.");
  }
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    // A single surface takes the bare name, while several are numbered from 1: NAME_1, NAME_2 and
    // so on.
    write_surface(*surfaces[i], options.output_dir,
                  surfaces.size() == 1 ? name : name + "_" + std::to_string(i + 1));
  }
  std::cout << surfaces.size() << " surface(s) in " << progress.seconds() << " s\n";
  return 0;
}

} // namespace

// Builds the Command record with its own four options, its help text ending with STEPS_HELP and
// --target-size, and run. with_output_options then appends the shared output options.
Command closed_surfaces_command() {
  return with_output_options(
      {"closed-surfaces",
       "closed surfaces through closed curves (contours of a body)",
       "usage: velta-surfaces closed-surfaces CURVES... [options]\n"
       "\n"
       "Closed surfaces through closed curves, for example the contours of a salt body.\n"
       "CURVES: GOCAD PLine (.pl), OBJ polylines (.obj) or CSV (.csv: columns X, Y, Z and\n"
       "optionally Curve, the rows of one Curve value making one closed loop in file order).\n"
       "\n"
       "  --spacing S       curve points closer than S are thinned out; the points inside\n"
       "                    and outside lie 2 S from the curve (default: the mean edge length)\n"
       "  --weight W        weight of the curve data (default 1)\n" +
           std::string(STEPS_HELP) +
           "  --target-size L   refine until the cells are at most L long (at most 4 times)\n",
       {"--spacing", "--weight", "--steps", "--target-size"},
       &run},
      "  --name NAME       file names: NAME.ts/.obj/.vtp, NAME_1..., NAME_data.vtp\n"
      "                    (default closed_surface)\n");
}

} // namespace velta::surfaces_cli
