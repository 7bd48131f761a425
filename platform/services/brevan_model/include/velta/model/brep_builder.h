#pragma once

#include <memory>

#include <velta/model/brep.h>
#include <velta/model/model_builder_base.h>

namespace velta {

/// Changes a BRep: everything ModelBuilderBase<3> does (see there for the checks and the
/// unique vertices), plus the blocks, their relationships and the surfaces of model
/// boundaries. Messages begin with "[BRepBuilder::<operation>]".
class BREVAN_MODEL_EXPORT BRepBuilder : public ModelBuilderBase<3> {
public:
  /// A builder of `model`, which must outlive it.
  explicit BRepBuilder(BRep& model);

  using ModelBuilderBase<3>::remove_corner;
  using ModelBuilderBase<3>::remove_line;
  using ModelBuilderBase<3>::remove_surface;
  using ModelBuilderBase<3>::remove_model_boundary;

  /// Adds a block with a new uuid and an empty mesh; returns the uuid.
  uuid add_block();
  /// Adds a block under the given uuid; BrevanDataException when the model already has a
  /// component or model boundary of that uuid.
  void add_block(const uuid& id);
  void set_block_name(const uuid& id, std::string_view name);
  /// The block's mesh, to be filled or changed (with the mesh's own builder).
  TetrahedralSolid<3>& block_mesh(const uuid& id);
  /// Replaces the block's mesh (null is refused); the unique-vertex entries of the block's
  /// old mesh are dropped.
  void update_block_mesh(const uuid& id, std::unique_ptr<TetrahedralSolid<3>> mesh);

  /// Boundary relationship: the surface bounds the block.
  void add_surface_block_boundary_relationship(const uuid& surface, const uuid& block);
  /// Internal relationships: the first component lies inside the block.
  void add_corner_block_internal_relationship(const uuid& corner, const uuid& block);
  void add_line_block_internal_relationship(const uuid& line, const uuid& block);
  void add_surface_block_internal_relationship(const uuid& surface, const uuid& block);
  /// Adds the surface to the model boundary.
  void add_surface_in_model_boundary(const uuid& surface, const uuid& boundary);

  /// Removes the block with its relationships and unique-vertex entries.
  void remove_block(const uuid& id);
  void remove_block(const Block3D& block) { remove_block(block.id()); }
};

} // namespace velta
