/*
 * Keeps the records of a background tetrahedral solid and changes them together with the mesh.
 * BackgroundSolid::Impl adds to the inherited vertex and edge records a map of facet records, an
 * exact point per vertex, and per vertex the sorted ids of the record geometries holding it. Edge
 * and facet records are not stored for their own sake: they are rebuilt from the geometries shared
 * by all the element's vertices. The builder adds vertex records and one segment geometry per edge
 * record. The inserter checks and collects triangles, cuts them into a CellComplex working on the
 * exact points, then commit() writes the new points and tetrahedra through the modifier's mesh
 * builder and rebuilds the records they touch. Per-vertex storage must be extended by
 * synchronize() before it is indexed with vertices added to the mesh since the last call.
 */
#include <velta/background_solid/background_solid.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <velta/background_surface/macro_records.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/cancellation.h>

#include "cell_complex.h"
#include "exact_geometry.h"

namespace velta {
namespace {

using internal::append_unique;
using internal::edge_key;
using internal::EdgeKey;
using internal::ExactPoint3;
using internal::HomogeneousPoint;

using FacetKey = std::array<index_t, 3>;

// Sorting makes every vertex order give the same key, e.g. {7, 2, 5} and {5, 7, 2} both give {2,
// 5, 7}.
FacetKey facet_key(FacetKey vertices) {
  std::sort(vertices.begin(), vertices.end());
  return vertices;
}

// Reads exactly four corners, so the polyhedron must be a tetrahedron.
std::array<index_t, 4> tetrahedron_vertices(const SolidMesh<3>& mesh, index_t tetrahedron) {
  return {mesh.polyhedron_vertex(tetrahedron, 0), mesh.polyhedron_vertex(tetrahedron, 1),
          mesh.polyhedron_vertex(tetrahedron, 2), mesh.polyhedron_vertex(tetrahedron, 3)};
}

// The six unordered pairs of the four local vertices.
constexpr std::array<std::array<local_index_t, 2>, 6> TETRAHEDRON_EDGES{
    {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}};
// Facet k leaves out local vertex k, e.g. {0, 3, 2} has no vertex 1; lookups sort these triples,
// so the order inside one does not matter for keys.
constexpr std::array<std::array<local_index_t, 3>, 4> TETRAHEDRON_FACETS{
    {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}}};

// Out-of-range or equal vertices give false before any mesh query; otherwise the edge exists when
// some polyhedron around v0 also has v1 among its vertices.
bool mesh_has_edge(const SolidMesh<3>& mesh, index_t v0, index_t v1) {
  if (v0 >= mesh.nb_vertices() || v1 >= mesh.nb_vertices() || v0 == v1) return false;
  for (const auto polyhedron : mesh.polyhedra_around_vertex(v0)) {
    for (local_index_t v = 0; v < mesh.nb_polyhedron_vertices(polyhedron); ++v) {
      if (mesh.polyhedron_vertex(polyhedron, v) == v1) return true;
    }
  }
  return false;
}

// Both inputs must be sorted ascending, as insert_sorted keeps memberships; e.g. {1, 3, 4} and {3,
// 4, 9} give {3, 4}.
std::vector<index_t> sorted_intersection(const std::vector<index_t>& a,
                                         const std::vector<index_t>& b) {
  std::vector<index_t> result;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(result));
  return result;
}

// Keeps the list ascending and free of duplicates: inserting 3 into {1, 3} leaves it as it is.
void insert_sorted(std::vector<index_t>& values, index_t value) {
  const auto position = std::lower_bound(values.begin(), values.end(), value);
  if (position == values.end() || *position != value) values.insert(position, value);
}

} // namespace

