#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include <velta/basic/uuid.h>

namespace velta::internal {

// The identifiers under which a cut cell records its corners and its cell edges in the
// background mesh, and what painting asks of those records. The background is the 2D
// surface or the 3D solid: both keep MeshVertex records per vertex and MeshEdge records per
// edge.
struct CellRecordIds {
  uuid corner_id;
  uuid cell_edge_id;

  // The corner of the cell at the mesh vertex, if it is one.
  template <typename Background>
  std::optional<local_index_t> corner_at(const Background& background, index_t vertex) const {
    for (const auto& record : background.macro_vertices(vertex)) {
      if (record.mesh_id == corner_id) return static_cast<local_index_t>(record.vertex);
    }
    return std::nullopt;
  }

  // A corner lies on a discontinuity when a mesh edge at it lies on an inserted element.
  template <typename Background>
  bool on_discontinuity(const Background& background, index_t vertex) const {
    const auto incident = background.incident_macro_edges(vertex);
    return std::any_of(incident.begin(), incident.end(),
                       [this](const auto& record) { return record.mesh_id != cell_edge_id; });
  }

  // The cell edges that the mesh edge lies on; none when it also lies on an inserted element.
  template <typename Background>
  std::vector<local_index_t> cell_edges_along(const Background& background, index_t v0,
                                              index_t v1) const {
    std::vector<local_index_t> edges;
    for (const auto& record : background.macro_edges(v0, v1)) {
      if (record.mesh_id != cell_edge_id) return {};
      edges.push_back(static_cast<local_index_t>(record.edge));
    }
    return edges;
  }
};

} // namespace velta::internal
