/*
 * Keeps BackgroundBRep's per-block piece records and splits the model's meshes along isovalues of
 * a block vertex attribute. The modifier and inserter reach the model and the records in Impl
 * through friendship. The inserter collects the non-empty block meshes and copies the attribute
 * onto surfaces through unique vertices. It then runs the tetrahedral isovalue split, interpolates
 * point attributes onto the new vertices and ties them to shared unique vertices keyed by model
 * edge and parameter. Line edges are then cut at those unique vertices, and the isosurface and
 * border facets of each block are grouped into connected pieces. The pieces are stored in Impl and
 * returned as MeshPolygon records.
 */
#include <velta/background_brep/background_brep.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include <absl/container/flat_hash_set.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/union_find.h>
#include <velta/explicit_brep/tetrahedral_isovalue_split.h>
#include <velta/mesh/edged_curve.h>

namespace velta::internal {

// Holds the model by reference, so the model must outlive the background, plus every piece
// recorded so far; later insertions add to the same maps.
struct BackgroundBRep::Impl {
  explicit Impl(BRep& brep) : model(brep) {}
  BRep& model;
  // Per block, per piece uuid, the facets in block-mesh vertex numbers.
  absl::flat_hash_map<uuid, absl::flat_hash_map<uuid, std::vector<std::array<index_t, 3>>>> pieces;
};

BackgroundBRep::BackgroundBRep(BRep& model) : impl_(std::make_unique<Impl>(model)) {}
BackgroundBRep::~BackgroundBRep() = default;

const BRep& BackgroundBRep::brep() const { return impl_->model; }

const std::vector<std::array<index_t, 3>>& BackgroundBRep::piece_facets(const uuid& block,
                                                                        const uuid& piece) const {
  // A function-local static gives a lasting empty vector to return by reference when the block or
  // the piece has no record.
  static const std::vector<std::array<index_t, 3>> none;
  const auto block_it = impl_->pieces.find(block);
  if (block_it == impl_->pieces.end()) return none;
  const auto piece_it = block_it->second.find(piece);
  return piece_it == block_it->second.end() ? none : piece_it->second;
}

BackgroundBRepBuilder::BackgroundBRepBuilder(BackgroundBRep& background)
    : background_(background) {}

BackgroundBRepModifier::BackgroundBRepModifier(BackgroundBRep& background,
                                               BackgroundBRepBuilder& /*background_builder*/,
                                               BRepBuilder& model_builder)
    : background_(background), model_builder_(model_builder) {}

// Marks each of the four vertices of every tetrahedron as used; any vertex left unmarked in any
// block makes it throw rather than remove anything, so the model is untouched either way.
void BackgroundBRepModifier::clean() {
  for (const auto& block : background_.brep().blocks()) {
    const auto& mesh = block.get_mesh();
    std::vector<bool> used(mesh.nb_vertices(), false);
    for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
      for (local_index_t v = 0; v < 4; ++v) used[mesh.polyhedron_vertex(t, v)] = true;
    }
    if (std::find(used.begin(), used.end(), false) != used.end()) {
      throw BrevanException("[BackgroundBRepModifier::clean] A block mesh has unused vertices.");
    }
  }
}

BackgroundBRepInserter::BackgroundBRepInserter(BackgroundBRepModifier& modifier)
    : modifier_(modifier) {}

