#pragma once

#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/common.h>
#include <velta/basic/uuid.h>
#include <velta/mesh/brevan_mesh_export.h>

namespace velta {

/// Index given to elements that have none, such as deleted vertices in an old-to-new mapping.
inline constexpr index_t NO_ID = std::numeric_limits<index_t>::max();

/// A set of vertices without geometry: the base of every mesh. Vertices are numbered
/// 0 .. nb_vertices()-1 and carry the attributes of `vertex_attribute_manager()`.
/// Meshes change only through their builders; a builder refers to the mesh object it
/// was created on, so do not move a mesh while a builder of it is in use.
class BREVAN_MESH_EXPORT VertexSet : public Identifier {
public:
  virtual ~VertexSet();
  VertexSet(VertexSet&&) noexcept;
  VertexSet& operator=(VertexSet&&) noexcept;
  VertexSet(const VertexSet&) = delete;
  VertexSet& operator=(const VertexSet&) = delete;

  /// Number of vertices.
  index_t nb_vertices() const;
  /// Attributes holding one value per vertex; they follow vertex creation and deletion.
  AttributeManager& vertex_attribute_manager() const;

protected:
  VertexSet();

  /// Throws BrevanDataException, naming `operation`, unless the vertex exists.
  void check_vertex(index_t vertex, const char* operation) const;

  /// Called once `nb_vertices()` has grown: derived meshes extend their own per-vertex storage.
  virtual void vertices_created(index_t nb_vertices);
  /// Called once the vertex attributes have been compacted: derived meshes compact their
  /// own per-vertex storage and drop or renumber what refers to vertices.
  /// `old_to_new` holds NO_ID for every deleted vertex.
  virtual void vertices_deleted(const std::vector<index_t>& old_to_new);

private:
  friend class VertexSetBuilder;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Creates and deletes the vertices of a VertexSet.
class BREVAN_MESH_EXPORT VertexSetBuilder {
public:
  virtual ~VertexSetBuilder();
  VertexSetBuilder(const VertexSetBuilder&) = delete;
  VertexSetBuilder& operator=(const VertexSetBuilder&) = delete;

  /// Adds one vertex (attributes at their defaults) and returns its index.
  index_t create_vertex();
  /// Adds `nb` vertices and returns the index of the first one.
  index_t create_vertices(index_t nb);
  /// Removes the flagged vertices; later vertices and their attribute values move down,
  /// keeping their order. `to_delete` must have one flag per vertex (else
  /// BrevanDataException, nothing changed). Returns the old-to-new vertex mapping,
  /// NO_ID for the deleted vertices.
  std::vector<index_t> delete_vertices(const std::vector<bool>& to_delete);

protected:
  explicit VertexSetBuilder(VertexSet& vertex_set);

private:
  VertexSet& vertex_set_;
};

namespace internal {

/// Moves every kept value to its new index (see VertexSetBuilder::delete_vertices) and
/// drops the others. New indices must keep the old order.
template <typename T>
void compact(std::vector<T>& values, const std::vector<index_t>& old_to_new) {
  index_t kept = 0;
  for (index_t old = 0; old < values.size(); ++old) {
    if (old_to_new[old] == NO_ID) continue;
    if (kept != old) values[kept] = std::move(values[old]);
    ++kept;
  }
  values.resize(kept);
}

/// The old-to-new mapping that removes the flagged elements and keeps the order of the others.
BREVAN_MESH_EXPORT std::vector<index_t> old_to_new_mapping(const std::vector<bool>& to_delete);

} // namespace internal
} // namespace velta
