#pragma once

#include <memory>
#include <string>

#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta::examples {

// Readers of surfaces and curves. Every reader throws std::runtime_error whose message
// names the file and, for malformed content, the line ("'path' line N: ...").

/// GOCAD TSurf (ASCII). Reads VRTX and PVRTX (id x y z, extra property values ignored),
/// ATOM and PATOM (id referenced_id: the same vertex under another id) and TRGL (three
/// ids); every TFACE of the object goes into the one surface. Vertex ids are remapped to
/// 0..n-1 in order of appearance. HEADER and PROPERTY_CLASS_HEADER blocks, the coordinate
/// system block and other keywords (BSTONE, BORDER...) are skipped; "ZPOSITIVE Depth"
/// negates Z so that the surface comes back with Z upwards. Several objects in one file
/// are merged (ids are local to each object).
std::unique_ptr<TriangulatedSurface<3>> read_gocad_tsurf(const std::string& path);

/// A plain-text 2D curve file:
///
///     # comment lines start with '#'
///     x y           one vertex per line, joined to the previous vertex of the polyline
///     x y
///                   a blank line ends the polyline; the next vertex starts a new one
///     x y
///     x y
///     closed        joins the last vertex of the current polyline to its first one
///
/// Vertices are not shared between polylines.
std::unique_ptr<EdgedCurve<2>> read_curve_text(const std::string& path);

/// Wavefront OBJ surface: "v x y z" vertices and "f a b c ..." faces (1-based indices,
/// negative ones relative to the end, "a/t/n" forms accepted); faces with more than
/// three corners are split into triangle fans. Other records are ignored.
std::unique_ptr<TriangulatedSurface<3>> read_obj_surface(const std::string& path);

/// Wavefront OBJ curve in 2D: "v x y [z]" vertices (z ignored) and "l a b c ..." polylines
/// (one edge per consecutive pair). Other records are ignored.
std::unique_ptr<EdgedCurve<2>> read_obj_curve_2d(const std::string& path);

} // namespace velta::examples
