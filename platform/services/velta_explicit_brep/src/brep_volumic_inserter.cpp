/*
 * Inserts the isosurfaces of scalar vertex attributes into an existing BRep model. Isovalues are
 * registered per attribute name; build checks the blocks, copies block and surface meshes, splits
 * the copies along every isovalue, groups each block's tetrahedra into pieces lying on the same
 * side of every isosurface, and computes a new topology from the split surfaces, the isosurfaces
 * and the old corners. Each piece is given to the topology region whose boundary surfaces best
 * match its outer facets, and each new component records the old one it replaces. Only then, after
 * a last cancellation check, are the old components removed and the new ones written, a component
 * that is the sole replacement of an old one keeping its uuid, and mappings returned from old
 * uuids to new ones.
 */
#include <velta/explicit_brep/brep_volumic_inserter.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/cancellation.h>
#include <velta/basic/union_find.h>
#include <velta/conversion/model_topology.h>
#include <velta/explicit_brep/tetrahedral_isovalue_split.h>
#include <velta/mesh/mesh_copy.h>
#include <velta/model/brep_builder.h>

#include "side_values.h"

namespace velta {
namespace {

constexpr const char* BUILD = "BRepVolumicInserter::build";

using Triple = std::array<index_t, 3>;

// Sorting makes a triangle's key independent of corner order, so a solid facet and a topology
// triangle over the same unique vertices find each other.
Triple sorted(Triple triple) {
  std::sort(triple.begin(), triple.end());
  return triple;
}

// Projects p on the line through a and b, clamps the parameter to the segment and returns the
// squared distance to that point; a zero-length segment uses a. Example: a (0,0,0), b (2,0,0), p
// (3,1,0) gives t 6/4 = 1.5, clamped to 1, so the point (2,0,0) and a result of 2.
double squared_distance_to_segment(const Point3D& p, const Point3D& a, const Point3D& b) {
  double ab2 = 0.;
  double t = 0.;
  for (index_t axis = 0; axis < 3; ++axis) {
    const double d = b.value(axis) - a.value(axis);
    ab2 += d * d;
    t += (p.value(axis) - a.value(axis)) * d;
  }
  t = ab2 > 0. ? std::clamp(t / ab2, 0., 1.) : 0.;
  double result = 0.;
  for (index_t axis = 0; axis < 3; ++axis) {
    const double d = a.value(axis) + t * (b.value(axis) - a.value(axis)) - p.value(axis);
    result += d * d;
  }
  return result;
}

// Picks the uuid of every new component: a component that is the only output of its only
// input keeps the input's uuid, so untouched components stay what they were for the caller.
std::vector<std::optional<uuid>> reused_ids(const std::vector<std::optional<uuid>>& preimages) {
  // Counts how many outputs name each input: preimages [A, A, B, none] give [none, none, B, none],
  // since A is shared by two outputs.
  absl::flat_hash_map<uuid, index_t> outputs_per_input;
  for (const auto& preimage : preimages) {
    if (preimage) ++outputs_per_input[*preimage];
  }
  std::vector<std::optional<uuid>> result(preimages.size());
  for (index_t i = 0; i < preimages.size(); ++i) {
    if (preimages[i] && outputs_per_input[*preimages[i]] == 1) result[i] = preimages[i];
  }
  return result;
}

// Every component of the model mapped to itself: the answer when nothing is inserted.
BRepMappings identity_mappings(const BRep& model) {
  // All four component types are given a mapping even when the model has none of that type.
  BRepMappings mappings;
  mappings.mapping(ComponentType("Corner"));
  mappings.mapping(ComponentType("Line"));
  mappings.mapping(ComponentType("Surface"));
  mappings.mapping(ComponentType("Block"));
  for (const auto& c : model.corners())
    mappings.mapping(ComponentType("Corner")).map(c.id(), c.id());
  for (const auto& l : model.lines()) mappings.mapping(ComponentType("Line")).map(l.id(), l.id());
  for (const auto& s : model.surfaces()) {
    mappings.mapping(ComponentType("Surface")).map(s.id(), s.id());
  }
  for (const auto& b : model.blocks()) mappings.mapping(ComponentType("Block")).map(b.id(), b.id());
  return mappings;
}

// Refuses a block mesh that lacks a registered attribute or stores it with another type.
void check_block_attributes(const BRep& model, const std::vector<AttributeIsovalues>& isovalues) {
  // Runs over every registered attribute, including those with no isovalues, and throws on the
  // first block missing one.
  for (const auto& block : model.blocks()) {
    const auto& manager = block.get_mesh().vertex_attribute_manager();
    for (const auto& entry : isovalues) {
      if (!manager.attribute_exists(entry.attribute_name) ||
          !std::dynamic_pointer_cast<const ReadOnlyAttribute<double>>(
              manager.find_generic_attribute(entry.attribute_name))) {
        throw BrevanDataException("[", BUILD, "] The mesh of block ", block.id().string(),
                                  " has no double vertex attribute '", entry.attribute_name, "'.");
      }
    }
  }
}

// The registered attributes that have isovalues to insert.
std::vector<AttributeIsovalues>
attributes_with_isovalues(const std::vector<AttributeIsovalues>& isovalues) {
  // An attribute registered with no isovalues is dropped here; when all are dropped build changes
  // nothing.
  std::vector<AttributeIsovalues> pairs;
  for (const auto& entry : isovalues) {
    if (!entry.isovalues.empty()) pairs.push_back(entry);
  }
  return pairs;
}

// Copies of the model's meshes, which the insertion cuts: the model changes only once
// everything has been computed.
struct WorkingMeshes {
  // Parallel vectors: block_ids[i] is the block whose mesh copy is solids[i], and likewise for
  // each surface list.
  std::vector<uuid> block_ids;
  std::vector<std::unique_ptr<TetrahedralSolid<3>>> solids;
  // Surfaces whose every vertex has values: they are split with the blocks.
  std::vector<uuid> surface_ids;
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> surfaces;
  // Surfaces with a vertex no block gives values to: they stay whole.
  std::vector<uuid> unsplit_surface_ids;
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> unsplit_surfaces;
};

// Gives the copy of a surface the values of the block vertices it shares a unique vertex with,
// so that the surface and the blocks it bounds are cut identically. False when a vertex is
// left without a finite value.
bool take_block_values(const BRep& model, const Surface3D& surface, TriangulatedSurface<3>& copy,
                       const std::vector<AttributeIsovalues>& pairs) {
  // Fills the attribute on the copy from the first block mesh vertex sharing the surface vertex's
  // unique vertex; a vertex with no such block keeps the value it already had, NaN when the
  // attribute was just created.
  bool complete = true;
  for (const auto& entry : pairs) {
    auto attribute =
        copy.vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
            entry.attribute_name, std::numeric_limits<double>::quiet_NaN(),
            AttributeProperties{false, true, true});
    for (index_t v = 0; v < copy.nb_vertices(); ++v) {
      const index_t unique = model.unique_vertex({surface.component_id(), v});
      std::optional<double> value;
      if (unique != NO_ID) {
        // Only the first block met gives the value, per the break below, even when several blocks
        // share that unique vertex.
        for (const auto& cmv : model.component_mesh_vertices(unique, ComponentType("Block"))) {
          const auto& block_mesh = model.block(cmv.component_id.id()).get_mesh();
          value = block_mesh.vertex_attribute_manager()
                      .find_attribute<double>(entry.attribute_name)
                      ->value(cmv.vertex);
          break;
        }
      }
      // complete turns false on the first vertex left non-finite but the loop goes on, so every
      // attribute is still filled where possible.
      if (value) {
        attribute->set_value(v, *value);
      } else if (!std::isfinite(attribute->value(v))) {
        complete = false;
      }
    }
  }
  return complete;
}

// Copies every block, and every surface with the values of its blocks where it has them all.
WorkingMeshes copy_meshes(const BRep& model, const std::vector<AttributeIsovalues>& pairs) {
  WorkingMeshes meshes;
  for (const auto& block : model.blocks()) {
    meshes.block_ids.push_back(block.id());
    meshes.solids.push_back(clone_mesh(block.get_mesh()));
  }
  for (const auto& surface : model.surfaces()) {
    // A surface whose values are complete is split with the blocks; the others are cloned again
    // from the model, so they carry none of the values written into the refused copy.
    auto copy = clone_mesh(surface.get_mesh());
    if (take_block_values(model, surface, *copy, pairs)) {
      meshes.surface_ids.push_back(surface.id());
      meshes.surfaces.push_back(std::move(copy));
    } else {
      meshes.unsplit_surface_ids.push_back(surface.id());
      meshes.unsplit_surfaces.push_back(clone_mesh(surface.get_mesh()));
    }
  }
  return meshes;
}

// Splits the copies along the isovalues. Each block is cut by its own values; where blocks
// disagree along a shared surface both sides' cuts are made in every mesh there, so the meshes
// stay conforming.
IsovalueSplits split_along_isovalues(const BRep& model,
                                     const std::vector<AttributeIsovalues>& pairs,
                                     WorkingMeshes& meshes) {
  // The split works on raw pointers into the working copies, which it modifies in place.
  std::vector<TetrahedralSolid<3>*> solid_pointers;
  for (auto& solid : meshes.solids) solid_pointers.push_back(solid.get());
  std::vector<TriangulatedSurface<3>*> surface_pointers;
  for (auto& surface : meshes.surfaces) surface_pointers.push_back(surface.get());
  // The side values are built from the unsplit copies; their split_pairs, not pairs, are the
  // isovalues given to the split, and finish then updates the split meshes and results.
  const internal::SideValues sides(model, pairs, meshes.solids, meshes.surface_ids,
                                   meshes.surfaces);
  auto splits =
      detail::split_meshes_along_isovalues(solid_pointers, surface_pointers, sides.split_pairs());
  sides.finish(meshes.solids, meshes.surfaces, splits);
  return splits;
}

// Whether some isosurface crosses some block.
bool inserts_isosurface(const IsovalueSplits& splits) {
  // Only the cuts of solids are looked at: when no block is crossed, build leaves the model as it
  // is even if some surface was split.
  bool inserted = false;
  for (const auto& split : splits.solids) {
    for (const auto& cut : split.cuts) inserted = inserted || !cut.isosurface_triangles.empty();
  }
  return inserted;
}

// A piece of a block: tetrahedra of one solid on the same sides of every isosurface,
// connected across facets.
struct Piece {
  // Index of the solid in WorkingMeshes and the piece's tetrahedra, in increasing order.
  index_t solid;
  std::vector<index_t> tetrahedra;
};

// The pieces of every split block, in solid order.
std::vector<Piece> block_pieces(const WorkingMeshes& meshes, const IsovalueSplits& splits) {
  // Pieces of all solids share one numbering, solid by solid, so a piece index is global.
  std::vector<Piece> pieces;
  for (index_t s = 0; s < meshes.solids.size(); ++s) {
    const auto& solid = *meshes.solids[s];
    const auto& cuts = splits.solids[s].cuts;
    // Two tetrahedra across a facet join when they are on the same side of every cut; e.g. with
    // two cuts, sides (below, above) and (below, below) stay apart. With no cuts each connected
    // part of the block is one piece.
    internal::UnionFind components(solid.nb_polyhedra());
    for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
      for (local_index_t f = 0; f < 4; ++f) {
        const auto adjacent = solid.polyhedron_adjacent({t, f});
        if (!adjacent) continue;
        bool same = true;
        for (const auto& cut : cuts) {
          same = same && cut.tetrahedron_sides[t] == cut.tetrahedron_sides[*adjacent];
        }
        if (same) components.unite(t, *adjacent);
      }
    }
    // A piece is numbered when its first tetrahedron is met, so pieces of a solid come in order of
    // their smallest tetrahedron.
    absl::flat_hash_map<index_t, index_t> piece_of_root;
    for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
      const auto [it, created] =
          piece_of_root.emplace(components.find(t), static_cast<index_t>(pieces.size()));
      if (created) pieces.push_back({s, {}});
      pieces[it->second].tetrahedra.push_back(t);
    }
  }
  return pieces;
}

