#pragma once

#include <string_view>

#include <velta/geosciences/implicit_structural_model.h>
#include <velta/model/brep.h>
#include <velta/model/model_mappings.h>

namespace velta {
namespace internal {

/// Below this fraction of the model's volume a block made by an isosurface insertion is a
/// sliver: a pocket a few tetrahedra wide where an isosurface grazes a fault or another
/// surface, with no room for a unit.
inline constexpr double SLIVER_VOLUME_FRACTION = 1e-6;

/// What tidy_inserted_model did.
struct TidyReport {
  index_t nb_empty_blocks = 0;
  index_t nb_merged_blocks = 0;
  index_t nb_removed_surfaces = 0;
};

/// Tidies a model after an isosurface insertion, so that it holds no empty block and no
/// sliver component:
/// - blocks without tetrahedra (regions bounded by the new surfaces that received no piece of
///   any block) are removed;
/// - blocks smaller than SLIVER_VOLUME_FRACTION of the model's volume are merged into the
///   neighbour they share the largest area with, across inserted surfaces when they can;
/// - inserted surfaces (no preimage in the "Surface" mapping) left with fewer than two blocks
///   on their sides are removed: they were pieces of a horizon duplicating its main piece
///   around a removed or merged block;
/// - other surfaces left with a single block, inside which they now lie, become internal to
///   that block; lines and corners left bounding and lying in nothing are removed.
/// The "Block" mapping forgets the removed and merged blocks. Logs a warning naming
/// `workflow` when anything was done.
TidyReport tidy_inserted_model(BRep& model, BRepMappings& mappings, std::string_view workflow);

/// Names every component without a name after the geological item it belongs to: the
/// surfaces of a horizon, a fault or a model boundary, the blocks of a unit. A component alone
/// in its item takes the item's name, the components of an item holding several take the name
/// followed by their rank (" 1", " 2"...). Items without a name give none.
void name_components_after_items(ImplicitStructuralModel& model);

} // namespace internal
} // namespace velta