// Looks at every pair of local vertices of each polyhedron and keeps the length of those that are
// edges.
BackgroundConstantMetric3D
compute_constant_metric_from_maximal_edge_length(const SolidMesh<3>& mesh) {
  double longest = 0.;
  const auto length = [&mesh](index_t v0, index_t v1) {
    return Vector<3>{mesh.point(v0), mesh.point(v1)}.length();
  };
  for (index_t polyhedron = 0; polyhedron < mesh.nb_polyhedra(); ++polyhedron) {
    const auto nb_vertices = mesh.nb_polyhedron_vertices(polyhedron);
    for (local_index_t a = 0; a < nb_vertices; ++a) {
      for (local_index_t b = a + 1; b < nb_vertices; ++b) {
        // Hexahedron edges join corners differing along one axis only.
        const bool is_edge = nb_vertices == 4 || ((a ^ b) & ((a ^ b) - 1)) == 0;
        // With the test above, a = 1, b = 3 gives a ^ b = 2 and 2 & 1 = 0, an edge; a = 0, b = 3
        // gives 3 & 2 = 2, not an edge.
        if (!is_edge) continue;
        longest = std::max(longest, length(mesh.polyhedron_vertex(polyhedron, a),
                                           mesh.polyhedron_vertex(polyhedron, b)));
      }
    }
  }
  // Stays 0 when the mesh has no polyhedra.
  return BackgroundConstantMetric3D{longest};
}

namespace internal {

/// The closed set behind edge and facet records: a segment (a mesh edge given to the
/// builder) or an inserted triangle. Mesh vertices list the geometries holding them, and an
/// edge or facet carries the records of the geometries holding all its vertices.
struct RecordGeometry {
  // Triangles: the exact corners, to recognise a triangle inserted again.
  std::vector<ExactPoint3> corners;
  // Given to every mesh edge whose two vertices both hold this geometry.
  std::vector<MeshEdge> edge_records;
  // Given to every facet whose three vertices hold this geometry; segments leave it empty, so they
  // never give facet records.
  std::vector<MeshPolygon> polygon_records;
  // Triangles: the surface and its vertices at the corners, for MeshVertex records.
  uuid surface;
  // Indexed by corner, like corners; left NO_ID for segments.
  std::array<index_t, 3> surface_vertices{{NO_ID, NO_ID, NO_ID}};
};

} // namespace internal

using internal::RecordGeometry;

// MacroRecords provides vertex_records, edge_records and extend_vertices; this adds the facet and
// geometry state they are rebuilt from.
struct BackgroundSolid::Impl : internal::MacroRecords {
  explicit Impl(const TetrahedralSolid<3>& solid) : mesh(solid) {}
  // Copies all record state but binds it to another mesh, which must number its vertices as the
  // source does for the copied indices to stay valid.
  Impl(const TetrahedralSolid<3>& solid, const Impl& other)
      : MacroRecords(other), mesh(solid), facet_records(other.facet_records),
        exact_points(other.exact_points), memberships(other.memberships),
        geometries(other.geometries), triangle_geometries(other.triangle_geometries) {}

