/*
 * Stores volumetric meshes of tetrahedra and hexahedra in flat arrays held by SolidMesh::Impl. The
 * read-only SolidMesh methods query these arrays, and the SolidMeshBuilder methods change them by
 * reaching into impl_. Each polyhedron is a run of corners plus a run of facet-adjacency entries.
 * The facet tables map a local facet to its corners, and nb_facets_of_size picks the table from
 * the vertex count alone. A per-vertex list of using polyhedra is appended to on creation and
 * rebuilt after every deletion, and adjacencies stay empty until compute_polyhedron_adjacencies
 * fills them or copy_polyhedron_adjacencies takes them from a mesh with identical polyhedra.
 */
#include <velta/mesh/solid_mesh.h>

#include <algorithm>
#include <tuple>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

// Facet tables of the two polyhedron kinds, in local vertex numbers, each facet turning
// counter-clockwise seen from outside a positively oriented polyhedron. Tetrahedron facet f
// leaves out local vertex f; hexahedron facets 2k and 2k+1 are the near and far ends along
// axis k.
constexpr local_index_t NB_TETRAHEDRON_FACETS = 4;
constexpr std::array<std::array<local_index_t, 3>, 4> TETRAHEDRON_FACETS{
    {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}}};
constexpr local_index_t NB_HEXAHEDRON_FACETS = 6;
constexpr std::array<std::array<local_index_t, 4>, 6> HEXAHEDRON_FACETS{
    {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}}};

// Any vertex count other than 4 is taken as a hexahedron, so this gives 4 facets for a tetrahedron
// and 6 otherwise; every loop over the facets of a polyhedron in this file relies on it.
local_index_t nb_facets_of_size(index_t nb_vertices) {
  return nb_vertices == 4 ? NB_TETRAHEDRON_FACETS : NB_HEXAHEDRON_FACETS;
}

} // namespace

std::string PolyhedronFacet::string() const {
  return concatenate("(polyhedron ", polyhedron_id, ", facet ", static_cast<int>(facet_id), ")");
}

template <index_t dimension>
struct SolidMesh<dimension>::Impl {
  // Indexed by vertex; vertices_created and vertices_deleted keep it the same length as the vertex
  // set.
  std::vector<Point<dimension>> points;
  // Polyhedron p has the corners [vertex_offsets[p], vertex_offsets[p+1]) of `corners`
  // and the facets [facet_offsets[p], facet_offsets[p+1]) of `adjacents`, where the entry
  // of a facet is the polyhedron across it and that polyhedron's facet (NO_ID for none).
  std::vector<index_t> corners;
  // The leading 0 lets offsets[p] and offsets[p+1] bound polyhedron p for every p, so the size is
  // one more than the polyhedron count.
  std::vector<index_t> vertex_offsets{0};
  // Grows in step with vertex_offsets: a tetrahedron adds 4 entries to adjacents, a hexahedron 6.
  std::vector<index_t> facet_offsets{0};
  std::vector<std::pair<index_t, local_index_t>> adjacents;
  // Per vertex, the polyhedra using it in increasing order, kept up to date by every change.
  std::vector<std::vector<index_t>> polyhedra_around;
  // Mutable so that the const accessor polyhedron_attribute_manager can hand out a modifiable
  // reference.
  mutable AttributeManager polyhedron_attributes;

  index_t nb_polyhedra() const { return static_cast<index_t>(vertex_offsets.size() - 1); }
  index_t nb_vertices_of(index_t polyhedron) const {
    return vertex_offsets[polyhedron + 1] - vertex_offsets[polyhedron];
  }

  // Returns the facet's global vertices in table order, 3 for a tetrahedron and 4 for a
  // hexahedron, so the facet's orientation is kept; the caller must already have checked facet
  // against the polyhedron's facet count.
  std::vector<index_t> facet_vertices(index_t polyhedron, local_index_t facet) const {
    const index_t* polyhedron_corners = &corners[vertex_offsets[polyhedron]];
    std::vector<index_t> result;
    if (nb_vertices_of(polyhedron) == 4) {
      for (const auto local : TETRAHEDRON_FACETS[facet]) {
        result.push_back(polyhedron_corners[local]);
      }
    } else {
      for (const auto local : HEXAHEDRON_FACETS[facet]) {
        result.push_back(polyhedron_corners[local]);
      }
    }
    return result;
  }

