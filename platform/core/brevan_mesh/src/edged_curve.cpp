/*
 * Graph stores each edge as a pair of vertex indices, with one attribute element per edge, and
 * keeps for every vertex the sorted list of edges that use it. EdgedCurve adds one position per
 * vertex on top of Graph. GraphBuilder and EdgedCurveBuilder are the only writers, and every
 * change they make keeps the per-vertex lists in step with the edges. When vertices are deleted,
 * Graph first drops the edges touching them, then renumbers the rest and rebuilds the lists;
 * EdgedCurve then compacts its points with the same mapping.
 */
#include <velta/mesh/edged_curve.h>

#include <algorithm>

#include <velta/basic/brevan_exception.h>

namespace velta {

struct Graph::Impl {
  std::vector<std::array<index_t, 2>> edges;
  // Per vertex, the edges using it in increasing order: kept up to date by every change so
  // that queries around a vertex need no scan of all edges.
  std::vector<std::vector<index_t>> edges_around;
  mutable AttributeManager edge_attributes;

  // Edges are visited in increasing order, so each per-vertex list comes out sorted without an
  // explicit sort.
  void rebuild_edges_around(index_t nb_vertices) {
    edges_around.assign(nb_vertices, {});
    for (index_t edge = 0; edge < edges.size(); ++edge) {
      for (const auto vertex : edges[edge]) edges_around[vertex].push_back(edge);
    }
  }

