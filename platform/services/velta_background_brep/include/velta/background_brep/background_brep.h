#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/types/span.h>

#include <velta/background_brep/velta_background_brep_export.h>
#include <velta/model/brep.h>
#include <velta/model/brep_builder.h>

namespace velta::internal {

/// Record telling that a block-mesh facet lies on triangle `polygon` of the inserted piece
/// `mesh_id`.
struct VELTA_BACKGROUND_BREP_EXPORT MeshPolygon {
  MeshPolygon() = default;
  MeshPolygon(const uuid& mesh, index_t polygon_id) : mesh_id(mesh), polygon(polygon_id) {}
  uuid mesh_id;
  index_t polygon{NO_ID};
};

/// The block meshes of a model seen as one background: isosurfaces of a block-mesh vertex
/// function are inserted into them as facets, each facet recording the piece of isosurface
/// (MeshPolygon: piece uuid, triangle of the piece) it lies on. The model's topology never
/// changes; its block, surface and line meshes are refined conformingly and the new mesh
/// vertices get unique vertices. The model must outlive the background.
class VELTA_BACKGROUND_BREP_EXPORT BackgroundBRep {
public:
  explicit BackgroundBRep(BRep& model);
  ~BackgroundBRep();
  BackgroundBRep(const BackgroundBRep&) = delete;
  BackgroundBRep& operator=(const BackgroundBRep&) = delete;

  const BRep& brep() const;
  /// The block-mesh facets recorded on the piece `piece` inserted in `block`, in the block
  /// mesh's own vertex numbers and in record order (empty when there are none).
  const std::vector<std::array<index_t, 3>>& piece_facets(const uuid& block,
                                                          const uuid& piece) const;

private:
  friend class BackgroundBRepBuilder;
  friend class BackgroundBRepModifier;
  friend class BackgroundBRepInserter;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class VELTA_BACKGROUND_BREP_EXPORT BackgroundBRepBuilder {
public:
  explicit BackgroundBRepBuilder(BackgroundBRep& background);

private:
  friend class BackgroundBRepModifier;
  BackgroundBRep& background_;
};

/// Changes the model's meshes and the records together.
class VELTA_BACKGROUND_BREP_EXPORT BackgroundBRepModifier {
public:
  BackgroundBRepModifier(BackgroundBRep& background, BackgroundBRepBuilder& background_builder,
                         BRepBuilder& model_builder);

  /// Removes the block-mesh vertices used by no tetrahedron. The isovalue insertion never
  /// leaves any, so this is a check that keeps the records valid.
  void clean();

private:
  friend class BackgroundBRepInserter;
  BackgroundBRep& background_;
  BRepBuilder& model_builder_;
};

class VELTA_BACKGROUND_BREP_EXPORT BackgroundBRepInserter {
public:
  explicit BackgroundBRepInserter(BackgroundBRepModifier& modifier);

  /// Inserts the isosurfaces of the double block-mesh vertex attribute `name`: blocks,
  /// surfaces and lines are split conformingly along them. A block facet whose three vertices
  /// lie on an isosurface and which bounds the block (the isosurface runs along a model
  /// surface) belongs to it too, for the first block having it only. Returns, per block met,
  /// the records of the inserted pieces: each connected piece of isosurface in a block has
  /// its own uuid. BrevanDataException, the model unchanged, when a block mesh lacks the
  /// attribute or holds a non-finite value.
  absl::flat_hash_map<uuid, std::vector<MeshPolygon>>
  insert_scalar_function_isovalues(std::string_view name, absl::Span<const double> isovalues);

private:
  BackgroundBRepModifier& modifier_;
};

} // namespace velta::internal
