#pragma once

#include <string_view>

#include <velta/model/brep.h>
#include <velta/model/model_file.h>
#include <velta/model/section.h>

namespace velta {

// Native model files: a whole model in one text file, to be read back exactly (components
// with their uuids and names, meshes with their attributes, relationships, model boundaries,
// unique vertices, and the geology of the geological models). Tokens are separated by
// blanks and line breaks; floating-point numbers are written so that reading them gives the
// same bits ("nan", "inf", "-inf" for special values). Layout, version 1:
//
//   velta-model <kind> 1                  kind: brep, section, structural_model,
//                                         cross_section, implicit_structural_model,
//                                         implicit_cross_section, stratigraphic_model,
//                                         stratigraphic_section
//   name <optional text>
//   corners <N>                           then N times: <uuid> <optional text> <mesh>
//   lines <N>                             the same
//   surfaces <N>                          the same
//   blocks <N>                            the same (3D kinds only)
//   model_boundaries <N>                  then N times: <uuid> <optional text>
//   relations <N>                         then N times: <b|i|m> <lower uuid> <upper uuid>
//                                         (boundary, internal, model-boundary item)
//   unique_vertices <U>                   then U times: <K> and K pairs <component uuid>
//                                         <mesh vertex>
//   ...                                   the geology of the geological kinds (see their
//                                         headers)
//   end
//
// <optional text> is "-" for none or "+ <L> <L bytes>" (the bytes follow one blank and may
// hold anything). A mesh is
//
//   mesh <points|edges|triangles|tetrahedra>
//   vertices <N>                          then N lines of coordinates
//   elements <M>                          then M lines of vertex indices (not for points)
//   vertex_attributes <K>                 then K attribute blocks
//   element_attributes <K>                then K attribute blocks (not for points)
//
// and an attribute block "attribute <L> <name bytes> <type> <default> <assignable>
// <interpolable> <transferable>" followed by one value per element; <type> is double,
// float, int, unsigned_int, bool, unsigned_char, point1, point2 or point3 (a point is its
// coordinates). Attributes of other types are not written (a warning is logged).
//
// Loaders refuse, with BrevanDataException naming the file and line, any file that is not
// of the expected kind and version, is truncated or malformed, has a count larger than the
// rest of the file can hold (checked before anything is allocated), an element using a
// missing vertex or one vertex twice, a uuid given twice, a relationship or unique vertex
// naming a missing component or vertex, or text after "end". The model uuid itself is not
// kept: a loaded model is a new model with the same components. Writing goes through a
// temporary file renamed into place, so a failed save leaves any earlier file whole.

BREVAN_MODEL_EXPORT void save_brep(const BRep& model, std::string_view filename);
BREVAN_MODEL_EXPORT BRep load_brep(std::string_view filename);
BREVAN_MODEL_EXPORT void save_section(const Section& model, std::string_view filename);
BREVAN_MODEL_EXPORT Section load_section(std::string_view filename);

namespace internal {
// What a brep or section file holds between the header and "end"; the geological kinds
// write and read it first (see save_model_file in model_file.h).
BREVAN_MODEL_EXPORT void write_model_file_parts(ModelFileWriter& writer, const BRep& model);
BREVAN_MODEL_EXPORT void read_model_file_parts(ModelFileReader& reader, BRep& model);
BREVAN_MODEL_EXPORT void write_model_file_parts(ModelFileWriter& writer, const Section& model);
BREVAN_MODEL_EXPORT void read_model_file_parts(ModelFileReader& reader, Section& model);
} // namespace internal
} // namespace velta