namespace {

// Canonical key for a triangle whatever its vertex order, e.g. {7, 2, 5} gives {2, 5, 7}, so the
// same facet seen from two tetrahedra or in two windings matches.
std::array<index_t, 3> sorted(std::array<index_t, 3> facet) {
  std::sort(facet.begin(), facet.end());
  return facet;
}

// Facet i lists the three local vertices other than vertex i: {1, 3, 2} leaves out 0, {0, 1, 2}
// leaves out 3.
constexpr std::array<std::array<local_index_t, 3>, 4> TETRAHEDRON_FACETS{
    {{1, 3, 2}, {0, 2, 3}, {3, 1, 0}, {0, 1, 2}}};

// The split interpolates double attributes only; point-valued ones (stratigraphic locations...)
// follow here, so that no new vertex is left at the default.
template <index_t dimension>
void interpolate_point_attributes(const VertexSet& mesh,
                                  const std::vector<SplitVertexOrigin>& origins,
                                  index_t nb_initial) {
  // Only attributes that cast to a VariableAttribute of this point dimension and are marked
  // interpolable are filled; the others are skipped.
  auto& manager = mesh.vertex_attribute_manager();
  for (const auto name : manager.attribute_names()) {
    auto values = std::dynamic_pointer_cast<VariableAttribute<Point<dimension>>>(
        manager.find_generic_attribute(name));
    if (!values || !values->properties().interpolable) continue;
    for (index_t k = 0; k < origins.size(); ++k) {
      const auto& origin = origins[k];
      // New vertex k sits on the edge between its two origin vertices and gets index nb_initial +
      // k.
      const Point<dimension> a = values->value(origin.edge_vertices[0]);
      const Point<dimension> b = values->value(origin.edge_vertices[1]);
      std::array<double, dimension> mixed{};
      for (index_t c = 0; c < dimension; ++c) {
        // Linear mix along the edge: with parameter 0.25, a = (0, 0, 0) and b = (4, 8, 0), the new
        // point is (1, 2, 0).
        mixed[c] = (1. - origin.parameter) * a.value(c) + origin.parameter * b.value(c);
      }
      values->set_value(nb_initial + k, Point<dimension>{mixed});
    }
  }
}

// A point attribute may have any of the three dimensions; each pass picks only the attributes its
// cast accepts.
void interpolate_point_attributes(const VertexSet& mesh,
                                  const std::vector<SplitVertexOrigin>& origins,
                                  index_t nb_initial) {
  interpolate_point_attributes<1>(mesh, origins, nb_initial);
  interpolate_point_attributes<2>(mesh, origins, nb_initial);
  interpolate_point_attributes<3>(mesh, origins, nb_initial);
}

} // namespace