  /// Extends the per-vertex storage to the current number of mesh vertices; vertices
  /// created outside this library are exactly at their double position.
  /// BrevanDataException, nothing changed, for such a vertex with a non-finite coordinate.
  void synchronize() {
    // All new vertices are checked before any storage grows, so a throw leaves every vector as it
    // was.
    const auto nb = mesh.nb_vertices();
    for (auto v = static_cast<index_t>(exact_points.size()); v < nb; ++v) {
      for (index_t axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(mesh.point(v).value(axis))) {
          throw BrevanDataException("[BackgroundSolid] Vertex ", v,
                                    " has a non-finite coordinate.");
        }
      }
    }
    extend_vertices(nb);
    // Never shrinks memberships, which commit() may already have extended.
    memberships.resize(std::max<std::size_t>(memberships.size(), nb));
    exact_points.reserve(nb);
    // Vertices not created by the cuts get their double position as exact position.
    for (auto v = static_cast<index_t>(exact_points.size()); v < nb; ++v) {
      exact_points.emplace_back(ExactPoint3{mesh.point(v)});
    }
  }

  // Rebuilds the edge's list from scratch: the union of the edge records of the geometries held by
  // both ends. E.g. v0 held by {2, 5} and v1 by {5, 8} gives the records of geometry 5 only.
  void refresh_edge(index_t v0, index_t v1) {
    if (memberships[v0].empty() || memberships[v1].empty()) {
      edge_records.erase(edge_key(v0, v1));
      return;
    }
    std::vector<MeshEdge> records;
    for (const auto geometry : sorted_intersection(memberships[v0], memberships[v1])) {
      for (const auto& record : geometries[geometry].edge_records) append_unique(records, record);
    }
    // An empty list is erased rather than stored, so lookups fall back to the shared empty list.
    if (records.empty()) {
      edge_records.erase(edge_key(v0, v1));
    } else {
      edge_records[edge_key(v0, v1)] = std::move(records);
    }
  }

  // Same rebuild over three vertices; the key must already be sorted, since it is used as is in
  // the map.
  void refresh_facet(const FacetKey& key) {
    if (memberships[key[0]].empty() || memberships[key[1]].empty() || memberships[key[2]].empty()) {
      facet_records.erase(key);
      return;
    }
    std::vector<MeshPolygon> records;
    const auto shared = sorted_intersection(
        sorted_intersection(memberships[key[0]], memberships[key[1]]), memberships[key[2]]);
    for (const auto geometry : shared) {
      for (const auto& record : geometries[geometry].polygon_records) {
        append_unique(records, record);
      }
    }
    if (records.empty()) {
      facet_records.erase(key);
    } else {
      facet_records[key] = std::move(records);
    }
  }

  const TetrahedralSolid<3>& mesh;
  // Keyed by the sorted vertex triple.
  absl::flat_hash_map<FacetKey, std::vector<MeshPolygon>> facet_records;
  // Kept unreduced, as the cuts built them; exact_coordinates reduces on demand.
  std::vector<HomogeneousPoint> exact_points;
  // Per vertex, the sorted ids of the geometries holding it.
  std::vector<std::vector<index_t>> memberships;
  // A geometry's id is its index; geometries are only appended.
  std::vector<RecordGeometry> geometries;
  // For each (surface, triangle), the ids of its geometries: several when the same triangle was
  // inserted with other corners or vertices.
  absl::flat_hash_map<std::pair<uuid, index_t>, std::vector<index_t>> triangle_geometries;
};

// Synchronizing at once makes a non-finite vertex fail at construction.
BackgroundSolid::BackgroundSolid(const TetrahedralSolid<3>& mesh)
    : impl_(std::make_unique<Impl>(mesh)) {
  impl_->synchronize();
}
BackgroundSolid::~BackgroundSolid() = default;
BackgroundSolid::BackgroundSolid(BackgroundSolid&&) noexcept = default;
BackgroundSolid& BackgroundSolid::operator=(BackgroundSolid&&) noexcept = default;

const TetrahedralSolid<3>& BackgroundSolid::mesh() const { return impl_->mesh; }

const std::vector<MeshVertex>& BackgroundSolid::macro_vertices(index_t vertex) const {
  return impl_->macro_vertices(vertex);
}

const std::vector<MeshEdge>& BackgroundSolid::macro_edges(index_t v0, index_t v1) const {
  return impl_->macro_edges(v0, v1);
}

// A neighbour is reached through every tetrahedron around the vertex, so it is met several times;
// append_unique keeps each record once. A vertex out of range gives an empty list.
std::vector<MeshEdge> BackgroundSolid::incident_macro_edges(index_t vertex) const {
  std::vector<MeshEdge> result;
  if (vertex >= impl_->mesh.nb_vertices()) return result;
  for (const auto tetrahedron : impl_->mesh.polyhedra_around_vertex(vertex)) {
    for (const auto other : tetrahedron_vertices(impl_->mesh, tetrahedron)) {
      if (other == vertex) continue;
      for (const auto& record : macro_edges(vertex, other)) append_unique(result, record);
    }
  }
  return result;
}

const std::vector<MeshPolygon>&
BackgroundSolid::macro_facets(const std::array<index_t, 3>& facet_vertices) const {
  // A static empty list lets a reference be returned for a facet without records.
  static const std::vector<MeshPolygon> none;
  const auto found = impl_->facet_records.find(facet_key(facet_vertices));
  return found == impl_->facet_records.end() ? none : found->second;
}

