/*
 * Stores record lists per vertex and per vertex pair, and keeps them in step when vertices are
 * renumbered. Lookups that find nothing return a shared empty list. The two check functions throw
 * BrevanDataException naming the calling function.
 */
#include <velta/background_surface/macro_records.h>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace internal {

const std::vector<MeshVertex>& MacroRecords::macro_vertices(index_t vertex) const {
  // A function-local static empty vector gives out-of-range vertices a reference that outlives the
  // call, rather than one to a temporary.
  static const std::vector<MeshVertex> none;
  return vertex < vertex_records.size() ? vertex_records[vertex] : none;
}

const std::vector<MeshEdge>& MacroRecords::macro_edges(index_t v0, index_t v1) const {
  static const std::vector<MeshEdge> none;
  const auto found = edge_records.find(edge_key(v0, v1));
  return found == edge_records.end() ? none : found->second;
}

void MacroRecords::extend_vertices(std::size_t nb_vertices) {
  // This only grows the table: a smaller count leaves existing records in place.
  vertex_records.resize(std::max(vertex_records.size(), nb_vertices));
}

void MacroRecords::renumber(const std::vector<index_t>& old_to_new) {
  compact(vertex_records, old_to_new);
  absl::flat_hash_map<EdgeKey, std::vector<MeshEdge>> renumbered;
  for (auto& [key, records] : edge_records) {
    const auto v0 = old_to_new[key.first];
    const auto v1 = old_to_new[key.second];
    // Edges that lose an endpoint in the renumbering, or that hold no records, are dropped. If two
    // old keys map to one new key, emplace keeps the first one met.
    if (v0 == NO_ID || v1 == NO_ID || records.empty()) continue;
    renumbered.emplace(edge_key(v0, v1), std::move(records));
  }
  edge_records = std::move(renumbered);
}

void check_vertex_exists(const char* function, index_t vertex, index_t nb_vertices) {
  if (vertex >= nb_vertices) {
    throw BrevanDataException("[", function, "] Vertex ", vertex, " does not exist.");
  }
}

void check_edge_exists(const char* function, const char* element, bool exists, index_t v0,
                       index_t v1) {
  if (!exists) {
    throw BrevanDataException("[", function, "] No ", element, " has the edge ", v0, "-", v1, ".");
  }
}

} // namespace internal
} // namespace velta
