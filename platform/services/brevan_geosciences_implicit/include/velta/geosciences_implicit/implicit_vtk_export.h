#pragma once

#include <string_view>

#include <velta/geosciences_explicit/geology_vtk_export.h>
#include <velta/geosciences_implicit/implicit_cross_section.h>
#include <velta/geosciences_implicit/implicit_structural_model.h>

namespace velta {

/// The geological .vtm export (geology_vtk_export.h), the horizons named with their
/// isovalue (" (isovalue V)"); the implicit values travel as the block (surface) meshes'
/// point data.
BREVAN_GEOSCIENCES_IMPLICIT_EXPORT void save_vtm(const ImplicitStructuralModel& model,
                                                 std::string_view filename);
BREVAN_GEOSCIENCES_IMPLICIT_EXPORT void save_vtm(const ImplicitCrossSection& model,
                                                 std::string_view filename);

} // namespace velta