absl::flat_hash_map<uuid, std::vector<MeshPolygon>>
BackgroundBRepInserter::insert_scalar_function_isovalues(std::string_view name,
                                                         absl::Span<const double> isovalues) {
  // The model and its builder are reached through the modifier, which the friend declarations open
  // to this class.
  BRep& model = modifier_.background_.impl_->model;
  BRepBuilder& builder = modifier_.model_builder_;
  const std::string attribute{name};

  std::vector<uuid> block_ids;
  std::vector<TetrahedralSolid<3>*> solids;
  for (const auto& block : model.blocks()) {
    // Blocks without tetrahedra are left out; block_ids and solids stay parallel, so index s also
    // reads splits.solids[s].
    if (block.get_mesh().nb_polyhedra() == 0) continue;
    block_ids.push_back(block.id());
    solids.push_back(&builder.block_mesh(block.id()));
  }
  // Surfaces take the function from the blocks through the unique vertices, so that they are
  // split exactly where the blocks they bound are.
  std::vector<uuid> surface_ids;
  std::vector<TriangulatedSurface<3>*> surfaces;
  for (const auto& surface : model.surfaces()) {
    const auto& mesh = surface.get_mesh();
    if (mesh.nb_polygons() == 0) continue;
    // NaN marks a surface vertex whose value is not yet known.
    std::vector<double> values(mesh.nb_vertices(), std::nan(""));
    bool complete = true;
    for (index_t v = 0; v < mesh.nb_vertices() && complete; ++v) {
      // complete is reset before the search, so a vertex with no unique vertex, or with no block
      // vertex there, ends the loop and the surface is skipped.
      const auto unique = model.unique_vertex({surface.component_id(), v});
      complete = false;
      if (unique == NO_ID) break;
      // The value comes from the first block mesh vertex sharing this unique vertex; if that block
      // lacks the attribute, the search stops without a value.
      for (const auto& cmv : model.component_mesh_vertices(unique)) {
        if (cmv.component_id.type() != block_type()) continue;
        const auto& block_mesh = model.block(cmv.component_id.id()).get_mesh();
        const auto block_values =
            block_mesh.vertex_attribute_manager().find_attribute<double>(name);
        if (!block_values) break;
        values[v] = block_values->value(cmv.vertex);
        complete = true;
        break;
      }
    }
    // A surface with any vertex missing a value is not split at all.
    if (!complete) continue;
    auto& modifiable = builder.surface_mesh(surface.id());
    // The surface gets the attribute only for the time of the split, under the same name so the
    // split reads one attribute on blocks and surfaces alike.
    auto surface_values =
        modifiable.vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
            name, std::nan(""), {false, true, true});
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) surface_values->set_value(v, values[v]);
    surface_ids.push_back(surface.id());
    surfaces.push_back(&modifiable);
  }

  // One request carrying every isovalue for the single attribute.
  const std::vector<AttributeIsovalues> requested{
      {attribute, std::vector<double>(isovalues.begin(), isovalues.end())}};
  IsovalueSplits splits;
  try {
    splits = detail::split_meshes_along_isovalues(solids, surfaces, requested);
  } catch (...) {
    for (auto* surface : surfaces) surface->vertex_attribute_manager().delete_attribute(name);
    throw;
  }
  // On success it is removed too: it only drove the split of the surfaces.
  for (auto* surface : surfaces) surface->vertex_attribute_manager().delete_attribute(name);

  // New vertices on the same model edge at the same parameter are the same point.
  using EdgeKey = std::tuple<index_t, index_t, double>;
  // Maps (unique a, unique b, parameter) to the unique vertex created there; parameters are
  // compared exactly.
  absl::flat_hash_map<EdgeKey, index_t> new_uniques;
  // Per ordered pair of unique vertices, the parameters and unique vertices created along that
  // edge, used below to cut lines.
  absl::flat_hash_map<std::pair<index_t, index_t>, std::vector<std::pair<double, index_t>>>
      edge_uniques;
  const auto tie_new_vertices = [&](const ComponentID& component,
                                    const std::vector<SplitVertexOrigin>& origins,
                                    index_t nb_initial) {
    for (index_t k = 0; k < origins.size(); ++k) {
      const auto& origin = origins[k];
      const auto a = model.unique_vertex({component, origin.edge_vertices[0]});
      const auto b = model.unique_vertex({component, origin.edge_vertices[1]});
      const EdgeKey key{a, b, origin.parameter};
      auto it = new_uniques.find(key);
      // Only the first new vertex with a given key creates a unique vertex and an entry in
      // edge_uniques, so each cut is listed once per edge.
      if (it == new_uniques.end()) {
        it = new_uniques.emplace(key, builder.create_unique_vertex()).first;
        edge_uniques[{a, b}].emplace_back(origin.parameter, it->second);
      }
      // Ties the new component vertex, numbered after the initial ones, to the shared unique
      // vertex.
      builder.set_unique_vertex({component, nb_initial + k}, it->second);
    }
  };
  // Blocks are tied before surfaces, so a surface vertex on the same edge at the same parameter
  // reuses the block's unique vertex.
  for (index_t s = 0; s < solids.size(); ++s) {
    interpolate_point_attributes(*solids[s], splits.solids[s].new_vertices,
                                 splits.solids[s].nb_initial_vertices);
    tie_new_vertices(ComponentID{block_type(), block_ids[s]}, splits.solids[s].new_vertices,
                     splits.solids[s].nb_initial_vertices);
  }
  for (index_t s = 0; s < surfaces.size(); ++s) {
    interpolate_point_attributes(*surfaces[s], splits.surfaces[s].new_vertices,
                                 splits.surfaces[s].nb_initial_vertices);
    tie_new_vertices(ComponentID{surface_type(), surface_ids[s]}, splits.surfaces[s].new_vertices,
                     splits.surfaces[s].nb_initial_vertices);
  }

  // Lines: every edge the isosurfaces cross is cut at the vertices the blocks got there.
  std::vector<uuid> line_ids;
  // Line ids are copied first because the loop below changes the line meshes through the builder.
  for (const auto& line : model.lines()) line_ids.push_back(line.id());
  for (const auto& line_id : line_ids) {
    const ComponentID component{line_type(), line_id};
    auto& curve = builder.line_mesh(line_id);
    auto curve_builder = EdgedCurveBuilder<3>::create(curve);
    // The edge count is read once, so edges appended while cutting are not visited again.
    const auto nb_edges = curve.nb_edges();
    for (index_t e = 0; e < nb_edges; ++e) {
      const auto v0 = curve.edge_vertex(e, 0);
      const auto v1 = curve.edge_vertex(e, 1);
      const auto a = model.unique_vertex({component, v0});
      const auto b = model.unique_vertex({component, v1});
      std::vector<std::pair<double, index_t>> cuts;
      // The edge may be stored in either direction; a cut stored for (b, a) at 0.3 lies at 0.7
      // from a.
      if (auto it = edge_uniques.find({a, b}); it != edge_uniques.end()) {
        cuts = it->second;
      } else if (auto it2 = edge_uniques.find({b, a}); it2 != edge_uniques.end()) {
        for (const auto& [t, unique] : it2->second) cuts.emplace_back(1. - t, unique);
      }
      if (cuts.empty()) continue;
      // Sorting by parameter orders the new vertices from v0 to v1.
      std::sort(cuts.begin(), cuts.end());
      index_t previous = NO_ID;
      for (const auto& [t, unique] : cuts) {
        // The new line vertex takes the position of the unique vertex the blocks created there, so
        // all meshes share it.
        const auto vertex = curve_builder->create_point(model.unique_vertex_point(unique));
        builder.set_unique_vertex({component, vertex}, unique);
        if (previous == NO_ID) {
          // The first cut shortens edge e to end at the new vertex; later cuts chain new edges,
          // and the last edge reaches the old end v1. With cuts at 0.2 and 0.6, e becomes v0 to
          // p1, then p1 to p2 and p2 to v1.
          curve_builder->set_edge_vertex(e, 1, vertex);
        } else {
          curve_builder->create_edge(previous, vertex);
        }
        previous = vertex;
      }
      curve_builder->create_edge(previous, v1);
    }
  }

  // Pieces: the isosurface facets of each block, and the block's border facets lying on an
  // isosurface that no earlier block took.
  auto& pieces = modifier_.background_.impl_->pieces;
  absl::flat_hash_map<uuid, std::vector<MeshPolygon>> result;
  absl::flat_hash_set<std::array<index_t, 3>> taken_border_facets;
  for (index_t s = 0; s < solids.size(); ++s) {
    const auto& mesh = *solids[s];
    const ComponentID component{block_type(), block_ids[s]};
    // Read after the split, so the attribute also holds values for the vertices the split created.
    const auto values = mesh.vertex_attribute_manager().find_attribute<double>(name);
    std::vector<std::array<index_t, 3>> facets;
    absl::flat_hash_set<std::array<index_t, 3>> inside;
    // Isosurface triangles keep the split's orientation; inside holds their sorted keys to reject
    // duplicates below.
    for (const auto& cut : splits.solids[s].cuts) {
      for (const auto& triangle : cut.isosurface_triangles) {
        facets.push_back(triangle);
        inside.insert(sorted(triangle));
      }
    }
    absl::flat_hash_map<std::array<index_t, 3>, std::pair<index_t, std::array<index_t, 3>>>
        facet_counts;
    for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
      for (const auto& local : TETRAHEDRON_FACETS) {
        const std::array<index_t, 3> facet{mesh.polyhedron_vertex(t, local[0]),
                                           mesh.polyhedron_vertex(t, local[1]),
                                           mesh.polyhedron_vertex(t, local[2])};
        // Counts how many tetrahedra have each facet and keeps the first tetrahedron's
        // orientation; a count of 1 means the facet bounds the block.
        auto& entry = facet_counts[sorted(facet)];
        if (entry.first++ == 0) entry.second = facet;
      }
    }
    // For every isovalue, a border facet not yet taken joins the pieces when each of its three
    // values lies within the cut's tolerance of the isovalue.
    for (const auto& cut : splits.solids[s].cuts) {
      for (const auto& [key, entry] : facet_counts) {
        if (entry.first != 1 || inside.contains(key)) continue;
        bool on = true;
        for (const auto v : key)
          on = on && std::abs(values->value(v) - cut.isovalue) <= cut.tolerance;
        if (!on) continue;
        std::array<index_t, 3> uniques{};
        // Border facets are compared across blocks by their sorted unique vertices, so a facet on
        // a surface between two blocks goes only to the first block in model order.
        for (int i = 0; i < 3; ++i) uniques[i] = model.unique_vertex({component, key[i]});
        if (!taken_border_facets.insert(sorted(uniques)).second) continue;
        facets.push_back(entry.second);
        // Marking the facet inside keeps it from being added again for another isovalue.
        inside.insert(key);
      }
    }
    if (facets.empty()) continue;
    // Connected pieces: facets sharing an edge.
    UnionFind components(static_cast<index_t>(facets.size()));
    // The first facet using an edge owns it; each later facet on that edge joins the owner's set,
    // so facets sharing edges end up in one component.
    absl::flat_hash_map<std::pair<index_t, index_t>, index_t> edge_owner;
    for (index_t f = 0; f < facets.size(); ++f) {
      for (int i = 0; i < 3; ++i) {
        auto a = facets[f][i];
        auto b = facets[f][(i + 1) % 3];
        if (a > b) std::swap(a, b);
        auto [it, fresh] = edge_owner.emplace(std::make_pair(a, b), f);
        if (!fresh) components.unite(f, it->second);
      }
    }
    absl::flat_hash_map<index_t, uuid> piece_of_root;
    auto& block_pieces = pieces[block_ids[s]];
    auto& records = result[block_ids[s]];
    for (index_t f = 0; f < facets.size(); ++f) {
      const auto root = components.find(f);
      auto it = piece_of_root.find(root);
      // A uuid{} is made the first time a component root is met, and every facet of that component
      // gets it.
      if (it == piece_of_root.end()) it = piece_of_root.emplace(root, uuid{}).first;
      // A facet's record index is its position in the piece's list, so MeshPolygon::polygon
      // indexes piece_facets(block, piece).
      auto& list = block_pieces[it->second];
      records.emplace_back(it->second, static_cast<index_t>(list.size()));
      list.push_back(facets[f]);
    }
  }
  return result;
}

} // namespace velta::internal
