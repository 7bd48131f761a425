#pragma once

#include <string_view>

#include <velta/geosciences_explicit/cross_section.h>
#include <velta/geosciences_explicit/structural_model.h>
#include <velta/model/model_file.h>

namespace velta {

// Native files of structural models (kind structural_model) and cross-sections (kind
// cross_section): the model layout of model_io.h, followed before "end" by the geology:
//
//   faults <N>               then N times: <uuid> <optional text> <fault type> <K> <K uuids>
//   horizons <N>             then N times: <uuid> <optional text> <contact type> <K> <K uuids>
//   fault_blocks <N>         then N times: <uuid> <optional text> <K> <K uuids>
//   stratigraphic_units <N>  then N times: <uuid> <optional text> <K> <K uuids>
//
// where the K uuids are the item's components (surfaces or blocks, lines or surfaces in 2D)
// and the types are the enumerators' numbers (Fault::FAULT_TYPE, Horizon::CONTACT_TYPE).
// Same errors as the model files.

BREVAN_GEOSCIENCES_EXPLICIT_EXPORT void save_structural_model(const StructuralModel& model,
                                                              std::string_view filename);
BREVAN_GEOSCIENCES_EXPLICIT_EXPORT StructuralModel load_structural_model(std::string_view filename);
BREVAN_GEOSCIENCES_EXPLICIT_EXPORT void save_cross_section(const CrossSection& model,
                                                           std::string_view filename);
BREVAN_GEOSCIENCES_EXPLICIT_EXPORT CrossSection load_cross_section(std::string_view filename);

namespace internal {
// What a structural_model or cross_section file holds between the header and "end": the
// model parts of model_io.h, then the geology (see save_model_file in model_file.h).
BREVAN_GEOSCIENCES_EXPLICIT_EXPORT void write_model_file_parts(ModelFileWriter& writer,
                                                               const StructuralModel& model);
BREVAN_GEOSCIENCES_EXPLICIT_EXPORT void read_model_file_parts(ModelFileReader& reader,
                                                              StructuralModel& model);
BREVAN_GEOSCIENCES_EXPLICIT_EXPORT void write_model_file_parts(ModelFileWriter& writer,
                                                               const CrossSection& model);
BREVAN_GEOSCIENCES_EXPLICIT_EXPORT void read_model_file_parts(ModelFileReader& reader,
                                                              CrossSection& model);
} // namespace internal
} // namespace velta
