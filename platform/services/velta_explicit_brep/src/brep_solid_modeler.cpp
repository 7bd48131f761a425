/*
 * Builds a BRep model from a tetrahedral solid cut along triangulated surfaces. The constructor
 * takes the solid, add_triangulated_surface keeps a copy of each surface (one per uuid), and
 * build, allowed once, cuts the solid into regions and collects the facets lying on each surface
 * and on the solid's border. Those facets go through the model topology to find surfaces, lines
 * and corners, which are then written into the model with the real positions, one block per
 * region. Relationships tie each surface, line or corner to the blocks it bounds or lies inside,
 * and the mappings send each added surface's uuid and the solid's uuid to what came from them.
 * After a build the solid and the copies are released.
 */
#include <velta/explicit_brep/brep_solid_modeler.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/basic/timer.h>
#include <velta/conversion/model_topology.h>
#include <velta/mesh/mesh_copy.h>
#include <velta/model/brep_builder.h>

#include "solid_cut.h"

namespace velta {
namespace {

// Prefix of every message and error raised while building, also passed to the topology
// computation.
constexpr const char* BUILD = "BRepSolidModeler::build";

using Triple = std::array<index_t, 3>;

// The topology of the cut is combinatorial: which facets lie on which surface is known exactly.
// The model topology merges vertices closer than a tolerance, which would glue distinct vertices
// of a fine cut (a fault passing a hair from a solid vertex), so it is given stand-in positions,
// one per solid vertex, far apart and in general position; the real positions are put back in
// the model meshes. Only the surfaces, lines and corners it finds are used, never its blocks,
// which depend on the positions.
Point<3> stand_in_point(index_t vertex) {
  // Mixes the bits of a 64-bit key and keeps its low 20 bits, so each coordinate it returns is an
  // integer from 0 to 1048575.
  auto mix = [](std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<double>(x & ((1u << 20) - 1));
  };
  // x is the vertex index itself, so two solid vertices never get the same point; y and z are
  // drawn from the two keys 2v+1 and 2v+2, which no other vertex uses.
  return Point<3>{{static_cast<double>(vertex), mix(2 * std::uint64_t{vertex} + 1),
                   mix(2 * std::uint64_t{vertex} + 2)}};
}

} // namespace

// State shared by the public methods: the owned solid, the copied surfaces in the order added, and
// whether build has run.
struct BRepSolidModeler::Impl {
  std::unique_ptr<TetrahedralSolid<3>> solid;
  // The caller's uuid of each added surface and our copy of it (the copy's own uuid names
  // its records in the background solid).
  std::vector<uuid> surface_ids;
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> surfaces;
  // Set by build before cutting, so later adds and builds are refused even if the cut throws.
  bool built{false};

  // Throws on the first vertex with a NaN or infinite coordinate, scanning vertices in index order
  // and axes x, y, z.
  void check_solid() const {
    for (index_t v = 0; v < solid->nb_vertices(); ++v) {
      for (index_t axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(solid->point(v).value(axis))) {
          throw BrevanDataException("[", BUILD, "] Vertex ", v,
                                    " of the solid has a non-finite coordinate.");
        }
      }
    }
  }

  std::tuple<BRep, BRepMappings> build();
};

// The solid is taken over only once it is known to be non-null; on a null one the exception leaves
// the modeler unbuilt.
BRepSolidModeler::BRepSolidModeler(std::unique_ptr<TetrahedralSolid<3>>&& solid)
    : impl_(std::make_unique<Impl>()) {
  if (!solid) {
    throw BrevanDataException("[BRepSolidModeler::BRepSolidModeler] The solid is null.");
  }
  impl_->solid = std::move(solid);
}
BRepSolidModeler::~BRepSolidModeler() = default;
BRepSolidModeler::BRepSolidModeler(BRepSolidModeler&&) noexcept = default;
BRepSolidModeler& BRepSolidModeler::operator=(BRepSolidModeler&&) noexcept = default;

