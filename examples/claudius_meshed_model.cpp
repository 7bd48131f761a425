// Computes the Claudius field (the four horizons as value points, the dips as orientation
// data), turns the grid into a one-block tetrahedral model of the data box and inserts the
// four horizons into it, so that the block is split into the five layers. Writes to the
// output directory:
//   meshed_model.vtm (and the folder meshed_model/)
//                        the model: corners, lines, surfaces and blocks, the blocks carrying
//                        the field at their vertices, the surfaces named after their horizon
//                        or side of the box, the blocks after the horizons around them;
//   meshed_horizon_<A..D>.ts, meshed_horizon_<A..D>.obj
//                        each horizon as one triangulated surface (GOCAD TSurf, Wavefront OBJ);
// and prints the time of every stage, the size of the model, and per block its volume and the
// side of each horizon it lies on.
//
// The fault is left out: a one-block model needs a field on every grid cell, and the fault's
// cells are switched off.
//
// Usage: velta-claudius-meshed-model [--data DIR] [--output DIR] [--keep FRACTION] [--steps N]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/explicit_brep/brep_volumic_inserter.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/data/orientation_data.h>
#include <velta/implicit/scalar_function/field/scalar_field.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/scalar_function/io/constraint_files.h>
#include <velta/implicit/workflows/common/brep_from_computation_grid.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>
#include <velta/mesh/surface_export.h>
#include <velta/model/brep_builder.h>
#include <velta/model/model_vtk_export.h>

#include "common/claudius_data.h"
#include "common/command_line.h"

