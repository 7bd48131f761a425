#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <absl/types/span.h>

#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {
namespace detail {

/// What an extrapolation works on: the `double` vertex attribute holding the function, the
/// `Vector<dim>` vertex attribute holding its gradient, and the vertices where either is to
/// be computed.
struct VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ScalarFunctionExtrapolationInfo {
  std::string scalar_function_name;
  std::vector<unsigned int> vertices_without_value;
  std::string gradient_name;
  std::vector<unsigned int> vertices_without_gradient;
};

// Extrapolation fills the vertices without value (and without gradient) element by element
// from the elements whose vertices all hold both: each missing gradient is the
// inverse-distance-weighted mean of the gradients of the vertices of an adjacent complete
// element, each missing value the inverse-distance-weighted mean of their first-order Taylor
// expansions; a vertex within 1e-6 of a source vertex copies it. Elements that no chain of
// adjacent elements links to a complete element are left as they are. Adjacencies must have
// been computed on the mesh. BrevanDataException, nothing changed, when an attribute is
// missing or of the wrong type or a listed vertex does not exist.

/// Computes the gradients of the function from the vertices holding a value (see
/// internal::compute_solid_scalar_function_gradient), then extrapolates both.
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void
extrapolate_solid_mesh_scalar_function(const SolidMesh<3>& mesh,
                                       std::string_view scalar_function_name,
                                       absl::Span<const unsigned int> vertices_without_value);

/// Extrapolates with the attributes and vertex lists of `info`.
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void
extrapolate_solid_mesh_scalar_function(const SolidMesh<3>& mesh,
                                       const ScalarFunctionExtrapolationInfo& info);

/// As the solid form, on a surface (internal::compute_surface_scalar_function_gradient).
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void
extrapolate_surface_mesh_scalar_function(const SurfaceMesh<dimension>& mesh,
                                         std::string_view scalar_function_name,
                                         absl::Span<const unsigned int> vertices_without_value);

/// As the solid form, on a surface.
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void
extrapolate_surface_mesh_scalar_function(const SurfaceMesh<dimension>& mesh,
                                         const ScalarFunctionExtrapolationInfo& info);

} // namespace detail
} // namespace velta