// Precondition: build has not run. Surfaces are matched by uuid, so adding the same one twice
// keeps only the first copy.
void BRepSolidModeler::add_triangulated_surface(const TriangulatedSurface<3>& surface) {
  if (impl_->built) {
    throw BrevanDataException("[BRepSolidModeler::add_triangulated_surface] The solid has "
                              "already been cut.");
  }
  // A duplicate is ignored silently rather than refused, so surface_ids and surfaces stay parallel
  // with one entry per distinct uuid.
  if (std::find(impl_->surface_ids.begin(), impl_->surface_ids.end(), surface.id()) !=
      impl_->surface_ids.end()) {
    return;
  }
  auto copy = clone_mesh(surface);
  impl_->surface_ids.push_back(surface.id());
  impl_->surfaces.push_back(std::move(copy));
}

// Can be called once; the model and mappings are returned by value.
std::tuple<BRep, BRepMappings> BRepSolidModeler::build() {
  if (impl_->built) {
    throw BrevanDataException("[", BUILD, "] The solid has already been cut.");
  }
  // The coordinate check runs before built is set, so a solid refused here still reports the data
  // error rather than "already been cut" on a second call.
  impl_->check_solid();
  impl_->built = true;
  return impl_->build();
}

// Cuts the solid, turns the facets on each input into a surface mesh, finds the topology, then
// writes corners, lines, surfaces and blocks, and finally the uuid mappings.
std::tuple<BRep, BRepMappings> BRepSolidModeler::Impl::build() {
  auto& mesh = *solid;
  const uuid solid_id = mesh.id();
  auto cut = [&] {
    try {
      // The cut reads the surfaces in the order added; its facets_on_surfaces has one list per
      // added surface followed by one for the solid's border, which is why nb_inputs counts one
      // more than the surfaces.
      return internal::cut_solid_along_surfaces(mesh, surfaces);
    } catch (const BrevanDataException& error) {
      throw BrevanDataException("[", BUILD, "] The solid cannot be cut: ", error.what());
    }
  }();
  // Input i < surfaces.size() is the i-th added surface; the last input, border_input, holds the
  // facets on the solid's border.
  const index_t nb_inputs = static_cast<index_t>(surfaces.size()) + 1;
  const index_t border_input = nb_inputs - 1;
  auto& input_triangles = cut.facets_on_surfaces;
  const auto& region_of = cut.region_of_tetrahedron;
  const index_t nb_regions = cut.nb_regions;

  // Surfaces, lines and corners from the facets on surfaces and on the border.
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> inputs;
  // input_vertices[i][k] is the solid vertex behind vertex k of input mesh i, used to carry
  // topology vertices back to the solid.
  std::vector<std::vector<index_t>> input_vertices(nb_inputs);
  {
    // Solid vertex to local vertex of the input being built; reset to NO_ID after each input so
    // one vector serves all inputs.
    std::vector<index_t> local(mesh.nb_vertices(), NO_ID);
    for (index_t i = 0; i < nb_inputs; ++i) {
      inputs.push_back(TriangulatedSurface<3>::create());
      auto builder = TriangulatedSurfaceBuilder<3>::create(*inputs.back());
      for (const auto& triangle : input_triangles[i]) {
        Triple corners{};
        for (int k = 0; k < 3; ++k) {
          auto& id = local[triangle[k]];
          if (id == NO_ID) {
            // Each solid vertex gets one point per input that uses it, placed by stand_in_point so
            // it cannot merge with another vertex.
            id = builder->create_point(stand_in_point(triangle[k]));
            input_vertices[i].push_back(triangle[k]);
          }
          corners[k] = id;
        }
        builder->create_triangle(corners);
      }
      // Only the entries touched by this input are cleared, which costs its vertex count rather
      // than the solid's.
      for (const auto vertex : input_vertices[i]) local[vertex] = NO_ID;
      // Swapping with an empty vector frees the facet list once it has been copied into the input
      // mesh.
      std::vector<Triple>().swap(input_triangles[i]);
    }
  }
  std::vector<const SurfaceMesh<3>*> input_pointers;
  for (const auto& input : inputs) input_pointers.push_back(input.get());
  Timer timer;
  // No corners or lines are given, only the surfaces built above.
  const auto topology = internal::build_model_topology<3>({}, {}, input_pointers, BUILD);
  Logger::debug("[", BUILD, "] Topology found in ", timer.duration(), ": ",
                topology.surfaces.size(), " surfaces, ", topology.lines.size(), " lines, ",
                topology.corners.size(), " corners.");
  timer.reset();
  // The input meshes are no longer needed once the topology is known; input_pointers is not used
  // after this.
  inputs.clear();

  // unique_of_vertex maps a solid vertex to its topology vertex and vertex_of_unique the reverse;
  // in both the first surface origin met is kept.
  std::vector<index_t> unique_of_vertex(mesh.nb_vertices(), NO_ID);
  std::vector<index_t> vertex_of_unique(topology.vertices.size(), NO_ID);
  for (index_t u = 0; u < topology.vertices.size(); ++u) {
    for (const auto& origin : topology.vertex_origins[u]) {
      if (origin.kind != internal::InputMeshVertex::Kind::surface) continue;
      const auto vertex = input_vertices[origin.mesh][origin.vertex];
      // A solid vertex on several inputs has one origin per input; since no two solid vertices
      // share a point, all of them lead to the same u.
      if (unique_of_vertex[vertex] == NO_ID) unique_of_vertex[vertex] = u;
      if (vertex_of_unique[u] == NO_ID) vertex_of_unique[u] = vertex;
    }
  }

  // The regions on either side of each surface.
  const index_t nb_surfaces = static_cast<index_t>(topology.surfaces.size());
  // bounded_regions[s] holds the regions surface s separates or ends; embedding_region[s] the one
  // region it lies inside, or NO_ID.
  std::vector<std::vector<index_t>> bounded_regions(nb_surfaces);
  std::vector<index_t> embedding_region(nb_surfaces, NO_ID);
  // Only the first triangle that is a facet of the solid decides, with the break below: a facet
  // between tetrahedra of regions 2 and 2 makes s embedded in region 2, one between regions 1 and
  // 3 makes it bound both, and a border facet with one tetrahedron in region 4 makes it bound
  // region 4.
  for (index_t s = 0; s < nb_surfaces; ++s) {
    for (const auto& triangle : topology.surfaces[s].triangles) {
      std::array<index_t, 3> vertices{};
      for (int k = 0; k < 3; ++k) vertices[k] = vertex_of_unique[triangle[k]];
      // The triangle's topology vertices are turned back into solid vertices to find the
      // tetrahedra having it as a facet.
      const auto facets = mesh.polyhedra_from_facet_vertices(vertices);
      if (facets.empty()) continue;
      std::vector<index_t> sides;
      for (const auto& facet : facets) sides.push_back(region_of[facet.polyhedron_id]);
      std::sort(sides.begin(), sides.end());
      sides.erase(std::unique(sides.begin(), sides.end()), sides.end());
      if (facets.size() == 2 && sides.size() == 1) {
        embedding_region[s] = sides.front();
      } else {
        bounded_regions[s] = std::move(sides);
      }
      // A surface none of whose triangles is a solid facet keeps both lists empty and gets no
      // block relationship.
      break;
    }
  }
  // line_surfaces[l] gathers every surface having line l on its boundary or inside it.
  std::vector<std::vector<index_t>> line_surfaces(topology.lines.size());
  for (index_t s = 0; s < nb_surfaces; ++s) {
    for (const auto l : topology.surfaces[s].boundary_lines) line_surfaces[l].push_back(s);
    for (const auto l : topology.surfaces[s].internal_lines) line_surfaces[l].push_back(s);
  }
  // A line lies inside a region only when every surface around it is embedded in that same region;
  // e.g. a line shared by a surface embedded in region 2 and one bounding region 2 gets NO_ID.
  std::vector<index_t> line_region(topology.lines.size(), NO_ID);
  for (index_t l = 0; l < topology.lines.size(); ++l) {
    if (line_surfaces[l].empty()) continue;
    const auto region = embedding_region[line_surfaces[l].front()];
    if (region == NO_ID) continue;
    if (std::all_of(line_surfaces[l].begin(), line_surfaces[l].end(),
                    [&](index_t s) { return embedding_region[s] == region; })) {
      line_region[l] = region;
    }
  }
  std::vector<std::vector<index_t>> corner_lines(topology.corners.size());
  for (index_t l = 0; l < topology.lines.size(); ++l) {
    for (const auto c : topology.lines[l].corners) corner_lines[c].push_back(l);
  }
  // Same rule one level down: a corner lies inside a region only when every line ending at it lies
  // inside that region.
  std::vector<index_t> corner_region(topology.corners.size(), NO_ID);
  for (index_t c = 0; c < topology.corners.size(); ++c) {
    if (corner_lines[c].empty()) continue;
    const auto region = line_region[corner_lines[c].front()];
    if (region == NO_ID) continue;
    if (std::all_of(corner_lines[c].begin(), corner_lines[c].end(),
                    [&](index_t l) { return line_region[l] == region; })) {
      corner_region[c] = region;
    }
  }

  // Real position of a topology vertex, read from the solid vertex it came from, so model meshes
  // never carry the points given to the topology.
  const auto position = [&](index_t u) -> const Point<3>& {
    return mesh.point(vertex_of_unique[u]);
  };

  // The model.
  BRep model;
  BRepMappings mappings;
  // All four types exist before any reference is taken: adding one may move the others.
  for (const char* type : {"Corner", "Line", "Surface", "Block"}) {
    mappings.mapping(ComponentType(type));
  }
  auto& surface_mapping = mappings.at("Surface");
  auto& block_mapping = mappings.at("Block");
  BRepBuilder builder(model);
  std::vector<uuid> corner_ids;
  std::vector<uuid> line_ids;
  std::vector<uuid> surface_ids_out;
  std::vector<uuid> block_ids;
  // Topology index c, l, s or r is also the index into the matching uuid vector, which the
  // relationship loops below rely on.
  for (index_t c = 0; c < topology.corners.size(); ++c) corner_ids.push_back(builder.add_corner());
  for (index_t l = 0; l < topology.lines.size(); ++l) line_ids.push_back(builder.add_line());
  for (index_t s = 0; s < nb_surfaces; ++s) surface_ids_out.push_back(builder.add_surface());
  for (index_t r = 0; r < nb_regions; ++r) block_ids.push_back(builder.add_block());

  // Topology vertex u becomes model unique vertex first_unique + u for every component that uses
  // it.
  const index_t first_unique =
      builder.create_unique_vertices(static_cast<index_t>(topology.vertices.size()));
  for (index_t c = 0; c < topology.corners.size(); ++c) {
    auto corner_mesh = PointSet<3>::create();
    PointSetBuilder<3>::create(*corner_mesh)->create_point(position(topology.corners[c].vertex));
    builder.update_corner_mesh(corner_ids[c], std::move(corner_mesh));
    // Each corner mesh has a single vertex, 0.
    builder.set_unique_vertex({ComponentID(ComponentType("Corner"), corner_ids[c]), 0},
                              first_unique + topology.corners[c].vertex);
  }
  for (index_t l = 0; l < topology.lines.size(); ++l) {
    const auto& line = topology.lines[l];
    auto curve = EdgedCurve<3>::create();
    auto curve_builder = EdgedCurveBuilder<3>::create(*curve);
    // A closed line repeats its first vertex at the end, which is not created again: [a, b, c, a]
    // gives nb 3 and edges (0,1), (1,2), (2,0) through the modulo, while an open [a, b, c] gives
    // nb 3 and edges (0,1), (1,2).
    const index_t nb = static_cast<index_t>(line.vertices.size()) - (line.closed ? 1 : 0);
    for (index_t i = 0; i < nb; ++i) curve_builder->create_point(position(line.vertices[i]));
    for (index_t i = 0; i + 1 < line.vertices.size(); ++i) {
      curve_builder->create_edge(i, (i + 1) % nb);
    }
    // The curve builder is released before the curve is moved into the model.
    curve_builder.reset();
    builder.update_line_mesh(line_ids[l], std::move(curve));
    for (index_t i = 0; i < nb; ++i) {
      builder.set_unique_vertex({ComponentID(ComponentType("Line"), line_ids[l]), i},
                                first_unique + line.vertices[i]);
    }
    for (const auto corner : line.corners) {
      builder.add_corner_line_boundary_relationship(corner_ids[corner], line_ids[l]);
    }
  }
  for (index_t s = 0; s < nb_surfaces; ++s) {
    const auto& surface = topology.surfaces[s];
    auto surface_mesh = TriangulatedSurface<3>::create();
    auto surface_builder = TriangulatedSurfaceBuilder<3>::create(*surface_mesh);
    // Topology vertex to surface vertex, numbered in order of first appearance in the triangles;
    // uniques keeps the reverse.
    absl::flat_hash_map<index_t, index_t> local;
    std::vector<index_t> uniques;
    for (const auto& triangle : surface.triangles) {
      for (const auto u : triangle) {
        if (local.emplace(u, static_cast<index_t>(uniques.size())).second) {
          uniques.push_back(u);
          surface_builder->create_point(position(u));
        }
      }
    }
    for (const auto& triangle : surface.triangles) {
      surface_builder->create_triangle(
          {local[triangle[0]], local[triangle[1]], local[triangle[2]]});
    }
    // Adjacencies are computed before the builder is released and the mesh handed to the model.
    surface_builder->compute_polygon_adjacencies();
    surface_builder.reset();
    builder.update_surface_mesh(surface_ids_out[s], std::move(surface_mesh));
    for (index_t i = 0; i < uniques.size(); ++i) {
      builder.set_unique_vertex({ComponentID(ComponentType("Surface"), surface_ids_out[s]), i},
                                first_unique + uniques[i]);
    }
    for (const auto line : surface.boundary_lines) {
      builder.add_line_surface_boundary_relationship(line_ids[line], surface_ids_out[s]);
    }
    for (const auto line : surface.internal_lines) {
      builder.add_line_surface_internal_relationship(line_ids[line], surface_ids_out[s]);
    }
    for (const auto corner : surface.internal_corners) {
      builder.add_corner_surface_internal_relationship(corner_ids[corner], surface_ids_out[s]);
    }
    // A surface seen from two different regions bounds both; a border surface bounds its one
    // region.
    for (const auto region : bounded_regions[s]) {
      builder.add_surface_block_boundary_relationship(surface_ids_out[s], block_ids[region]);
    }
    if (embedding_region[s] != NO_ID) {
      builder.add_surface_block_internal_relationship(surface_ids_out[s],
                                                      block_ids[embedding_region[s]]);
    }
  }
  for (index_t l = 0; l < topology.lines.size(); ++l) {
    if (line_region[l] != NO_ID) {
      builder.add_line_block_internal_relationship(line_ids[l], block_ids[line_region[l]]);
    }
  }
  for (index_t c = 0; c < topology.corners.size(); ++c) {
    if (corner_region[c] != NO_ID) {
      builder.add_corner_block_internal_relationship(corner_ids[c], block_ids[corner_region[c]]);
    }
  }

  // Block meshes: the tetrahedra of each region with the solid's attributes.
  std::vector<std::vector<index_t>> region_tetrahedra(nb_regions);
  // Groups the solid's tetrahedra by region, each list in increasing tetrahedron index.
  for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) region_tetrahedra[region_of[t]].push_back(t);
  // Both maps are shared by every block and reset to NO_ID after each one, so the attribute
  // imports see only the current block's vertices and tetrahedra.
  std::vector<index_t> vertex_old_to_new(mesh.nb_vertices(), NO_ID);
  std::vector<index_t> tetrahedron_old_to_new(mesh.nb_polyhedra(), NO_ID);
  for (index_t r = 0; r < nb_regions; ++r) {
    auto block_mesh = TetrahedralSolid<3>::create();
    std::vector<index_t> block_vertices;
    {
      auto block_builder = TetrahedralSolidBuilder<3>::create(*block_mesh);
      for (const auto t : region_tetrahedra[r]) {
        std::array<index_t, 4> vertices{};
        for (local_index_t k = 0; k < 4; ++k) {
          const auto v = mesh.polyhedron_vertex(t, k);
          // A vertex is created once per block, in order of first use, and block_vertices[i]
          // remembers the solid vertex behind block vertex i.
          if (vertex_old_to_new[v] == NO_ID) {
            vertex_old_to_new[v] = block_builder->create_point(mesh.point(v));
            block_vertices.push_back(v);
          }
          vertices[k] = vertex_old_to_new[v];
        }
        tetrahedron_old_to_new[t] = block_builder->create_tetrahedron(vertices);
      }
      // Every vertex and polyhedron attribute of the solid is carried over through the old-to-new
      // maps.
      block_mesh->vertex_attribute_manager().import(mesh.vertex_attribute_manager(),
                                                    vertex_old_to_new);
      block_mesh->polyhedron_attribute_manager().import(mesh.polyhedron_attribute_manager(),
                                                        tetrahedron_old_to_new);
      block_builder->compute_polyhedron_adjacencies();
    }
    builder.update_block_mesh(block_ids[r], std::move(block_mesh));
    const ComponentID block(ComponentType("Block"), block_ids[r]);
    for (index_t i = 0; i < block_vertices.size(); ++i) {
      // A vertex on no input surface has no topology vertex and gets a fresh unique vertex of its
      // own.
      const auto u = unique_of_vertex[block_vertices[i]];
      builder.set_unique_vertex({block, i},
                                u != NO_ID ? first_unique + u : builder.create_unique_vertex());
    }
    for (const auto v : block_vertices) vertex_old_to_new[v] = NO_ID;
    for (const auto t : region_tetrahedra[r]) tetrahedron_old_to_new[t] = NO_ID;
    // The region's tetrahedron list is freed as soon as its block is written.
    std::vector<index_t>().swap(region_tetrahedra[r]);
    // The solid's uuid maps to every block made from it.
    block_mapping.map(solid_id, block_ids[r]);
  }
  // A cut with no region leaves the solid mapped to nothing.
  if (nb_regions == 0) block_mapping.map_to_nothing(solid_id);

  // Added surface i maps to every topology surface made from its facets, or to nothing when none
  // survived.
  for (index_t i = 0; i < surface_ids.size(); ++i) {
    bool mapped = false;
    for (index_t s = 0; s < nb_surfaces; ++s) {
      if (topology.surfaces[s].input_surface == i) {
        surface_mapping.map(surface_ids[i], surface_ids_out[s]);
        mapped = true;
      }
    }
    if (!mapped) surface_mapping.map_to_nothing(surface_ids[i]);
  }
  // The facets on the solid's border become surfaces mapped from the solid's own uuid.
  bool border_mapped = false;
  for (index_t s = 0; s < nb_surfaces; ++s) {
    if (topology.surfaces[s].input_surface == border_input) {
      surface_mapping.map(solid_id, surface_ids_out[s]);
      border_mapped = true;
    }
  }
  if (!border_mapped) surface_mapping.map_to_nothing(solid_id);
  // Runs once every component has its unique vertices set.
  builder.delete_isolated_vertices();
  Logger::debug("[", BUILD, "] Model of ", nb_regions, " blocks assembled in ", timer.duration(),
                ".");
  // The solid and the surface copies are released; the modeler keeps only its built flag.
  solid.reset();
  surfaces.clear();
  return {std::move(model), std::move(mappings)};
}

} // namespace velta