// The surfaces the new model is made of: the split old surfaces, the old ones that could not be
// split, and every isosurface, each with the old surface it comes from.
struct SurfaceInputs {
  std::vector<std::unique_ptr<TriangulatedSurface<3>>> isosurfaces;
  std::vector<const SurfaceMesh<3>*> meshes;
  std::vector<std::optional<uuid>> preimages;
};

SurfaceInputs surface_inputs(const WorkingMeshes& meshes, const IsovalueSplits& splits) {
  // Inputs are ordered split surfaces, then unsplit ones, then isosurfaces; preimages is parallel
  // to meshes and is empty for every isosurface.
  SurfaceInputs inputs;
  for (index_t s = 0; s < meshes.solids.size(); ++s) {
    for (const auto& cut : splits.solids[s].cuts) {
      if (cut.isosurface_triangles.empty()) continue;
      // One isosurface per cut of each solid that produced triangles; inputs owns them, while
      // meshes also points into WorkingMeshes, which must outlive the returned value.
      inputs.isosurfaces.push_back(detail::isosurface_from_cut(*meshes.solids[s], cut));
    }
  }
  for (index_t i = 0; i < meshes.surfaces.size(); ++i) {
    inputs.meshes.push_back(meshes.surfaces[i].get());
    inputs.preimages.push_back(meshes.surface_ids[i]);
  }
  for (index_t i = 0; i < meshes.unsplit_surfaces.size(); ++i) {
    inputs.meshes.push_back(meshes.unsplit_surfaces[i].get());
    inputs.preimages.push_back(meshes.unsplit_surface_ids[i]);
  }
  for (const auto& isosurface : inputs.isosurfaces) {
    inputs.meshes.push_back(isosurface.get());
    inputs.preimages.push_back(std::nullopt);
  }
  return inputs;
}

