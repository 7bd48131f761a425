#pragma once

#include <memory>
#include <string>
#include <vector>

#include <velta/explicit_brep/tetrahedral_isovalue_split.h>
#include <velta/model/brep.h>

// Blocks meeting along a surface may hold different values at the same positions (a fault
// with throw). Each block must be cut by its own values, yet the meshes must stay conforming
// along the shared surfaces. Every mesh is therefore split along the isovalues of the values of
// every block holding such a jump: block b's values, extended to the vertices of the other blocks,
// become one more attribute carried by every mesh. On a vertex shared by several blocks the
// extension is the value of block b if b holds the vertex, else of the first holding block, so
// every mesh holding a triangle sees the same values on its corners and the splitter, whose pieces
// of a face depend only on its corners, cuts it identically everywhere. Away from the shared
// vertices the extension is the block's own value, so the extra cuts only refine the
// tetrahedra touching a discontinuity.

namespace velta {
namespace internal {

class SideValues {
public:
  /// Adds the per-block attributes to copies of the model's blocks (`solids`, in the model's
  /// block order) and of its surfaces (`surface_ids` with their copies). Attributes whose
  /// values agree on every vertex shared by blocks are left as they are.
  SideValues(const BRep& model, const std::vector<AttributeIsovalues>& pairs,
             const std::vector<std::unique_ptr<TetrahedralSolid<3>>>& solids,
             const std::vector<uuid>& surface_ids,
             const std::vector<std::unique_ptr<TriangulatedSurface<3>>>& surfaces);

  /// The pairs to split along: a discontinuous attribute is replaced by its per-block ones.
  const std::vector<AttributeIsovalues>& split_pairs() const { return split_pairs_; }

  /// After the split: each block takes back its own values under the attribute's name (the
  /// isovalue exactly on its isosurfaces), the per-block attributes are removed from every
  /// mesh, and each block's cuts are reduced to those of its own values, in the order of the
  /// initial pairs.
  void finish(const std::vector<std::unique_ptr<TetrahedralSolid<3>>>& solids,
              const std::vector<std::unique_ptr<TriangulatedSurface<3>>>& surfaces,
              IsovalueSplits& splits) const;

private:
  struct Entry {
    index_t pair;                // index in the initial pairs
    std::vector<index_t> blocks; // whose own cuts these are (a side attribute)
    bool side;                   // false: a continuous attribute, every block's own cuts
  };
  std::vector<AttributeIsovalues> split_pairs_;
  std::vector<Entry> entries_;
  std::vector<std::string> initial_names_;
};

} // namespace internal
} // namespace velta
