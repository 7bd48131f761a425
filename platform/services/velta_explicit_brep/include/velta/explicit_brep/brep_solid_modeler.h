#pragma once

#include <memory>
#include <tuple>

#include <velta/explicit_brep/velta_explicit_brep_export.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>
#include <velta/model/brep.h>
#include <velta/model/model_mappings.h>

namespace velta {

/// Cuts a tetrahedral solid along triangulated surfaces into a model. Add the surfaces, then
/// call `build()` once. The surfaces are inserted exactly (rational arithmetic) into the solid,
/// whatever the way they meet it: through its vertices, along its edges, on its facets, ending
/// inside it, crossing each other; the parts of a surface outside the solid are dropped.
///
/// The model:
/// - blocks: the connected regions of the cut solid (tetrahedra joined across the facets that
///   lie on no added surface), numbered by their lowest tetrahedron; their meshes are the
///   tetrahedra of the region, conforming to every surface, and carry the solid's vertex
///   attributes (doubles on new vertices interpolated linearly in the solid's tetrahedron
///   holding them; other types take their default there);
/// - surfaces: the pieces of the added surfaces inside the solid and the pieces of the solid's
///   border that no added surface covers, split along the lines where they meet; a surface
///   with the same block on both sides (a fault ending inside a block) is an internal surface
///   of that block;
/// - lines and corners where surfaces meet, free borders of the surfaces included; a line
///   (corner) all of whose surfaces (lines) are internal to one block is internal to it.
///
/// Mappings: "Surface" takes the uuid of every added surface mesh to the model surfaces made of
/// it, in model order (an added surface outside the solid maps to nothing), and the uuid of
/// the solid mesh to the border surfaces no added surface covers; "Block" takes the solid mesh
/// uuid to every block. "Line" and "Corner" exist and are empty: no input line or corner
/// precedes them.
class VELTA_EXPLICIT_BREP_EXPORT BRepSolidModeler {
public:
  /// A modeler cutting `solid`, which it owns. BrevanDataException for a null solid.
  explicit BRepSolidModeler(std::unique_ptr<TetrahedralSolid<3>>&& solid);
  ~BRepSolidModeler();
  BRepSolidModeler(BRepSolidModeler&&) noexcept;
  BRepSolidModeler& operator=(BRepSolidModeler&&) noexcept;
  BRepSolidModeler(const BRepSolidModeler&) = delete;
  BRepSolidModeler& operator=(const BRepSolidModeler&) = delete;

  /// Registers a copy of the surface (adding the same mesh again does nothing). Triangles with
  /// repeated or collinear vertices or non-finite coordinates are ignored.
  /// BrevanDataException after `build()`.
  void add_triangulated_surface(const TriangulatedSurface<3>& surface);

  /// Cuts the solid and returns the model and its mappings. BrevanDataException for a solid
  /// with a non-finite coordinate, for a flat tetrahedron or a facet shared by more than two
  /// tetrahedra where a surface meets the solid, and on a second call (the solid is consumed).
  std::tuple<BRep, BRepMappings> build();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
