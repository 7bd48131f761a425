#pragma once

#include <memory>

#include <velta/implicit/scalar_function/field/scalar_field.h>

namespace velta::internal {

/// Marching simplices over the active cells of a computed cut grid (see
/// ScalarField::isosurface for what comes out).
template <index_t dimension>
std::unique_ptr<HypersurfaceMesh<dimension>> extract_isosurface(const CutGrid<dimension>& grid,
                                                                double isovalue);

} // namespace velta::internal
