#pragma once

#include <velta/model/model_base.h>

namespace velta {

/// A 3D boundary representation: the corners, lines, surfaces, model boundaries and unique
/// vertices of ModelBase<3> (see there for the relationships and conventions), plus the
/// blocks, with their own meshes and relationships. Model boundaries group outer surfaces.
///
/// Movable, not copyable: `clone()` makes a deep copy. Change a model through BRepBuilder.
class BREVAN_MODEL_EXPORT BRep : public ModelBase<3> {
public:
  BRep() = default;

  /// A deep copy: same uuids and names, copies of every mesh with its attributes, the same
  /// relationships and unique vertices. Component meshes of the copy are new meshes.
  BRep clone() const;

  index_t nb_blocks() const;
  bool has_block(const uuid& id) const;
  const Block3D& block(const uuid& id) const;
  ComponentRange<Block3D> blocks() const;

  using ModelBase<3>::boundaries;
  using ModelBase<3>::incidences;
  using ModelBase<3>::internal_corners;
  using ModelBase<3>::internal_lines;

  ComponentRange<Surface3D> boundaries(const Block3D& block) const;
  ComponentRange<Block3D> incidences(const Surface3D& surface) const;
  ComponentRange<Corner3D> internal_corners(const Block3D& block) const;
  ComponentRange<Line3D> internal_lines(const Block3D& block) const;
  ComponentRange<Surface3D> internal_surfaces(const Block3D& block) const;
  ComponentRange<Block3D> embedding_blocks(const Corner3D& corner) const;
  ComponentRange<Block3D> embedding_blocks(const Line3D& line) const;
  ComponentRange<Block3D> embedding_blocks(const Surface3D& surface) const;
};

} // namespace velta