// The corners, lines, surfaces and blocks of the new model, from the old corners and the
// surfaces.
internal::ModelTopology<3> new_model_topology(const BRep& model, const SurfaceInputs& inputs) {
  // The old corners are given as corner inputs alongside the surfaces; no lines are given.
  std::vector<const PointSet<3>*> corner_inputs;
  for (const auto& corner : model.corners()) corner_inputs.push_back(&corner.get_mesh());
  return internal::build_model_topology<3>(corner_inputs, {}, inputs.meshes, BUILD);
}

// The unique vertex at every position of the topology: its own vertices and the input surface
// vertices merged into them.
absl::flat_hash_map<Point3D, index_t>
unique_vertex_of_point(const internal::ModelTopology<3>& topology, const SurfaceInputs& inputs) {
  // Positions are keys compared exactly; emplace keeps the first entry, so a topology vertex's own
  // position is registered before the input vertices merged into it, and a position already taken
  // is not reassigned.
  absl::flat_hash_map<Point3D, index_t> unique_of_point;
  for (index_t u = 0; u < topology.vertices.size(); ++u) {
    unique_of_point.emplace(topology.vertices[u], u);
    for (const auto& origin : topology.vertex_origins[u]) {
      if (origin.kind == internal::InputMeshVertex::Kind::surface) {
        const auto& mesh = *inputs.meshes[origin.mesh];
        unique_of_point.emplace(mesh.point(origin.vertex), u);
      }
    }
  }
  return unique_of_point;
}

