#pragma once

#include <utility>

#include <velta/basic/common.h>
#include <velta/basic/uuid.h>
#include <velta/mesh/brevan_mesh_export.h>
#include <velta/mesh/vertex_set.h>

namespace velta {

/// One vertex of a mesh named by the mesh uuid: vertex `vertex` of the mesh `mesh_id`. The
/// model mesh-vertex mappings and the records of the background meshes (a curve vertex, a
/// cell corner...) both use it. A default record names no vertex (NO_ID).
struct BREVAN_MESH_EXPORT MeshVertex {
  MeshVertex() = default;
  MeshVertex(const uuid& mesh, index_t vertex_id) : mesh_id(mesh), vertex(vertex_id) {}

  bool operator==(const MeshVertex& other) const {
    return vertex == other.vertex && mesh_id == other.mesh_id;
  }
  bool operator!=(const MeshVertex& other) const { return !(*this == other); }

  template <typename H>
  friend H AbslHashValue(H h, const MeshVertex& record) {
    return H::combine(std::move(h), record.mesh_id, record.vertex);
  }

  uuid mesh_id;
  index_t vertex{NO_ID};
};

} // namespace velta
