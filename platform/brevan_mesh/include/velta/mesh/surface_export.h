#pragma once

#include <string_view>

#include <velta/mesh/triangulated_surface.h>

namespace velta {

// Exchange formats that every geomodelling package reads. Both write the triangles with
// their vertices numbered from 1, coordinates in the shortest text that reads back to the
// same double; the file is written whole or not at all (BrevanDataException on failure).

/// GOCAD TSurf (.ts): a header with the surface name (line breaks become blanks), a default
/// coordinate system, then VRTX/TRGL records. Vertex attributes that store doubles go out as
/// properties (PROPERTIES, PVRTX; blanks in their names become '_'), NaN values as the
/// declared no-data value -99999.
BREVAN_MESH_EXPORT void save_tsurf(const TriangulatedSurface<3>& surface, std::string_view filename,
                                   std::string_view name);

/// Wavefront OBJ (.obj): "v x y z" and "f i j k" lines.
BREVAN_MESH_EXPORT void save_obj(const TriangulatedSurface<3>& surface, std::string_view filename);

} // namespace velta
