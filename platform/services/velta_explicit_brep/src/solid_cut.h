#pragma once

#include <array>
#include <memory>
#include <vector>

#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

// Kept apart from the model headers: the background solid and the model library both name a
// `MeshVertex`.

namespace velta {
namespace internal {

struct SolidCut {
  /// Per added surface, then one more for the solid's border: the facets lying on it (the
  /// border entry holds the border facets lying on no added surface).
  std::vector<std::vector<std::array<index_t, 3>>> facets_on_surfaces;
  /// Region of every tetrahedron of the cut solid: tetrahedra joined across facets on no added
  /// surface, regions numbered by their lowest tetrahedron.
  std::vector<index_t> region_of_tetrahedron;
  index_t nb_regions{0};
};

/// Inserts every surface exactly into the solid, in order, and interpolates the solid's double
/// vertex attributes on the created vertices. Existing vertices keep their index and position.
SolidCut
cut_solid_along_surfaces(TetrahedralSolid<3>& solid,
                         const std::vector<std::unique_ptr<TriangulatedSurface<3>>>& surfaces);

} // namespace internal
} // namespace velta