  // Discards every list and refills them by walking polyhedra in increasing order, which gives the
  // increasing order the lists promise; a polyhedron appears once per vertex since creation
  // refuses repeated vertices.
  void rebuild_polyhedra_around(index_t nb_vertices) {
    polyhedra_around.assign(nb_vertices, {});
    for (index_t polyhedron = 0; polyhedron < nb_polyhedra(); ++polyhedron) {
      for (index_t corner = vertex_offsets[polyhedron]; corner < vertex_offsets[polyhedron + 1];
           ++corner) {
        polyhedra_around[corners[corner]].push_back(polyhedron);
      }
    }
  }

  // Compacts polyhedra, adjacencies and polyhedron attributes; the caller rebuilds
  // polyhedra_around.
  std::vector<index_t> remove_polyhedra(const std::vector<bool>& to_delete) {
    // old_to_new[p] is NO_ID for a deleted polyhedron and its new number otherwise, so a kept
    // facet whose neighbour is deleted becomes a border through the remapping below.
    auto old_to_new = internal::old_to_new_mapping(to_delete);
    std::vector<index_t> kept_corners;
    std::vector<std::pair<index_t, local_index_t>> kept_adjacents;
    std::vector<index_t> kept_vertex_offsets{0};
    std::vector<index_t> kept_facet_offsets{0};
    for (index_t polyhedron = 0; polyhedron < nb_polyhedra(); ++polyhedron) {
      if (old_to_new[polyhedron] == NO_ID) continue;
      kept_corners.insert(kept_corners.end(), corners.begin() + vertex_offsets[polyhedron],
                          corners.begin() + vertex_offsets[polyhedron + 1]);
      for (index_t facet = facet_offsets[polyhedron]; facet < facet_offsets[polyhedron + 1];
           ++facet) {
        // The neighbour's local facet number stays valid: its vertex count, and so its facet
        // table, does not change.
        auto adjacent = adjacents[facet];
        if (adjacent.first != NO_ID) {
          adjacent.first = old_to_new[adjacent.first];
        }
        kept_adjacents.push_back(adjacent);
      }
      kept_vertex_offsets.push_back(static_cast<index_t>(kept_corners.size()));
      kept_facet_offsets.push_back(static_cast<index_t>(kept_adjacents.size()));
    }
    corners = std::move(kept_corners);
    adjacents = std::move(kept_adjacents);
    vertex_offsets = std::move(kept_vertex_offsets);
    facet_offsets = std::move(kept_facet_offsets);
    // Brings the attribute store to one entry per old polyhedron first, so that the flags of
    // to_delete line up with its elements.
    polyhedron_attributes.resize(static_cast<index_t>(to_delete.size()));
    polyhedron_attributes.delete_elements(to_delete);
    return old_to_new;
  }
};

template <index_t dimension>
SolidMesh<dimension>::SolidMesh() : impl_(std::make_unique<Impl>()) {}
template <index_t dimension>
SolidMesh<dimension>::~SolidMesh() = default;
template <index_t dimension>
SolidMesh<dimension>::SolidMesh(SolidMesh&&) noexcept = default;
template <index_t dimension>
SolidMesh<dimension>& SolidMesh<dimension>::operator=(SolidMesh&&) noexcept = default;

template <index_t dimension>
index_t SolidMesh<dimension>::nb_polyhedra() const {
  return impl_->nb_polyhedra();
}

template <index_t dimension>
local_index_t SolidMesh<dimension>::nb_polyhedron_vertices(index_t polyhedron) const {
  // Runs before any array access, since vertex_offsets[polyhedron + 1] would otherwise be read out
  // of range.
  check_polyhedron(polyhedron, "SolidMesh::nb_polyhedron_vertices");
  return static_cast<local_index_t>(impl_->nb_vertices_of(polyhedron));
}

