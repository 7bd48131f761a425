#pragma once

#include <memory>
#include <string_view>

#include <absl/types/span.h>

#include <velta/explicit_brep/velta_explicit_brep_export.h>
#include <velta/model/brep.h>
#include <velta/model/model_mappings.h>

namespace velta {

/// Inserts isosurfaces of block-mesh vertex attributes into a model. Register the
/// (attribute, isovalues) pairs, then call `build()` once: every block is split along the
/// isosurfaces of the piecewise-linear vertex function into blocks lying on one side of each,
/// every connected piece of isosurface inside a block becomes a new surface (bounding the two
/// blocks it separates), the surfaces it crosses are split along new lines, and new corners
/// appear where lines meet. Block meshes keep every vertex attribute (interpolated on new
/// vertices; the inserted attribute holds the isovalue exactly there) and stay conforming with
/// each other and with their boundary surfaces. Each block is split by its own values: where
/// blocks sharing a surface hold different values at its vertices (a fault with throw), the
/// surface is split along both sides' isolines and both blocks' meshes are refined along it.
///
/// The mappings relate every component present before `build()` to the components replacing
/// it ("Corner", "Line", "Surface", "Block"); a component left whole keeps its uuid and maps to
/// itself, an inserted surface or line has no preimage. When no isosurface meets any block the
/// model is left as it was and the mappings are identities.
class VELTA_EXPLICIT_BREP_EXPORT BRepVolumicInserter {
public:
  /// An inserter working on `model`, which must outlive it.
  explicit BRepVolumicInserter(BRep& model);
  ~BRepVolumicInserter();
  BRepVolumicInserter(const BRepVolumicInserter&) = delete;
  BRepVolumicInserter& operator=(const BRepVolumicInserter&) = delete;

  /// Registers isovalues of a double vertex attribute of the block meshes. Registering the
  /// same attribute again adds to its isovalues. BrevanDataException for a non-finite isovalue.
  void add_scalar_isovalues(std::string_view name, absl::Span<const double> isovalues);

  /// Inserts every registered isovalue. BrevanDataException, the model unchanged, when a
  /// block mesh lacks a registered attribute, stores it with another type, or holds a
  /// non-finite value on a vertex of a tetrahedron.
  BRepMappings build();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
