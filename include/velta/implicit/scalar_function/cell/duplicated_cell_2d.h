#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>

#include <velta/basic/uuid.h>
#include <velta/geometry/point.h>
#include <velta/implicit/scalar_function/cell/cell_duplicate.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta {
template <index_t dimension>
class Grid;
template <index_t dimension>
class EdgedCurve;
template <index_t dimension>
class TriangulatedSurface;
class BackgroundSurface;
} // namespace velta

namespace velta::internal {

/// One cell of a 2D cut grid crossed by discontinuity curves. The cell (a rectangle) is
/// meshed with triangles; the curve edges touching it are inserted into that mesh exactly;
/// the triangles that can reach each other without crossing an inserted edge form a piece,
/// and every piece is a cell duplicate with its own value node at each of the 4 corners.
///
/// Cell-local numbering: corner k is at offset (k & 1, (k >> 1) & 1) from the lower corner;
/// cell edges are 0 (0,1), 1 (0,2), 2 (2,3) and 3 (1,3); the edges at each corner are
/// corner 0: 0, 1; corner 1: 0, 3; corner 2: 1, 2; corner 3: 2, 3.
///
/// After painting, a corner is owned by the piece holding it, or lies on a discontinuity:
/// its owner is then UNSET_VALUE_NODE, every piece touching it carries
/// ON_DISCONTINUITY_VALUE_NODE at that corner, and the corner-edge map tells which piece
/// holds the part of each cell edge next to the corner. The grid resolves such corners.
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT DuplicatedCell2D : public CellDuplicates<4, 4> {
public:
  using CellDuplicates<4, 4>::cell_duplicate_index;
  using Duplicates = absl::InlinedVector<index_t, 1>;

  /// Corners of each cell edge.
  static constexpr std::array<std::array<local_index_t, 2>, 4> CELL_EDGE_CORNERS{
      {{0, 1}, {0, 2}, {2, 3}, {1, 3}}};
  /// Cell edges at each corner, in order.
  static constexpr std::array<std::array<local_index_t, 2>, 4> CORNER_EDGES{
      {{0, 1}, {0, 3}, {1, 2}, {2, 3}}};

  /// An uncut mesh of the cell of `grid` at `cell`, with its corners and sides recorded;
  /// it has no duplicate until painted.
  DuplicatedCell2D(const Grid<2>& grid, const std::array<index_t, 2>& cell);
  DuplicatedCell2D(DuplicatedCell2D&&) noexcept;
  DuplicatedCell2D& operator=(DuplicatedCell2D&&) noexcept;
  DuplicatedCell2D(const DuplicatedCell2D&) = delete;
  DuplicatedCell2D& operator=(const DuplicatedCell2D&) = delete;
  ~DuplicatedCell2D();

  /// Inserts those edges of the curve into the cell mesh (parts outside the cell are
  /// ignored). Exceptions of the insertion propagate; call paint_connected_surfaces after.
  void insert_curve_edges_in_cell(const EdgedCurve<2>& curve, absl::Span<const index_t> edges);
  /// Recomputes the pieces, the duplicates (kept records stay, new ones are active and
  /// unset) and the corner owners.
  void paint_connected_surfaces();

  /// The active duplicates containing the point: a single one when the point is strictly
  /// inside a triangle, every one touching it when the point is on inserted edges.
  Duplicates cell_duplicate_index(const Point<2>& point) const;
  /// The piece on one side of the inserted curve edge `edge` at curve vertex `vertex`: the
  /// piece in which the edge runs from the vertex to its successor around a triangle
  /// (`previous` false) or from its predecessor to the vertex (`previous` true).
  std::optional<index_t> discontinuity_vertex_duplicate(const uuid& curve, index_t vertex,
                                                        index_t edge, bool previous) const;

  /// Writes prefix.qz_tsf2d (the cell mesh with its "connected_component" attribute),
  /// prefix.qz_edc2d (the recorded mesh edges) and prefix.qz_pts2d (the recorded mesh
  /// vertices), for debugging.
  void output_connected_components(std::string_view prefix) const;

  /// The cell mesh, for inspection.
  const TriangulatedSurface<2>& mesh() const;
  /// The records over the cell mesh, for inspection.
  const BackgroundSurface& background() const;
  /// Piece of a triangle of the cell mesh.
  index_t triangle_duplicate(index_t triangle) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta::internal