template <index_t dimension>
local_index_t SolidMesh<dimension>::nb_polyhedron_facets(index_t polyhedron) const {
  check_polyhedron(polyhedron, "SolidMesh::nb_polyhedron_facets");
  return nb_facets_of_size(impl_->nb_vertices_of(polyhedron));
}

template <index_t dimension>
index_t SolidMesh<dimension>::polyhedron_vertex(index_t polyhedron,
                                                local_index_t local_vertex) const {
  check_polyhedron(polyhedron, "SolidMesh::polyhedron_vertex");
  // Checked against this polyhedron's own count: a larger index would otherwise read the corners
  // of the next polyhedron.
  if (local_vertex >= impl_->nb_vertices_of(polyhedron)) {
    throw BrevanDataException("[SolidMesh::polyhedron_vertex] Polyhedron ", polyhedron,
                              " has no vertex ", static_cast<int>(local_vertex), ".");
  }
  return impl_->corners[impl_->vertex_offsets[polyhedron] + local_vertex];
}

template <index_t dimension>
std::vector<index_t>
SolidMesh<dimension>::polyhedron_facet_vertices(const PolyhedronFacet& facet) const {
  // nb_polyhedron_facets validates the polyhedron first, so a bad polyhedron id throws under that
  // method's name before the facet check is reached.
  if (facet.facet_id >= nb_polyhedron_facets(facet.polyhedron_id)) {
    throw BrevanDataException("[SolidMesh::polyhedron_facet_vertices] Polyhedron ",
                              facet.polyhedron_id, " has no facet ",
                              static_cast<int>(facet.facet_id), ".");
  }
  return impl_->facet_vertices(facet.polyhedron_id, facet.facet_id);
}

template <index_t dimension>
std::optional<PolyhedronFacet>
SolidMesh<dimension>::polyhedron_adjacent_facet(const PolyhedronFacet& facet) const {
  if (facet.facet_id >= nb_polyhedron_facets(facet.polyhedron_id)) {
    throw BrevanDataException("[SolidMesh::polyhedron_adjacent_facet] Polyhedron ",
                              facet.polyhedron_id, " has no facet ",
                              static_cast<int>(facet.facet_id), ".");
  }
  // The facet entries of polyhedron p start at facet_offsets[p]; the pair holds the neighbour and
  // the neighbour's own local facet, which lets a walk carry on from the other side.
  const auto& adjacent =
      impl_->adjacents[impl_->facet_offsets[facet.polyhedron_id] + facet.facet_id];
  if (adjacent.first == NO_ID) return std::nullopt;
  return PolyhedronFacet{adjacent.first, adjacent.second};
}

template <index_t dimension>
std::optional<index_t>
SolidMesh<dimension>::polyhedron_adjacent(const PolyhedronFacet& facet) const {
  // Keeps only the polyhedron half of the neighbouring facet.
  const auto adjacent = polyhedron_adjacent_facet(facet);
  if (!adjacent) return std::nullopt;
  return adjacent->polyhedron_id;
}

template <index_t dimension>
std::vector<index_t> SolidMesh<dimension>::polyhedra_around_vertex(index_t vertex) const {
  this->check_vertex(vertex, "SolidMesh::polyhedra_around_vertex");
  // Returns a copy of the list, in increasing polyhedron order.
  return impl_->polyhedra_around[vertex];
}

template <index_t dimension>
std::optional<index_t> SolidMesh<dimension>::polyhedron_around_vertex(index_t vertex) const {
  this->check_vertex(vertex, "SolidMesh::polyhedron_around_vertex");
  const auto& around = impl_->polyhedra_around[vertex];
  if (around.empty()) return std::nullopt;
  // The smallest polyhedron using the vertex, since the lists are kept sorted.
  return around.front();
}

