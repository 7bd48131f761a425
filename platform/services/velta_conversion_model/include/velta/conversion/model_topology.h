#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <absl/types/span.h>

#include <velta/conversion/velta_conversion_model_export.h>
#include <velta/geometry/point.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/point_set.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {
namespace internal {

/// A vertex of one of the meshes given to the conversion. Meshes are numbered in the order
/// they were given, within their kind (point sets, curves, surfaces).
struct InputMeshVertex {
  enum class Kind : unsigned char { point_set, curve, surface };

  bool operator==(const InputMeshVertex& other) const {
    return kind == other.kind && mesh == other.mesh && vertex == other.vertex;
  }

  Kind kind;
  index_t mesh;
  index_t vertex;
};

/// The components of a model found from standalone meshes, before they are written into
/// a model: what is a corner, a line, a surface or a block, and how they touch. Every
/// component refers to the shared table of unique vertices.
///
/// How it is found:
/// - vertices closer than a tolerance relative to the size of all the input (1e-9 of the
///   diagonal of their bounding box, per axis) merge into one unique vertex;
/// - polygons with a repeated unique vertex are dropped, and so is a second copy of a
///   polygon; polygons with more than three corners are split into triangles as a fan;
/// - an edge is a line edge when it lies on an input curve, bounds fewer or more than two
///   triangles, or joins triangles of two input surfaces;
/// - surfaces are the sets of triangles connected across the other edges; their triangles
///   are oriented consistently (the orientation of the input polygons plays no role);
/// - lines follow line edges from corner to corner: a corner is a point of an input point
///   set lying on them, or a vertex where the number of line edges is not two or where the
///   surfaces around the line change; a closed line without any such vertex has no corner;
/// - in 3D, blocks are the closed regions that the surfaces bound: the surface sheets
///   around every line are sorted by angle with exact predicates, so that each side of a
///   surface is joined to the side of the next sheet facing the same region; a surface
///   with the same region on both sides (a fault ending inside a block) is an internal
///   surface of that block, not a separator;
/// - in 2D, the surfaces are the regions of the plane bounded by the lines: a region
///   covered by the triangles of an input surface keeps them; a region bounded only by
///   curves is triangulated by ear clipping.
template <index_t dimension>
struct ModelTopology {
  struct Corner {
    index_t vertex;
  };
  struct Line {
    /// Unique vertices along the line; a closed line repeats its first vertex at the end.
    std::vector<index_t> vertices;
    /// The corners at its two ends (one when both ends are the same corner, none when it is
    /// a closed line without corner).
    std::vector<index_t> corners;
    bool closed{false};
  };
  struct Surface {
    std::vector<std::array<index_t, 3>> triangles;
    std::vector<index_t> boundary_lines;
    std::vector<index_t> internal_lines;
    std::vector<index_t> internal_corners;
    /// The input surface it was cut from; nothing for a 2D region bounded by curves only.
    std::optional<index_t> input_surface;
    /// For a 2D region that could not be triangulated: its triangles stay empty.
    bool triangulation_failed{false};
  };
  struct Block {
    std::vector<index_t> boundary_surfaces;
    std::vector<index_t> internal_surfaces;
    std::vector<index_t> internal_lines;
    std::vector<index_t> internal_corners;
  };

  std::vector<Point<dimension>> vertices;
  /// For every unique vertex, the input mesh vertices merged into it, in input order.
  std::vector<std::vector<InputMeshVertex>> vertex_origins;
  std::vector<Corner> corners;
  std::vector<Line> lines;
  std::vector<Surface> surfaces;
  /// 3D only.
  std::vector<Block> blocks;
  /// Surfaces that face the unbounded outside of the model (3D) or lines on the outer
  /// border of the regions (2D).
  std::vector<index_t> outer_boundary;
};

/// Finds the components of the model made of these meshes. BrevanDataException, its
/// message starting with "[<caller>] ", when a mesh pointer is null or a coordinate is not
/// finite.
template <index_t dimension>
VELTA_CONVERSION_MODEL_EXPORT ModelTopology<dimension>
build_model_topology(absl::Span<const PointSet<dimension>* const> point_sets,
                     absl::Span<const EdgedCurve<dimension>* const> curves,
                     absl::Span<const SurfaceMesh<dimension>* const> surfaces,
                     std::string_view caller = "build_model_topology");

} // namespace internal
} // namespace velta
