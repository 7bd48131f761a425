#pragma once

#include <array>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/mesh/vertex_set.h>
#include <velta/model/component_type.h>

namespace velta {
namespace internal {

// What a model knows besides its components' own data: the type of every uuid, the
// relationships between components, and the unique vertices. Shared by the 3D and 2D
// models, which keep the typed components themselves.
class ModelRelations {
public:
  enum Relation : unsigned char { BOUNDARY = 0, INTERNAL = 1, ITEM = 2 };

  void register_component(const ComponentID& component);
  bool contains(const uuid& id) const { return types_.contains(id); }
  std::optional<ComponentType> type(const uuid& id) const;

  // Forgets the component: its type, every relationship naming it and its unique-vertex
  // entries.
  void unregister_component(const uuid& id);

  // `lower` is the boundary, the internal component or the item; `upper` the incidence,
  // the embedding or the collection. A pair is kept once.
  void add_relation(Relation relation, const uuid& lower, const uuid& upper);
  void remove_relations_between(const uuid& first, const uuid& second);
  const std::vector<uuid>& uppers(Relation relation, const uuid& lower) const;
  const std::vector<uuid>& lowers(Relation relation, const uuid& upper) const;
  bool related(Relation relation, const uuid& lower, const uuid& upper) const;

  index_t nb_unique_vertices() const { return static_cast<index_t>(unique_vertices_.size()); }
  index_t create_unique_vertices(index_t nb);
  void set_unique_vertex(const ComponentMeshVertex& vertex, index_t unique_vertex);
  void unset_unique_vertex(const ComponentMeshVertex& vertex);
  index_t unique_vertex(const ComponentMeshVertex& vertex) const;
  const std::vector<ComponentMeshVertex>& component_mesh_vertices(index_t unique_vertex) const;
  // The component's mesh vertices moved as `old_to_new` says (NO_ID for deleted ones).
  void renumber_component_vertices(const ComponentID& component,
                                   const std::vector<index_t>& old_to_new);
  void drop_component_vertices(const uuid& id);
  // Removes the unique vertices without component vertex, renumbering the others in order.
  void delete_unused_unique_vertices();

private:
  absl::flat_hash_map<uuid, ComponentType> types_;
  std::array<absl::flat_hash_map<uuid, std::vector<uuid>>, 3> uppers_;
  std::array<absl::flat_hash_map<uuid, std::vector<uuid>>, 3> lowers_;
  std::vector<std::vector<ComponentMeshVertex>> unique_vertices_;
  absl::flat_hash_map<uuid, std::vector<index_t>> vertex_to_unique_;
};

} // namespace internal
} // namespace velta
