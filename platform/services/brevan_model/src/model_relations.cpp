/*
 * Keeps, for a model, each component's type, three kinds of directed relationships between
 * components, and the links between component mesh vertices and shared unique vertices. Each
 * relationship kind is held twice, once from lower to uppers and once from upper to lowers, and
 * every change writes both so either side can be read directly. Unique vertices are a vector of
 * component-vertex lists, mirrored by a per-component table from mesh vertex to unique vertex.
 * Set, unset, renumber, drop and delete keep the list and the table in step. Unregistering a
 * component clears it from all of these together.
 */
#include "model_relations.h"

#include <algorithm>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace internal {
namespace {

const std::vector<uuid>& empty_ids() {
  // A function-local static, so the reference returned for a missing key stays valid.
  static const std::vector<uuid> empty;
  return empty;
}

void erase_value(std::vector<uuid>& values, const uuid& value) {
  values.erase(std::remove(values.begin(), values.end(), value), values.end());
}

void erase_pair(absl::flat_hash_map<uuid, std::vector<uuid>>& map, const uuid& key,
                const uuid& value) {
  const auto found = map.find(key);
  if (found == map.end()) {
    return;
  }
  erase_value(found->second, value);
  // Empty lists are dropped, so a key is present only while it has partners.
  if (found->second.empty()) {
    map.erase(found);
  }
}

} // namespace

void ModelRelations::register_component(const ComponentID& component) {
  // emplace keeps the first type registered for an id; a second call with another type changes
  // nothing.
  types_.emplace(component.id(), component.type());
}

std::optional<ComponentType> ModelRelations::type(const uuid& id) const {
  const auto found = types_.find(id);
  if (found == types_.end()) {
    return std::nullopt;
  }
  return found->second;
}

void ModelRelations::unregister_component(const uuid& id) {
  // Three passes, one per Relation value. On each side, the id's own list names the partners whose
  // lists on the other side must lose the id.
  for (unsigned relation = 0; relation < 3; ++relation) {
    for (auto* side : {&uppers_[relation], &lowers_[relation]}) {
      auto& other_side = side == &uppers_[relation] ? lowers_[relation] : uppers_[relation];
      const auto found = side->find(id);
      if (found == side->end()) {
        continue;
      }
      for (const auto& other : found->second) {
        erase_pair(other_side, other, id);
      }
      side->erase(found);
    }
  }
  drop_component_vertices(id);
  types_.erase(id);
}

void ModelRelations::add_relation(Relation relation, const uuid& lower, const uuid& upper) {
  // The check keeps each pair once. Both maps are written together, so uppers and lowers stay
  // mirror images.
  if (related(relation, lower, upper)) {
    return;
  }
  uppers_[relation][lower].push_back(upper);
  lowers_[relation][upper].push_back(lower);
}

void ModelRelations::remove_relations_between(const uuid& first, const uuid& second) {
  // Clears the pair in both orientations, with first as lower and as upper, in every relation
  // kind.
  for (unsigned relation = 0; relation < 3; ++relation) {
    erase_pair(uppers_[relation], first, second);
    erase_pair(lowers_[relation], second, first);
    erase_pair(uppers_[relation], second, first);
    erase_pair(lowers_[relation], first, second);
  }
}

const std::vector<uuid>& ModelRelations::uppers(Relation relation, const uuid& lower) const {
  const auto found = uppers_[relation].find(lower);
  // The reference points into the map and is usable only until the relations are changed.
  return found == uppers_[relation].end() ? empty_ids() : found->second;
}

const std::vector<uuid>& ModelRelations::lowers(Relation relation, const uuid& upper) const {
  const auto found = lowers_[relation].find(upper);
  return found == lowers_[relation].end() ? empty_ids() : found->second;
}

bool ModelRelations::related(Relation relation, const uuid& lower, const uuid& upper) const {
  const auto& list = uppers(relation, lower);
  return std::find(list.begin(), list.end(), upper) != list.end();
}

index_t ModelRelations::create_unique_vertices(index_t nb) {
  // Returns the index of the first new vertex. With 10 existing and nb 3, it returns 10 and adds
  // vertices 10, 11 and 12, each with no component vertex.
  const auto first = nb_unique_vertices();
  unique_vertices_.resize(unique_vertices_.size() + nb);
  return first;
}