// The topology surfaces that the outer facets of a piece lie on.
absl::flat_hash_set<index_t>
surfaces_around_piece(const Piece& piece, const TetrahedralSolid<3>& solid,
                      const absl::flat_hash_map<Point3D, index_t>& unique_of_point,
                      const absl::flat_hash_map<Triple, index_t>& surface_of_triangle) {
  absl::flat_hash_set<index_t> in_piece(piece.tetrahedra.begin(), piece.tetrahedra.end());
  absl::flat_hash_set<index_t> touched;
  for (const index_t t : piece.tetrahedra) {
    for (local_index_t f = 0; f < 4; ++f) {
      const auto adjacent = solid.polyhedron_adjacent({t, f});
      if (adjacent && in_piece.contains(*adjacent)) continue;
      const auto vertices = solid.polyhedron_facet_vertices({t, f});
      Triple triple{};
      bool found = true;
      for (index_t i = 0; i < 3; ++i) {
        const auto it = unique_of_point.find(solid.point(vertices[i]));
        if (it == unique_of_point.end()) {
          found = false;
          break;
        }
        triple[i] = it->second;
      }
      if (!found) continue;
      const auto surface = surface_of_triangle.find(sorted(triple));
      if (surface != surface_of_triangle.end()) touched.insert(surface->second);
    }
  }
  return touched;
}

// The region whose boundary surfaces best match the touched ones (shared surfaces count, the
// others on either side count against), if any shares one.
std::optional<index_t>
best_matching_region(const std::vector<absl::flat_hash_set<index_t>>& region_surfaces,
                     const absl::flat_hash_set<index_t>& touched) {
  // The score is minus the number of surfaces in one set but not the other: touched {1,2,3}
  // against a region bounded by {1,2,4} scores 2*2 - 3 - 3 = -2, against {1,2,3} scores 0. Ties
  // keep the lowest region index, and a region sharing no surface is never picked.
  std::optional<index_t> best;
  long best_score = std::numeric_limits<long>::min();
  for (index_t b = 0; b < region_surfaces.size(); ++b) {
    long common = 0;
    for (const index_t s : touched) common += region_surfaces[b].contains(s) ? 1 : 0;
    const long score = 2 * common - static_cast<long>(touched.size()) -
                       static_cast<long>(region_surfaces[b].size());
    if (common > 0 && score > best_score) {
      best_score = score;
      best = b;
    }
  }
  return best;
}

// The pieces of every block of the topology: each piece goes to the region whose boundary
// surfaces are those its outer facets lie on.
std::vector<std::vector<index_t>>
pieces_of_blocks(const internal::ModelTopology<3>& topology,
                 const absl::flat_hash_map<Point3D, index_t>& unique_of_point,
                 const std::vector<Piece>& pieces, const WorkingMeshes& meshes) {
  // Each topology triangle, by its sorted unique vertices, gives the surface it belongs to; a
  // triangle on several surfaces keeps the first.
  absl::flat_hash_map<Triple, index_t> surface_of_triangle;
  for (index_t s = 0; s < topology.surfaces.size(); ++s) {
    for (const auto& triangle : topology.surfaces[s].triangles) {
      surface_of_triangle.emplace(sorted(triangle), s);
    }
  }
  std::vector<absl::flat_hash_set<index_t>> block_surfaces(topology.blocks.size());
  for (index_t b = 0; b < topology.blocks.size(); ++b) {
    block_surfaces[b].insert(topology.blocks[b].boundary_surfaces.begin(),
                             topology.blocks[b].boundary_surfaces.end());
  }
  std::vector<std::vector<index_t>> pieces_of_block(topology.blocks.size());
  for (index_t p = 0; p < pieces.size(); ++p) {
    const auto touched = surfaces_around_piece(pieces[p], *meshes.solids[pieces[p].solid],
                                               unique_of_point, surface_of_triangle);
    const auto best = best_matching_region(block_surfaces, touched);
    // A piece with no region sharing a surface stops the build with an error, before the model is
    // touched.
    if (!best) {
      throw BrevanException("[", BUILD, "] A piece of block ",
                            meshes.block_ids[pieces[p].solid].string(),
                            " lies in no region bounded by the model surfaces.");
    }
    pieces_of_block[*best].push_back(p);
  }
  return pieces_of_block;
}

// One list per type of component.
template <typename T>
struct PerType {
  std::vector<T> corners;
  std::vector<T> lines;
  std::vector<T> surfaces;
  std::vector<T> blocks;
};

// What each new component replaces: nothing for an inserted one.
using Preimages = PerType<std::optional<uuid>>;

// A new surface replaces the old surface it was cut from.
std::vector<std::optional<uuid>> surface_preimages(const internal::ModelTopology<3>& topology,
                                                   const SurfaceInputs& inputs) {
  // A topology surface made from an input takes that input's preimage, so one from an isosurface
  // replaces nothing.
  std::vector<std::optional<uuid>> preimages;
  for (const auto& surface : topology.surfaces) {
    preimages.push_back(surface.input_surface ? inputs.preimages[*surface.input_surface]
                                              : std::nullopt);
  }
  return preimages;
}

// A new block replaces the block its first piece was cut from.
std::vector<std::optional<uuid>>
block_preimages(const std::vector<std::vector<index_t>>& pieces_of_block,
                const std::vector<Piece>& pieces, const WorkingMeshes& meshes) {
  // A block with no piece replaces nothing; one gathering pieces of several blocks replaces only
  // the block of its first piece.
  std::vector<std::optional<uuid>> preimages;
  for (const auto& block_pieces : pieces_of_block) {
    preimages.push_back(block_pieces.empty()
                            ? std::nullopt
                            : std::optional<uuid>(meshes.block_ids[pieces[block_pieces[0]].solid]));
  }
  return preimages;
}

