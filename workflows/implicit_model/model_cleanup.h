#pragma once

#include <string_view>

#include <velta/geosciences/implicit_structural_model.h>
#include <velta/model/brep.h>
#include <velta/model/model_mappings.h>

namespace velta {
namespace internal {

/// Removes the blocks without tetrahedra (regions of the insertion that received no piece of
/// any block) from the model and from the "Block" mapping, with a warning naming `workflow`.
/// Returns how many were removed.
index_t remove_empty_blocks(BRep& model, BRepMappings& mappings, std::string_view workflow);

/// Names every component without a name after the geological item it belongs to: the
/// surfaces of a horizon, a fault or a model boundary, the blocks of a unit. A component alone
/// in its item takes the item's name, the components of an item holding several take the name
/// followed by their rank (" 1", " 2"...). Items without a name give none.
void name_components_after_items(ImplicitStructuralModel& model);

} // namespace internal
} // namespace velta
