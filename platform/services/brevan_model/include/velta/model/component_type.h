/*
 * Defines the values that name model components: a component type held as a string, a type paired
 * with a uuid, and one vertex of one component's mesh. Each builds on the previous one, compares
 * by value, and is hashable through Abseil's AbslHashValue, so it can key flat_hash_map and hash
 * sets.
 */
#pragma once

#include <string>
#include <string_view>

#include <velta/basic/common.h>
#include <velta/basic/uuid.h>
#include <velta/mesh/mesh_vertex.h>
#include <velta/model/brevan_model_export.h>

namespace velta {

/// Name of a kind of model component: "Corner", "Line", "Surface", "Block" or
/// "ModelBoundary" (geological items use their own names, such as "Fault").
class BREVAN_MODEL_EXPORT ComponentType {
public:
  // Holds an empty name, and two default-constructed types compare equal.
  ComponentType() = default;
  explicit ComponentType(std::string_view name) : name_(name) {}

  std::string_view get() const { return name_; }

  bool operator==(const ComponentType& other) const { return name_ == other.name_; }
  bool operator!=(const ComponentType& other) const { return name_ != other.name_; }
  // Follows the names' lexical order, so "Block" sorts before "Corner".
  bool operator<(const ComponentType& other) const { return name_ < other.name_; }

  template <typename H>
  friend H AbslHashValue(H h, const ComponentType& type) {
    return H::combine(std::move(h), type.name_);
  }

private:
  // The name is an owned copy, so a type outlives the string view it was built from.
  std::string name_;
};

/// The component types of the models.
BREVAN_MODEL_EXPORT const ComponentType& corner_type();
BREVAN_MODEL_EXPORT const ComponentType& line_type();
BREVAN_MODEL_EXPORT const ComponentType& surface_type();
BREVAN_MODEL_EXPORT const ComponentType& block_type();
BREVAN_MODEL_EXPORT const ComponentType& model_boundary_type();

/// A component named by its type and uuid.
class BREVAN_MODEL_EXPORT ComponentID {
public:
  ComponentID() = default;
  ComponentID(ComponentType type, const uuid& id) : type_(std::move(type)), id_(id) {}

  const ComponentType& type() const { return type_; }
  const uuid& id() const { return id_; }
  /// "<type> <uuid>", for messages.
  std::string string() const;

  // Both fields must match, so the same uuid under two types gives two different IDs.
  bool operator==(const ComponentID& other) const {
    return id_ == other.id_ && type_ == other.type_;
  }
  bool operator!=(const ComponentID& other) const { return !(*this == other); }
  // Sorts by type first, then by uuid within a type, so every "Corner" ID comes before any "Line"
  // ID.
  bool operator<(const ComponentID& other) const {
    return type_ == other.type_ ? id_ < other.id_ : type_ < other.type_;
  }

  template <typename H>
  friend H AbslHashValue(H h, const ComponentID& component) {
    // Hashes exactly the fields that equality compares, so equal IDs hash alike.
    return H::combine(std::move(h), component.type_, component.id_);
  }

private:
  ComponentType type_;
  uuid id_;
};

/// One vertex of one component's mesh.
struct BREVAN_MODEL_EXPORT ComponentMeshVertex {
  ComponentMeshVertex() = default;
  ComponentMeshVertex(ComponentID component, index_t mesh_vertex)
      : component_id(std::move(component)), vertex(mesh_vertex) {}

  bool operator==(const ComponentMeshVertex& other) const {
    return vertex == other.vertex && component_id == other.component_id;
  }
  bool operator!=(const ComponentMeshVertex& other) const { return !(*this == other); }

  template <typename H>
  friend H AbslHashValue(H h, const ComponentMeshVertex& cmv) {
    return H::combine(std::move(h), cmv.component_id, cmv.vertex);
  }

  ComponentID component_id;
  // Index into that component's mesh; it is 0 when default-constructed.
  index_t vertex{0};
};

} // namespace velta