template <index_t dimension>
std::vector<PolyhedronFacet> SolidMesh<dimension>::polyhedra_from_facet_vertices(
    absl::Span<const index_t> facet_vertices) const {
  for (const auto vertex : facet_vertices) {
    this->check_vertex(vertex, "SolidMesh::polyhedra_from_facet_vertices");
  }
  std::vector<PolyhedronFacet> result;
  // Only triangles and quads can be facets, and a query naming one vertex twice can match nothing,
  // so both give an empty result; the vertices are checked first, so an invalid one still throws.
  if (facet_vertices.size() < 3 || facet_vertices.size() > 4) return result;
  std::vector<index_t> wanted(facet_vertices.begin(), facet_vertices.end());
  std::sort(wanted.begin(), wanted.end());
  if (std::adjacent_find(wanted.begin(), wanted.end()) != wanted.end()) return result;
  // A polyhedron having the facet uses every one of its vertices: the shortest list of
  // polyhedra around one of them holds all the candidates.
  const std::vector<index_t>* candidates = &impl_->polyhedra_around[wanted[0]];
  for (const auto vertex : wanted) {
    const auto& around = impl_->polyhedra_around[vertex];
    if (around.size() < candidates->size()) candidates = &around;
  }
  // Facets are compared as sorted vertex sets, so the query's order and orientation do not matter:
  // {9, 2, 5} and {5, 9, 2} find the same facets. Results come in increasing polyhedron order,
  // each with its local facet; a facet shared by two polyhedra yields two entries.
  for (const auto polyhedron : *candidates) {
    const local_index_t nb_facets = nb_facets_of_size(impl_->nb_vertices_of(polyhedron));
    for (local_index_t facet = 0; facet < nb_facets; ++facet) {
      auto vertices = impl_->facet_vertices(polyhedron, facet);
      // A triangle query never matches a hexahedron quad, nor a quad query a tetrahedron triangle.
      if (vertices.size() != wanted.size()) continue;
      std::sort(vertices.begin(), vertices.end());
      if (vertices == wanted) result.emplace_back(polyhedron, facet);
    }
  }
  return result;
}

template <index_t dimension>
Vector<dimension>
SolidMesh<dimension>::polyhedron_facet_normal(const PolyhedronFacet& facet) const {
  if (facet.facet_id >= nb_polyhedron_facets(facet.polyhedron_id)) {
    throw BrevanDataException("[SolidMesh::polyhedron_facet_normal] Polyhedron ",
                              facet.polyhedron_id, " has no facet ",
                              static_cast<int>(facet.facet_id), ".");
  }
  const auto& points = impl_->points;
  const auto vertices = impl_->facet_vertices(facet.polyhedron_id, facet.facet_id);
  // Twice the vector area: the cross product of the diagonals for a quad, which also gives
  // a fair mean normal when the quad is not planar.
  const auto& p0 = points[vertices[0]];
  const Vector<dimension> normal =
      vertices.size() == 3 ? cross(Vector<dimension>{p0, points[vertices[1]]},
                                   Vector<dimension>{p0, points[vertices[2]]})
                           : cross(Vector<dimension>{p0, points[vertices[2]]},
                                   Vector<dimension>{points[vertices[1]], points[vertices[3]]});
  // The other corners lie inside: the normal must point away from them. Offsets are taken
  // from the facet centre so that far-off coordinates lose no precision to cancellation.
  Point<dimension> center;
  for (const auto vertex : vertices) center += points[vertex];
  center /= static_cast<double>(vertices.size());
  double side = 0.;
  const index_t* polyhedron_corners = &impl_->corners[impl_->vertex_offsets[facet.polyhedron_id]];
  // Sums over the corners off the facet: one for a tetrahedron, four for a hexahedron.
  for (index_t corner = 0; corner < impl_->nb_vertices_of(facet.polyhedron_id); ++corner) {
    const index_t vertex = polyhedron_corners[corner];
    if (std::find(vertices.begin(), vertices.end(), vertex) != vertices.end()) continue;
    side += normal.dot(Vector<dimension>{center, points[vertex]});
  }
  // Example: a tetrahedron facet whose cross product is (0, 0, 1), with the fourth corner at
  // offset (-1/3, -1/3, 1) from the facet centre, gives side = 1 > 0, so the normal returned is
  // (0, 0, -1).
  const Vector<dimension> outwards = side > 0. ? normal * -1. : normal;
  return outwards.normalize();
}

template <index_t dimension>
const Point<dimension>& SolidMesh<dimension>::point(index_t vertex) const {
  this->check_vertex(vertex, "SolidMesh::point");
  return impl_->points[vertex];
}

