#pragma once

#include <array>
#include <utility>
#include <vector>

#include <absl/types/span.h>

#include <velta/model/brep.h>
#include <velta/model/section.h>

namespace velta {

/// The unique vertices of the polygon's corners, in local vertex order (NO_ID for a corner
/// without unique vertex). BrevanDataException for a polygon that does not exist.
BREVAN_MODEL_EXPORT std::vector<index_t>
polygon_unique_vertices(const BRep& model, const Surface3D& surface, index_t polygon);
BREVAN_MODEL_EXPORT std::vector<index_t>
polygon_unique_vertices(const Section& model, const Surface2D& surface, index_t polygon);

/// The unique vertices of the tetrahedron facet's corners, in the facet's vertex order.
BREVAN_MODEL_EXPORT std::vector<index_t>
polyhedron_facet_unique_vertices(const BRep& model, const Block3D& block,
                                 const PolyhedronFacet& facet);

/// The unique vertices of the edge's two vertices.
BREVAN_MODEL_EXPORT std::array<index_t, 2> edge_unique_vertices(const BRep& model,
                                                                const Line3D& line, index_t edge);
BREVAN_MODEL_EXPORT std::array<index_t, 2> edge_unique_vertices(const Section& model,
                                                                const Line2D& line, index_t edge);

namespace detail {

// Each lookup returns, per component having at least one match, its uuid and its matching
// mesh elements; components come in model range order, elements in increasing order.
// An element matches when its vertices are exactly the given unique vertices, in any order.

/// Per block, the tetrahedron facets made of exactly these unique vertices.
BREVAN_MODEL_EXPORT std::vector<std::pair<uuid, std::vector<PolyhedronFacet>>>
block_component_mesh_polygons(const BRep& model, absl::Span<const index_t> unique_vertices);

/// Per surface, the polygons made of exactly these unique vertices.
BREVAN_MODEL_EXPORT std::vector<std::pair<uuid, std::vector<index_t>>>
surface_component_mesh_polygons(const BRep& model, absl::Span<const index_t> unique_vertices);
BREVAN_MODEL_EXPORT std::vector<std::pair<uuid, std::vector<index_t>>>
surface_component_mesh_polygons(const Section& model, absl::Span<const index_t> unique_vertices);

/// Per surface, the polygon edges joining the two unique vertices.
BREVAN_MODEL_EXPORT std::vector<std::pair<uuid, std::vector<PolygonEdge>>>
surface_component_mesh_edges(const BRep& model, const std::array<index_t, 2>& unique_vertices);
BREVAN_MODEL_EXPORT std::vector<std::pair<uuid, std::vector<PolygonEdge>>>
surface_component_mesh_edges(const Section& model, const std::array<index_t, 2>& unique_vertices);

/// Per line, the edges joining the two unique vertices.
BREVAN_MODEL_EXPORT std::vector<std::pair<uuid, std::vector<index_t>>>
line_component_mesh_edges(const BRep& model, const std::array<index_t, 2>& unique_vertices);
BREVAN_MODEL_EXPORT std::vector<std::pair<uuid, std::vector<index_t>>>
line_component_mesh_edges(const Section& model, const std::array<index_t, 2>& unique_vertices);

} // namespace detail
} // namespace velta
