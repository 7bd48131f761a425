/*
 * Reads and writes one typed value per mesh vertex, stored in a named vertex attribute. The vertex
 * index is checked first, and error messages carry the calling operation's name. A read never
 * creates the attribute; a write creates it on first use with the given default.
 */
#pragma once

#include <limits>
#include <string_view>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/mesh/vertex_set.h>
#include <velta/model/component_store.h>

namespace velta {
namespace internal {

// Per-vertex values of the geological models live in mesh vertex attributes, interpolable
// and transferable, so that mesh operations carry them.

inline void check_mesh_vertex(const VertexSet& mesh, index_t vertex, const Operation& operation) {
  // Valid indices run from 0 to nb_vertices()-1, so a mesh of 5 vertices rejects vertex 5.
  if (vertex >= mesh.nb_vertices()) {
    throw data_error(operation, "Vertex ", vertex, " does not exist; the mesh has ",
                     mesh.nb_vertices(), " vertices.");
  }
}

template <typename T>
T read_vertex_value(const VertexSet& mesh, index_t vertex, std::string_view name, const T& missing,
                    const Operation& operation) {
  check_mesh_vertex(mesh, vertex, operation);
  auto& manager = mesh.vertex_attribute_manager();
  // An absent attribute means nothing has been written yet, so `missing` is returned and the mesh
  // is left unchanged.
  if (!manager.attribute_exists(name)) return missing;
  return manager.find_attribute<T>(name)->value(vertex);
}

template <typename T>
void write_vertex_value(const VertexSet& mesh, index_t vertex, std::string_view name,
                        const T& missing, const T& value, const Operation& operation) {
  check_mesh_vertex(mesh, vertex, operation);
  mesh.vertex_attribute_manager()
      .find_or_create_attribute<VariableAttribute, T>(name, missing,
                                                      AttributeProperties{false, true, true})
      ->set_value(vertex, value);
}

// NaN fails every comparison, including one with itself, so unset coordinates must be detected
// with isnan.
inline constexpr double no_value = std::numeric_limits<double>::quiet_NaN();

} // namespace internal
} // namespace velta