template <index_t dimension>
BoundingBox<dimension> SolidMesh<dimension>::bounding_box() const {
  BoundingBox<dimension> box;
  // Covers every point, including those of vertices that no polyhedron uses.
  for (const auto& point : impl_->points) box.add_point(point);
  return box;
}

template <index_t dimension>
AttributeManager& SolidMesh<dimension>::polyhedron_attribute_manager() const {
  return impl_->polyhedron_attributes;
}

template <index_t dimension>
void SolidMesh<dimension>::check_polyhedron(index_t polyhedron, const char* operation) const {
  if (polyhedron >= impl_->nb_polyhedra()) {
    throw BrevanDataException("[", operation, "] Polyhedron ", polyhedron, " does not exist (",
                              impl_->nb_polyhedra(), " polyhedra).");
  }
}

template <index_t dimension>
void SolidMesh<dimension>::vertices_created(index_t nb_vertices) {
  // Resizes both per-vertex arrays to the new total; new vertices start with empty polyhedron
  // lists and a default point until create_point or set_point writes one.
  impl_->points.resize(nb_vertices);
  impl_->polyhedra_around.resize(nb_vertices);
}

template <index_t dimension>
void SolidMesh<dimension>::vertices_deleted(const std::vector<index_t>& old_to_new) {
  auto& impl = *impl_;
  // A polyhedron touching any deleted vertex is removed whole, since it cannot keep fewer corners.
  std::vector<bool> polyhedron_to_delete(impl.nb_polyhedra(), false);
  for (index_t polyhedron = 0; polyhedron < impl.nb_polyhedra(); ++polyhedron) {
    for (index_t corner = impl.vertex_offsets[polyhedron];
         corner < impl.vertex_offsets[polyhedron + 1]; ++corner) {
      if (old_to_new[impl.corners[corner]] == NO_ID) polyhedron_to_delete[polyhedron] = true;
    }
  }
  // Removing these polyhedra first means every remaining corner maps to a new vertex, so the
  // remapping below never writes NO_ID into corners.
  impl.remove_polyhedra(polyhedron_to_delete);
  for (auto& vertex : impl.corners) vertex = old_to_new[vertex];
  internal::compact(impl.points, old_to_new);
  // remove_polyhedra leaves the per-vertex lists stale; they are rebuilt for the new vertex count.
  impl.rebuild_polyhedra_around(this->nb_vertices());
}

template <index_t dimension>
SolidMeshBuilder<dimension>::SolidMeshBuilder(SolidMesh<dimension>& mesh)
    : VertexSetBuilder(mesh), mesh_(mesh) {}
template <index_t dimension>
SolidMeshBuilder<dimension>::~SolidMeshBuilder() = default;

template <index_t dimension>
index_t SolidMeshBuilder<dimension>::create_point(const Point<dimension>& point) {
  const index_t vertex = this->create_vertex();
  // create_vertex yields the new vertex number, and the point goes into that slot.
  mesh_.impl_->points[vertex] = point;
  return vertex;
}

template <index_t dimension>
void SolidMeshBuilder<dimension>::set_point(index_t vertex, const Point<dimension>& point) {
  mesh_.check_vertex(vertex, "SolidMeshBuilder::set_point");
  mesh_.impl_->points[vertex] = point;
}

