/*
 * BRep answers its queries from the stored model data. Blocks are kept in a component store looked
 * up by uuid. Each relationship query calls related() with the store of the wanted components, the
 * relation kind, the given component's uuid and a flag. The flag is false when the given component
 * is the one bounded or embedding, and true when it is the bounding or embedded one.
 */
#include <velta/model/brep.h>

#include "model_data.h"

namespace velta {
namespace {
using Relation = internal::ModelRelations::Relation;
} // namespace

// Builds an empty model and fills it with copy_from, so the original is left unchanged.
BRep BRep::clone() const {
  BRep copy;
  copy.copy_from(*this);
  return copy;
}

index_t BRep::nb_blocks() const { return stored().blocks.size(); }
bool BRep::has_block(const uuid& id) const { return stored().blocks.find(id) != nullptr; }
const Block3D& BRep::block(const uuid& id) const {
  return stored().blocks.get(id, {"BRep", "block"}, "block");
}
ComponentRange<Block3D> BRep::blocks() const { return stored().blocks.range(); }

ComponentRange<Surface3D> BRep::boundaries(const Block3D& block) const {
  return stored().related(stored().surfaces, Relation::BOUNDARY, block.id(), false);
}
ComponentRange<Block3D> BRep::incidences(const Surface3D& surface) const {
  return stored().related(stored().blocks, Relation::BOUNDARY, surface.id(), true);
}
ComponentRange<Corner3D> BRep::internal_corners(const Block3D& block) const {
  return stored().related(stored().corners, Relation::INTERNAL, block.id(), false);
}
ComponentRange<Line3D> BRep::internal_lines(const Block3D& block) const {
  return stored().related(stored().lines, Relation::INTERNAL, block.id(), false);
}
ComponentRange<Surface3D> BRep::internal_surfaces(const Block3D& block) const {
  return stored().related(stored().surfaces, Relation::INTERNAL, block.id(), false);
}
// Corners, lines and surfaces all ask the same query: the blocks holding them through an internal
// relationship.
ComponentRange<Block3D> BRep::embedding_blocks(const Corner3D& corner) const {
  return stored().related(stored().blocks, Relation::INTERNAL, corner.id(), true);
}
ComponentRange<Block3D> BRep::embedding_blocks(const Line3D& line) const {
  return stored().related(stored().blocks, Relation::INTERNAL, line.id(), true);
}
ComponentRange<Block3D> BRep::embedding_blocks(const Surface3D& surface) const {
  return stored().related(stored().blocks, Relation::INTERNAL, surface.id(), true);
}

} // namespace velta
