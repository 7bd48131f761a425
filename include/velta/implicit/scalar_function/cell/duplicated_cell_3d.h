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
class TriangulatedSurface;
template <index_t dimension>
class TetrahedralSolid;
class BackgroundSolid;
} // namespace velta

namespace velta::internal {

/// One cell of a 3D cut grid crossed by discontinuity surfaces. The cell (a box) is meshed
/// with tetrahedra; the surface triangles touching it are inserted into that mesh exactly;
/// the tetrahedra that can reach each other without crossing an inserted triangle form a
/// piece, and every piece is a cell duplicate with its own value node at each of the 8
/// corners.
///
/// Cell-local numbering: corner k is at offset (k & 1, (k >> 1) & 1, (k >> 2) & 1) from the
/// lower corner; cell edges are 0 (0,1), 1 (0,2), 2 (2,3), 3 (1,3), 4 (4,5), 5 (4,6),
/// 6 (6,7), 7 (5,7), 8 (0,4), 9 (1,5), 10 (2,6), 11 (3,7) (CELL_EDGE_CORNERS), and
/// CORNER_EDGES lists the three edges at each corner.
///
/// After painting, a corner is owned by the piece holding it, or lies on a discontinuity:
/// its owner is then UNSET_VALUE_NODE, every piece touching it carries
/// ON_DISCONTINUITY_VALUE_NODE at that corner, and the corner-edge map tells which piece
/// holds the part of each cell edge next to the corner. The grid resolves such corners.
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT DuplicatedCell3D : public CellDuplicates<8, 12> {
public:
  using CellDuplicates<8, 12>::cell_duplicate_index;
  using Duplicates = absl::InlinedVector<index_t, 1>;

  static constexpr std::array<std::array<local_index_t, 2>, 12> CELL_EDGE_CORNERS{{{0, 1},
                                                                                   {0, 2},
                                                                                   {2, 3},
                                                                                   {1, 3},
                                                                                   {4, 5},
                                                                                   {4, 6},
                                                                                   {6, 7},
                                                                                   {5, 7},
                                                                                   {0, 4},
                                                                                   {1, 5},
                                                                                   {2, 6},
                                                                                   {3, 7}}};
  static constexpr std::array<std::array<local_index_t, 3>, 8> CORNER_EDGES{
      {{0, 1, 8}, {0, 3, 9}, {1, 2, 10}, {2, 3, 11}, {4, 5, 8}, {4, 7, 9}, {5, 6, 10}, {6, 7, 11}}};
  /// Name of the vertex attribute of cell_duplicate_mesh holding the corners' value nodes.
  static constexpr std::string_view VALUE_NODE_INDEX_ATTRIBUTE_NAME = "velta_value_node_index";

  /// An uncut mesh of the cell of `grid` at `cell`, with its corners and edges recorded;
  /// it has no duplicate until painted.
  DuplicatedCell3D(const Grid<3>& grid, const std::array<index_t, 3>& cell);
  DuplicatedCell3D(DuplicatedCell3D&&) noexcept;
  DuplicatedCell3D& operator=(DuplicatedCell3D&&) noexcept;
  DuplicatedCell3D(const DuplicatedCell3D&) = delete;
  DuplicatedCell3D& operator=(const DuplicatedCell3D&) = delete;
  ~DuplicatedCell3D();

  /// Inserts those triangles of the surface into the cell mesh (parts outside the cell are
  /// ignored); false when the geometry could not be inserted (a degenerate or non-finite
  /// triangle), the mesh then being unchanged. Call paint_connected_blocks after.
  bool insert_surface_triangles_in_cell(const TriangulatedSurface<3>& surface,
                                        absl::Span<const index_t> triangles);
  /// Recomputes the pieces, the duplicates (kept records stay, new ones are active and
  /// unset) and the corner owners.
  void paint_connected_blocks();

  /// The active duplicates containing the point (within 1e-6), in the order a best-first
  /// search from the nearest tetrahedron meets them.
  Duplicates cell_duplicate_index(const Point<3>& point) const;
  /// The duplicate out of which `direction` points through inserted triangle `triangle` of
  /// the surface with id `surface`.
  std::optional<index_t> discontinuity_facet_duplicate(const uuid& surface, index_t triangle,
                                                       const Vector<3>& direction) const;
  /// The same, seen from the mesh vertex at inserted surface vertex `vertex`.
  std::optional<index_t> discontinuity_vertex_duplicate(const uuid& surface, index_t vertex,
                                                        index_t triangle,
                                                        const Vector<3>& direction) const;
  /// A mesh of one duplicate for inspection: every vertex of the cell mesh, the duplicate's
  /// tetrahedra, and the corners' value nodes in VALUE_NODE_INDEX_ATTRIBUTE_NAME.
  std::unique_ptr<TetrahedralSolid<3>> cell_duplicate_mesh(index_t duplicate) const;
  /// Makes this cell, freshly built for the same grid cell, a copy of `other`.
  void copy(const DuplicatedCell3D& other);

  const TetrahedralSolid<3>& mesh() const;
  const BackgroundSolid& background() const;
  /// Piece of a tetrahedron of the cell mesh.
  index_t tetrahedron_duplicate(index_t tetrahedron) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta::internal
