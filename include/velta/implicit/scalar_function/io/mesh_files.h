#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <velta/implicit/scalar_function/io/plane_placement.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>
#include <velta/mesh/surface_export.h>

namespace velta {

template <index_t dimension>
class EdgedCurve;
template <index_t dimension>
class TriangulatedSurface;

// Surfaces and curves in and out of text files exchanged with other geomodelling tools.
//
// Every reader throws BrevanDataException whose message starts with the reader's name in
// square brackets and names the file and, for malformed content, the line:
// "[read_gocad_tsurf] 'fault.ts' line 12: 'x1' is not a number." Numbers must be finite:
// "nan" and "inf" are reported as not finite, numbers a double cannot hold (1e400) as out of
// range, and long tokens are cut in messages. A folder, a missing or an unreadable file is
// refused the same way ("[read_obj_surface] 'surfaces' is a folder, not a file.").
//
// Truncated files: a GOCAD object must end with END, so a GOCAD file cut short is refused
// ("... the file ends inside a GOCAD PLine object, before its END (truncated file?)."). OBJ
// and the plain-text curve files have no end marker: a cut inside a record is refused (the
// record misses its numbers or indices), a cut between two records cannot be told from a
// shorter file.
//
// The writers are those of velta/mesh/surface_export.h (save_tsurf, save_pline, save_obj),
// with the overloads below for 2D curves placed in 3D.

/// GOCAD TSurf (ASCII). Reads VRTX and PVRTX (id x y z, extra property values ignored),
/// ATOM and PATOM (id referenced_id: the same vertex under another id) and TRGL (three ids);
/// every TFACE goes into the one surface. Vertex ids are remapped to 0..n-1 in order of
/// appearance. Header and property-class blocks, the coordinate-system block and other
/// keywords (BSTONE, BORDER...) are skipped; "ZPOSITIVE Depth" negates Z so that the surface
/// comes back with Z upwards. Several objects in one file are merged (ids are local to each).
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::unique_ptr<TriangulatedSurface<3>>
read_gocad_tsurf(const std::string& path);

/// GOCAD PLine (ASCII): VRTX/PVRTX, ATOM/PATOM and SEG (two ids) records, every ILINE into
/// the one curve, same rules as read_gocad_tsurf. In 2D the Z coordinate is dropped.
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::unique_ptr<EdgedCurve<dimension>>
read_gocad_pline(const std::string& path);

/// Writes the 2D curve with save_pline, each point placed in 3D by `placement`.
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void save_pline(const EdgedCurve<2>& curve,
                                                      const std::string& path,
                                                      std::string_view name = "curve",
                                                      const PlanePlacement& placement = {});

/// Wavefront OBJ surface: "v x y z" vertices and "f a b c ..." faces (1-based indices,
/// negative ones relative to the end, "a/t/n" forms accepted); faces with more than three
/// corners are split into triangle fans. Other records are ignored.
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::unique_ptr<TriangulatedSurface<3>>
read_obj_surface(const std::string& path);

/// Wavefront OBJ curve: "v x y [z]" vertices (z dropped in 2D, 0 when absent in 3D) and
/// "l a b c ..." polylines, one edge per consecutive pair. Other records are ignored.
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::unique_ptr<EdgedCurve<dimension>>
read_obj_curve(const std::string& path);

/// Writes the 2D curve with save_obj, each point placed in 3D by `placement`.
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void
save_obj(const EdgedCurve<2>& curve, const std::string& path, const PlanePlacement& placement = {});

/// A plain-text 2D curve file:
///
///     # comment lines start with '#'
///     x y           one vertex per line, joined to the previous vertex of the polyline
///     x y
///                   a blank line ends the polyline; the next vertex starts a new one
///     x y
///     closed        joins the last vertex of the current polyline to its first one
///
/// Vertices are not shared between polylines.
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::unique_ptr<EdgedCurve<2>>
read_curve_text(const std::string& path);

} // namespace velta
