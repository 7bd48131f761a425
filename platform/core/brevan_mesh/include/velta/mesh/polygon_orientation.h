#pragma once

#include <velta/mesh/brevan_mesh_export.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {

/// Makes the orientations of the triangles agree across every edge shared by two of them, one
/// edge-connected part at a time, and recomputes the adjacencies. In 2D each part takes the
/// orientation of its largest triangle made counter-clockwise; in 3D that of its first
/// triangle. A part that cannot be oriented (a Moebius strip) keeps the disagreement where the
/// walk closes. Returns the number of triangles reversed.
template <index_t dimension>
BREVAN_MESH_EXPORT index_t repair_polygon_orientations(TriangulatedSurface<dimension>& surface);

} // namespace velta
