/*
 * Stores polygonal surfaces in 2D or 3D as flat arrays held by SurfaceMesh::Impl. The read-only
 * SurfaceMesh methods query these arrays, and the SurfaceMeshBuilder methods change them through
 * impl_. Each polygon is a run of corners with one adjacency entry per corner, naming the polygon
 * across the edge from that corner to the next. Per-vertex polygon lists are appended to on
 * creation and rebuilt after every deletion, while adjacencies stay empty until
 * compute_polygon_adjacencies fills them. TriangulatedSurface adds triangle access on top, and its
 * builder creates polygons of three vertices.
 */
#include <velta/mesh/triangulated_surface.h>

#include <algorithm>
#include <tuple>

#include <velta/basic/brevan_exception.h>

namespace velta {

std::string PolygonEdge::string() const {
  return concatenate("(polygon ", polygon_id, ", edge ", static_cast<int>(edge_id), ")");
}

template <index_t dimension>
struct SurfaceMesh<dimension>::Impl {
  std::vector<Point<dimension>> points;
  // Polygon p has the corners [offsets[p], offsets[p+1]) of `corners`; `adjacents` is
  // laid out like `corners`, the entry of corner c being the polygon across the edge
  // starting at c (NO_ID for none). One flat layout serves polygons of any size.
  std::vector<index_t> corners;
  // The leading 0 lets offsets[p] and offsets[p+1] bound polygon p, so the size is one more than
  // the polygon count.
  std::vector<index_t> offsets{0};
  // Entries hold only polygon numbers; polygon_adjacent_edge recovers the neighbour's matching
  // edge by comparing vertices.
  std::vector<index_t> adjacents;
  // Per vertex, the polygons using it in increasing order, kept up to date by every change.
  std::vector<std::vector<index_t>> polygons_around;
  // Mutable so that the const accessor polygon_attribute_manager can hand out a modifiable
  // reference.
  mutable AttributeManager polygon_attributes;

  index_t nb_polygons() const { return static_cast<index_t>(offsets.size() - 1); }

  // Refills every list by walking polygons in increasing order, which gives the increasing order
  // the lists promise.
  void rebuild_polygons_around(index_t nb_vertices) {
    polygons_around.assign(nb_vertices, {});
    for (index_t polygon = 0; polygon < nb_polygons(); ++polygon) {
      for (index_t corner = offsets[polygon]; corner < offsets[polygon + 1]; ++corner) {
        polygons_around[corners[corner]].push_back(polygon);
      }
    }
  }

