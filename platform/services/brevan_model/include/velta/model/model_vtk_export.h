#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velta/model/brep.h>
#include <velta/model/section.h>

namespace velta {

// VTK multiblock export for ParaView: `<name>.vtm` and, beside it, a folder `<name>/` holding
// one file per component mesh (corners and lines as .vtp points and lines, surfaces as .vtp
// polygons, blocks as .vtu tetrahedra, each with its vertex and element attributes; see
// vtk_export.h). The .vtm groups them into the blocks "Corners", "Lines", "Surfaces" and
// "Blocks"; each data set is named after its component ("<type> <name or uuid>", followed by
// the geological items it belongs to, such as " [Horizon top]"), and carries the attributes
// uuid="...", component_type="..." and, when there are items, items="<type>:<uuid>:<name>;...".
// The file name must end with ".vtm"; BrevanDataException otherwise or when a file cannot
// be written. The files are written as one set (velta::AtomicFileSet): after a failure none
// of them is left, neither the .vtm nor a component file, and the folder goes too when the
// call made it.

BREVAN_MODEL_EXPORT void save_vtm(const BRep& model, std::string_view filename);
BREVAN_MODEL_EXPORT void save_vtm(const Section& model, std::string_view filename);

namespace internal {
/// One geological item a component belongs to: its type, uuid and display name.
struct BREVAN_MODEL_EXPORT VtmItem {
  std::string type;
  uuid id;
  std::string name;
};
/// The items of a component, for the geological models' exports.
using VtmItems = std::function<std::vector<VtmItem>(const uuid& component)>;
BREVAN_MODEL_EXPORT void save_vtm(const BRep& model, std::string_view filename,
                                  const VtmItems& items);
BREVAN_MODEL_EXPORT void save_vtm(const Section& model, std::string_view filename,
                                  const VtmItems& items);
} // namespace internal
} // namespace velta
