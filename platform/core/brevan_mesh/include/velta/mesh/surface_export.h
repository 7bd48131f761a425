#pragma once

#include <string_view>

#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {

// Exchange formats that every geomodelling package reads, for surfaces and curves. Every
// writer numbers the vertices from 1 and writes coordinates in the shortest text that reads
// back to the same double; the file is replaced whole or not at all (BrevanException naming
// the file on failure).

/// GOCAD TSurf (.ts): a header with the surface name (line breaks become blanks), a default
/// coordinate system, then VRTX/TRGL records. Vertex attributes that store doubles go out as
/// properties (PROPERTIES, PVRTX; blanks in their names become '_'), NaN values as the
/// declared no-data value -99999.
BREVAN_MESH_EXPORT void save_tsurf(const TriangulatedSurface<3>& surface, std::string_view filename,
                                   std::string_view name = "surface");

/// GOCAD PLine (.pl): the same header and vertex records as save_tsurf, one ILINE holding
/// every vertex and one SEG record per edge.
BREVAN_MESH_EXPORT void save_pline(const EdgedCurve<3>& curve, std::string_view filename,
                                   std::string_view name = "curve");

/// Wavefront OBJ (.obj): "v x y z" and "f i j k" lines.
BREVAN_MESH_EXPORT void save_obj(const TriangulatedSurface<3>& surface, std::string_view filename);

/// Wavefront OBJ (.obj) curve: "v x y z" lines and one "l i j" line per edge.
BREVAN_MESH_EXPORT void save_obj(const EdgedCurve<3>& curve, std::string_view filename);

} // namespace velta
