/*
 * Translates between component mesh elements and model unique vertices. In one direction it lists
 * the unique vertices of a polygon, facet or edge. In the other it finds, for a set of unique
 * vertices, every polygon, polygon edge, line edge or polyhedron facet whose corners map exactly
 * onto that set, grouped by component. The searches share one path: vertices_on picks the
 * components of the wanted type that have a mesh vertex on the first unique vertex, and
 * per_component walks the model's component range and calls a collector on each such vertex. The
 * collector tests the elements around that vertex with same_unique_vertices, and sort_unique
 * removes repeats. The public functions are thin overloads for the 3D and 2D models over shared
 * templates.
 */
#include <velta/model/model_mesh_queries.h>

#include <algorithm>

#include <absl/container/flat_hash_map.h>

namespace velta {
namespace {

// Keeps the polygon's vertex order, so the i-th result is the unique vertex of local vertex i.
template <typename Model, typename SurfaceType>
std::vector<index_t> polygon_unique_vertices_of(const Model& model, const SurfaceType& surface,
                                                index_t polygon) {
  const auto& mesh = surface.get_mesh();
  std::vector<index_t> result;
  const auto nb = mesh.nb_polygon_vertices(polygon);
  result.reserve(nb);
  const auto id = surface.component_id();
  for (local_index_t v = 0; v < nb; ++v) {
    result.push_back(model.unique_vertex({id, mesh.polygon_vertex(polygon, v)}));
  }
  return result;
}

// Whether the mesh vertices map to exactly the wanted unique vertices (same count, each
// one of them, no repetition).
template <typename Model>
bool same_unique_vertices(const Model& model, const ComponentID& component,
                          const std::vector<index_t>& mesh_vertices,
                          absl::Span<const index_t> wanted) {
  // Order does not matter but multiplicity does. With wanted {5,7,9}, mesh vertices mapping to
  // 7,5,9 match, while 7,7,9 fails on the repeat. Any vertex with no unique vertex fails at once.
  if (mesh_vertices.size() != wanted.size()) return false;
  std::vector<index_t> found;
  found.reserve(mesh_vertices.size());
  for (const index_t v : mesh_vertices) {
    const index_t unique = model.unique_vertex({component, v});
    if (unique == NO_ID || std::find(wanted.begin(), wanted.end(), unique) == wanted.end() ||
        std::find(found.begin(), found.end(), unique) != found.end()) {
      return false;
    }
    found.push_back(unique);
  }
  return true;
}

// The components of `type` having a mesh vertex on the unique vertex, with those vertices.
template <typename Model>
absl::flat_hash_map<uuid, std::vector<index_t>>
vertices_on(const Model& model, index_t unique_vertex, const ComponentType& type) {
  absl::flat_hash_map<uuid, std::vector<index_t>> result;
  // An index past the last unique vertex yields an empty map instead of being looked up.
  if (unique_vertex >= model.nb_unique_vertices()) return result;
  // A component can have several of its mesh vertices on one unique vertex, so each value is a
  // list.
  for (const auto& cmv : model.component_mesh_vertices(unique_vertex)) {
    if (cmv.component_id.type() == type) {
      result[cmv.component_id.id()].push_back(cmv.vertex);
    }
  }
  return result;
}

template <typename Element>
void sort_unique(std::vector<Element>& elements) {
  // The comparison is chosen at compile time: plain indices compare by value, polygon edges by
  // polygon then edge, and any other element by polyhedron then facet.
  std::sort(elements.begin(), elements.end(), [](const Element& a, const Element& b) {
    if constexpr (std::is_same_v<Element, index_t>) {
      return a < b;
    } else if constexpr (std::is_same_v<Element, PolygonEdge>) {
      return std::tie(a.polygon_id, a.edge_id) < std::tie(b.polygon_id, b.edge_id);
    } else {
      return std::tie(a.polyhedron_id, a.facet_id) < std::tie(b.polyhedron_id, b.facet_id);
    }
  });
  // Duplicates arise because the collector runs once per mesh vertex of a component on the unique
  // vertex. An element around two such vertices is therefore found twice.
  elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
}

// Runs `collect(component, vertices of it on the first unique vertex)` for every
// component of the range that has some, in range order.
template <typename Element, typename Range, typename Model, typename Collect>
std::vector<std::pair<uuid, std::vector<Element>>>
per_component(const Model& model, const Range& range, const ComponentType& type,
              index_t first_unique_vertex, Collect collect) {
  std::vector<std::pair<uuid, std::vector<Element>>> result;
  // Every matching element contains the first unique vertex, so only the elements around a
  // component's mesh vertices on it need testing.
  const auto on_vertex = vertices_on(model, first_unique_vertex, type);
  if (on_vertex.empty()) return result;
  // Walking the model's range rather than the hash map keeps the result in the model's component
  // order. Components with nothing collected are left out.
  for (const auto& component : range) {
    const auto found = on_vertex.find(component.id());
    if (found == on_vertex.end()) continue;
    std::vector<Element> elements;
    for (const index_t v : found->second) {
      collect(component, v, elements);
    }
    sort_unique(elements);
    if (!elements.empty()) result.emplace_back(component.id(), std::move(elements));
  }
  return result;
}

template <typename Model>
std::vector<std::pair<uuid, std::vector<index_t>>>
surface_polygons(const Model& model, absl::Span<const index_t> unique_vertices) {
  // front() would be invalid on an empty span, hence the early return.
  if (unique_vertices.empty()) return {};
  return per_component<index_t>(
      model, model.surfaces(), surface_type(), unique_vertices.front(),
      [&](const auto& surface, index_t v, std::vector<index_t>& out) {
        const auto& mesh = surface.get_mesh();
        for (const index_t polygon : mesh.polygons_around_vertex(v)) {
          // A polygon matches only if it has as many vertices as there are wanted unique vertices,
          // so a triangle never matches a four-vertex query.
          std::vector<index_t> vertices;
          for (local_index_t l = 0; l < mesh.nb_polygon_vertices(polygon); ++l) {
            vertices.push_back(mesh.polygon_vertex(polygon, l));
          }
          if (same_unique_vertices(model, surface.component_id(), vertices, unique_vertices)) {
            out.push_back(polygon);
          }
        }
      });
}

template <typename Model>
std::vector<std::pair<uuid, std::vector<PolygonEdge>>>
surface_edges(const Model& model, const std::array<index_t, 2>& unique_vertices) {
  return per_component<PolygonEdge>(
      model, model.surfaces(), surface_type(), unique_vertices[0],
      [&](const auto& surface, index_t v, std::vector<PolygonEdge>& out) {
        const auto& mesh = surface.get_mesh();
        for (const index_t polygon : mesh.polygons_around_vertex(v)) {
          const auto nb = mesh.nb_polygon_vertices(polygon);
          // Edge e joins local vertex e to the next one, wrapping at the end: a triangle has edges
          // 0 (0,1), 1 (1,2) and 2 (2,0). Since the test ignores order, an edge is found whichever
          // way the polygon runs.
          for (local_index_t e = 0; e < nb; ++e) {
            const std::vector<index_t> ends{mesh.polygon_vertex(polygon, e),
                                            mesh.polygon_vertex(polygon, (e + 1) % nb)};
            if (same_unique_vertices(model, surface.component_id(), ends, unique_vertices)) {
              out.emplace_back(polygon, e);
            }
          }
        }
      });
}

template <typename Model>
std::vector<std::pair<uuid, std::vector<index_t>>>
line_edges(const Model& model, const std::array<index_t, 2>& unique_vertices) {
  return per_component<index_t>(
      model, model.lines(), line_type(), unique_vertices[0],
      [&](const auto& line, index_t v, std::vector<index_t>& out) {
        const auto& mesh = line.get_mesh();
        // An edge matches in either direction, because the pair test ignores order.
        for (const index_t edge : mesh.edges_around_vertex(v)) {
          const std::vector<index_t> ends{mesh.edge_vertex(edge, 0), mesh.edge_vertex(edge, 1)};
          if (same_unique_vertices(model, line.component_id(), ends, unique_vertices)) {
            out.push_back(edge);
          }
        }
      });
}

template <typename Model, typename LineType>
std::array<index_t, 2> edge_unique_vertices_of(const Model& model, const LineType& line,
                                               index_t edge) {
  const auto& mesh = line.get_mesh();
  const auto id = line.component_id();
  // The two entries follow the edge's own vertex order, 0 then 1.
  return {model.unique_vertex({id, mesh.edge_vertex(edge, 0)}),
          model.unique_vertex({id, mesh.edge_vertex(edge, 1)})};
}

} // namespace

std::vector<index_t> polygon_unique_vertices(const BRep& model, const Surface3D& surface,
                                             index_t polygon) {
  return polygon_unique_vertices_of(model, surface, polygon);
}
std::vector<index_t> polygon_unique_vertices(const Section& model, const Surface2D& surface,
                                             index_t polygon) {
  return polygon_unique_vertices_of(model, surface, polygon);
}

std::vector<index_t> polyhedron_facet_unique_vertices(const BRep& model, const Block3D& block,
                                                      const PolyhedronFacet& facet) {
  std::vector<index_t> result;
  const auto id = block.component_id();
  // Follows the facet's vertex order as the block mesh gives it.
  for (const index_t v : block.get_mesh().polyhedron_facet_vertices(facet)) {
    result.push_back(model.unique_vertex({id, v}));
  }
  return result;
}

std::array<index_t, 2> edge_unique_vertices(const BRep& model, const Line3D& line, index_t edge) {
  return edge_unique_vertices_of(model, line, edge);
}
std::array<index_t, 2> edge_unique_vertices(const Section& model, const Line2D& line,
                                            index_t edge) {
  return edge_unique_vertices_of(model, line, edge);
}

namespace detail {

std::vector<std::pair<uuid, std::vector<PolyhedronFacet>>>
block_component_mesh_polygons(const BRep& model, absl::Span<const index_t> unique_vertices) {
  // This is the same guard as for polygons, since the search starts from the first unique vertex.
  if (unique_vertices.empty()) return {};
  return per_component<PolyhedronFacet>(
      model, model.blocks(), block_type(), unique_vertices.front(),
      [&](const Block3D& block, index_t v, std::vector<PolyhedronFacet>& out) {
        const auto& mesh = block.get_mesh();
        for (const index_t polyhedron : mesh.polyhedra_around_vertex(v)) {
          // Each facet is named by its polyhedron, so a facet shared by two polyhedra of one block
          // shows up as two distinct entries.
          for (local_index_t f = 0; f < mesh.nb_polyhedron_facets(polyhedron); ++f) {
            const PolyhedronFacet facet(polyhedron, f);
            if (same_unique_vertices(model, block.component_id(),
                                     mesh.polyhedron_facet_vertices(facet), unique_vertices)) {
              out.push_back(facet);
            }
          }
        }
      });
}

std::vector<std::pair<uuid, std::vector<index_t>>>
surface_component_mesh_polygons(const BRep& model, absl::Span<const index_t> unique_vertices) {
  return surface_polygons(model, unique_vertices);
}
std::vector<std::pair<uuid, std::vector<index_t>>>
surface_component_mesh_polygons(const Section& model, absl::Span<const index_t> unique_vertices) {
  return surface_polygons(model, unique_vertices);
}
std::vector<std::pair<uuid, std::vector<PolygonEdge>>>
surface_component_mesh_edges(const BRep& model, const std::array<index_t, 2>& unique_vertices) {
  return surface_edges(model, unique_vertices);
}
std::vector<std::pair<uuid, std::vector<PolygonEdge>>>
surface_component_mesh_edges(const Section& model, const std::array<index_t, 2>& unique_vertices) {
  return surface_edges(model, unique_vertices);
}
std::vector<std::pair<uuid, std::vector<index_t>>>
line_component_mesh_edges(const BRep& model, const std::array<index_t, 2>& unique_vertices) {
  return line_edges(model, unique_vertices);
}
std::vector<std::pair<uuid, std::vector<index_t>>>
line_component_mesh_edges(const Section& model, const std::array<index_t, 2>& unique_vertices) {
  return line_edges(model, unique_vertices);
}

} // namespace detail
} // namespace velta
