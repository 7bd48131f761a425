#pragma once

#include <string_view>

#include <velta/geosciences_explicit/cross_section.h>
#include <velta/geosciences_explicit/structural_model.h>
#include <velta/model/model_vtk_export.h>

namespace velta {

/// The model's .vtm export (model_vtk_export.h) with, for every component, the faults,
/// horizons, fault blocks and stratigraphic units it belongs to.
BREVAN_GEOSCIENCES_EXPLICIT_EXPORT void save_vtm(const StructuralModel& model,
                                                 std::string_view filename);
BREVAN_GEOSCIENCES_EXPLICIT_EXPORT void save_vtm(const CrossSection& model,
                                                 std::string_view filename);

namespace internal {
/// The items of a component of the model; `horizon_suffix` adds text to a horizon's name.
BREVAN_GEOSCIENCES_EXPLICIT_EXPORT VtmItems geological_items(
    const StructuralModel& model, std::function<std::string(const Horizon3D&)> horizon_suffix = {});
BREVAN_GEOSCIENCES_EXPLICIT_EXPORT VtmItems geological_items(
    const CrossSection& model, std::function<std::string(const Horizon2D&)> horizon_suffix = {});
} // namespace internal
} // namespace velta
