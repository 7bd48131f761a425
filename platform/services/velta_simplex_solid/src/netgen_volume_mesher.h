#pragma once

#include <array>
#include <string_view>
#include <vector>

#include <velta/geometry/point.h>
#include <velta/mesh/vertex_set.h>

namespace velta {
namespace internal {

/// Tetrahedra filling the closed boundary (triangles turning counter-clockwise seen from
/// outside the block) through the locked interior points, and their vertices: the boundary
/// points first, then the interior points, then the points the mesher added. Netgen does the
/// work, one call at a time, its messages silenced. BrevanException naming the block when it
/// fails.
struct NetgenVolumeMesh {
  std::vector<Point3D> points;
  std::vector<std::array<index_t, 4>> tetrahedra;
};

NetgenVolumeMesh netgen_volume_mesh(std::string_view block_name,
                                    const std::vector<Point3D>& boundary_points,
                                    const std::vector<std::array<index_t, 3>>& boundary_triangles,
                                    const std::vector<Point3D>& interior_points);

} // namespace internal
} // namespace velta
