#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/types/span.h>

#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {
namespace internal {

// Gradient estimation of a scalar function held by a mesh as a `double` vertex attribute.
//
// Method: at each vertex v holding a value, the gradient g is the least-squares fit of the
// linear model f(u) = f(v) + g . (p_u - p_v) over the neighbours u of v, the other vertices
// of the elements (polyhedra, polygons) around v that hold a value. It is exact for a
// linear function. The fit is solved through the eigen-decomposition of
// sum (p_u - p_v)(p_u - p_v)^T: it needs neighbours spanning 3 directions around a vertex of
// a solid and 2 around a vertex of a surface (an eigenvalue above 1e-10 times the largest).
// On a surface in 3D only the 2 main directions are used, so the gradient lies in the local
// tangent plane: the normal component cannot be seen from surface values. A vertex whose
// neighbours are too few or degenerate (all aligned, or coplanar in a solid) gets no gradient.
//
// A vertex holds a value unless it is listed in `vertices_without_value` or its value is not
// finite. The gradient goes into the vertex attribute "<scalar_function_name>_gradient" of
// type Vector<dim>, created when missing; vertices without gradient get NaN components.
// Returns that name and the vertices without gradient in increasing order (among them every
// vertex without value). BrevanDataException, nothing changed, when the scalar attribute is
// missing or not `double`, when an attribute of the gradient name exists with another type,
// or when a listed vertex does not exist.

/// Gradients of the function on the vertices of a solid.
BREVAN_MESH_EXPORT std::pair<std::string, std::vector<index_t>>
compute_solid_scalar_function_gradient(const SolidMesh<3>& mesh,
                                       std::string_view scalar_function_name,
                                       absl::Span<const index_t> vertices_without_value);

/// Gradients of the function on the vertices of a surface.
template <index_t dimension>
BREVAN_MESH_EXPORT std::pair<std::string, std::vector<index_t>>
compute_surface_scalar_function_gradient(const SurfaceMesh<dimension>& mesh,
                                         std::string_view scalar_function_name,
                                         absl::Span<const index_t> vertices_without_value);

} // namespace internal
} // namespace velta
