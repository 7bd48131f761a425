#pragma once

#include <string_view>

#include <velta/geosciences_implicit/stratigraphic_model.h>
#include <velta/geosciences_implicit/stratigraphic_section.h>

namespace velta {

// Native files of the implicit models (kinds implicit_structural_model,
// implicit_cross_section, stratigraphic_model, stratigraphic_section): the layout of
// geology_io.h, followed before "end" by the stack and the horizon isovalues:
//
//   stack_horizons <N>             then N times: <uuid> <optional text> <contact type>
//   stack_stratigraphic_units <N>  then N times: <uuid> <optional text>
//   stack_relations <N>            then N times: <upper uuid> <lower uuid>
//   horizon_values <N>             then N times: <horizon uuid> <value>
//
// The implicit values and stratigraphic locations are vertex attributes of the block (or
// surface) meshes and travel with them. Same errors as the model files.

BREVAN_GEOSCIENCES_IMPLICIT_EXPORT void
save_implicit_structural_model(const ImplicitStructuralModel& model, std::string_view filename);
BREVAN_GEOSCIENCES_IMPLICIT_EXPORT ImplicitStructuralModel
load_implicit_structural_model(std::string_view filename);
BREVAN_GEOSCIENCES_IMPLICIT_EXPORT void
save_implicit_cross_section(const ImplicitCrossSection& model, std::string_view filename);
BREVAN_GEOSCIENCES_IMPLICIT_EXPORT ImplicitCrossSection
load_implicit_cross_section(std::string_view filename);
BREVAN_GEOSCIENCES_IMPLICIT_EXPORT void save_stratigraphic_model(const StratigraphicModel& model,
                                                                 std::string_view filename);
BREVAN_GEOSCIENCES_IMPLICIT_EXPORT StratigraphicModel
load_stratigraphic_model(std::string_view filename);
BREVAN_GEOSCIENCES_IMPLICIT_EXPORT void
save_stratigraphic_section(const StratigraphicSection& model, std::string_view filename);
BREVAN_GEOSCIENCES_IMPLICIT_EXPORT StratigraphicSection
load_stratigraphic_section(std::string_view filename);

} // namespace velta
