/*
 * Tidies a BRep after isosurface insertion: removes blocks without tetrahedra and merges sliver
 * blocks into a neighbour, then removes or makes internal the surfaces that lost a side, joins
 * pieces of one input surface, removes freed lines, joins line pieces at freed corners, removes
 * freed corners and updates the mappings. The merge helpers copy source vertices into the target
 * mesh keyed by unique vertex, so vertices on a shared boundary are reused rather than duplicated;
 * elements are built through a scoped mesh builder before attributes and unique vertices are set.
 * Queries go through `model` while every edit goes through one BRepBuilder on it, and later steps
 * rely on seeing earlier removals. Work lists keep the order components are met in.
 */
#include "implicit_model/model_cleanup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velta/basic/strings.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/strings/str_cat.h>

#include <velta/basic/logger.h>
#include <velta/geosciences_implicit/implicit_structural_model.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>
#include <velta/model/brep_builder.h>

#include "common/component_naming.h"

namespace velta {
namespace internal {
namespace {

// Sums |ab·(ac×ad)|/6 over the first four vertices of each polyhedron, so it expects tetrahedra;
// the absolute value makes orientation irrelevant. For corners (0,0,0), (1,0,0), (0,1,0), (0,0,1)
// the triple product is 1, giving 1/6.
double block_volume(const SolidMesh<3>& mesh) {
  double volume = 0.;
  for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
    const auto& a = mesh.point(mesh.polyhedron_vertex(t, 0));
    const Vector3D ab{a, mesh.point(mesh.polyhedron_vertex(t, 1))};
    const Vector3D ac{a, mesh.point(mesh.polyhedron_vertex(t, 2))};
    const Vector3D ad{a, mesh.point(mesh.polyhedron_vertex(t, 3))};
    volume += std::abs(ab.dot(cross(ac, ad))) / 6.;
  }
  return volume;
}

double surface_area(const SurfaceMesh<3>& mesh) {
  double area = 0.;
  for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
    const auto& a = mesh.point(mesh.polygon_vertex(p, 0));
    for (local_index_t v = 2; v < mesh.nb_polygon_vertices(p); ++v) {
      area += 0.5 * cross(Vector3D{a, mesh.point(mesh.polygon_vertex(p, v - 1))},
                          Vector3D{a, mesh.point(mesh.polygon_vertex(p, v))})
                        .length();
    }
  }
  return area;
}

// The block sharing the largest area with `id`, across inserted surfaces when there is one.
template <typename Inserted>
std::optional<uuid> largest_neighbour(const BRep& model, const uuid& id, const Inserted& inserted) {
  // The first pass counts only inserted surfaces; when none of them reaches another block, the
  // second pass counts every boundary surface. Without any neighbour the result is nullopt.
  for (const bool only_inserted : {true, false}) {
    std::vector<std::pair<uuid, double>> shared;
    for (const auto& surface : model.boundaries(model.block(id))) {
      if (only_inserted && !inserted(surface.id())) continue;
      const double area = surface_area(surface.get_mesh());
      // Areas are summed per neighbour, so a block reached through several surfaces adds all of
      // their areas.
      for (const auto& block : model.incidences(surface)) {
        if (block.id() == id) continue;
        auto it = std::find_if(shared.begin(), shared.end(),
                               [&block](const auto& entry) { return entry.first == block.id(); });
        if (it == shared.end()) {
          shared.emplace_back(block.id(), area);
        } else {
          it->second += area;
        }
      }
    }
    if (shared.empty()) continue;
    // On equal areas std::max_element keeps the first neighbour met.
    return std::max_element(shared.begin(), shared.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
  }
  return std::nullopt;
}

// Moves the tetrahedra, vertex and cell values and relationships of `from` into `into`, and
// removes `from`. Vertices on a surface between them are shared, by their unique vertex.
void merge_block(const BRep& model, BRepBuilder& builder, const uuid& from, const uuid& into) {
  const auto& source = model.block(from).get_mesh();
  const ComponentID source_id(ComponentType("Block"), from);
  const ComponentID target_id(ComponentType("Block"), into);
  auto& target = builder.block_mesh(into);
  // Built before any vertex is added, so only vertices already in the target can be matched by
  // their unique vertex.
  absl::flat_hash_map<index_t, index_t> vertex_of_unique;
  for (index_t v = 0; v < target.nb_vertices(); ++v) {
    const index_t unique = model.unique_vertex({target_id, v});
    if (unique != NO_ID) vertex_of_unique.emplace(unique, v);
  }
  // `vertices` maps each source vertex to its target index; `added` holds the new index only for
  // created vertices and stays NO_ID for reused ones.
  std::vector<index_t> vertices(source.nb_vertices());
  std::vector<index_t> added(source.nb_vertices(), NO_ID);
  std::vector<std::pair<index_t, index_t>> uniques;
  std::vector<index_t> tetrahedra(source.nb_polyhedra());
  {
    auto mesh_builder = TetrahedralSolidBuilder<3>::create(target);
    for (index_t v = 0; v < source.nb_vertices(); ++v) {
      const index_t unique = model.unique_vertex({source_id, v});
      const auto found = unique == NO_ID ? vertex_of_unique.end() : vertex_of_unique.find(unique);
      if (found != vertex_of_unique.end()) {
        vertices[v] = found->second;
        continue;
      }
      // Reached for a source vertex with no unique vertex, or whose unique vertex no target vertex
      // shares.
      vertices[v] = added[v] = mesh_builder->create_point(source.point(v));
      // `unique` may be NO_ID here; such vertices get a new unique vertex below.
      uniques.emplace_back(vertices[v], unique);
    }
    for (index_t t = 0; t < source.nb_polyhedra(); ++t) {
      std::array<index_t, 4> corners{};
      for (local_index_t i = 0; i < 4; ++i) corners[i] = vertices[source.polyhedron_vertex(t, i)];
      // Records the new index of source tetrahedron t, which the cell attribute import uses.
      tetrahedra[t] = mesh_builder->create_tetrahedron(corners);
    }
    // Computed over the whole target, so the moved tetrahedra become adjacent to the old ones
    // through the shared vertices.
    mesh_builder->compute_polyhedron_adjacencies();
  }
  target.vertex_attribute_manager().import(source.vertex_attribute_manager(), added);
  target.polyhedron_attribute_manager().import(source.polyhedron_attribute_manager(), tetrahedra);
  for (const auto& [vertex, unique] : uniques) {
    builder.set_unique_vertex({target_id, vertex},
                              unique == NO_ID ? builder.create_unique_vertex() : unique);
  }

  // The relationships of `from` are collected before remove_block, since the block can no longer
  // be queried afterwards.
  std::vector<uuid> bounding;
  for (const auto& surface : model.boundaries(model.block(from))) bounding.push_back(surface.id());
  std::vector<uuid> internal_surfaces;
  for (const auto& item : model.internal_surfaces(model.block(from))) {
    internal_surfaces.push_back(item.id());
  }
  std::vector<uuid> internal_lines;
  for (const auto& item : model.internal_lines(model.block(from))) {
    internal_lines.push_back(item.id());
  }
  std::vector<uuid> internal_corners;
  for (const auto& item : model.internal_corners(model.block(from))) {
    internal_corners.push_back(item.id());
  }
  builder.remove_block(from);
  for (const auto& surface : bounding) {
    // A surface between `from` and `into` already bounds `into` and is not added twice;
    // tidy_inserted_model then sees it with one distinct block.
    if (!model.is_boundary(surface, into)) {
      builder.add_surface_block_boundary_relationship(surface, into);
    }
  }
  for (const auto& surface : internal_surfaces) {
    builder.add_surface_block_internal_relationship(surface, into);
  }
  for (const auto& line : internal_lines) builder.add_line_block_internal_relationship(line, into);
  for (const auto& corner : internal_corners) {
    builder.add_corner_block_internal_relationship(corner, into);
  }
}

// The distinct blocks a surface bounds or lies in, sorted.
std::vector<uuid> side_blocks(const BRep& model, const uuid& surface) {
  // Sorted so that two surfaces' lists compare with ==, whatever order the model returns them in.
  std::vector<uuid> blocks;
  const auto add = [&blocks](const uuid& id) {
    if (std::find(blocks.begin(), blocks.end(), id) == blocks.end()) blocks.push_back(id);
  };
  for (const auto& block : model.incidences(model.surface(surface))) add(block.id());
  for (const auto& block : model.embedding_blocks(model.surface(surface))) add(block.id());
  std::sort(blocks.begin(), blocks.end());
  return blocks;
}

// The vertices of one component mesh copied into another of the same model: a source vertex
// whose unique vertex the target already has is that target vertex; the others are created in
// the target, with their attribute values and unique vertices.
template <typename Mesh>
class VertexTransfer {
public:
  // Calls must follow this order: construct, create_points with the target's builder, create
  // elements through operator[], release the builder, then finish. The constructor indexes the
  // target's existing vertices by unique vertex.
  VertexTransfer(const BRep& model, const ComponentID& source_id, const Mesh& source,
                 const ComponentID& target_id, const Mesh& target)
      : model_(model), source_id_(source_id), source_(source), target_id_(target_id),
        vertices_(source.nb_vertices()), added_(source.nb_vertices(), NO_ID) {
    for (index_t v = 0; v < target.nb_vertices(); ++v) {
      const index_t unique = model.unique_vertex({target_id, v});
      if (unique != NO_ID) vertex_of_unique_.emplace(unique, v);
    }
  }

  // Creates the missing vertices with the target's mesh builder.
  template <typename MeshBuilder>
  void create_points(MeshBuilder& mesh_builder) {
    for (index_t v = 0; v < source_.nb_vertices(); ++v) {
      const index_t unique = model_.unique_vertex({source_id_, v});
      const auto found = unique == NO_ID ? vertex_of_unique_.end() : vertex_of_unique_.find(unique);
      if (found != vertex_of_unique_.end()) {
        vertices_[v] = found->second;
        continue;
      }
      // Reached when the source vertex has no unique vertex or the target has none of it; the new
      // point copies the source position.
      vertices_[v] = added_[v] = mesh_builder.create_point(source_.point(v));
      uniques_.emplace_back(vertices_[v], unique);
    }
  }

  // The target vertex of source vertex `v`.
  index_t operator[](index_t v) const { return vertices_[v]; }

  // Once the elements are created: the values and unique vertices of the created vertices.
  void finish(BRepBuilder& builder, Mesh& target) const {
    // Only entries of `added_` other than NO_ID name created vertices; reused vertices keep their
    // own values.
    target.vertex_attribute_manager().import(source_.vertex_attribute_manager(), added_);
    for (const auto& [vertex, unique] : uniques_) {
      builder.set_unique_vertex({target_id_, vertex},
                                unique == NO_ID ? builder.create_unique_vertex() : unique);
    }
  }

private:
  const BRep& model_;
  const ComponentID source_id_;
  const Mesh& source_;
  const ComponentID target_id_;
  // Unique vertex to target vertex, filled once from the target's vertices before any are created.
  absl::flat_hash_map<index_t, index_t> vertex_of_unique_;
  std::vector<index_t> vertices_;
  std::vector<index_t> added_;
  // Created target vertex with its source unique vertex, which may be NO_ID.
  std::vector<std::pair<index_t, index_t>> uniques_;
};

// Moves the triangles, vertex values and relationships of surface `from` into `into`, which
// shares lines with it, and removes `from`. A shared line still bounding another surface
// becomes internal to `into`; the others bound nothing any more.
void merge_surface(const BRep& model, BRepBuilder& builder, const uuid& from, const uuid& into) {
  const auto& source = model.surface(from).get_mesh();
  const ComponentID source_id(ComponentType("Surface"), from);
  const ComponentID target_id(ComponentType("Surface"), into);
  auto& target = builder.surface_mesh(into);
  VertexTransfer<TriangulatedSurface<3>> vertices(model, source_id, source, target_id, target);
  {
    auto mesh_builder = TriangulatedSurfaceBuilder<3>::create(target);
    vertices.create_points(*mesh_builder);
    for (index_t p = 0; p < source.nb_polygons(); ++p) {
      // Takes the first three vertices of each source polygon, so the source is read as triangles.
      mesh_builder->create_triangle({vertices[source.polygon_vertex(p, 0)],
                                     vertices[source.polygon_vertex(p, 1)],
                                     vertices[source.polygon_vertex(p, 2)]});
    }
    // Recomputed over the whole target so the moved triangles link to the target's own along
    // shared vertices.
    mesh_builder->compute_polygon_adjacencies();
  }
  vertices.finish(builder, target);
  std::vector<uuid> lines;
  for (const auto& line : model.boundaries(model.surface(from))) lines.push_back(line.id());
  std::vector<uuid> internal_lines;
  for (const auto& line : model.internal_lines(model.surface(from))) {
    internal_lines.push_back(line.id());
  }
  std::vector<uuid> internal_corners;
  for (const auto& corner : model.internal_corners(model.surface(from))) {
    internal_corners.push_back(corner.id());
  }
  std::vector<uuid> embedding;
  for (const auto& block : model.embedding_blocks(model.surface(from))) {
    embedding.push_back(block.id());
  }
  // Lines, corners and embedding blocks of `from` were read beforehand, as it cannot be queried
  // once removed.
  builder.remove_surface(from);
  for (const auto& line : lines) {
    // A line of `from` not yet bounding `into` simply becomes one of its boundaries.
    if (!model.is_boundary(line, into)) {
      builder.add_line_surface_boundary_relationship(line, into);
      continue;
    }
    // The line bounded both pieces; after dropping that relationship and `from`, any surface still
    // incident keeps it as an internal line of `into`, otherwise it bounds nothing and the line
    // pass of tidy_inserted_model removes it.
    builder.remove_relationship(line, into);
    if (model.nb_incidences(line) > 0) builder.add_line_surface_internal_relationship(line, into);
  }
  for (const auto& line : internal_lines)
    builder.add_line_surface_internal_relationship(line, into);
  for (const auto& corner : internal_corners) {
    builder.add_corner_surface_internal_relationship(corner, into);
  }
  // `into` inherits the blocks `from` lay in, unless it already lies in them.
  for (const auto& block : embedding) {
    if (!model.is_internal(into, block))
      builder.add_surface_block_internal_relationship(into, block);
  }
}

// The distinct surfaces a line bounds or lies in, sorted.
std::vector<uuid> line_sides(const BRep& model, const uuid& line) {
  // Embedding blocks go into the same list, so two lines compare equal only when their surfaces
  // and their blocks both match.
  std::vector<uuid> surfaces;
  const auto add = [&surfaces](const uuid& id) {
    if (std::find(surfaces.begin(), surfaces.end(), id) == surfaces.end()) surfaces.push_back(id);
  };
  for (const auto& surface : model.incidences(model.line(line))) add(surface.id());
  for (const auto& surface : model.embedding_surfaces(model.line(line))) add(surface.id());
  for (const auto& block : model.embedding_blocks(model.line(line))) add(block.id());
  std::sort(surfaces.begin(), surfaces.end());
  return surfaces;
}

// Moves the edges and relationships of line `from` into `into`, which meets it at `joint`,
// and removes `from`; the joint then bounds nothing.
void merge_line(const BRep& model, BRepBuilder& builder, const uuid& from, const uuid& into,
                const uuid& joint) {
  // Only edges are moved; the curve gets no adjacency pass.
  const auto& source = model.line(from).get_mesh();
  const ComponentID source_id(ComponentType("Line"), from);
  const ComponentID target_id(ComponentType("Line"), into);
  auto& target = builder.line_mesh(into);
  VertexTransfer<EdgedCurve<3>> vertices(model, source_id, source, target_id, target);
  {
    auto mesh_builder = EdgedCurveBuilder<3>::create(target);
    vertices.create_points(*mesh_builder);
    for (index_t e = 0; e < source.nb_edges(); ++e) {
      mesh_builder->create_edge(vertices[source.edge_vertex(e, 0)],
                                vertices[source.edge_vertex(e, 1)]);
    }
  }
  vertices.finish(builder, target);
  // Corners of `from` are read before remove_line for the same reason as in the other merges.
  std::vector<uuid> corners;
  for (const auto& corner : model.boundaries(model.line(from))) corners.push_back(corner.id());
  builder.remove_line(from);
  // The joint bounded both lines; once it bounds neither, the corner pass of tidy_inserted_model
  // can remove it.
  builder.remove_relationship(joint, into);
  for (const auto& corner : corners) {
    // The joint is skipped, and so is a corner already bounding `into`, as when the two lines
    // share both ends.
    if (corner != joint && !model.is_boundary(corner, into)) {
      builder.add_corner_line_boundary_relationship(corner, into);
    }
  }
}

// Drops the given outputs from a mapping; an input left without output maps to nothing.
void forget_outputs(BRepMappings& mappings, const char* type, const std::vector<uuid>& outputs) {
  // No outputs, or no mapping of this type, leaves the mappings untouched.
  if (outputs.empty() || !mappings.has_mapping_type(ComponentType(type))) return;
  auto& mapping = mappings.mapping(ComponentType(type));
  // Copied, since entries are erased and remapped while walking them.
  const auto inputs = mapping.inputs();
  for (const auto& input : inputs) {
    std::vector<uuid> kept;
    bool changed = false;
    for (const auto& output : mapping.in2out(input)) {
      if (std::find(outputs.begin(), outputs.end(), output) != outputs.end()) {
        changed = true;
      } else {
        kept.push_back(output);
      }
    }
    if (!changed) continue;
    // The input is erased and remapped to its kept outputs; when none are left it is mapped to
    // nothing rather than dropped.
    mapping.erase_input(input);
    if (kept.empty()) mapping.map_to_nothing(input);
    for (const auto& output : kept) mapping.map(input, output);
  }
}

} // namespace

TidyReport tidy_inserted_model(BRep& model, BRepMappings& mappings, std::string_view workflow) {
  TidyReport report;
  const auto* surface_mapping = mappings.has_mapping_type(ComponentType("Surface"))
                                    ? &mappings.mapping(ComponentType("Surface"))
                                    : nullptr;
  // A surface is inserted when it is no mapping output; without a "Surface" mapping nothing counts
  // as inserted.
  const auto inserted = [surface_mapping](const uuid& surface) {
    return surface_mapping != nullptr && !surface_mapping->has_mapping_output(surface);
  };
  BRepBuilder builder(model);
  std::vector<uuid> gone; // blocks removed or merged
  // In the order met, so that every process tidies alike.
  std::vector<uuid> sides; // surfaces that lost a block on one side
  std::vector<uuid> seams; // lines of removed surfaces
  // Linear-scan dedup keeps the first-met order.
  const auto remember = [](std::vector<uuid>& list, const uuid& id) {
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
  };

  // Volumes are measured once, before any merge, so a block that absorbed a sliver keeps its old
  // volume in the later test.
  double total = 0.;
  std::vector<std::pair<double, uuid>> volumes;
  for (const auto& block : model.blocks()) {
    const double volume = block_volume(block.get_mesh());
    total += volume;
    volumes.emplace_back(volume, block.id());
  }
  // Empty blocks go first, in model order; the surfaces they bounded are queued for the sides
  // pass.
  for (const auto& [volume, id] : volumes) {
    if (model.block(id).get_mesh().nb_polyhedra() > 0) continue;
    for (const auto& surface : model.boundaries(model.block(id))) remember(sides, surface.id());
    builder.remove_block(id);
    gone.push_back(id);
    ++report.nb_empty_blocks;
  }
  // Ascending by volume, then by uuid, so the smallest blocks merge first in a fixed order.
  std::sort(volumes.begin(), volumes.end());
  for (const auto& [volume, id] : volumes) {
    // Skips blocks already removed. With a total volume of 2e6 the threshold is 2, and a block of
    // volume 1.5 is merged.
    if (!model.has_block(id) || !(volume < SLIVER_VOLUME_FRACTION * total)) continue;
    const auto neighbour = largest_neighbour(model, id, inserted);
    // A sliver with no neighbouring block stays.
    if (!neighbour) continue;
    for (const auto& surface : model.boundaries(model.block(id))) remember(sides, surface.id());
    merge_block(model, builder, id, *neighbour);
    gone.push_back(id);
    ++report.nb_merged_blocks;
  }
  // Nothing was removed, so no surface lost a side; returns without logging.
  if (gone.empty()) return report;

  for (const auto& id : sides) {
    if (!model.has_surface(id)) continue;
    std::vector<uuid> blocks;
    for (const auto& block : model.incidences(model.surface(id))) {
      if (std::find(blocks.begin(), blocks.end(), block.id()) == blocks.end()) {
        blocks.push_back(block.id());
      }
    }
    // Blocks are counted distinct, so a surface with `into` on both sides after a merge counts
    // one.
    if (blocks.size() >= 2) continue;
    // An inserted surface with zero or one block is removed, and its lines become seams to check
    // for surface joins.
    if (inserted(id)) {
      for (const auto& line : model.boundaries(model.surface(id))) remember(seams, line.id());
      builder.remove_surface(id);
      ++report.nb_removed_surfaces;
    } else if (blocks.size() == 1) {
      builder.remove_relationship(id, blocks.front());
      builder.add_surface_block_internal_relationship(id, blocks.front());
    }
  }
  // Pieces of one input surface between the same blocks are joined again where a removed
  // surface alone parted them, and where one is a sliver.
  std::vector<uuid> merged_surfaces;
  // Dereferences surface_mapping, so it is only called inside the non-null branch below; out2in
  // compares the sets of input surfaces.
  const auto same_piece = [&](const uuid& a, const uuid& b) {
    return a != b && !inserted(a) && !inserted(b) &&
           surface_mapping->out2in(a) == surface_mapping->out2in(b) &&
           side_blocks(model, a) == side_blocks(model, b);
  };
  // The piece with more polygons is kept; on equal counts `from` is merged into `into` as given.
  const auto join = [&](uuid from, uuid into) {
    if (model.surface(from).get_mesh().nb_polygons() >
        model.surface(into).get_mesh().nb_polygons()) {
      std::swap(from, into);
    }
    merge_surface(model, builder, from, into);
    merged_surfaces.push_back(from);
    ++report.nb_merged_surfaces;
  };
  if (surface_mapping != nullptr) {
    for (const auto& seam : seams) {
      // A seam that is gone or lies inside a component is skipped.
      if (!model.has_line(seam) || model.nb_embeddings(seam) > 0) continue;
      std::vector<uuid> pieces;
      for (const auto& surface : model.incidences(model.line(seam))) remember(pieces, surface.id());
      // Only a seam with exactly two distinct surfaces on it is a join candidate.
      if (pieces.size() == 2 && same_piece(pieces[0], pieces[1])) join(pieces[0], pieces[1]);
    }
    // Scales the volume to an area: a total of 1e6 gives 1e4 × 1e-4 = 1.
    const double sliver_area = SLIVER_AREA_FRACTION * std::pow(total, 2. / 3.);
    // Collected once up front; entries already merged away are skipped below.
    std::vector<uuid> small;
    for (const auto& surface : model.surfaces()) {
      if (!inserted(surface.id()) && surface_area(surface.get_mesh()) < sliver_area) {
        small.push_back(surface.id());
      }
    }
    for (const auto& id : small) {
      if (!model.has_surface(id)) continue;
      std::optional<uuid> into;
      // Among same-piece neighbours across any boundary line, the one with the most polygons is
      // chosen; join may still swap the two by polygon count.
      for (const auto& line : model.boundaries(model.surface(id))) {
        for (const auto& surface : model.incidences(line)) {
          if (!same_piece(id, surface.id())) continue;
          if (!into ||
              surface.get_mesh().nb_polygons() > model.surface(*into).get_mesh().nb_polygons()) {
            into = surface.id();
          }
        }
      }
      if (into) join(id, *into);
    }
  }
  forget_outputs(mappings, "Surface", merged_surfaces);

  // Lines that bound and lie in nothing after the surface steps.
  std::vector<uuid> lines;
  for (const auto& line : model.lines()) {
    if (model.nb_incidences(line.id()) == 0 && model.nb_embeddings(line.id()) == 0) {
      lines.push_back(line.id());
    }
  }
  std::vector<uuid> joints;
  // The corners of removed lines are the joints where two line pieces may now meet alone.
  for (const auto& id : lines) {
    for (const auto& corner : model.boundaries(model.line(id))) remember(joints, corner.id());
    builder.remove_line(id);
  }
  // Pieces of one input line along the same surfaces, which only a corner of a removed line
  // parts, are joined again.
  const auto* line_mapping = mappings.has_mapping_type(ComponentType("Line"))
                                 ? &mappings.mapping(ComponentType("Line"))
                                 : nullptr;
  std::vector<uuid> merged_lines;
  for (const auto& joint : joints) {
    // Without a "Line" mapping, or when the joint is gone or lies inside a component, no join is
    // tried.
    if (line_mapping == nullptr || !model.has_corner(joint) || model.nb_embeddings(joint) > 0) {
      continue;
    }
    std::vector<uuid> pieces;
    for (const auto& line : model.incidences(model.corner(joint))) remember(pieces, line.id());
    // Joined only for exactly two distinct mapped lines with the same inputs and the same surfaces
    // and blocks.
    if (pieces.size() != 2 || !line_mapping->has_mapping_output(pieces[0]) ||
        !line_mapping->has_mapping_output(pieces[1]) ||
        line_mapping->out2in(pieces[0]) != line_mapping->out2in(pieces[1]) ||
        line_sides(model, pieces[0]) != line_sides(model, pieces[1])) {
      continue;
    }
    // The line with fewer edges is merged into the other.
    if (model.line(pieces[0]).get_mesh().nb_edges() > model.line(pieces[1]).get_mesh().nb_edges()) {
      std::swap(pieces[0], pieces[1]);
    }
    merge_line(model, builder, pieces[0], pieces[1], joint);
    merged_lines.push_back(pieces[0]);
  }
  // Merged lines are forgotten as mapping outputs together with the removed ones.
  lines.insert(lines.end(), merged_lines.begin(), merged_lines.end());
  std::vector<uuid> corners;
  // Includes joints freed by merge_line as well as corners of removed lines.
  for (const auto& corner : model.corners()) {
    if (model.nb_incidences(corner.id()) == 0 && model.nb_embeddings(corner.id()) == 0) {
      corners.push_back(corner.id());
    }
  }
  for (const auto& id : corners) builder.remove_corner(id);
  forget_outputs(mappings, "Block", gone);
  forget_outputs(mappings, "Line", lines);
  forget_outputs(mappings, "Corner", corners);
  // Runs last, after every component removal and merge.
  builder.delete_isolated_vertices();
  // Picks the singular for a count of exactly one: counted(1, "block", "blocks") gives "1 block".
  const auto counted = [](index_t count, const char* one, const char* several) {
    return absl::StrCat(count, " ", count == 1 ? one : several);
  };
  // Reached only when at least one block was removed or merged, because of the early return above.
  Logger::warn(
      "[", workflow, "] The inserted surfaces left ",
      counted(report.nb_empty_blocks, "region", "regions"), " without tetrahedra (removed) and ",
      counted(report.nb_merged_blocks, "block", "blocks"), " smaller than ", SLIVER_VOLUME_FRACTION,
      " of the model's volume (merged into their neighbours); ",
      counted(report.nb_removed_surfaces, "surface", "surfaces"), " they bounded removed and ",
      counted(report.nb_merged_surfaces, "surface piece", "surface pieces"),
      " they split off joined again.");
  return report;
}

// Applies name_after_item to each horizon, fault and model boundary with a surface-name setter,
// and to each stratigraphic unit with a block-name setter.
void name_components_after_items(ImplicitStructuralModel& model) {
  ImplicitStructuralModelBuilder builder(model);
  const auto surface_name = [&builder](const uuid& id, std::string_view name) {
    builder.set_surface_name(id, name);
  };
  for (const auto& horizon : model.horizons()) {
    name_after_item(horizon.name(), model.horizon_items(horizon), surface_name);
  }
  for (const auto& fault : model.faults()) {
    name_after_item(fault.name(), model.fault_items(fault), surface_name);
  }
  for (const auto& boundary : model.model_boundaries()) {
    name_after_item(boundary.name(), model.model_boundary_items(boundary), surface_name);
  }
  for (const auto& unit : model.stratigraphic_units()) {
    name_after_item(
        unit.name(), model.stratigraphic_unit_items(unit),
        [&builder](const uuid& id, std::string_view name) { builder.set_block_name(id, name); });
  }
}

} // namespace internal
} // namespace velta
