#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/background_surface/background_surface.h>
#include <velta/background_surface/velta_background_surface_export.h>
#include <velta/mesh/mesh_vertex.h>
#include <velta/mesh/vertex_set.h>

namespace velta {
namespace internal {

/// An edge given by its two vertices, the smaller first.
using EdgeKey = std::pair<index_t, index_t>;

inline EdgeKey edge_key(index_t v0, index_t v1) {
  return v0 < v1 ? EdgeKey{v0, v1} : EdgeKey{v1, v0};
}

/// Appends the record to the list unless the list already has it.
template <typename Record>
void append_unique(std::vector<Record>& records, const Record& record) {
  if (std::find(records.begin(), records.end(), record) == records.end()) {
    records.push_back(record);
  }
}

/// The records a background mesh keeps over its vertices and edges: a list of MeshVertex per
/// vertex and a list of MeshEdge per edge, the edge given by its two vertices in either order.
/// The background surface and the background solid both keep theirs here.
struct VELTA_BACKGROUND_SURFACE_EXPORT MacroRecords {
  /// Records of the vertex; empty for a vertex without records.
  const std::vector<MeshVertex>& macro_vertices(index_t vertex) const;
  /// Records of the edge joining v0 and v1 (either order); empty when there are none.
  const std::vector<MeshEdge>& macro_edges(index_t v0, index_t v1) const;
  /// Extends the per-vertex lists to `nb_vertices` vertices (never shrinks them).
  void extend_vertices(std::size_t nb_vertices);
  /// Follows a removal of vertices (old-to-new mapping, NO_ID for removed ones): moves the
  /// vertex lists, renumbers the edges and drops the edges that lost a vertex and the empty
  /// lists.
  void renumber(const std::vector<index_t>& old_to_new);

  std::vector<std::vector<MeshVertex>> vertex_records;
  absl::flat_hash_map<EdgeKey, std::vector<MeshEdge>> edge_records;
};

/// BrevanDataException "[function] Vertex N does not exist." when `vertex` is not below
/// `nb_vertices`.
VELTA_BACKGROUND_SURFACE_EXPORT void check_vertex_exists(const char* function, index_t vertex,
                                                         index_t nb_vertices);

/// BrevanDataException "[function] No <element> has the edge v0-v1." unless `exists`.
VELTA_BACKGROUND_SURFACE_EXPORT void check_edge_exists(const char* function, const char* element,
                                                       bool exists, index_t v0, index_t v1);

/// Appends the record to the vertex's list in the background data `data` (which has `mesh`,
/// `synchronize()` and the MacroRecords) unless already there; BrevanDataException
/// "[function] ..." for a vertex that does not exist.
template <typename BackgroundData>
void add_vertex_record(BackgroundData& data, const char* function, const MeshVertex& record,
                       index_t vertex) {
  check_vertex_exists(function, vertex, data.mesh.nb_vertices());
  data.synchronize();
  append_unique(data.vertex_records[vertex], record);
}

/// Removes, through `mesh_builder`, the mesh vertices no element uses and moves the records
/// and the exact points (`exact_points`) of the background data accordingly. Returns the
/// old-to-new vertex mapping (NO_ID for removed vertices).
template <typename BackgroundData, typename MeshBuilder>
std::vector<index_t> remove_isolated_vertices(BackgroundData& data, MeshBuilder& mesh_builder) {
  data.synchronize();
  const auto old_to_new = mesh_builder.delete_isolated_vertices();
  data.renumber(old_to_new);
  compact(data.exact_points, old_to_new);
  return old_to_new;
}

} // namespace internal
} // namespace velta
