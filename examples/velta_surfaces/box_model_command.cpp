/*
 * Implements the box-model sub-command: it reads topography points from one or more files, takes
 * their bounding box unless --box gives one, and has BoxModelFromTopography build a model of that
 * box cut by them. The model is saved as a .vtm file. The model's surfaces that do not lie on a
 * box face are then merged into one triangulated surface and written as the topography. run is
 * reached through the Command that box_model_command returns, which also carries the help text and
 * the accepted options.
 */
#include <array>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>
#include <velta/implicit/workflows/box_model/box_model_from_topography.h>
#include <velta/mesh/point_set.h>
#include <velta/model/model_vtk_export.h>

#include "velta_surfaces/commands.h"
#include "velta_surfaces/inputs.h"
#include "velta_surfaces/outputs.h"

namespace velta::surfaces_cli {
namespace {

// Whether every vertex of the surface lies on one face of the box.
bool lies_on_box_face(const TriangulatedSurface<3>& surface, const BoundingBox<3>& box) {
  // The tolerance scales with the box: for a 1000 by 1000 by 1000 box the diagonal is about 1732,
  // so a vertex may lie up to about 1.7e-6 off a face.
  const double tolerance = 1e-9 * box.diagonal().length();
  for (index_t axis = 0; axis < 3; ++axis) {
    // There are six candidate faces, the min and max side along each axis, and the first face that
    // holds every vertex ends the search.
    for (const double side : {box.min().value(axis), box.max().value(axis)}) {
      // A surface without vertices starts with all false, so it never counts as lying on a face.
      bool all = surface.nb_vertices() > 0;
      for (index_t v = 0; v < surface.nb_vertices() && all; ++v) {
        all = std::abs(surface.point(v).value(axis) - side) <= tolerance;
      }
      if (all) return true;
    }
  }
  return false;
}

// The model's surfaces that lie inside the box rather than on its faces, merged into one: the
// topography where it cuts the box.
std::unique_ptr<TriangulatedSurface<3>> topography_surface(const BRep& model,
                                                           const BoundingBox<3>& box) {
  auto merged = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*merged);
  // Vertices are matched by exact coordinates. A point shared by two surfaces of the model becomes
  // one vertex of the merged surface, which lets the adjacencies join triangles across the borders
  // between those surfaces.
  absl::flat_hash_map<Point3D, index_t> vertex_of_point;
  for (const auto& surface : model.surfaces()) {
    const auto& mesh = surface.get_mesh();
    if (lies_on_box_face(mesh, box)) continue;
    std::vector<index_t> vertices(mesh.nb_vertices());
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      // The tentative index is the vertex count before the insert, which is the index create_point
      // gives the new point when the key is new.
      const auto [it, created] = vertex_of_point.emplace(mesh.point(v), merged->nb_vertices());
      if (created) builder->create_point(mesh.point(v));
      vertices[v] = it->second;
    }
    // Only the first three vertices of each polygon are read, mapped through this surface's
    // vertices table.
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
      builder->create_triangle({vertices[mesh.polygon_vertex(p, 0)],
                                vertices[mesh.polygon_vertex(p, 1)],
                                vertices[mesh.polygon_vertex(p, 2)]});
    }
  }
  builder->compute_polygon_adjacencies();
  return merged;
}

int run(const Options& options) {
  if (options.inputs.empty()) throw UsageError{"no topography file given"};
  std::filesystem::create_directories(options.output_dir);
  Progress progress(options.quiet);

  // Each file's PointsRead stays alive in this vector while the workflow is given its kept point
  // set.
  std::vector<PointsRead> topography;
  BoundingBox<3> data_box;
  for (const auto& path : options.inputs) {
    topography.push_back(read_points(path, options.keep_fraction));
    const auto& points = *topography.back().kept;
    // data_box covers only the kept points; held-back points do not widen it.
    for (index_t v = 0; v < points.nb_vertices(); ++v) data_box.add_point(points.point(v));
    progress.say("Read '" + path + "': " + std::to_string(points.nb_vertices()) + " points kept");
  }
  if (!options.box) {
    // The box of the points has no height where the topography is flat, and no width where
    // the points make one row: nothing would lie below the topography inside it.
    for (index_t axis = 0; axis < 3; ++axis) {
      // An axis with zero extent, for example every point at z = 120, stops the run here. Giving
      // --box skips this check.
      if (data_box.max().value(axis) > data_box.min().value(axis)) continue;
      // "xyz"[axis] picks the axis letter, 'x' for axis 0.
      const std::string name(1, "xyz"[axis]);
      throw BrevanDataException("[velta-surfaces box-model] The topography points all lie at ",
                                name, " = ", data_box.min().value(axis),
                                ", so their box has no extent along ", name,
                                ": give the box with --box.");
    }
  }
  // The workflow holds the box by reference.
  const BoundingBox<3> box = options.box ? *options.box : data_box;
  progress.say("Box [" + box.min().string() + "] to [" + box.max().string() + "]");
  BoxModelFromTopography workflow(box);
  for (const auto& points : topography) {
    workflow.add_topography(*points.kept, options.weight, 0.);
  }
  ImplicitationParameters parameters;
  // The step count goes through unsigned char, so only values from 0 to 255 pass unchanged; the
  // help text allows 1 to 4.
  if (options.steps)
    parameters.max_nb_multi_grid_steps = static_cast<unsigned char>(*options.steps);
  const BRep model = workflow.build(parameters);
  if (model.nb_blocks() == 0) {
    throw BrevanDataException("[velta-surfaces box-model] Nothing of the box lies below the "
                              "topography: no model written.");
  }

  // An empty --name falls back to box_model, and the model goes to NAME.vtm in the output folder.
  const std::string name = options.name.empty() ? "box_model" : options.name;
  const auto model_path = (options.output_dir / (name + ".vtm")).string();
  save_vtm(model, model_path);
  std::cout << "wrote " << model_path << " (" << model.nb_blocks() << " blocks, "
            << model.nb_surfaces() << " surfaces)\n";
  const auto top = topography_surface(model, box);
  // The topography is written only when at least one triangle was merged; if every model surface
  // lies on a box face, no topography file appears.
  if (top->nb_polygons() > 0) write_surface(*top, options.output_dir, name + "_topography");
  print_done(progress);
  return 0;
}

} // namespace

// Builds the Command record from the name, summary, help text ending with STEPS_HELP, its four own
// options and run. with_output_options then adds --output, --name and --quiet, with this --name
// help line.
Command box_model_command() {
  return with_output_options(
      {"box-model",
       "a box model cut by a topography, keeping what lies below it",
       "usage: velta-surfaces box-model TOPOGRAPHY... [options]\n"
       "\n"
       "A model of a box cut by a topography given as points, without the part above it.\n"
       "TOPOGRAPHY: CSV (.csv, columns X, Y, Z) or the vertices of a GOCAD TSurf (.ts) or\n"
       "OBJ (.obj) surface.\n"
       "\n"
       "  --box xmin,ymin,zmin,xmax,ymax,zmax   the box (default: the box of the points)\n"
       "  --keep F          use this share of the points (those whose Cutoff column is\n"
       "                    below F, else an even share of each file)\n"
       "  --weight W        weight of the points (default 1)\n" +
           std::string(STEPS_HELP),
       {"--box", "--keep", "--weight", "--steps"},
       &run},
      "  --name NAME       NAME.vtm (the model, with a folder beside it) and\n"
      "                    NAME_topography.ts/.obj/.vtp (default box_model)\n");
}

} // namespace velta::surfaces_cli
