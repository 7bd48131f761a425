/*
 * Fills a vertex scalar attribute on solid and surface meshes at the vertices that lack a value.
 * The name-based overloads first compute a gradient attribute, which gives its name and the
 * vertices where no gradient could be computed. They pack this with the input into a
 * ScalarFunctionExtrapolationInfo and pass it to the info-based overloads, which run a
 * ScalarFunctionExtrapolator over the mesh. The surface versions are templates built here only for
 * dimensions 2 and 3.
 */
#include <velta/implicit/scalar_function/mesh/scalar_function_extrapolation.h>

#include <velta/mesh/scalar_function_gradient.h>

#include "mesh/scalar_function_extrapolator.h"

namespace velta {
namespace detail {

void extrapolate_solid_mesh_scalar_function(const SolidMesh<3>& mesh,
                                            std::string_view scalar_function_name,
                                            absl::Span<const unsigned int> vertices_without_value) {
  // The gradient must exist first: the extrapolator checks for its attribute and uses it to
  // project values from known vertices.
  auto [gradient_name, vertices_without_gradient] =
      internal::compute_solid_scalar_function_gradient(mesh, scalar_function_name,
                                                       vertices_without_value);
  // The vertex list is copied out of the span into the info.
  extrapolate_solid_mesh_scalar_function(
      mesh, ScalarFunctionExtrapolationInfo{
                std::string(scalar_function_name),
                {vertices_without_value.begin(), vertices_without_value.end()},
                std::move(gradient_name),
                std::move(vertices_without_gradient)});
}

void extrapolate_solid_mesh_scalar_function(const SolidMesh<3>& mesh,
                                            const ScalarFunctionExtrapolationInfo& info) {
  // The constructor checks the attributes and vertex lists and throws before changing anything;
  // extrapolate() then writes into the mesh's attributes.
  ScalarFunctionExtrapolator<SolidMesh<3>>{mesh, info}.extrapolate();
}

template <index_t dimension>
void extrapolate_surface_mesh_scalar_function(
    const SurfaceMesh<dimension>& mesh, std::string_view scalar_function_name,
    absl::Span<const unsigned int> vertices_without_value) {
  auto [gradient_name, vertices_without_gradient] =
      internal::compute_surface_scalar_function_gradient<dimension>(mesh, scalar_function_name,
                                                                    vertices_without_value);
  extrapolate_surface_mesh_scalar_function<dimension>(
      mesh, ScalarFunctionExtrapolationInfo{
                std::string(scalar_function_name),
                {vertices_without_value.begin(), vertices_without_value.end()},
                std::move(gradient_name),
                std::move(vertices_without_gradient)});
}

template <index_t dimension>
void extrapolate_surface_mesh_scalar_function(const SurfaceMesh<dimension>& mesh,
                                              const ScalarFunctionExtrapolationInfo& info) {
  ScalarFunctionExtrapolator<SurfaceMesh<dimension>>{mesh, info}.extrapolate();
}

// Only these instantiations are compiled and exported, so other dimensions fail at link time.
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void
extrapolate_surface_mesh_scalar_function<2>(const SurfaceMesh<2>&, std::string_view,
                                            absl::Span<const unsigned int>);
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void
extrapolate_surface_mesh_scalar_function<3>(const SurfaceMesh<3>&, std::string_view,
                                            absl::Span<const unsigned int>);
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void
extrapolate_surface_mesh_scalar_function<2>(const SurfaceMesh<2>&,
                                            const ScalarFunctionExtrapolationInfo&);
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT void
extrapolate_surface_mesh_scalar_function<3>(const SurfaceMesh<3>&,
                                            const ScalarFunctionExtrapolationInfo&);

} // namespace detail
} // namespace velta