template <index_t dimension>
index_t SolidMeshBuilder<dimension>::create_polyhedron(const std::vector<index_t>& vertices,
                                                       const char* operation) {
  // All checks run before anything is appended, so a bad or repeated vertex throws with the
  // caller's operation name and leaves the mesh unchanged.
  for (size_t i = 0; i < vertices.size(); ++i) {
    mesh_.check_vertex(vertices[i], operation);
    for (size_t j = 0; j < i; ++j) {
      if (vertices[i] == vertices[j]) {
        throw BrevanDataException("[", operation, "] Vertex ", vertices[i],
                                  " appears twice in the polyhedron.");
      }
    }
  }
  auto& impl = *mesh_.impl_;
  // The new polyhedron takes the next number, which is the current count.
  const index_t polyhedron = impl.nb_polyhedra();
  impl.corners.insert(impl.corners.end(), vertices.begin(), vertices.end());
  impl.vertex_offsets.push_back(static_cast<index_t>(impl.corners.size()));
  // One at a time: resizing by a few entries costs more than appending them.
  for (local_index_t facet = 0; facet < nb_facets_of_size(static_cast<index_t>(vertices.size()));
       ++facet) {
    // Each facet starts as a border until compute_polyhedron_adjacencies or
    // copy_polyhedron_adjacencies fills it.
    impl.adjacents.emplace_back(NO_ID, 0);
  }
  impl.facet_offsets.push_back(static_cast<index_t>(impl.adjacents.size()));
  // Grows the attribute store to cover the new polyhedron.
  impl.polyhedron_attributes.resize(polyhedron + 1);
  // Appending keeps each list increasing, because the new number is larger than every existing
  // one.
  for (const auto vertex : vertices) impl.polyhedra_around[vertex].push_back(polyhedron);
  return polyhedron;
}

template <index_t dimension>
void SolidMeshBuilder<dimension>::compute_polyhedron_adjacencies() {
  auto& impl = *mesh_.impl_;
  // Every facet is filed under its smallest vertex (a counting sort, linear in the number of
  // facets): the facets filed under one vertex are a few dozen, so matching the uses of a facet
  // inside each bucket is cheap, whatever the size of the mesh. The other vertices, sorted and
  // padded with NO_ID for a triangle, identify the facet within its bucket.
  struct Use {
    std::array<index_t, 3> rest;
    index_t polyhedron;
    local_index_t facet;
  };
  // The key of a facet is its corners sorted, with the fourth slot left at NO_ID for a triangle;
  // key[0] is the smallest vertex and so the bucket number.
  const auto sorted_facet = [&impl](index_t polyhedron, local_index_t facet) {
    const index_t* polyhedron_corners = &impl.corners[impl.vertex_offsets[polyhedron]];
    std::array<index_t, 4> key;
    key.fill(NO_ID);
    if (impl.nb_vertices_of(polyhedron) == 4) {
      for (local_index_t k = 0; k < 3; ++k) {
        key[k] = polyhedron_corners[TETRAHEDRON_FACETS[facet][k]];
      }
      std::sort(key.begin(), key.begin() + 3);
    } else {
      for (local_index_t k = 0; k < 4; ++k) {
        key[k] = polyhedron_corners[HEXAHEDRON_FACETS[facet][k]];
      }
      std::sort(key.begin(), key.end());
    }
    return key;
  };
  const index_t nb_polyhedra = impl.nb_polyhedra();
  // The facet count of vertex v goes to slot v + 1, and the prefix sums below turn the slots into
  // bucket starts. Example with three vertices whose bucket counts are 2, 0 and 1: slots [0, 2, 0,
  // 1] become [0, 2, 2, 3], so bucket 0 is uses[0, 2) and bucket 2 is uses[2, 3).
  std::vector<index_t> bucket_start(static_cast<size_t>(mesh_.nb_vertices()) + 1, 0);
  for (index_t polyhedron = 0; polyhedron < nb_polyhedra; ++polyhedron) {
    const local_index_t nb_facets = nb_facets_of_size(impl.nb_vertices_of(polyhedron));
    for (local_index_t facet = 0; facet < nb_facets; ++facet) {
      ++bucket_start[sorted_facet(polyhedron, facet)[0] + 1];
    }
  }
  for (size_t vertex = 1; vertex < bucket_start.size(); ++vertex) {
    bucket_start[vertex] += bucket_start[vertex - 1];
  }
  std::vector<Use> uses(bucket_start.back());
  {
    // One write cursor per bucket, starting at that bucket's start.
    std::vector<index_t> next(bucket_start.begin(), bucket_start.end() - 1);
    for (index_t polyhedron = 0; polyhedron < nb_polyhedra; ++polyhedron) {
      const local_index_t nb_facets = nb_facets_of_size(impl.nb_vertices_of(polyhedron));
      for (local_index_t facet = 0; facet < nb_facets; ++facet) {
        const auto key = sorted_facet(polyhedron, facet);
        // A triangle's rest ends in NO_ID while a quad's ends in a vertex, so a tetrahedron facet
        // and a hexahedron facet never fall into the same group.
        uses[next[key[0]]++] = Use{{key[1], key[2], key[3]}, polyhedron, facet};
      }
    }
  }
  // Clears every earlier link, so a facet no longer shared after edits becomes a border again.
  std::fill(impl.adjacents.begin(), impl.adjacents.end(), std::make_pair(NO_ID, local_index_t{0}));
  const auto by_rest = [](const Use& a, const Use& b) { return a.rest < b.rest; };
  for (size_t vertex = 0; vertex + 1 < bucket_start.size(); ++vertex) {
    const auto first = uses.begin() + bucket_start[vertex];
    const auto last = uses.begin() + bucket_start[vertex + 1];
    // Sorting each bucket by rest puts the uses of one facet side by side.
    std::sort(first, last, by_rest);
    for (auto begin = first; begin != last;) {
      auto end = begin + 1;
      while (end != last && end->rest == begin->rest) ++end;
      // A facet used by more than two polyhedra is non-manifold: it gets no neighbour.
      if (end - begin == 2) {
        // Each side gets the other polyhedron and its local facet, which polyhedron_adjacent_facet
        // then returns; a group of one is a border and keeps NO_ID.
        const Use& one = *begin;
        const Use& other = *(begin + 1);
        impl.adjacents[impl.facet_offsets[one.polyhedron] + one.facet] = {other.polyhedron,
                                                                          other.facet};
        impl.adjacents[impl.facet_offsets[other.polyhedron] + other.facet] = {one.polyhedron,
                                                                              one.facet};
      }
      begin = end;
    }
  }
}

