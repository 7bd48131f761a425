#pragma once

#include <array>
#include <memory>
#include <vector>

#include <absl/types/span.h>

#include <velta/mesh/triangulated_surface.h>
#include <velta/simplex_brep/metric.h>
#include <velta/simplex_brep/velta_simplex_brep_export.h>

namespace velta {

struct VELTA_SIMPLEX_BREP_EXPORT SurfaceRemeshOptions {
  /// Rounds of split, collapse, flip, smoothing and projection.
  index_t nb_iterations{10};
  /// An edge whose two triangles' normals differ by more than this angle is a feature line,
  /// and a line vertex where the line turns by more than it is a corner. Degrees; 180 or
  /// more detects nothing.
  double feature_angle_degrees{45.};
};

/// A remeshed surface and what it kept of its input.
struct VELTA_SIMPLEX_BREP_EXPORT RemeshedSurface {
  std::unique_ptr<TriangulatedSurface<3>> surface;
  /// For every vertex of `surface`, the input vertex it is (at the same position), or NO_ID
  /// for a new vertex. Corners are always kept.
  std::vector<index_t> input_vertices;
  /// Input vertices of the lines that could not be removed when the lines were resampled
  /// (they stay where they were, on their line): none on any reasonable input.
  index_t nb_line_vertices_left{0};
};

namespace detail {

/// Isotropic remeshing towards the metric's edge length. Lines are the surface's borders, its
/// non-manifold edges, the edges listed in `feature_edges` (pairs of vertices) and the edges
/// sharper than the options' feature angle; corners are the listed vertices, line ends and
/// junctions, and the sharp turns of lines. Corners stay. Every line (a chain of line edges
/// from corner to corner, or a closed loop, anchored at its lexicographically smallest vertex
/// when it has no corner) is resampled first, on its own: its new vertices split it into equal
/// arc lengths, as many as the metric asks, counted from its end with the lexicographically
/// smaller position; so two surfaces holding the same polyline as a line get the very same
/// vertices and edges along it. The rest is remeshed by splitting long edges, collapsing short
/// ones, flipping edges towards valence 6 (4 on borders), tangential smoothing and projection
/// onto the input surface (onto the part between the same lines); line edges are never
/// flipped, split or collapsed away after the resampling. Triangle orientations are kept.
/// BrevanDataException for a feature edge or corner that does not exist in the surface.
VELTA_SIMPLEX_BREP_EXPORT RemeshedSurface remesh_triangulated_surface(
    const TriangulatedSurface<3>& surface, const Metric<3>& metric,
    absl::Span<const std::array<index_t, 2>> feature_edges = {},
    absl::Span<const index_t> corners = {}, const SurfaceRemeshOptions& options = {});

} // namespace detail
} // namespace velta
