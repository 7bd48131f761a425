/*
 * Adds the block operations of a three-dimensional BRep to the shared model builder: adding,
 * naming, meshing and removing blocks, and relating corners, lines and surfaces to blocks. Each
 * method forwards to the model's stored ModelData and tags the call with an Operation that names
 * BRepBuilder and the public function, so errors cite that function. A relation is recorded only
 * after both uuids are found with the expected component types.
 */
#include <velta/model/brep_builder.h>

#include "model_data.h"

namespace velta {
namespace {
using Relation = internal::ModelRelations::Relation;
using internal::ComponentAccess;

// Builds the label for error messages by pairing this class name with the calling function.
internal::Operation in(std::string_view function) { return {"BRepBuilder", function}; }
} // namespace

BRepBuilder::BRepBuilder(BRep& model) : ModelBuilderBase<3>(model) {}

uuid BRepBuilder::add_block() {
  // Goes through add_block(id), so a generated id gets the same unused-uuid check as an id the
  // caller supplies.
  return internal::with_new_id([this](const uuid& id) { add_block(id); });
}
void BRepBuilder::add_block(const uuid& id) { stored().add(stored().blocks, id, in("add_block")); }
void BRepBuilder::set_block_name(const uuid& id, std::string_view name) {
  ComponentAccess::set_name(stored().blocks.get(id, in("set_block_name"), "block"), name);
}
TetrahedralSolid<3>& BRepBuilder::block_mesh(const uuid& id) {
  return ComponentAccess::modifiable_mesh(stored().blocks.get(id, in("block_mesh"), "block"));
}
void BRepBuilder::update_block_mesh(const uuid& id, std::unique_ptr<TetrahedralSolid<3>> mesh) {
  // Refuses a null mesh, and drops the unique-vertex entries of the old block mesh before the new
  // mesh takes its place.
  stored().update_mesh(stored().blocks, id, std::move(mesh), in("update_block_mesh"), "block");
}

void BRepBuilder::add_surface_block_boundary_relationship(const uuid& surface, const uuid& block) {
  stored().relate(Relation::BOUNDARY, surface, surface_type(), block, block_type(),
                  in("add_surface_block_boundary_relationship"));
}
void BRepBuilder::add_corner_block_internal_relationship(const uuid& corner, const uuid& block) {
  stored().relate(Relation::INTERNAL, corner, corner_type(), block, block_type(),
                  in("add_corner_block_internal_relationship"));
}
void BRepBuilder::add_line_block_internal_relationship(const uuid& line, const uuid& block) {
  stored().relate(Relation::INTERNAL, line, line_type(), block, block_type(),
                  in("add_line_block_internal_relationship"));
}
void BRepBuilder::add_surface_block_internal_relationship(const uuid& surface, const uuid& block) {
  stored().relate(Relation::INTERNAL, surface, surface_type(), block, block_type(),
                  in("add_surface_block_internal_relationship"));
}
void BRepBuilder::add_surface_in_model_boundary(const uuid& surface, const uuid& boundary) {
  // In three dimensions the boundary items are surfaces, and the base picks the surface type from
  // the dimension.
  add_in_model_boundary(surface, boundary, "add_surface_in_model_boundary");
}

void BRepBuilder::remove_block(const uuid& id) {
  stored().remove(stored().blocks, id, in("remove_block"), "block");
}

} // namespace velta