template <index_t dimension>
void SolidMeshBuilder<dimension>::copy_polyhedron_adjacencies(const SolidMesh<dimension>& model) {
  auto& impl = *mesh_.impl_;
  const auto& other = *model.impl_;
  // Facet offsets follow from the vertex counts, so equal corners and vertex offsets also mean
  // equal facet layouts, and the adjacency array can be copied as it is.
  if (impl.corners != other.corners || impl.vertex_offsets != other.vertex_offsets) {
    throw BrevanDataException("[SolidMeshBuilder::copy_polyhedron_adjacencies] The two meshes "
                              "do not have the same polyhedra.");
  }
  impl.adjacents = other.adjacents;
}

template <index_t dimension>
std::vector<index_t>
SolidMeshBuilder<dimension>::delete_polyhedra(const std::vector<bool>& to_delete) {
  auto& impl = *mesh_.impl_;
  // to_delete must hold one flag per polyhedron, in polyhedron order.
  if (to_delete.size() != impl.nb_polyhedra()) {
    throw BrevanDataException("[SolidMeshBuilder::delete_polyhedra] Expected one flag per "
                              "polyhedron (",
                              impl.nb_polyhedra(), "), got ", to_delete.size(), ".");
  }
  auto old_to_new = impl.remove_polyhedra(to_delete);
  // The vertices of deleted polyhedra stay even when nothing uses them any more;
  // delete_isolated_vertices removes those.
  impl.rebuild_polyhedra_around(mesh_.nb_vertices());
  return old_to_new;
}

template <index_t dimension>
std::vector<index_t> SolidMeshBuilder<dimension>::delete_isolated_vertices() {
  const auto& impl = *mesh_.impl_;
  // A vertex is flagged when no polyhedron uses it; the removal and the returned old-to-new vertex
  // mapping come from delete_vertices.
  std::vector<bool> isolated(mesh_.nb_vertices());
  for (index_t vertex = 0; vertex < isolated.size(); ++vertex) {
    isolated[vertex] = impl.polyhedra_around[vertex].empty();
  }
  return this->delete_vertices(isolated);
}

template <index_t dimension>
TetrahedralSolid<dimension>::TetrahedralSolid() = default;
template <index_t dimension>
TetrahedralSolid<dimension>::~TetrahedralSolid() = default;
template <index_t dimension>
TetrahedralSolid<dimension>::TetrahedralSolid(TetrahedralSolid&&) noexcept = default;
template <index_t dimension>
TetrahedralSolid<dimension>&
TetrahedralSolid<dimension>::operator=(TetrahedralSolid&&) noexcept = default;