std::array<std::string, 3> BackgroundSolid::exact_coordinates(index_t vertex) const {
  internal::check_vertex_exists("BackgroundSolid::exact_coordinates", vertex,
                                impl_->mesh.nb_vertices());
  // Vertices added after the last synchronize have no exact point yet and are read from the mesh.
  ExactPoint3 point;
  if (vertex < impl_->exact_points.size()) {
    // Reduces the stored unreduced point only for output.
    point = impl_->exact_points[vertex].canonical();
  } else {
    // Created elsewhere: exactly at its double position.
    const auto& position = impl_->mesh.point(vertex);
    for (index_t axis = 0; axis < 3; ++axis) {
      if (!std::isfinite(position.value(axis))) {
        throw BrevanDataException("[BackgroundSolid::exact_coordinates] Vertex ", vertex,
                                  " has a non-finite coordinate.");
      }
    }
    point = ExactPoint3{position};
  }
  return {point.c[0].get_str(), point.c[1].get_str(), point.c[2].get_str()};
}

// The copy has the same vertex and tetrahedron numbering, so copied record indices stay valid on
// it.
BackgroundSolid::Clone BackgroundSolid::clone() const {
  const auto& source = impl_->mesh;
  Clone result;
  result.mesh = TetrahedralSolid<3>::create();
  {
    auto builder = TetrahedralSolidBuilder<3>::create(*result.mesh);
    for (index_t v = 0; v < source.nb_vertices(); ++v) builder->create_point(source.point(v));
    for (index_t t = 0; t < source.nb_polyhedra(); ++t) {
      builder->create_tetrahedron(tetrahedron_vertices(source, t));
    }
    builder->compute_polyhedron_adjacencies();
  }
  // Built first over the copy, then its state is replaced by a copy of this one's bound to the new
  // mesh.
  result.background = std::make_unique<BackgroundSolid>(*result.mesh);
  result.background->impl_ = std::make_unique<Impl>(*result.mesh, *impl_);
  // Adds exact points for source vertices not yet synchronized, since the copy has as many
  // vertices as the source mesh.
  result.background->impl_->synchronize();
  return result;
}

BackgroundSolidBuilder::BackgroundSolidBuilder(BackgroundSolid& background)
    : background_(&background) {}

void BackgroundSolidBuilder::add_macro_vertex_info(const MeshVertex& record, index_t vertex) {
  internal::add_vertex_record(*background_->impl_, "BackgroundSolidBuilder::add_macro_vertex_info",
                              record, vertex);
}

// The edge check comes before synchronize(), and both can throw before any record is written.
void BackgroundSolidBuilder::add_macro_edge_info(const MeshEdge& record, index_t v0, index_t v1) {
  auto& data = *background_->impl_;
  internal::check_edge_exists("BackgroundSolidBuilder::add_macro_edge_info", "tetrahedron",
                              mesh_has_edge(data.mesh, v0, v1), v0, v1);
  data.synchronize();
  auto& records = data.edge_records[edge_key(v0, v1)];
  // A record already on the edge adds no new geometry.
  if (std::find(records.begin(), records.end(), record) != records.end()) return;
  records.push_back(record);
  // Each new record gets its own segment geometry, held by both ends; vertices created on the edge
  // later get it through the memberships the cell complex gives them.
  const auto geometry = static_cast<index_t>(data.geometries.size());
  RecordGeometry segment;
  segment.edge_records = {record};
  data.geometries.push_back(std::move(segment));
  insert_sorted(data.memberships[v0], geometry);
  insert_sorted(data.memberships[v1], geometry);
}

struct BackgroundSolidModifier::Impl {
  Impl(BackgroundSolid& solid, BackgroundSolidBuilder& solid_builder,
       TetrahedralSolidBuilder<3>& tetrahedral_builder)
      : background(solid), background_builder(solid_builder), mesh_builder(tetrahedral_builder) {}