void ModelRelations::set_unique_vertex(const ComponentMeshVertex& vertex, index_t unique_vertex) {
  // Unsetting first keeps a mesh vertex in at most one unique vertex's list. unique_vertex must
  // already exist, because it is indexed directly.
  unset_unique_vertex(vertex);
  auto& table = vertex_to_unique_[vertex.component_id.id()];
  if (table.size() <= vertex.vertex) {
    // The table grows on demand and gaps read as NO_ID. Setting vertex 4 in a table of size 2
    // makes it size 5, with entries 2 and 3 unset.
    table.resize(vertex.vertex + 1, NO_ID);
  }
  table[vertex.vertex] = unique_vertex;
  unique_vertices_[unique_vertex].push_back(vertex);
}

void ModelRelations::unset_unique_vertex(const ComponentMeshVertex& vertex) {
  const auto found = vertex_to_unique_.find(vertex.component_id.id());
  if (found == vertex_to_unique_.end() || found->second.size() <= vertex.vertex) {
    return;
  }
  const index_t previous = found->second[vertex.vertex];
  if (previous == NO_ID) {
    return;
  }
  found->second[vertex.vertex] = NO_ID;
  auto& list = unique_vertices_[previous];
  list.erase(std::remove(list.begin(), list.end(), vertex), list.end());
}

index_t ModelRelations::unique_vertex(const ComponentMeshVertex& vertex) const {
  const auto found = vertex_to_unique_.find(vertex.component_id.id());
  // Unknown components and vertices past the end of the table give NO_ID.
  if (found == vertex_to_unique_.end() || found->second.size() <= vertex.vertex) {
    return NO_ID;
  }
  return found->second[vertex.vertex];
}

const std::vector<ComponentMeshVertex>&
ModelRelations::component_mesh_vertices(index_t unique_vertex) const {
  return unique_vertices_[unique_vertex];
}

void ModelRelations::renumber_component_vertices(const ComponentID& component,
                                                 const std::vector<index_t>& old_to_new) {
  const auto found = vertex_to_unique_.find(component.id());
  if (found == vertex_to_unique_.end()) {
    return;
  }
  // The table is rebuilt from scratch. For example, old_to_new [1, NO_ID, 0] sends old vertex 0 to
  // 1, removes old 1 from its unique vertex and sends old 2 to 0. Any old vertex beyond the end of
  // old_to_new counts as deleted.
  std::vector<index_t> old_table = std::move(found->second);
  std::vector<index_t> new_table;
  for (index_t old = 0; old < old_table.size(); ++old) {
    const index_t unique = old_table[old];
    if (unique == NO_ID) {
      continue;
    }
    auto& list = unique_vertices_[unique];
    list.erase(std::remove(list.begin(), list.end(), ComponentMeshVertex{component, old}),
               list.end());
    const index_t moved = old < old_to_new.size() ? old_to_new[old] : NO_ID;
    if (moved == NO_ID) {
      continue;
    }
    if (new_table.size() <= moved) {
      new_table.resize(moved + 1, NO_ID);
    }
    new_table[moved] = unique;
    list.emplace_back(component, moved);
  }
  found->second = std::move(new_table);
}

void ModelRelations::drop_component_vertices(const uuid& id) {
  const auto found = vertex_to_unique_.find(id);
  if (found == vertex_to_unique_.end()) {
    return;
  }
  // Each unique vertex the component touches loses every entry of that component.
  for (const index_t unique : found->second) {
    if (unique == NO_ID) {
      continue;
    }
    auto& list = unique_vertices_[unique];
    list.erase(std::remove_if(
                   list.begin(), list.end(),
                   [&id](const ComponentMeshVertex& cmv) { return cmv.component_id.id() == id; }),
               list.end());
  }
  vertex_to_unique_.erase(found);
}

void ModelRelations::delete_unused_unique_vertices() {
  // Compacts in place, keeping order. With list sizes [2, 0, 1], old_to_new becomes [0, NO_ID, 1]
  // and two vertices remain. Every per-component table is then rewritten through old_to_new.
  std::vector<index_t> old_to_new(unique_vertices_.size(), NO_ID);
  index_t kept = 0;
  for (index_t old = 0; old < unique_vertices_.size(); ++old) {
    if (unique_vertices_[old].empty()) {
      continue;
    }
    old_to_new[old] = kept;
    if (kept != old) {
      unique_vertices_[kept] = std::move(unique_vertices_[old]);
    }
    ++kept;
  }
  unique_vertices_.resize(kept);
  for (auto& entry : vertex_to_unique_) {
    for (auto& unique : entry.second) {
      if (unique != NO_ID) {
        unique = old_to_new[unique];
      }
    }
  }
}

} // namespace internal
} // namespace velta
