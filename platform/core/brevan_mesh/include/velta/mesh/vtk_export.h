#pragma once

#include <string_view>

#include <velta/mesh/edged_curve.h>
#include <velta/mesh/light_regular_grid.h>
#include <velta/mesh/point_set.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {

// VTK XML files for looking at meshes in ParaView.
//
// Every mesh goes out with its positions, its elements and the attributes of its vertices
// (point data) and of its elements (cell data) that store double, float, int, unsigned int,
// bool or Vector<2>/Vector<3> values; attributes of other types are left out. Vectors are
// written with 3 components (a 2D vector gets a zero third one) so that ParaView shows them
// as vectors; 2D positions get z = 0.
//
// Encoding: every array is inline base64 binary (format="binary", header_type="UInt64", the
// host byte order), not ASCII: doubles keep every bit and NaN or infinite values, which VTK's
// ASCII reader cannot parse, survive; appended raw data would make the files unreadable as
// plain XML. Each array is one base64 block of its byte count (8 bytes) followed by its values.
//
// Every function throws BrevanDataException when the file cannot be written.

/// Unstructured grid (.vtu) of tetrahedra (VTK_TETRA) and hexahedra (VTK_HEXAHEDRON).
BREVAN_MESH_EXPORT void save_vtu(const SolidMesh<3>& mesh, std::string_view filename);

/// Unstructured grid (.vtu) of the surface's polygons (VTK_TRIANGLE, VTK_QUAD or VTK_POLYGON).
template <index_t dimension>
BREVAN_MESH_EXPORT void save_vtu(const SurfaceMesh<dimension>& mesh, std::string_view filename);

/// Poly data (.vtp) of the surface's polygons.
template <index_t dimension>
BREVAN_MESH_EXPORT void save_vtp(const SurfaceMesh<dimension>& mesh, std::string_view filename);

/// Poly data (.vtp) of the curve's edges as lines.
template <index_t dimension>
BREVAN_MESH_EXPORT void save_vtp(const EdgedCurve<dimension>& curve, std::string_view filename);

/// Poly data (.vtp) of the points, one vertex cell each.
template <index_t dimension>
BREVAN_MESH_EXPORT void save_vtp(const PointSet<dimension>& points, std::string_view filename);

/// Image data (.vti) of the grid with its grid-vertex (point data) and cell attributes.
template <index_t dimension>
BREVAN_MESH_EXPORT void save_vti(const Grid<dimension>& grid, std::string_view filename);

} // namespace velta