// A new corner replaces the old corner at its position.
std::vector<std::optional<uuid>> corner_preimages(const BRep& model,
                                                  const internal::ModelTopology<3>& topology) {
  std::vector<std::optional<uuid>> preimages;
  // Old corners are found by exact position of their first point; corners with an empty mesh are
  // skipped, and of two at the same point the first is kept.
  absl::flat_hash_map<Point3D, uuid> corner_of_point;
  for (const auto& corner : model.corners()) {
    if (corner.get_mesh().nb_vertices() > 0) {
      corner_of_point.emplace(corner.get_mesh().point(0), corner.id());
    }
  }
  for (const auto& corner : topology.corners) {
    const auto it = corner_of_point.find(topology.vertices[corner.vertex]);
    preimages.push_back(it == corner_of_point.end() ? std::nullopt
                                                    : std::optional<uuid>(it->second));
  }
  return preimages;
}

// A new line replaces the first old line passing through the middle of its middle edge.
std::vector<std::optional<uuid>> line_preimages(const BRep& model,
                                                const internal::ModelTopology<3>& topology) {
  std::vector<std::optional<uuid>> preimages;
  // The tolerance is 1e-9 times the model's bounding box diagonal, never below 1e-9.
  const double tolerance = 1e-9 * std::max(1., [&] {
                             const auto box = model.bounding_box();
                             double diagonal = 0.;
                             for (index_t axis = 0; axis < 3; ++axis) {
                               const double d = box.max().value(axis) - box.min().value(axis);
                               diagonal += d * d;
                             }
                             return std::sqrt(diagonal);
                           }());
  for (const auto& line : topology.lines) {
    std::optional<uuid> preimage;
    if (line.vertices.size() >= 2) {
      // For n vertices the middle edge runs from vertex (n-1)/2 to the next: n = 5 gives edge
      // (2,3), n = 2 gives edge (0,1).
      const index_t middle = static_cast<index_t>(line.vertices.size() - 1) / 2;
      const Point3D point = (topology.vertices[line.vertices[middle]] +
                             topology.vertices[line.vertices[middle + 1]]) /
                            2.;
      for (const auto& old_line : model.lines()) {
        const auto& curve = old_line.get_mesh();
        for (index_t e = 0; e < curve.nb_edges() && !preimage; ++e) {
          if (squared_distance_to_segment(point, curve.point(curve.edge_vertex(e, 0)),
                                          curve.point(curve.edge_vertex(e, 1))) <=
              tolerance * tolerance) {
            preimage = old_line.id();
          }
        }
        if (preimage) break;
      }
    }
    preimages.push_back(preimage);
  }
  return preimages;
}

// What the rewrite carries over from the old model: its components, their names and the model
// boundaries of its surfaces.
struct OldComponents : PerType<uuid> {
  absl::flat_hash_map<uuid, std::string> names;
  absl::flat_hash_map<uuid, std::vector<uuid>> boundaries_of_surface;
};

OldComponents remember_old_components(const BRep& model) {
  // Must run before remove_old_components, which loses the names, the model boundaries and the old
  // uuids.
  OldComponents old;
  for (const auto& boundary : model.model_boundaries()) {
    for (const auto& surface : model.model_boundary_items(boundary)) {
      old.boundaries_of_surface[surface.id()].push_back(boundary.id());
    }
  }
  // Only components with a name are recorded in names.
  const auto remember = [&old](const ModelComponent& component, std::vector<uuid>& ids) {
    if (component.name()) old.names.emplace(component.id(), std::string(*component.name()));
    ids.push_back(component.id());
  };
  for (const auto& c : model.corners()) remember(c, old.corners);
  for (const auto& l : model.lines()) remember(l, old.lines);
  for (const auto& s : model.surfaces()) remember(s, old.surfaces);
  for (const auto& b : model.blocks()) remember(b, old.blocks);
  return old;
}

void remove_old_components(BRepBuilder& builder, const OldComponents& old) {
  for (const auto& id : old.blocks) builder.remove_block(id);
  for (const auto& id : old.surfaces) builder.remove_surface(id);
  for (const auto& id : old.lines) builder.remove_line(id);
  for (const auto& id : old.corners) builder.remove_corner(id);
}

// Adds the new components of one type, reusing the uuid of the only input of a component that
// is its only output, maps each preimage to its new component and carries its name over.
template <typename AddNew, typename AddWithId, typename SetName>
std::vector<uuid> add_components(const std::vector<std::optional<uuid>>& preimages,
                                 ComponentMapping& mapping,
                                 const absl::flat_hash_map<uuid, std::string>& names,
                                 AddNew&& add_new, AddWithId&& add_with_id, SetName&& set_name) {
  // reused[i] is set only when output i is the sole output of its preimage.
  const auto reused = reused_ids(preimages);
  std::vector<uuid> ids;
  for (index_t i = 0; i < preimages.size(); ++i) {
    uuid id;
    if (reused[i]) {
      id = *reused[i];
      add_with_id(id);
    } else {
      id = add_new();
    }
    // Every output with a preimage is mapped from it, so an old component cut into several is
    // mapped to each of them.
    if (preimages[i]) {
      mapping.map(*preimages[i], id);
      const auto name = names.find(*preimages[i]);
      if (name != names.end()) set_name(id, name->second);
    }
    ids.push_back(id);
  }
  return ids;
}

