#pragma once

#include <memory>
#include <string_view>

#include <velta/mesh/edged_curve.h>
#include <velta/mesh/point_set.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {

// Native files: the meshes as this library holds them, to be read back exactly. They are
// text, one item per line, so that a person can read and compare them; every number is
// written so that reading it gives back the same bits.
//
// Layout, version 1 (<...> stands for one token; tokens are separated by one blank):
//
//   velta-native <kind> 1
//   vertices <N>
//   <x> <y>                        N lines, one per vertex in vertex order (<x> <y> <z> in 3D)
//   <elements> <M>                 not in point set files
//   <v0> <v1> ...                  M lines, one per element in element order: its vertex
//                                  indices in local vertex order
//   vertex_attributes <K>
//   <attribute>                    K attribute blocks, values one per vertex
//   <element_attributes> <K>       not in point set files
//   <attribute>                    K attribute blocks, values one per element
//   end
//
// where, per kind:
//
//   kind                    file name ends with   elements     element_attributes
//   triangulated_surface2d  .qz_tsf2d             triangles    polygon_attributes
//   edged_curve2d           .qz_edc2d             edges        edge_attributes
//   point_set2d             .qz_pts2d             -            -
//   tetrahedral_solid3d     .qz_tso3d             tetrahedra   polyhedron_attributes
//
// An attribute block is one header line then one value per line, for every vertex or
// element in order:
//
//   attribute <L> <name> <type> <default> <assignable> <interpolable> <transferable>
//   <value>
//   ...
//
// <L> is the length of the name in bytes; the name follows it after exactly one blank and
// may hold any byte, blanks and line breaks included. <type> is one of double, float, int,
// unsigned_int, bool and unsigned_char; the three flags are the AttributeProperties, 0 or 1.
// Integers are written in decimal, bool values as 0 or 1; floating-point values in the C
// locale with max_digits10 significant digits (17 for double, 9 for float), "inf", "-inf"
// or "nan" for special values. Attributes of other value types are not written: each
// one skipped is reported as a warning through Logger.
//
// Readers accept any run of blanks, tabs and line breaks between tokens, but nothing after
// "end". The mesh uuid is not kept: a loaded mesh is a new mesh.
//
// Errors raise BrevanDataException naming the file, and a loader then returns nothing:
// a file name without the kind's extension (on saving as on loading), a file that cannot
// be opened, read or written, a file that is not a native file, holds another kind or an
// unknown version, is truncated or malformed (a bad number, a count larger than the rest
// of the file can hold, an element using a vertex that does not exist or twice, an
// attribute name given twice, an unknown attribute type, text after "end").

/// Writes the surface, its triangles and their attributes; the name must end with ".qz_tsf2d".
BREVAN_MESH_EXPORT void save_triangulated_surface(const TriangulatedSurface<2>& surface,
                                                  std::string_view filename);
/// Reads a ".qz_tsf2d" file; polygon adjacencies are computed.
BREVAN_MESH_EXPORT std::unique_ptr<TriangulatedSurface<2>>
load_triangulated_surface2d(std::string_view filename);

/// Writes the curve, its edges and their attributes; the name must end with ".qz_edc2d".
BREVAN_MESH_EXPORT void save_edged_curve(const EdgedCurve<2>& curve, std::string_view filename);
/// Reads a ".qz_edc2d" file.
BREVAN_MESH_EXPORT std::unique_ptr<EdgedCurve<2>> load_edged_curve2d(std::string_view filename);

/// Writes the points and their attributes; the name must end with ".qz_pts2d".
BREVAN_MESH_EXPORT void save_point_set(const PointSet<2>& points, std::string_view filename);
/// Reads a ".qz_pts2d" file.
BREVAN_MESH_EXPORT std::unique_ptr<PointSet<2>> load_point_set2d(std::string_view filename);

/// Writes the solid, its tetrahedra and their attributes; the name must end with ".qz_tso3d".
BREVAN_MESH_EXPORT void save_tetrahedral_solid(const TetrahedralSolid<3>& solid,
                                               std::string_view filename);
/// Reads a ".qz_tso3d" file; polyhedron adjacencies are computed.
BREVAN_MESH_EXPORT std::unique_ptr<TetrahedralSolid<3>>
load_tetrahedral_solid3d(std::string_view filename);

} // namespace velta