  BackgroundSolid::Impl& data() { return *background.impl_; }

  // Isolated vertices are removed first, then memberships are compacted with the same mapping.
  std::vector<index_t> clean() {
    auto& d = data();
    const auto old_to_new = internal::remove_isolated_vertices(d, mesh_builder);
    internal::compact(d.memberships, old_to_new);
    absl::flat_hash_map<FacetKey, std::vector<MeshPolygon>> facets;
    for (auto& [key, records] : d.facet_records) {
      FacetKey renumbered;
      // Empty lists are dropped, and so is any facet losing a vertex.
      bool kept = !records.empty();
      for (int k = 0; k < 3; ++k) {
        renumbered[k] = old_to_new[key[k]];
        kept = kept && renumbered[k] != NO_ID;
      }
      // Re-sorted since renumbering may change the order of the three vertices.
      if (kept) facets.emplace(facet_key(renumbered), std::move(records));
    }
    d.facet_records = std::move(facets);
    mesh_builder.compute_polyhedron_adjacencies();
    return old_to_new;
  }

  BackgroundSolid& background;
  BackgroundSolidBuilder& background_builder;
  TetrahedralSolidBuilder<3>& mesh_builder;
};

BackgroundSolidModifier::BackgroundSolidModifier(BackgroundSolid& background,
                                                 BackgroundSolidBuilder& background_builder,
                                                 TetrahedralSolidBuilder<3>& mesh_builder)
    : impl_(std::make_unique<Impl>(background, background_builder, mesh_builder)) {}
BackgroundSolidModifier::~BackgroundSolidModifier() = default;
BackgroundSolidModifier::BackgroundSolidModifier(BackgroundSolidModifier&&) noexcept = default;
BackgroundSolidModifier&
BackgroundSolidModifier::operator=(BackgroundSolidModifier&&) noexcept = default;

std::vector<index_t> BackgroundSolidModifier::clean() { return impl_->clean(); }

struct BackgroundSolidInserter::Impl {
  Impl(BackgroundSolidModifier& solid_modifier, const BackgroundConstantMetric3D& target)
      : modifier(solid_modifier), metric(target) {}

  // One triangle to insert. geometry_id is either a matching existing geometry or an id reserved
  // in insert(); new_geometry tells commit() to append it.
  struct Pending {
    uuid surface;
    index_t triangle;
    std::array<index_t, 3> surface_vertices;
    internal::TriangleGeometry geometry;
    index_t geometry_id;
    bool new_geometry;
  };