template <index_t dimension>
std::unique_ptr<TetrahedralSolid<dimension>> TetrahedralSolid<dimension>::create() {
  return std::unique_ptr<TetrahedralSolid>(new TetrahedralSolid);
}

template <index_t dimension>
Tetrahedron TetrahedralSolid<dimension>::tetrahedron(index_t polyhedron) const {
  this->check_polyhedron(polyhedron, "TetrahedralSolid::tetrahedron");
  // Keeps the corner order, so the stored orientation carries over to the tetrahedron.
  return {this->point(this->polyhedron_vertex(polyhedron, 0)),
          this->point(this->polyhedron_vertex(polyhedron, 1)),
          this->point(this->polyhedron_vertex(polyhedron, 2)),
          this->point(this->polyhedron_vertex(polyhedron, 3))};
}

template <index_t dimension>
TetrahedralSolidBuilder<dimension>::TetrahedralSolidBuilder(TetrahedralSolid<dimension>& solid)
    : SolidMeshBuilder<dimension>(solid) {}
template <index_t dimension>
TetrahedralSolidBuilder<dimension>::~TetrahedralSolidBuilder() = default;

template <index_t dimension>
std::unique_ptr<TetrahedralSolidBuilder<dimension>>
TetrahedralSolidBuilder<dimension>::create(TetrahedralSolid<dimension>& solid) {
  return std::unique_ptr<TetrahedralSolidBuilder>(new TetrahedralSolidBuilder(solid));
}

template <index_t dimension>
index_t
TetrahedralSolidBuilder<dimension>::create_tetrahedron(const std::array<index_t, 4>& vertices) {
  // Copied into a vector so that it goes through create_polyhedron's checks, with this method's
  // name in any error.
  return this->create_polyhedron({vertices.begin(), vertices.end()},
                                 "TetrahedralSolidBuilder::create_tetrahedron");
}

template <index_t dimension>
HybridSolid<dimension>::HybridSolid() = default;
template <index_t dimension>
HybridSolid<dimension>::~HybridSolid() = default;
template <index_t dimension>
HybridSolid<dimension>::HybridSolid(HybridSolid&&) noexcept = default;
template <index_t dimension>
HybridSolid<dimension>& HybridSolid<dimension>::operator=(HybridSolid&&) noexcept = default;

template <index_t dimension>
std::unique_ptr<HybridSolid<dimension>> HybridSolid<dimension>::create() {
  return std::unique_ptr<HybridSolid>(new HybridSolid);
}

template <index_t dimension>
HybridSolidBuilder<dimension>::HybridSolidBuilder(HybridSolid<dimension>& solid)
    : SolidMeshBuilder<dimension>(solid) {}
template <index_t dimension>
HybridSolidBuilder<dimension>::~HybridSolidBuilder() = default;

template <index_t dimension>
std::unique_ptr<HybridSolidBuilder<dimension>>
HybridSolidBuilder<dimension>::create(HybridSolid<dimension>& solid) {
  return std::unique_ptr<HybridSolidBuilder>(new HybridSolidBuilder(solid));
}

template <index_t dimension>
index_t HybridSolidBuilder<dimension>::create_tetrahedron(const std::array<index_t, 4>& vertices) {
  return this->create_polyhedron({vertices.begin(), vertices.end()},
                                 "HybridSolidBuilder::create_tetrahedron");
}

template <index_t dimension>
index_t HybridSolidBuilder<dimension>::create_hexahedron(const std::array<index_t, 8>& vertices) {
  return this->create_polyhedron({vertices.begin(), vertices.end()},
                                 "HybridSolidBuilder::create_hexahedron");
}

// Only dimension 3 is instantiated, so these templates are available for 3D meshes only.
template class SolidMesh<3>;
template class SolidMeshBuilder<3>;
template class TetrahedralSolid<3>;
template class TetrahedralSolidBuilder<3>;
template class HybridSolid<3>;
template class HybridSolidBuilder<3>;

} // namespace velta