// The uuids of the new components, in topology order.
using NewComponents = PerType<uuid>;

NewComponents add_new_components(BRepBuilder& builder, BRepMappings& mappings,
                                 const Preimages& preimages,
                                 const absl::flat_hash_map<uuid, std::string>& names) {
  NewComponents ids;
  // Corners, lines, surfaces and blocks are added in that order, each list indexed like its
  // topology.
  ids.corners = add_components(
      preimages.corners, mappings.mapping(ComponentType("Corner")), names,
      [&] { return builder.add_corner(); }, [&](const uuid& id) { builder.add_corner(id); },
      [&](const uuid& id, const std::string& name) { builder.set_corner_name(id, name); });
  ids.lines = add_components(
      preimages.lines, mappings.mapping(ComponentType("Line")), names,
      [&] { return builder.add_line(); }, [&](const uuid& id) { builder.add_line(id); },
      [&](const uuid& id, const std::string& name) { builder.set_line_name(id, name); });
  ids.surfaces = add_components(
      preimages.surfaces, mappings.mapping(ComponentType("Surface")), names,
      [&] { return builder.add_surface(); }, [&](const uuid& id) { builder.add_surface(id); },
      [&](const uuid& id, const std::string& name) { builder.set_surface_name(id, name); });
  ids.blocks = add_components(
      preimages.blocks, mappings.mapping(ComponentType("Block")), names,
      [&] { return builder.add_block(); }, [&](const uuid& id) { builder.add_block(id); },
      [&](const uuid& id, const std::string& name) { builder.set_block_name(id, name); });
  return ids;
}

// Old corners and lines that no new one replaces map to nothing.
void map_vanished_components(BRepMappings& mappings, const OldComponents& old) {
  // Old corners and lines already mapped to at least one new component keep that mapping.
  for (const auto& id : old.corners) {
    if (!mappings.at(ComponentType("Corner")).has_mapping_input(id)) {
      mappings.at(ComponentType("Corner")).map_to_nothing(id);
    }
  }
  for (const auto& id : old.lines) {
    if (!mappings.at(ComponentType("Line")).has_mapping_input(id)) {
      mappings.at(ComponentType("Line")).map_to_nothing(id);
    }
  }
}

// Every new corner: its point and its unique vertex.
void write_corners(BRepBuilder& builder, const internal::ModelTopology<3>& topology,
                   const NewComponents& ids, index_t first_unique) {
  for (index_t c = 0; c < topology.corners.size(); ++c) {
    auto mesh = PointSet<3>::create();
    PointSetBuilder<3>::create(*mesh)->create_point(topology.vertices[topology.corners[c].vertex]);
    builder.update_corner_mesh(ids.corners[c], std::move(mesh));
    // Corner c's only vertex is tied to unique vertex first_unique plus its topology vertex.
    builder.set_unique_vertex({ComponentID(ComponentType("Corner"), ids.corners[c]), 0},
                              first_unique + topology.corners[c].vertex);
  }
}

// Every new line: its curve, its unique vertices and the corners at its ends.
void write_lines(BRepBuilder& builder, const internal::ModelTopology<3>& topology,
                 const NewComponents& ids, index_t first_unique) {
  for (index_t l = 0; l < topology.lines.size(); ++l) {
    const auto& line = topology.lines[l];
    auto mesh = EdgedCurve<3>::create();
    auto mesh_builder = EdgedCurveBuilder<3>::create(*mesh);
    // As in the solid modeler, a closed line's repeated last vertex is not created and its last
    // edge wraps to vertex 0.
    const index_t nb = static_cast<index_t>(line.vertices.size()) - (line.closed ? 1 : 0);
    for (index_t i = 0; i < nb; ++i)
      mesh_builder->create_point(topology.vertices[line.vertices[i]]);
    for (index_t i = 0; i + 1 < line.vertices.size(); ++i) {
      mesh_builder->create_edge(i, (i + 1) % nb);
    }
    mesh_builder.reset();
    builder.update_line_mesh(ids.lines[l], std::move(mesh));
    for (index_t i = 0; i < nb; ++i) {
      builder.set_unique_vertex({ComponentID(ComponentType("Line"), ids.lines[l]), i},
                                first_unique + line.vertices[i]);
    }
    for (const index_t corner : line.corners) {
      builder.add_corner_line_boundary_relationship(ids.corners[corner], ids.lines[l]);
    }
  }
}