  /// Writes the cut complex into the mesh and refreshes the records it touches.
  void commit(BackgroundSolid::Impl& data, internal::CellComplex::Result& result,
              const std::vector<Pending>& pending) {
    // New points are appended in the complex's order, so point k gets index old count + k, the
    // index its exact point and memberships get in the same loop.
    auto& mesh_builder = modifier.impl_->mesh_builder;
    const auto& mesh = data.mesh;
    for (std::size_t k = 0; k < result.new_points.size(); ++k) {
      mesh_builder.create_point(result.new_points[k].rounded());
      data.exact_points.push_back(std::move(result.new_points[k]));
      data.memberships.push_back(std::move(result.new_memberships[k]));
    }
    // exact_points already covers every vertex here, so this only extends the inherited vertex
    // storage.
    data.synchronize();
    // A gained list replaces the vertex's whole membership list.
    for (auto& [vertex, geometries] : result.gained_memberships) {
      data.memberships[vertex] = std::move(geometries);
    }
    // Appended in pending order, the order in which insert() reserved ids, so each new geometry
    // lands at its geometry_id.
    for (const auto& item : pending) {
      if (!item.new_geometry) continue;
      RecordGeometry geometry;
      geometry.corners.assign(item.geometry.exact_corners.begin(),
                              item.geometry.exact_corners.end());
      geometry.edge_records = {MeshEdge{item.surface, item.triangle}};
      geometry.polygon_records = {MeshPolygon{item.surface, item.triangle}};
      geometry.surface = item.surface;
      geometry.surface_vertices = item.surface_vertices;
      data.geometries.push_back(std::move(geometry));
      data.triangle_geometries[{item.surface, item.triangle}].push_back(item.geometry_id);
    }

    // Records of every edge and facet of a replaced tetrahedron are dropped; those still in the
    // mesh are rebuilt below from the kept and new tetrahedra.
    std::vector<std::array<index_t, 4>> refreshed;
    std::vector<bool> to_delete(mesh.nb_polyhedra(), false);
    for (const auto tetrahedron : result.replaced_tetrahedra) {
      const auto vertices = tetrahedron_vertices(mesh, tetrahedron);
      for (const auto& edge : TETRAHEDRON_EDGES) {
        data.edge_records.erase(edge_key(vertices[edge[0]], vertices[edge[1]]));
      }
      for (const auto& facet : TETRAHEDRON_FACETS) {
        data.facet_records.erase(
            facet_key({vertices[facet[0]], vertices[facet[1]], vertices[facet[2]]}));
      }
      to_delete[tetrahedron] = true;
    }
    for (const auto tetrahedron : result.kept_tetrahedra) {
      refreshed.push_back(tetrahedron_vertices(mesh, tetrahedron));
    }
    for (const auto& tetrahedron : result.new_tetrahedra) {
      mesh_builder.create_tetrahedron(tetrahedron);
      refreshed.push_back(tetrahedron);
    }
    // Covers the appended tetrahedra with false so only replaced ones are deleted.
    to_delete.resize(mesh.nb_polyhedra(), false);
    mesh_builder.delete_polyhedra(to_delete);
    mesh_builder.compute_polyhedron_adjacencies();

    // Only elements whose vertices all lie on some geometry can carry records.
    absl::flat_hash_set<EdgeKey> done_edges;
    absl::flat_hash_set<FacetKey> done_facets;
    // The done sets make an edge or facet shared by several tetrahedra be rebuilt once.
    for (const auto& vertices : refreshed) {
      for (const auto& edge : TETRAHEDRON_EDGES) {
        const auto key = edge_key(vertices[edge[0]], vertices[edge[1]]);
        if (data.memberships[key.first].empty() || data.memberships[key.second].empty()) {
          continue;
        }
        if (done_edges.insert(key).second) data.refresh_edge(key.first, key.second);
      }
      for (const auto& facet : TETRAHEDRON_FACETS) {
        const auto key = facet_key({vertices[facet[0]], vertices[facet[1]], vertices[facet[2]]});
        if (data.memberships[key[0]].empty() || data.memberships[key[1]].empty() ||
            data.memberships[key[2]].empty()) {
          continue;
        }
        if (done_facets.insert(key).second) data.refresh_facet(key);
      }
    }
    // Each corner lying on a mesh vertex gives that vertex the record of the surface vertex at
    // that corner.
    for (const auto& corner : result.corners) {
      const auto& geometry = data.geometries[corner.geometry];
      append_unique(data.vertex_records[corner.vertex],
                    MeshVertex{geometry.surface, geometry.surface_vertices[corner.corner]});
    }
  }

