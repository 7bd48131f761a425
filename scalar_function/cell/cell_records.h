#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include <velta/basic/uuid.h>
#include <velta/implicit/scalar_function/cell/cell_duplicate.h>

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

// CellMesh offers nb_vertices(), corner_at(vertex), on_discontinuity(vertex),
// elements_around(vertex) (increasing), element_vertices(element), piece(element) and
// cell_edges_along(vertex, other vertex).
template <local_index_t nb_corners, local_index_t nb_cell_edges>
template <typename CellMesh>
void CellDuplicates<nb_corners, nb_cell_edges>::paint_corners(const CellMesh& mesh) {
  for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
    const auto corner = mesh.corner_at(vertex);
    if (!corner) continue;
    const auto around = mesh.elements_around(vertex);
    if (!mesh.on_discontinuity(vertex)) {
      set_owner(*corner, mesh.piece(around.front()));
      continue;
    }
    for (const auto element : around) {
      const auto piece = mesh.piece(element);
      mark_on_discontinuity(*corner, piece);
      for (const auto other : mesh.element_vertices(element)) {
        if (other == vertex) continue;
        for (const auto edge : mesh.cell_edges_along(vertex, other)) {
          record_corner_edge(*corner, edge, piece);
        }
      }
    }
  }
}

} // namespace velta::internal
