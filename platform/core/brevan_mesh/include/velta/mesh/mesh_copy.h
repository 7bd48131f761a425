#pragma once

#include <memory>

#include <velta/mesh/edged_curve.h>
#include <velta/mesh/point_set.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {

// Deep copies of meshes: the same points, elements in the same order, and copies of every
// vertex and element attribute (values, defaults and properties). The copy is a new mesh
// with its own uuid; adjacencies are computed again.

template <index_t dimension>
BREVAN_MESH_EXPORT std::unique_ptr<PointSet<dimension>> clone_mesh(const PointSet<dimension>& mesh);
template <index_t dimension>
BREVAN_MESH_EXPORT std::unique_ptr<EdgedCurve<dimension>>
clone_mesh(const EdgedCurve<dimension>& mesh);
template <index_t dimension>
BREVAN_MESH_EXPORT std::unique_ptr<TriangulatedSurface<dimension>>
clone_mesh(const TriangulatedSurface<dimension>& mesh);
BREVAN_MESH_EXPORT std::unique_ptr<TetrahedralSolid<3>> clone_mesh(const TetrahedralSolid<3>& mesh);

} // namespace velta
