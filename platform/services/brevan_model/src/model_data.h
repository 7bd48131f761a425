/*
 * Holds one model's id and name, its component stores, and the relation and unique-vertex
 * topology. It also implements the checked operations that ModelBase reads through and
 * ModelBuilderBase mutates through. Components live in typed ComponentStores per kind, while the
 * shared ModelRelations records each component's type, relations and unique-vertex links; add,
 * remove and update_mesh keep the two in step. In add, remove, relate, update_mesh and
 * set_unique_vertex, the checks run before the first change. For dimension 2 the blocks member is
 * an empty NoBlocks, and every block branch is compiled out.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/brevan_exception.h>
#include <velta/mesh/mesh_copy.h>
#include <velta/model/component.h>
#include <velta/model/component_range.h>

#include <velta/model/component_store.h>

#include "component_access.h"
#include "model_relations.h"

namespace velta {
namespace internal {

// Stands in for the blocks member when the dimension is 2. It has no members, so any code that
// touches blocks sits under if constexpr.
struct NoBlocks {};

// The public classes of each dimension, as messages name them.
template <index_t dimension>
constexpr ModelNames model_names =
    dimension == 3 ? ModelNames{"BRep", "BRepBuilder"} : ModelNames{"Section", "SectionBuilder"};

// Everything a BRep (dimension 3) or a Section (dimension 2) holds, with the operations
// their builders need. `operation` names the public function in messages.
template <index_t dimension>
struct ModelData {
  using Blocks = std::conditional_t<dimension == 3, ComponentStore<Block<3>>, NoBlocks>;

  uuid id;
  std::optional<std::string> name;
  // Records every registered component's type, along with the relations and the unique-vertex map;
  // uuid existence checks read this registry.
  ModelRelations topology;
  ComponentStore<Corner<dimension>> corners;
  ComponentStore<Line<dimension>> lines;
  ComponentStore<Surface<dimension>> surfaces;
  Blocks blocks;
  ComponentStore<ModelBoundary<dimension>> model_boundaries;
  // Derived models (geological ones) hear of every removed component.
  std::function<void(const uuid&)> removal_listener;

  // The mesh of the component, or null when the model has no such component.
  const VertexSet* mesh(const uuid& id) const {
    // Searches corners, lines, surfaces and then blocks; model boundaries have no mesh, so they
    // yield null.
    if (const auto* corner = corners.find(id)) return &corner->get_mesh();
    if (const auto* line = lines.find(id)) return &line->get_mesh();
    if (const auto* surface = surfaces.find(id)) return &surface->get_mesh();
    if constexpr (dimension == 3) {
      if (const auto* block = blocks.find(id)) return &block->get_mesh();
    }
    return nullptr;
  }

  void check_unused(const uuid& new_id, const Operation& operation) const {
    // The check reads the topology registry, so a uuid already used by any kind of component is
    // refused, not only one in the target store.
    if (topology.contains(new_id)) {
      throw data_error(operation, "The model already has a component with uuid ", new_id.string(),
                       ".");
    }
  }

  template <typename T>
  T& add(ComponentStore<T>& store, const uuid& new_id, const Operation& operation) {
    check_unused(new_id, operation);
    // Both storing and registering happen only after the uuid is known to be free.
    auto& added = store.add(ComponentAccess::create<T>(new_id));
    topology.register_component(added.component_id());
    return added;
  }

  template <typename T>
  void remove(ComponentStore<T>& store, const uuid& removed, const Operation& operation,
              const char* kind) {
    // Called only for its throw: an unknown uuid raises an error here before anything is removed.
    store.get(removed, operation, kind);
    topology.unregister_component(removed);
    store.remove(removed);
    // The listener runs last, when the component is already gone from both the topology and the
    // store.
    if (removal_listener) {
      removal_listener(removed);
    }
  }

  // Checks that `lower` has type `lower_type` and `upper` type `upper_type`.
  void check_pair(const uuid& lower, const ComponentType& lower_type, const uuid& upper,
                  const ComponentType& upper_type, const Operation& operation) const {
    // The lower uuid is checked first, so when both are wrong the message names the lower one. A
    // wrong type counts as missing: passing a line where a corner is expected reports no Corner
    // with that uuid.
    for (const auto& [id, type] : {std::pair{lower, lower_type}, std::pair{upper, upper_type}}) {
      const auto found = topology.type(id);
      if (!found || *found != type) {
        throw data_error(operation, "No ", type.get(), " with uuid ", id.string(),
                         " in the model.");
      }
    }
  }

  void relate(ModelRelations::Relation relation, const uuid& lower, const ComponentType& lower_type,
              const uuid& upper, const ComponentType& upper_type, const Operation& operation) {
    check_pair(lower, lower_type, upper, upper_type, operation);
    topology.add_relation(relation, lower, upper);
  }

  // The components of `store` related to `component`: those above it (`up`) or below it.
  template <typename T>
  ComponentRange<T> related(const ComponentStore<T>& store, ModelRelations::Relation relation,
                            const uuid& component, bool up) const {
    // `up` selects the components above `component` under the relation, otherwise those below;
    // store.range turns those uuids into components of this store.
    return store.range(up ? topology.uppers(relation, component)
                          : topology.lowers(relation, component));
  }

  // Replaces the component's mesh (null refused), dropping the unique-vertex entries of the
  // old one.
  template <typename T, typename Mesh>
  void update_mesh(ComponentStore<T>& store, const uuid& id, std::unique_ptr<Mesh> mesh,
                   const Operation& operation, const char* kind) {
    auto& component = store.get(id, operation, kind);
    // The lookup runs before the null check, so an unknown uuid is reported even when the mesh is
    // also null.
    if (!mesh) {
      throw data_error(operation, "The new mesh is null.");
    }
    // The old entries are dropped because their vertex indices refer to the mesh being replaced.
    topology.drop_component_vertices(id);
    ComponentAccess::set_mesh(component, std::move(mesh));
  }

  index_t nb_related(const uuid& component, ModelRelations::Relation relation, bool up) const {
    return static_cast<index_t>(up ? topology.uppers(relation, component).size()
                                   : topology.lowers(relation, component).size());
  }

  void check_unique_vertex(index_t unique_vertex, const Operation& operation) const {
    // Valid indices run from 0 to nb_unique_vertices() - 1; with 5 unique vertices, index 5
    // throws.
    if (unique_vertex >= topology.nb_unique_vertices()) {
      throw data_error(operation, "Unique vertex ", unique_vertex,
                       " does not exist; the model has ", topology.nb_unique_vertices(), ".");
    }
  }

  void set_unique_vertex(const ComponentMeshVertex& vertex, index_t unique_vertex,
                         const Operation& operation) {
    check_unique_vertex(unique_vertex, operation);
    const auto type = topology.type(vertex.component_id.id());
    const VertexSet* component_mesh = mesh(vertex.component_id.id());
    // The uuid must be registered with exactly the type carried by the ComponentID and must have a
    // mesh, which rules out model boundaries.
    if (!type || *type != vertex.component_id.type() || component_mesh == nullptr) {
      throw data_error(operation, "No component ", vertex.component_id.string(), " in the model.");
    }
    // Vertex indices must be below the mesh's vertex count; for example, vertex 4 of a mesh with 4
    // vertices throws.
    if (vertex.vertex >= component_mesh->nb_vertices()) {
      throw data_error(operation, "Vertex ", vertex.vertex, " of ", vertex.component_id.string(),
                       " does not exist; its mesh has ", component_mesh->nb_vertices(),
                       " vertices.");
    }
    topology.set_unique_vertex(vertex, unique_vertex);
  }

  std::vector<index_t> component_mesh_vertices(index_t unique_vertex, const ComponentID& component,
                                               const Operation& operation) const {
    check_unique_vertex(unique_vertex, operation);
    std::vector<index_t> result;
    for (const auto& cmv : topology.component_mesh_vertices(unique_vertex)) {
      // Matches both the type and the uuid of the ComponentID.
      if (cmv.component_id == component) {
        result.push_back(cmv.vertex);
      }
    }
    return result;
  }

  std::vector<ComponentMeshVertex> component_mesh_vertices(index_t unique_vertex,
                                                           const ComponentType& type,
                                                           const Operation& operation) const {
    check_unique_vertex(unique_vertex, operation);
    std::vector<ComponentMeshVertex> result;
    for (const auto& cmv : topology.component_mesh_vertices(unique_vertex)) {
      if (cmv.component_id.type() == type) {
        result.push_back(cmv);
      }
    }
    return result;
  }

  Point<dimension> unique_vertex_point(index_t unique_vertex, const Operation& operation) const {
    check_unique_vertex(unique_vertex, operation);
    const auto& list = topology.component_mesh_vertices(unique_vertex);
    if (list.empty()) {
      throw data_error(operation, "Unique vertex ", unique_vertex,
                       " has no component mesh vertex.");
    }
    // The point comes from the first entry only; the other entries are not compared with it.
    return point(list.front());
  }

  Point<dimension> point(const ComponentMeshVertex& cmv) const {
    const uuid& id = cmv.component_id.id();
    if (const auto* corner = corners.find(id)) return corner->get_mesh().point(cmv.vertex);
    if (const auto* line = lines.find(id)) return line->get_mesh().point(cmv.vertex);
    if (const auto* surface = surfaces.find(id)) return surface->get_mesh().point(cmv.vertex);
    if constexpr (dimension == 3) {
      if (const auto* block = blocks.find(id)) return block->get_mesh().point(cmv.vertex);
    }
    // Reached for uuids with no meshed component, such as model boundaries or removed components.
    // The message uses a fixed label, not the caller's operation.
    throw BrevanDataException("[Model::point] No component ", cmv.component_id.string(), ".");
  }

  BoundingBox<dimension> bounding_box() const {
    // Starts from a default box and grows it by every mesh vertex. With no vertices at all, the
    // default box is returned unchanged.
    BoundingBox<dimension> box;
    const auto add_mesh = [&box](const auto& store) {
      for (const auto& item : store.items()) {
        const auto& component_mesh = item->get_mesh();
        for (index_t v = 0; v < component_mesh.nb_vertices(); ++v) {
          box.add_point(component_mesh.point(v));
        }
      }
    };
    add_mesh(corners);
    add_mesh(lines);
    add_mesh(surfaces);
    if constexpr (dimension == 3) {
      add_mesh(blocks);
    }
    return box;
  }

  // Deep copy; the listener is not copied (the derived model installs its own).
  ModelData clone() const {
    // Built field by field while the listener stays empty, so copy_from leaves the target model
    // with no listener.
    ModelData result;
    auto* copy = &result;
    copy->id = id;
    copy->name = name;
    copy->topology = topology;
    // Recreates each component with its id, its name and, for meshed kinds, a cloned mesh, adding
    // them in the source store's item order.
    const auto copy_store = [](const auto& from, auto& to) {
      using T = typename std::decay_t<decltype(*from.items().front())>;
      for (const auto& item : from.items()) {
        auto& added = to.add(ComponentAccess::create<T>(item->id()));
        if (const auto item_name = item->name()) {
          ComponentAccess::set_name(added, *item_name);
        }
        if constexpr (!std::is_same_v<T, ModelBoundary<dimension>>) {
          ComponentAccess::set_mesh(added, clone_mesh(item->get_mesh()));
        }
      }
    };
    copy_store(corners, copy->corners);
    copy_store(lines, copy->lines);
    copy_store(surfaces, copy->surfaces);
    if constexpr (dimension == 3) {
      copy_store(blocks, copy->blocks);
    }
    copy_store(model_boundaries, copy->model_boundaries);
    return result;
  }

  // Deletes the mesh vertices used by no element in lines, surfaces and blocks (corner
  // points are their elements), then the unique vertices left without component vertex.
  void delete_isolated_vertices() {
    // For each component, removes the unused vertices through a mesh builder and passes the
    // old-to-new index map to the topology, so unique-vertex links follow the renumbering.
    const auto clean = [this](auto& store, auto make_builder) {
      for (const auto& item : store.items()) {
        auto& component_mesh = ComponentAccess::modifiable_mesh(*item);
        auto builder = make_builder(component_mesh);
        const auto old_to_new = builder->delete_isolated_vertices();
        topology.renumber_component_vertices(item->component_id(), old_to_new);
      }
    };
    clean(lines, [](EdgedCurve<dimension>& m) { return EdgedCurveBuilder<dimension>::create(m); });
    clean(surfaces, [](TriangulatedSurface<dimension>& m) {
      return TriangulatedSurfaceBuilder<dimension>::create(m);
    });
    if constexpr (dimension == 3) {
      clean(blocks, [](TetrahedralSolid<3>& m) { return TetrahedralSolidBuilder<3>::create(m); });
    }
    // Runs after every component has been renumbered, so it sees the links as they stand once the
    // isolated mesh vertices are gone.
    topology.delete_unused_unique_vertices();
  }
};

} // namespace internal
} // namespace velta