  // Every batch is checked before anything changes, so a null surface or a bad index throws with
  // the mesh and records untouched.
  ElementInsertionInfo insert(absl::Span<const SurfaceTriangles> batches) {
    for (const auto& batch : batches) {
      if (batch.surface == nullptr) {
        throw BrevanDataException("[BackgroundSolidInserter::insert_surface_triangles] A "
                                  "surface is null.");
      }
      for (const auto triangle : batch.triangles) {
        if (triangle >= batch.surface->nb_polygons()) {
          throw BrevanDataException("[BackgroundSolidInserter::insert_surface_triangles] The "
                                    "surface has no triangle ",
                                    triangle, " (", batch.surface->nb_polygons(), " triangles).");
        }
      }
    }
    auto& data = *modifier.impl_->background.impl_;
    data.synchronize();
    ElementInsertionInfo info;
    std::vector<Pending> pending;
    // Ids for new geometries are reserved from here in the order pending items are made.
    auto next_geometry = static_cast<index_t>(data.geometries.size());
    absl::flat_hash_set<std::pair<uuid, index_t>> listed;
    for (const auto& batch : batches) {
      const auto& surface = *batch.surface;
      for (const auto triangle : batch.triangles) {
        // A (surface id, triangle) pair listed twice, even in two batches, is handled once.
        if (!listed.emplace(surface.id(), triangle).second) continue;
        Pending item;
        item.surface = surface.id();
        item.triangle = triangle;
        std::array<Point<3>, 3> corners;
        bool finite = true;
        for (local_index_t k = 0; k < 3; ++k) {
          item.surface_vertices[k] = surface.polygon_vertex(triangle, k);
          corners[k] = surface.point(item.surface_vertices[k]);
          for (index_t axis = 0; axis < 3; ++axis) {
            finite = finite && std::isfinite(corners[k].value(axis));
          }
        }
        if (!finite) {
          info.issues.insert(insertion_issue::NON_FINITE_COORDINATES);
          continue;
        }
        // make fails for a triangle with collinear or repeated vertices.
        if (!internal::TriangleGeometry::make(corners, item.geometry)) {
          info.issues.insert(insertion_issue::DEGENERATE_ELEMENT);
          continue;
        }
        item.new_geometry = true;
        // A triangle already inserted with equal exact corners and surface vertices reuses its
        // geometry, so no second geometry carries the same records.
        const auto known = data.triangle_geometries.find({surface.id(), triangle});
        if (known != data.triangle_geometries.end()) {
          for (const auto geometry : known->second) {
            const auto& corners_before = data.geometries[geometry].corners;
            if (std::equal(corners_before.begin(), corners_before.end(),
                           item.geometry.exact_corners.begin()) &&
                data.geometries[geometry].surface_vertices == item.surface_vertices) {
              item.geometry_id = geometry;
              item.new_geometry = false;
            }
          }
        }
        if (item.new_geometry) item.geometry_id = next_geometry++;
        pending.push_back(std::move(item));
      }
    }
    // Nothing valid to insert: the mesh and records are left unchanged.
    if (pending.empty()) return info;

    internal::CellComplex complex{data.mesh, data.exact_points, data.memberships};
    // The background changes only in commit(): a stop before it leaves it as it was.
    for (const auto& item : pending) {
      check_cancellation("BackgroundSolidInserter::insert_surface_triangles");
      // A triangle outside the domain is reported but still goes to commit() with its reserved id.
      if (!complex.insert_triangle(item.geometry, item.geometry_id)) {
        info.issues.insert(insertion_issue::OUTSIDE_DOMAIN);
      }
    }
    // Cancellation is checked again after the cut, before commit() writes anything.
    auto result = complex.finish();
    check_cancellation("BackgroundSolidInserter::insert_surface_triangles");
    commit(data, result, pending);
    return info;
  }

  BackgroundSolidModifier& modifier;
  BackgroundConstantMetric3D metric;
};

BackgroundSolidInserter::BackgroundSolidInserter(BackgroundSolidModifier& modifier,
                                                 const BackgroundConstantMetric3D& metric)
    : impl_(std::make_unique<Impl>(modifier, metric)) {}
BackgroundSolidInserter::~BackgroundSolidInserter() = default;
BackgroundSolidInserter::BackgroundSolidInserter(BackgroundSolidInserter&&) noexcept = default;
BackgroundSolidInserter&
BackgroundSolidInserter::operator=(BackgroundSolidInserter&&) noexcept = default;

ElementInsertionInfo
BackgroundSolidInserter::insert_surface_triangles(const TriangulatedSurface<3>& surface,
                                                  absl::Span<const index_t> triangles) {
  // A single surface is handled as a one-batch insertion.
  const SurfaceTriangles batch{&surface, triangles};
  return impl_->insert({&batch, 1});
}

ElementInsertionInfo
BackgroundSolidInserter::insert_surfaces_triangles(absl::Span<const SurfaceTriangles> batches) {
  return impl_->insert(batches);
}

} // namespace velta