// Every new surface: its triangles with the attributes of the surface it was cut from, its
// unique vertices, its lines and corners, and the model boundaries of the surface it replaces.
void write_surfaces(BRepBuilder& builder, const internal::ModelTopology<3>& topology,
                    const SurfaceInputs& inputs, const NewComponents& ids,
                    const std::vector<std::optional<uuid>>& preimages, const OldComponents& old,
                    index_t first_unique) {
  for (index_t s = 0; s < topology.surfaces.size(); ++s) {
    const auto& surface = topology.surfaces[s];
    auto mesh = TriangulatedSurface<3>::create();
    auto mesh_builder = TriangulatedSurfaceBuilder<3>::create(*mesh);
    absl::flat_hash_map<index_t, index_t> local;
    std::vector<index_t> uniques;
    for (const auto& triangle : surface.triangles) {
      for (const index_t u : triangle) {
        if (local.emplace(u, static_cast<index_t>(uniques.size())).second) {
          uniques.push_back(u);
          mesh_builder->create_point(topology.vertices[u]);
        }
      }
    }
    for (const auto& triangle : surface.triangles) {
      mesh_builder->create_triangle({local[triangle[0]], local[triangle[1]], local[triangle[2]]});
    }
    mesh_builder->compute_polygon_adjacencies();
    mesh_builder.reset();
    // A surface made from an input takes that input's vertex attributes: each new vertex is
    // matched to the first vertex of that same input merged into its unique vertex; a new vertex
    // with no such origin is left out of the import.
    if (surface.input_surface) {
      const auto& input = *inputs.meshes[*surface.input_surface];
      std::vector<index_t> old_to_new(input.nb_vertices(), NO_ID);
      for (index_t i = 0; i < uniques.size(); ++i) {
        for (const auto& origin : topology.vertex_origins[uniques[i]]) {
          if (origin.kind == internal::InputMeshVertex::Kind::surface &&
              origin.mesh == *surface.input_surface && old_to_new[origin.vertex] == NO_ID) {
            old_to_new[origin.vertex] = i;
          }
        }
      }
      mesh->vertex_attribute_manager().import(input.vertex_attribute_manager(), old_to_new);
    }
    builder.update_surface_mesh(ids.surfaces[s], std::move(mesh));
    for (index_t i = 0; i < uniques.size(); ++i) {
      builder.set_unique_vertex({ComponentID(ComponentType("Surface"), ids.surfaces[s]), i},
                                first_unique + uniques[i]);
    }
    for (const index_t line : surface.boundary_lines) {
      builder.add_line_surface_boundary_relationship(ids.lines[line], ids.surfaces[s]);
    }
    for (const index_t line : surface.internal_lines) {
      builder.add_line_surface_internal_relationship(ids.lines[line], ids.surfaces[s]);
    }
    for (const index_t corner : surface.internal_corners) {
      builder.add_corner_surface_internal_relationship(ids.corners[corner], ids.surfaces[s]);
    }
    // Model boundaries are carried over only from the surface this one replaces, so a surface cut
    // from an isosurface belongs to none.
    const auto boundaries = preimages[s] ? old.boundaries_of_surface.find(*preimages[s])
                                         : old.boundaries_of_surface.end();
    if (boundaries != old.boundaries_of_surface.end()) {
      for (const auto& boundary : boundaries->second) {
        builder.add_surface_in_model_boundary(ids.surfaces[s], boundary);
      }
    }
  }
}

// Every new block: the tetrahedra of its pieces with their attributes, its unique vertices (new
// ones inside), and the surfaces, lines and corners around and inside it.
void write_blocks(BRepBuilder& builder, const internal::ModelTopology<3>& topology,
                  const std::vector<std::vector<index_t>>& pieces_of_block,
                  const std::vector<Piece>& pieces, const WorkingMeshes& meshes,
                  const absl::flat_hash_map<Point3D, index_t>& unique_of_point,
                  const NewComponents& ids, index_t first_unique) {
  // Each block mesh gathers its pieces one after another, each with its own vertex and tetrahedron
  // maps, and imports the attributes of that piece's solid.
  for (index_t b = 0; b < topology.blocks.size(); ++b) {
    const auto& block = topology.blocks[b];
    auto mesh = TetrahedralSolid<3>::create();
    {
      auto mesh_builder = TetrahedralSolidBuilder<3>::create(*mesh);
      std::vector<index_t> block_uniques;
      for (const index_t p : pieces_of_block[b]) {
        const auto& solid = *meshes.solids[pieces[p].solid];
        std::vector<index_t> old_to_new(solid.nb_vertices(), NO_ID);
        std::vector<index_t> tetrahedra_old_to_new(solid.nb_polyhedra(), NO_ID);
        for (const index_t t : pieces[p].tetrahedra) {
          std::array<index_t, 4> vertices{};
          for (local_index_t i = 0; i < 4; ++i) {
            const index_t v = solid.polyhedron_vertex(t, i);
            if (old_to_new[v] == NO_ID) {
              old_to_new[v] = mesh_builder->create_point(solid.point(v));
              // A vertex is tied to the unique vertex at its exact position; one inside a block,
              // at no topology position, is given a fresh unique vertex below.
              const auto it = unique_of_point.find(solid.point(v));
              block_uniques.push_back(it == unique_of_point.end() ? NO_ID
                                                                  : first_unique + it->second);
            }
            vertices[i] = old_to_new[v];
          }
          tetrahedra_old_to_new[t] = mesh_builder->create_tetrahedron(vertices);
        }
        mesh->vertex_attribute_manager().import(solid.vertex_attribute_manager(), old_to_new);
        mesh->polyhedron_attribute_manager().import(solid.polyhedron_attribute_manager(),
                                                    tetrahedra_old_to_new);
      }
      // Adjacencies are computed once all pieces of the block are in the mesh.
      mesh_builder->compute_polyhedron_adjacencies();
      mesh_builder.reset();
      builder.update_block_mesh(ids.blocks[b], std::move(mesh));
      const ComponentID block_id(ComponentType("Block"), ids.blocks[b]);
      for (index_t v = 0; v < block_uniques.size(); ++v) {
        const index_t unique =
            block_uniques[v] != NO_ID ? block_uniques[v] : builder.create_unique_vertex();
        builder.set_unique_vertex({block_id, v}, unique);
      }
    }
    for (const index_t surface : block.boundary_surfaces) {
      builder.add_surface_block_boundary_relationship(ids.surfaces[surface], ids.blocks[b]);
    }
    for (const index_t surface : block.internal_surfaces) {
      builder.add_surface_block_internal_relationship(ids.surfaces[surface], ids.blocks[b]);
    }
    for (const index_t line : block.internal_lines) {
      builder.add_line_block_internal_relationship(ids.lines[line], ids.blocks[b]);
    }
    for (const index_t corner : block.internal_corners) {
      builder.add_corner_block_internal_relationship(ids.corners[corner], ids.blocks[b]);
    }
  }
}

} // namespace