namespace {

using velta::Point3D;
namespace fs = std::filesystem;
namespace ex = velta::examples;

constexpr std::string_view PROGRAM = "velta-claudius-meshed-model";
constexpr std::string_view USAGE =
    "usage: velta-claudius-meshed-model [--data DIR] [--output DIR] [--keep FRACTION]"
    " [--steps N]\n";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The inserted surfaces holding the isovalue, merged into one surface.
std::unique_ptr<velta::TriangulatedSurface<3>> horizon_surface(const velta::BRep& model,
                                                               const velta::BRepMappings& mappings,
                                                               const std::string& attribute,
                                                               const std::vector<double>& isovalues,
                                                               double isovalue) {
  auto merged = velta::TriangulatedSurface<3>::create();
  auto builder = velta::TriangulatedSurfaceBuilder<3>::create(*merged);
  absl::flat_hash_map<Point3D, velta::index_t> vertex_of_point;
  for (const auto& surface : model.surfaces()) {
    if (mappings.at("Surface").has_mapping_output(surface.id())) continue;
    const auto& mesh = surface.get_mesh();
    if (mesh.nb_vertices() == 0 || !mesh.vertex_attribute_manager().attribute_exists(attribute)) {
      continue;
    }
    const auto values = mesh.vertex_attribute_manager().find_attribute<double>(attribute);
    // New isosurface vertices hold the isovalue exactly, mesh vertices lying on it nearly:
    // the surface belongs to the horizon whose value is nearest its mean.
    double mean = 0.;
    for (velta::index_t v = 0; v < mesh.nb_vertices(); ++v) mean += values->value(v);
    mean /= mesh.nb_vertices();
    const auto nearest =
        std::min_element(isovalues.begin(), isovalues.end(), [mean](double a, double b) {
          return std::abs(a - mean) < std::abs(b - mean);
        });
    if (*nearest != isovalue) continue;
    std::vector<velta::index_t> vertices(mesh.nb_vertices());
    for (velta::index_t v = 0; v < mesh.nb_vertices(); ++v) {
      const auto [it, created] = vertex_of_point.emplace(mesh.point(v), merged->nb_vertices());
      if (created) builder->create_point(mesh.point(v));
      vertices[v] = it->second;
    }
    for (velta::index_t p = 0; p < mesh.nb_polygons(); ++p) {
      builder->create_triangle({vertices[mesh.polygon_vertex(p, 0)],
                                vertices[mesh.polygon_vertex(p, 1)],
                                vertices[mesh.polygon_vertex(p, 2)]});
    }
  }
  builder->compute_polygon_adjacencies();
  return merged;
}

// Names the model's components so that a viewer shows what they are: the inserted surfaces
// after their horizon ("horizon A"), the other surfaces after the side of the box they lie on
// ("x min side"), the blocks after the horizons around them ("B to A", "below D"; the values
// grow downwards), with a rank where several share a name.
void name_components(velta::BRep& model, const velta::BRepMappings& mappings,
                     const std::string& attribute, const std::vector<double>& isovalues,
                     const velta::BoundingBox<3>& box) {
  const char* const LAYERS[] = {"above A", "B to A", "C to B", "D to C", "below D"};
  std::vector<std::pair<velta::uuid, std::string>> surfaces;
  for (const auto& surface : model.surfaces()) {
    const auto& mesh = surface.get_mesh();
    if (mesh.nb_vertices() == 0) continue;
    std::string name = "surface";
    if (!mappings.at("Surface").has_mapping_output(surface.id()) &&
        mesh.vertex_attribute_manager().attribute_exists(attribute)) {
      const auto values = mesh.vertex_attribute_manager().find_attribute<double>(attribute);
      double mean = 0.;
      for (velta::index_t v = 0; v < mesh.nb_vertices(); ++v) mean += values->value(v);
      mean /= mesh.nb_vertices();
      velta::index_t nearest = 0;
      for (velta::index_t h = 1; h < isovalues.size(); ++h) {
        if (std::abs(isovalues[h] - mean) < std::abs(isovalues[nearest] - mean)) nearest = h;
      }
      name = std::string("horizon ") + ex::HORIZON_NAMES[nearest];
    } else {
      for (velta::index_t axis = 0; axis < 3; ++axis) {
        for (const bool high : {false, true}) {
          const double side = high ? box.max().value(axis) : box.min().value(axis);
          bool on = true;
          for (velta::index_t v = 0; v < mesh.nb_vertices() && on; ++v) {
            on = mesh.point(v).value(axis) == side;
          }
          if (on) name = std::string(1, "xyz"[axis]) + (high ? " max side" : " min side");
        }
      }
    }
    surfaces.emplace_back(surface.id(), name);
  }
  std::vector<std::pair<velta::uuid, std::string>> blocks;
  for (const auto& block : model.blocks()) {
    const auto& mesh = block.get_mesh();
    const auto values = mesh.vertex_attribute_manager().find_attribute<double>(attribute);
    double farthest = 0.;
    velta::index_t nb_under = 0;
    for (velta::index_t h = 0; h < isovalues.size(); ++h) {
      // The side of the vertex farthest from the isovalue: rounding on the others says
      // nothing.
      farthest = 0.;
      for (velta::index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const double difference = values->value(v) - isovalues[h];
        if (std::abs(difference) > std::abs(farthest)) farthest = difference;
      }
      nb_under += farthest > 0. ? 1 : 0;
    }
    blocks.emplace_back(block.id(), LAYERS[nb_under]);
  }
  velta::BRepBuilder builder(model);
  const auto ranked = [](std::vector<std::pair<velta::uuid, std::string>>& named,
                         const auto& set_name) {
    for (const auto& [id, name] : named) {
      const auto nb = std::count_if(named.begin(), named.end(), [&name = name](const auto& other) {
        return other.second == name;
      });
      if (nb == 1) {
        set_name(id, name);
        continue;
      }
      std::size_t rank = 0;
      for (const auto& other : named) {
        if (other.second == name) ++rank;
        if (other.first == id) break;
      }
      set_name(id, name + " " + std::to_string(rank));
    }
  };
  ranked(surfaces, [&builder](const velta::uuid& id, const std::string& name) {
    builder.set_surface_name(id, name);
  });
  ranked(blocks, [&builder](const velta::uuid& id, const std::string& name) {
    builder.set_block_name(id, name);
  });
}

void run(const ex::CommonOptions& options) {
  fs::create_directories(options.output_dir);
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::ImplicitWorkflowsLibrary::initialize();

  velta::DataConstraintsManager<3> constraints;
  std::vector<double> isovalues;
  const velta::CsvColumns value_columns = ex::pick_columns(options.keep_fraction);
  for (const char* name : ex::HORIZON_NAMES) {
    const auto points =
        ex::read_picks(options.data_dir / (std::string(name) + "Points.csv"), value_columns);
    isovalues.push_back(ex::add_value_points(name, points, constraints).value);
  }
  ex::add_dips_as_orientation_data(constraints, ex::read_dips(options.data_dir));

  const velta::BoundingBox<3> box = ex::claudius_box();
  velta::ScalarFieldOptions field_options;
  field_options.attribute_name = std::string(ex::FIELD_NAME);
  field_options.parameters.max_nb_multi_grid_steps = static_cast<unsigned char>(options.steps);
  auto start = std::chrono::steady_clock::now();
  const auto field = velta::compute_scalar_field(box, constraints, {}, {}, field_options);
  const auto& grid = field.grid();
  std::cout << "Field:     " << grid.nb_cells() << " cells, " << seconds_since(start) << " s\n";

  start = std::chrono::steady_clock::now();
  velta::BRep model = velta::internal::brep_from_computation_grid(box, grid, isovalues);
  const auto& block = *model.blocks().begin();
  std::cout << "Box model: " << block.get_mesh().nb_polyhedra() << " tetrahedra, "
            << seconds_since(start) << " s\n";

  start = std::chrono::steady_clock::now();
  velta::BRepVolumicInserter inserter(model);
  const std::string attribute(grid.node_values_attribute_name());
  inserter.add_scalar_isovalues(attribute, isovalues);
  const auto mappings = inserter.build();
  velta::index_t nb_tetrahedra = 0;
  for (const auto& b : model.blocks()) nb_tetrahedra += b.get_mesh().nb_polyhedra();
  std::cout << "Horizons:  " << model.nb_blocks() << " blocks, " << model.nb_surfaces()
            << " surfaces, " << model.nb_lines() << " lines, " << model.nb_corners() << " corners, "
            << nb_tetrahedra << " tetrahedra, " << seconds_since(start) << " s\n";

  // Per block: its volume and, for each horizon, the side it lies on, read from its vertex
  // values ("above" when none is below the isovalue, "below" when none is above, "across"
  // otherwise). Two blocks on the same sides of every horizon are two separate pieces of one
  // layer, which the horizons' shapes inside the box make.
  for (const auto& b : model.blocks()) {
    const auto& mesh = b.get_mesh();
    double volume = 0.;
    for (velta::index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
      const auto& a = mesh.point(mesh.polyhedron_vertex(t, 0));
      volume += velta::Vector3D{a, mesh.point(mesh.polyhedron_vertex(t, 1))}.dot(
                    velta::cross(velta::Vector3D{a, mesh.point(mesh.polyhedron_vertex(t, 2))},
                                 velta::Vector3D{a, mesh.point(mesh.polyhedron_vertex(t, 3))})) /
                6.;
    }
    const auto values = mesh.vertex_attribute_manager().find_attribute<double>(attribute);
    std::cout << "  block " << b.id().string().substr(0, 8) << ": " << mesh.nb_polyhedra()
              << " tetrahedra, " << volume / 1e9 << " km3;";
    for (velta::index_t h = 0; h < isovalues.size(); ++h) {
      bool above = false;
      bool below = false;
      for (velta::index_t v = 0; v < mesh.nb_vertices(); ++v) {
        above = above || values->value(v) > isovalues[h];
        below = below || values->value(v) < isovalues[h];
      }
      std::cout << " " << ex::HORIZON_NAMES[h] << " "
                << (above && below ? "across"
                    : above        ? "above"
                                   : "below");
    }
    std::cout << "\n";
  }

  name_components(model, mappings, attribute, isovalues, box);
  velta::save_vtm(model, (options.output_dir / "meshed_model.vtm").string());
  for (velta::index_t h = 0; h < isovalues.size(); ++h) {
    const auto surface = horizon_surface(model, mappings, attribute, isovalues, isovalues[h]);
    const std::string stem = "meshed_horizon_" + std::string(ex::HORIZON_NAMES[h]);
    velta::save_tsurf(*surface, (options.output_dir / (stem + ".ts")).string(),
                      std::string("Horizon ") + ex::HORIZON_NAMES[h]);
    velta::save_obj(*surface, (options.output_dir / (stem + ".obj")).string());
    std::cout << "Horizon " << ex::HORIZON_NAMES[h] << " (" << isovalues[h]
              << "): " << surface->nb_polygons() << " triangles -> " << stem << ".ts, .obj\n";
  }
  std::cout << "Model -> " << (options.output_dir / "meshed_model.vtm").string() << "\n";
}

} // namespace

int main(int argc, char** argv) {
  // Two refinements: the model is meshed on every cell of the last grid.
  return ex::run_example(
      PROGRAM, ex::parse_common_command_line(argc, argv, PROGRAM, USAGE, ex::CommonOptions(2)),
      run);
}
