#pragma once

#include <string_view>

#include <velta/geosciences_implicit/implicit_structural_model.h>
#include <velta/model/brep.h>
#include <velta/model/model_mappings.h>

namespace velta {
namespace internal {

/// A sliver is smaller than a hundredth of the model along each direction: a block below this
/// fraction of the model's volume V (a pocket a few tetrahedra wide where an isosurface grazes
/// a fault or a corner, with no room for a unit), a piece of surface below this fraction of
/// V^(2/3).
inline constexpr double SLIVER_VOLUME_FRACTION = 1e-6;
inline constexpr double SLIVER_AREA_FRACTION = 1e-4;

/// What tidy_inserted_model did.
struct TidyReport {
  index_t nb_empty_blocks = 0;
  index_t nb_merged_blocks = 0;
  index_t nb_removed_surfaces = 0;
  index_t nb_merged_surfaces = 0;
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
///   that block;
/// - two pieces of one input surface bounding and lying in the same blocks are joined again
///   (the smaller into the larger, which keeps its uuid) where only a line of a removed
///   surface parts them, or where one is a sliver; a line between them that still bounds
///   another surface becomes internal to the joined piece;
/// - lines and corners left bounding and lying in nothing are removed.
/// The "Block" and "Surface" mappings forget the removed and joined components. Logs a warning
/// naming `workflow` when anything was done.
TidyReport tidy_inserted_model(BRep& model, BRepMappings& mappings, std::string_view workflow);

/// Names every component without a name after the geological item it belongs to: the
/// surfaces of a horizon, a fault or a model boundary, the blocks of a unit. A component alone
/// in its item takes the item's name, the components of an item holding several take the name
/// followed by their rank (" 1", " 2"...). Items without a name give none.
void name_components_after_items(ImplicitStructuralModel& model);

} // namespace internal
} // namespace velta