struct BRepVolumicInserter::Impl {
  // Holds a reference to the model, which must outlive the inserter; isovalues accumulate over
  // calls to add_scalar_isovalues.
  explicit Impl(BRep& brep) : model(brep) {}

  BRep& model;
  std::vector<AttributeIsovalues> isovalues;
};

BRepVolumicInserter::BRepVolumicInserter(BRep& model) : impl_(std::make_unique<Impl>(model)) {}
BRepVolumicInserter::~BRepVolumicInserter() = default;

// Every value is checked before any is stored, so a refused call registers nothing. Values equal
// to one already registered for the name are skipped: adding {1, 2} then {2, 3} to one name leaves
// {1, 2, 3}. An empty span still registers the name.
void BRepVolumicInserter::add_scalar_isovalues(std::string_view name,
                                               absl::Span<const double> isovalues) {
  for (const double value : isovalues) {
    if (!std::isfinite(value)) {
      throw BrevanDataException("[BRepVolumicInserter::add_scalar_isovalues] Isovalue ", value,
                                " of attribute '", name, "' is not finite.");
    }
  }
  // A name already registered gets the new values appended in call order, without a second entry.
  for (auto& entry : impl_->isovalues) {
    if (entry.attribute_name == name) {
      for (const double value : isovalues) {
        if (std::find(entry.isovalues.begin(), entry.isovalues.end(), value) ==
            entry.isovalues.end()) {
          entry.isovalues.push_back(value);
        }
      }
      return;
    }
  }
  AttributeIsovalues entry{std::string(name), {}};
  for (const double value : isovalues) {
    if (std::find(entry.isovalues.begin(), entry.isovalues.end(), value) == entry.isovalues.end()) {
      entry.isovalues.push_back(value);
    }
  }
  impl_->isovalues.push_back(std::move(entry));
}

// Returns mappings from old uuids to new ones; every early return leaves the model unchanged and
// maps each component to itself.
BRepMappings BRepVolumicInserter::build() {
  BRep& model = impl_->model;
  // Runs before the empty check, so a block without a registered attribute is refused even when
  // nothing would be inserted.
  check_block_attributes(model, impl_->isovalues);
  const auto pairs = attributes_with_isovalues(impl_->isovalues);
  if (pairs.empty() || model.nb_blocks() == 0) return identity_mappings(model);

  // Cut copies of the meshes; nothing inserted leaves the model as it is.
  auto meshes = copy_meshes(model, pairs);
  const auto splits = split_along_isovalues(model, pairs, meshes);
  // Only the copies have been touched so far, so a stop here leaves the model as it was.
  check_cancellation(BUILD);
  if (!inserts_isosurface(splits)) return identity_mappings(model);

  // The new model's components, and what each one replaces.
  const auto pieces = block_pieces(meshes, splits);
  const auto inputs = surface_inputs(meshes, splits);
  const auto topology = new_model_topology(model, inputs);
  const auto unique_of_point = unique_vertex_of_point(topology, inputs);
  const auto pieces_of_block = pieces_of_blocks(topology, unique_of_point, pieces, meshes);
  const Preimages preimages{corner_preimages(model, topology), line_preimages(model, topology),
                            surface_preimages(topology, inputs),
                            block_preimages(pieces_of_block, pieces, meshes)};
  const auto old = remember_old_components(model);

  // Everything is known: rewrite the model. A stop is honoured only before this point.
  check_cancellation(BUILD);
  BRepBuilder builder(model);
  // The old components are removed before any new one is added, so add_components can give a new
  // component an old uuid.
  remove_old_components(builder, old);
  BRepMappings mappings;
  mappings.mapping(ComponentType("Corner"));
  mappings.mapping(ComponentType("Line"));
  mappings.mapping(ComponentType("Surface"));
  mappings.mapping(ComponentType("Block"));
  const auto ids = add_new_components(builder, mappings, preimages, old.names);
  map_vanished_components(mappings, old);
  // Topology vertex u is model unique vertex first_unique + u for corners, lines, surfaces and
  // blocks alike.
  const index_t first_unique =
      builder.create_unique_vertices(static_cast<index_t>(topology.vertices.size()));
  write_corners(builder, topology, ids, first_unique);
  write_lines(builder, topology, ids, first_unique);
  write_surfaces(builder, topology, inputs, ids, preimages.surfaces, old, first_unique);
  write_blocks(builder, topology, pieces_of_block, pieces, meshes, unique_of_point, ids,
               first_unique);
  builder.delete_isolated_vertices();
  return mappings;
}

} // namespace velta