  // Compacts the edges and their attributes; the caller rebuilds edges_around.
  std::vector<index_t> remove_edges(const std::vector<bool>& to_delete) {
    auto old_to_new = internal::old_to_new_mapping(to_delete);
    internal::compact(edges, old_to_new);
    // The attribute storage is sized to one element per flag, the edge count before compaction, so
    // the flags and the elements line up when the flagged ones are removed.
    edge_attributes.resize(static_cast<index_t>(to_delete.size()));
    edge_attributes.delete_elements(to_delete);
    return old_to_new;
  }
};

Graph::Graph() : impl_(std::make_unique<Impl>()) {}
Graph::~Graph() = default;
Graph::Graph(Graph&&) noexcept = default;
Graph& Graph::operator=(Graph&&) noexcept = default;

index_t Graph::nb_edges() const { return static_cast<index_t>(impl_->edges.size()); }

index_t Graph::edge_vertex(index_t edge, local_index_t local_vertex) const {
  check_edge(edge, "Graph::edge_vertex");
  if (local_vertex > 1) {
    throw BrevanDataException("[Graph::edge_vertex] Local vertex ", static_cast<int>(local_vertex),
                              " of an edge does not exist (0 or 1).");
  }
  return impl_->edges[edge][local_vertex];
}

// Returns a copy of the sorted list, so later builder changes do not alter what the caller holds.
std::vector<index_t> Graph::edges_around_vertex(index_t vertex) const {
  check_vertex(vertex, "Graph::edges_around_vertex");
  return impl_->edges_around[vertex];
}

AttributeManager& Graph::edge_attribute_manager() const { return impl_->edge_attributes; }

void Graph::check_edge(index_t edge, const char* operation) const {
  if (edge >= impl_->edges.size()) {
    throw BrevanDataException("[", operation, "] Edge ", edge, " does not exist (",
                              impl_->edges.size(), " edges).");
  }
}

void Graph::vertices_created(index_t nb_vertices) { impl_->edges_around.resize(nb_vertices); }

// Example: with 4 vertices, deleting vertex 1 gives old_to_new {0, NO_ID, 1, 2}. Edge (0,1) is
// removed, and edge (2,3) becomes (1,2).
void Graph::vertices_deleted(const std::vector<index_t>& old_to_new) {
  std::vector<bool> edge_to_delete(impl_->edges.size(), false);
  for (index_t edge = 0; edge < impl_->edges.size(); ++edge) {
    for (const auto vertex : impl_->edges[edge]) {
      if (old_to_new[vertex] == NO_ID) edge_to_delete[edge] = true;
    }
  }
  impl_->remove_edges(edge_to_delete);
  // Renumbering runs only after removal, so no kept edge ever receives NO_ID.
  for (auto& edge : impl_->edges) {
    for (auto& vertex : edge) vertex = old_to_new[vertex];
  }
  // nb_vertices() already gives the new count here, because the vertex attributes were compacted
  // before this hook runs.
  impl_->rebuild_edges_around(nb_vertices());
}

GraphBuilder::GraphBuilder(Graph& graph) : VertexSetBuilder(graph), graph_(graph) {}
GraphBuilder::~GraphBuilder() = default;

index_t GraphBuilder::create_edge(index_t v0, index_t v1) {
  graph_.check_vertex(v0, "GraphBuilder::create_edge");
  graph_.check_vertex(v1, "GraphBuilder::create_edge");
  if (v0 == v1) {
    throw BrevanDataException("[GraphBuilder::create_edge] An edge cannot join vertex ", v0,
                              " to itself.");
  }
  // The new edge takes the highest index so far, so appending it keeps both endpoint lists sorted.
  // The attributes then grow to match.
  auto& impl = *graph_.impl_;
  const auto edge = static_cast<index_t>(impl.edges.size());
  impl.edges.push_back({v0, v1});
  impl.edge_attributes.resize(edge + 1);
  impl.edges_around[v0].push_back(edge);
  impl.edges_around[v1].push_back(edge);
  return edge;
}

void GraphBuilder::set_edge_vertex(index_t edge, local_index_t local_vertex, index_t vertex) {
  graph_.check_edge(edge, "GraphBuilder::set_edge_vertex");
  graph_.check_vertex(vertex, "GraphBuilder::set_edge_vertex");
  if (local_vertex > 1) {
    throw BrevanDataException("[GraphBuilder::set_edge_vertex] Local vertex ",
                              static_cast<int>(local_vertex),
                              " of an edge does not exist (0 or 1).");
  }
  auto& impl = *graph_.impl_;
  auto& ends = impl.edges[edge];
  // 1 - local_vertex is the other end. Moving one end onto the other would create a loop, which
  // create_edge also forbids.
  if (ends[1 - local_vertex] == vertex) {
    throw BrevanDataException("[GraphBuilder::set_edge_vertex] Edge ", edge, " cannot join vertex ",
                              vertex, " to itself.");
  }
  const index_t previous = ends[local_vertex];
  // An unchanged end returns here, before the lists are touched; otherwise the edge would be
  // erased and reinserted in the same list.
  if (previous == vertex) return;
  auto& old_list = impl.edges_around[previous];
  // The edge leaves the old end's list. Inserting at lower_bound keeps the new end's list sorted.
  old_list.erase(std::find(old_list.begin(), old_list.end(), edge));
  auto& new_list = impl.edges_around[vertex];
  new_list.insert(std::lower_bound(new_list.begin(), new_list.end(), edge), edge);
  ends[local_vertex] = vertex;
}

std::vector<index_t> GraphBuilder::delete_edges(const std::vector<bool>& to_delete) {
  auto& impl = *graph_.impl_;
  // The size is checked before anything changes, so a wrong flag count leaves the graph as it was.
  if (to_delete.size() != impl.edges.size()) {
    throw BrevanDataException("[GraphBuilder::delete_edges] Expected one flag per edge (",
                              impl.edges.size(), "), got ", to_delete.size(), ".");
  }
  auto old_to_new = impl.remove_edges(to_delete);
  // Every kept edge after a deleted one gets a smaller index, so all the lists are rebuilt rather
  // than patched.
  impl.rebuild_edges_around(graph_.nb_vertices());
  return old_to_new;
}

// A vertex is isolated when no edge uses it. Those vertices are removed through delete_vertices,
// and its old-to-new mapping is returned.
std::vector<index_t> GraphBuilder::delete_isolated_vertices() {
  const auto& impl = *graph_.impl_;
  std::vector<bool> isolated(graph_.nb_vertices());
  for (index_t vertex = 0; vertex < isolated.size(); ++vertex) {
    isolated[vertex] = impl.edges_around[vertex].empty();
  }
  return delete_vertices(isolated);
}

template <index_t dimension>
struct EdgedCurve<dimension>::Impl {
  std::vector<Point<dimension>> points;
};

template <index_t dimension>
EdgedCurve<dimension>::EdgedCurve() : impl_(std::make_unique<Impl>()) {}
template <index_t dimension>
EdgedCurve<dimension>::~EdgedCurve() = default;
template <index_t dimension>
EdgedCurve<dimension>::EdgedCurve(EdgedCurve&&) noexcept = default;
template <index_t dimension>
EdgedCurve<dimension>& EdgedCurve<dimension>::operator=(EdgedCurve&&) noexcept = default;

template <index_t dimension>
std::unique_ptr<EdgedCurve<dimension>> EdgedCurve<dimension>::create() {
  return std::unique_ptr<EdgedCurve>(new EdgedCurve);
}

template <index_t dimension>
const Point<dimension>& EdgedCurve<dimension>::point(index_t vertex) const {
  check_vertex(vertex, "EdgedCurve::point");
  return impl_->points[vertex];
}

template <index_t dimension>
Segment<dimension> EdgedCurve<dimension>::segment(index_t edge) const {
  check_edge(edge, "EdgedCurve::segment");
  return {impl_->points[edge_vertex(edge, 0)], impl_->points[edge_vertex(edge, 1)]};
}

template <index_t dimension>
BoundingBox<dimension> EdgedCurve<dimension>::bounding_box() const {
  BoundingBox<dimension> box;
  for (const auto& point : impl_->points) box.add_point(point);
  return box;
}

template <index_t dimension>
void EdgedCurve<dimension>::vertices_created(index_t nb_vertices) {
  // Graph's lists grow first. New points are default values until create_point or set_point
  // assigns them.
  Graph::vertices_created(nb_vertices);
  impl_->points.resize(nb_vertices);
}

template <index_t dimension>
void EdgedCurve<dimension>::vertices_deleted(const std::vector<index_t>& old_to_new) {
  // Points are compacted with the same mapping as the vertex attributes, so point v still belongs
  // to vertex v.
  Graph::vertices_deleted(old_to_new);
  internal::compact(impl_->points, old_to_new);
}

template <index_t dimension>
EdgedCurveBuilder<dimension>::EdgedCurveBuilder(EdgedCurve<dimension>& curve)
    : GraphBuilder(curve), curve_(curve) {}
template <index_t dimension>
EdgedCurveBuilder<dimension>::~EdgedCurveBuilder() = default;

template <index_t dimension>
std::unique_ptr<EdgedCurveBuilder<dimension>>
EdgedCurveBuilder<dimension>::create(EdgedCurve<dimension>& curve) {
  return std::unique_ptr<EdgedCurveBuilder>(new EdgedCurveBuilder(curve));
}

template <index_t dimension>
index_t EdgedCurveBuilder<dimension>::create_point(const Point<dimension>& point) {
  // create_vertex has already grown points through the vertices_created hook, so the new index is
  // valid here.
  const index_t vertex = create_vertex();
  curve_.impl_->points[vertex] = point;
  return vertex;
}

template <index_t dimension>
void EdgedCurveBuilder<dimension>::set_point(index_t vertex, const Point<dimension>& point) {
  curve_.check_vertex(vertex, "EdgedCurveBuilder::set_point");
  curve_.impl_->points[vertex] = point;
}

// The templates are compiled only for 2D and 3D.
template class EdgedCurve<2>;
template class EdgedCurve<3>;
template class EdgedCurveBuilder<2>;
template class EdgedCurveBuilder<3>;

} // namespace velta