  // Compacts polygons, adjacencies and polygon attributes; the caller rebuilds
  // polygons_around.
  std::vector<index_t> remove_polygons(const std::vector<bool>& to_delete) {
    // old_to_new is NO_ID for a deleted polygon, so an edge whose neighbour is deleted becomes a
    // border through the remapping below.
    auto old_to_new = internal::old_to_new_mapping(to_delete);
    std::vector<index_t> kept_corners;
    std::vector<index_t> kept_adjacents;
    std::vector<index_t> kept_offsets{0};
    for (index_t polygon = 0; polygon < nb_polygons(); ++polygon) {
      if (old_to_new[polygon] == NO_ID) continue;
      for (index_t corner = offsets[polygon]; corner < offsets[polygon + 1]; ++corner) {
        kept_corners.push_back(corners[corner]);
        const index_t adjacent = adjacents[corner];
        kept_adjacents.push_back(adjacent == NO_ID ? NO_ID : old_to_new[adjacent]);
      }
      kept_offsets.push_back(static_cast<index_t>(kept_corners.size()));
    }
    corners = std::move(kept_corners);
    adjacents = std::move(kept_adjacents);
    offsets = std::move(kept_offsets);
    // Brings the attribute store to one entry per old polygon first, so the flags line up with its
    // elements.
    polygon_attributes.resize(static_cast<index_t>(to_delete.size()));
    polygon_attributes.delete_elements(to_delete);
    return old_to_new;
  }
};

template <index_t dimension>
SurfaceMesh<dimension>::SurfaceMesh() : impl_(std::make_unique<Impl>()) {}
template <index_t dimension>
SurfaceMesh<dimension>::~SurfaceMesh() = default;
template <index_t dimension>
SurfaceMesh<dimension>::SurfaceMesh(SurfaceMesh&&) noexcept = default;
template <index_t dimension>
SurfaceMesh<dimension>& SurfaceMesh<dimension>::operator=(SurfaceMesh&&) noexcept = default;

template <index_t dimension>
index_t SurfaceMesh<dimension>::nb_polygons() const {
  return impl_->nb_polygons();
}

template <index_t dimension>
local_index_t SurfaceMesh<dimension>::nb_polygon_vertices(index_t polygon) const {
  check_polygon(polygon, "SurfaceMesh::nb_polygon_vertices");
  // The polygon's size is the gap between its offset and the next one.
  return static_cast<local_index_t>(impl_->offsets[polygon + 1] - impl_->offsets[polygon]);
}

template <index_t dimension>
index_t SurfaceMesh<dimension>::polygon_vertex(index_t polygon, local_index_t local_vertex) const {
  check_polygon(polygon, "SurfaceMesh::polygon_vertex");
  const index_t first = impl_->offsets[polygon];
  // Checked against this polygon's end, so an index that would reach the next polygon's corners
  // throws instead.
  if (first + local_vertex >= impl_->offsets[polygon + 1]) {
    throw BrevanDataException("[SurfaceMesh::polygon_vertex] Polygon ", polygon, " has no vertex ",
                              static_cast<int>(local_vertex), ".");
  }
  return impl_->corners[first + local_vertex];
}

template <index_t dimension>
std::optional<index_t> SurfaceMesh<dimension>::polygon_adjacent(index_t polygon,
                                                                local_index_t edge) const {
  check_polygon(polygon, "SurfaceMesh::polygon_adjacent");
  const index_t first = impl_->offsets[polygon];
  if (first + edge >= impl_->offsets[polygon + 1]) {
    throw BrevanDataException("[SurfaceMesh::polygon_adjacent] Polygon ", polygon, " has no edge ",
                              static_cast<int>(edge), ".");
  }
  const index_t adjacent = impl_->adjacents[first + edge];
  if (adjacent == NO_ID) return std::nullopt;
  return adjacent;
}

template <index_t dimension>
local_index_t SurfaceMesh<dimension>::nb_polygon_edges(index_t polygon) const {
  check_polygon(polygon, "SurfaceMesh::nb_polygon_edges");
  // A closed loop has as many edges as vertices; edge e runs from corner e to corner (e + 1) mod
  // size.
  return nb_polygon_vertices(polygon);
}

template <index_t dimension>
std::optional<index_t> SurfaceMesh<dimension>::polygon_adjacent(const PolygonEdge& edge) const {
  return polygon_adjacent(edge.polygon_id, edge.edge_id);
}

template <index_t dimension>
std::optional<PolygonEdge>
SurfaceMesh<dimension>::polygon_adjacent_edge(const PolygonEdge& edge) const {
  const auto adjacent = polygon_adjacent(edge);
  if (!adjacent) return std::nullopt;
  // Looks for the neighbour's edge with the same two vertices in either direction. Example: edge 2
  // of triangle (4, 7, 9) runs from 9 to 4; in a neighbour (4, 9, 5) it is edge 0, running from 4
  // to 9, found by the reversed match.
  const local_index_t size = nb_polygon_vertices(edge.polygon_id);
  const index_t from = polygon_vertex(edge.polygon_id, edge.edge_id);
  const index_t to =
      polygon_vertex(edge.polygon_id, static_cast<local_index_t>((edge.edge_id + 1) % size));
  const local_index_t adjacent_size = nb_polygon_vertices(*adjacent);
  for (local_index_t e = 0; e < adjacent_size; ++e) {
    const index_t a = polygon_vertex(*adjacent, e);
    const index_t b =
        polygon_vertex(*adjacent, static_cast<local_index_t>((e + 1) % adjacent_size));
    if ((a == from && b == to) || (a == to && b == from)) return PolygonEdge{*adjacent, e};
  }
  // Adjacencies are only ever made between polygons sharing the edge.
  throw BrevanException("[SurfaceMesh::polygon_adjacent_edge] Polygon ", *adjacent,
                        " does not share the edge ", edge.string(), ".");
}

template <index_t dimension>
std::vector<index_t> SurfaceMesh<dimension>::polygons_around_vertex(index_t vertex) const {
  this->check_vertex(vertex, "SurfaceMesh::polygons_around_vertex");
  // Returns a copy of the list, in increasing polygon order.
  return impl_->polygons_around[vertex];
}

template <index_t dimension>
const Point<dimension>& SurfaceMesh<dimension>::point(index_t vertex) const {
  this->check_vertex(vertex, "SurfaceMesh::point");
  return impl_->points[vertex];
}

template <index_t dimension>
BoundingBox<dimension> SurfaceMesh<dimension>::bounding_box() const {
  BoundingBox<dimension> box;
  for (const auto& point : impl_->points) box.add_point(point);
  return box;
}

template <index_t dimension>
AttributeManager& SurfaceMesh<dimension>::polygon_attribute_manager() const {
  return impl_->polygon_attributes;
}

template <index_t dimension>
void SurfaceMesh<dimension>::check_polygon(index_t polygon, const char* operation) const {
  if (polygon >= impl_->nb_polygons()) {
    throw BrevanDataException("[", operation, "] Polygon ", polygon, " does not exist (",
                              impl_->nb_polygons(), " polygons).");
  }
}

template <index_t dimension>
void SurfaceMesh<dimension>::vertices_created(index_t nb_vertices) {
  // Resizes both per-vertex arrays to the new total; new vertices start with empty polygon lists.
  impl_->points.resize(nb_vertices);
  impl_->polygons_around.resize(nb_vertices);
}

template <index_t dimension>
void SurfaceMesh<dimension>::vertices_deleted(const std::vector<index_t>& old_to_new) {
  auto& impl = *impl_;
  // A polygon touching any deleted vertex is removed whole.
  std::vector<bool> polygon_to_delete(impl.nb_polygons(), false);
  for (index_t polygon = 0; polygon < impl.nb_polygons(); ++polygon) {
    for (index_t corner = impl.offsets[polygon]; corner < impl.offsets[polygon + 1]; ++corner) {
      if (old_to_new[impl.corners[corner]] == NO_ID) polygon_to_delete[polygon] = true;
    }
  }
  // Removing these polygons first means every remaining corner maps to a new vertex, so the
  // remapping below never writes NO_ID into corners.
  impl.remove_polygons(polygon_to_delete);
  for (auto& vertex : impl.corners) vertex = old_to_new[vertex];
  internal::compact(impl.points, old_to_new);
  impl.rebuild_polygons_around(this->nb_vertices());
}

template <index_t dimension>
SurfaceMeshBuilder<dimension>::SurfaceMeshBuilder(SurfaceMesh<dimension>& mesh)
    : VertexSetBuilder(mesh), mesh_(mesh) {}
template <index_t dimension>
SurfaceMeshBuilder<dimension>::~SurfaceMeshBuilder() = default;

template <index_t dimension>
index_t SurfaceMeshBuilder<dimension>::create_point(const Point<dimension>& point) {
  const index_t vertex = this->create_vertex();
  mesh_.impl_->points[vertex] = point;
  return vertex;
}

template <index_t dimension>
void SurfaceMeshBuilder<dimension>::set_point(index_t vertex, const Point<dimension>& point) {
  mesh_.check_vertex(vertex, "SurfaceMeshBuilder::set_point");
  mesh_.impl_->points[vertex] = point;
}

template <index_t dimension>
index_t SurfaceMeshBuilder<dimension>::create_polygon(const std::vector<index_t>& vertices,
                                                      const char* operation) {
  // Sizes outside 3 to 255 and bad or repeated vertices are rejected before anything is appended,
  // so a throw leaves the mesh unchanged.
  if (vertices.size() < 3 || vertices.size() > 255) {
    throw BrevanDataException("[", operation, "] A polygon needs 3 to 255 vertices, got ",
                              vertices.size(), ".");
  }
  for (size_t i = 0; i < vertices.size(); ++i) {
    mesh_.check_vertex(vertices[i], operation);
    for (size_t j = 0; j < i; ++j) {
      if (vertices[i] == vertices[j]) {
        throw BrevanDataException("[", operation, "] Vertex ", vertices[i],
                                  " appears twice in the polygon.");
      }
    }
  }
  auto& impl = *mesh_.impl_;
  const index_t polygon = impl.nb_polygons();
  impl.corners.insert(impl.corners.end(), vertices.begin(), vertices.end());
  // The new corners' edges start as borders.
  impl.adjacents.resize(impl.corners.size(), NO_ID);
  impl.offsets.push_back(static_cast<index_t>(impl.corners.size()));
  impl.polygon_attributes.resize(polygon + 1);
  // Appending keeps each list increasing, because the new polygon number is larger than every
  // existing one.
  for (const auto vertex : vertices) impl.polygons_around[vertex].push_back(polygon);
  return polygon;
}

template <index_t dimension>
void SurfaceMeshBuilder<dimension>::reverse_polygon(index_t polygon) {
  mesh_.check_polygon(polygon, "SurfaceMeshBuilder::reverse_polygon");
  auto& impl = *mesh_.impl_;
  const auto first = impl.corners.begin() + impl.offsets[polygon];
  const auto last = impl.corners.begin() + impl.offsets[polygon + 1];
  // Reversing the corners flips the orientation, and the adjacency entries have to move too, since
  // entry i names the edge starting at corner i.
  std::reverse(first, last);
  // The edge from reversed corner i to i + 1 is the old edge from corner n - 2 - i to n - 1 - i.
  const auto size = static_cast<index_t>(last - first);
  const auto adjacent_first = impl.adjacents.begin() + impl.offsets[polygon];
  const std::vector<index_t> old_adjacents(adjacent_first, adjacent_first + size);
  for (index_t corner = 0; corner < size; ++corner) {
    // With size 3, new entries 0, 1 and 2 take old entries 1, 0 and 2: the old edge between
    // corners 1 and 2 now starts at new corner 0. Neighbours store only polygon numbers, so they
    // need no change.
    adjacent_first[corner] = old_adjacents[(2 * size - 2 - corner) % size];
  }
}

template <index_t dimension>
void SurfaceMeshBuilder<dimension>::compute_polygon_adjacencies() {
  auto& impl = *mesh_.impl_;
  // Every edge keyed by its vertex pair whatever its direction: sorting brings the uses
  // of one edge together.
  std::vector<std::tuple<index_t, index_t, index_t>> edges; // low vertex, high vertex, corner
  edges.reserve(impl.corners.size());
  for (index_t polygon = 0; polygon < impl.nb_polygons(); ++polygon) {
    const index_t first = impl.offsets[polygon];
    const index_t end = impl.offsets[polygon + 1];
    for (index_t corner = first; corner < end; ++corner) {
      const index_t from = impl.corners[corner];
      // The last corner's edge wraps around to the first corner.
      const index_t to = impl.corners[corner + 1 == end ? first : corner + 1];
      edges.emplace_back(std::min(from, to), std::max(from, to), corner);
    }
  }
  // Tuples sort by vertex pair first, so all uses of one edge become neighbours in the array, in
  // increasing corner order.
  std::sort(edges.begin(), edges.end());
  // Corner -> polygon, to name the polygon across each edge.
  std::vector<index_t> corner_polygon(impl.corners.size());
  for (index_t polygon = 0; polygon < impl.nb_polygons(); ++polygon) {
    for (index_t corner = impl.offsets[polygon]; corner < impl.offsets[polygon + 1]; ++corner) {
      corner_polygon[corner] = polygon;
    }
  }
  // Clears every earlier link, so an edge no longer shared after edits becomes a border again.
  std::fill(impl.adjacents.begin(), impl.adjacents.end(), NO_ID);
  for (size_t begin = 0; begin < edges.size();) {
    size_t end = begin + 1;
    while (end < edges.size() && std::get<0>(edges[end]) == std::get<0>(edges[begin]) &&
           std::get<1>(edges[end]) == std::get<1>(edges[begin])) {
      ++end;
    }
    // Two uses are linked, each corner naming the other's polygon; one use is a border, and three
    // or more are left unlinked. Example: triangles (0, 1, 2) and (2, 1, 3) give keys (1, 2, 1)
    // and (1, 2, 3), so adjacents[1] = 1 and adjacents[3] = 0.
    if (end - begin == 2) {
      const index_t corner0 = std::get<2>(edges[begin]);
      const index_t corner1 = std::get<2>(edges[begin + 1]);
      impl.adjacents[corner0] = corner_polygon[corner1];
      impl.adjacents[corner1] = corner_polygon[corner0];
    }
    begin = end;
  }
}

template <index_t dimension>
std::vector<index_t>
SurfaceMeshBuilder<dimension>::delete_polygons(const std::vector<bool>& to_delete) {
  auto& impl = *mesh_.impl_;
  // to_delete must hold one flag per polygon, in polygon order.
  if (to_delete.size() != impl.nb_polygons()) {
    throw BrevanDataException("[SurfaceMeshBuilder::delete_polygons] Expected one flag per "
                              "polygon (",
                              impl.nb_polygons(), "), got ", to_delete.size(), ".");
  }
  auto old_to_new = impl.remove_polygons(to_delete);
  // The vertices of deleted polygons stay even when nothing uses them any more;
  // delete_isolated_vertices removes those.
  impl.rebuild_polygons_around(mesh_.nb_vertices());
  return old_to_new;
}

template <index_t dimension>
std::vector<index_t> SurfaceMeshBuilder<dimension>::delete_isolated_vertices() {
  const auto& impl = *mesh_.impl_;
  // A vertex is flagged when no polygon uses it; the removal and the returned mapping come from
  // delete_vertices.
  std::vector<bool> isolated(mesh_.nb_vertices());
  for (index_t vertex = 0; vertex < isolated.size(); ++vertex) {
    isolated[vertex] = impl.polygons_around[vertex].empty();
  }
  return this->delete_vertices(isolated);
}

template <index_t dimension>
TriangulatedSurface<dimension>::TriangulatedSurface() = default;
template <index_t dimension>
TriangulatedSurface<dimension>::~TriangulatedSurface() = default;
template <index_t dimension>
TriangulatedSurface<dimension>::TriangulatedSurface(TriangulatedSurface&&) noexcept = default;
template <index_t dimension>
TriangulatedSurface<dimension>&
TriangulatedSurface<dimension>::operator=(TriangulatedSurface&&) noexcept = default;

template <index_t dimension>
std::unique_ptr<TriangulatedSurface<dimension>> TriangulatedSurface<dimension>::create() {
  return std::unique_ptr<TriangulatedSurface>(new TriangulatedSurface);
}

template <index_t dimension>
Triangle<dimension> TriangulatedSurface<dimension>::triangle(index_t polygon) const {
  this->check_polygon(polygon, "TriangulatedSurface::triangle");
  // Keeps the corner order, so the triangle keeps the polygon's orientation.
  return {this->point(this->polygon_vertex(polygon, 0)),
          this->point(this->polygon_vertex(polygon, 1)),
          this->point(this->polygon_vertex(polygon, 2))};
}

template <index_t dimension>
TriangulatedSurfaceBuilder<dimension>::TriangulatedSurfaceBuilder(
    TriangulatedSurface<dimension>& surface)
    : SurfaceMeshBuilder<dimension>(surface) {}
template <index_t dimension>
TriangulatedSurfaceBuilder<dimension>::~TriangulatedSurfaceBuilder() = default;

template <index_t dimension>
std::unique_ptr<TriangulatedSurfaceBuilder<dimension>>
TriangulatedSurfaceBuilder<dimension>::create(TriangulatedSurface<dimension>& surface) {
  return std::unique_ptr<TriangulatedSurfaceBuilder>(new TriangulatedSurfaceBuilder(surface));
}

template <index_t dimension>
index_t
TriangulatedSurfaceBuilder<dimension>::create_triangle(const std::array<index_t, 3>& vertices) {
  // Goes through create_polygon's checks, with this method's name in any error.
  return this->create_polygon({vertices[0], vertices[1], vertices[2]},
                              "TriangulatedSurfaceBuilder::create_triangle");
}

// Surfaces are instantiated for dimensions 2 and 3 only.
template class SurfaceMesh<2>;
template class SurfaceMesh<3>;
template class SurfaceMeshBuilder<2>;
template class SurfaceMeshBuilder<3>;
template class TriangulatedSurface<2>;
template class TriangulatedSurface<3>;
template class TriangulatedSurfaceBuilder<2>;
template class TriangulatedSurfaceBuilder<3>;

} // namespace velta
