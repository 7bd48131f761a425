/*
 * Models one 3D grid cell as a tetrahedral solid whose background solid records tag its corners
 * and cell edges, so surface triangles can be inserted and the tetrahedra split into pieces. After
 * insert_surface_triangles_in_cell, paint_connected_blocks floods pieces across facets that have
 * no background facet records, sizes the duplicate records to the piece count and paints the
 * corners. cell_duplicate_index maps a point to the active pieces of tetrahedra within a fixed
 * tolerance. The discontinuity queries choose the piece on one side of a surface facet by a
 * direction, and copy rebuilds this cell from a clone of another cell's background.
 */
#include <velta/implicit/scalar_function/cell/duplicated_cell_3d.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <queue>
#include <stdexcept>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>

#include <velta/background_solid/background_solid.h>
#include <velta/background_surface/aabb_tree.h>
#include <velta/background_surface/geometric_queries.h>
#include <velta/basic/attribute.h>
#include <velta/mesh/grid_conversion.h>
#include <velta/mesh/light_regular_grid.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

#include "cell/cell_records.h"

namespace velta::internal {
namespace {

// Name of the per-tetrahedron attribute that stores the piece index.
constexpr std::string_view CONNECTED_COMPONENT_ATTRIBUTE = "connected_component";
// A point this close to a tetrahedron belongs to it.
constexpr double CONTAINMENT_TOLERANCE = 1e-6;
// Issue codes of an insertion that could not be done.
constexpr std::uint32_t DEGENERATE_INSERTION = 5;
// insert_surface_triangles_in_cell reports failure when either code is among the inserter's
// issues.
constexpr std::uint32_t INVALID_INSERTION = 6;
// Pieces searches keep their visited flags on the stack up to this many tetrahedra.
constexpr std::size_t STACK_FLAGS = 256;

// Builds a single cell at its grid point with the grid's cell lengths and converts it to
// tetrahedra. The constructor tags mesh vertices 0 to NB_CORNERS - 1 as the corners with the same
// numbers.
std::unique_ptr<TetrahedralSolid<3>> cell_mesh(const Grid<3>& grid,
                                               const std::array<index_t, 3>& cell) {
  const LightRegularGrid<3> one_cell{grid.grid_point(cell),
                                     {1, 1, 1},
                                     {grid.cell_length_in_direction(0),
                                      grid.cell_length_in_direction(1),
                                      grid.cell_length_in_direction(2)}};
  return convert_grid_into_tetrahedral_solid(one_cell);
}

std::array<index_t, 4> tetrahedron_vertices(const TetrahedralSolid<3>& mesh, index_t tetrahedron) {
  return {mesh.polyhedron_vertex(tetrahedron, 0), mesh.polyhedron_vertex(tetrahedron, 1),
          mesh.polyhedron_vertex(tetrahedron, 2), mesh.polyhedron_vertex(tetrahedron, 3)};
}

// The facet opposite local vertex `facet`.
std::array<index_t, 3> facet_vertices(const std::array<index_t, 4>& vertices, local_index_t facet) {
  // Keeps the other three vertices in their order: for {a, b, c, d} and facet 1 the result is {a,
  // c, d}.
  std::array<index_t, 3> result;
  local_index_t next = 0;
  for (local_index_t local = 0; local < 4; ++local) {
    if (local != facet) result[next++] = vertices[local];
  }
  return result;
}

template <typename Record>
bool contains(const std::vector<Record>& records, const Record& record) {
  return std::find(records.begin(), records.end(), record) != records.end();
}

} // namespace

struct DuplicatedCell3D::Impl {
  // The metric comes from the longest edge of the initial cell mesh, and every later insertion
  // uses it.
  Impl(const Grid<3>& grid, const std::array<index_t, 3>& cell)
      : mesh(cell_mesh(grid, cell)), background(std::make_unique<BackgroundSolid>(*mesh)),
        component(find_component(*mesh)),
        metric(compute_constant_metric_from_maximal_edge_length(*mesh)) {
    BackgroundSolidBuilder builder{*background};
    for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
      builder.add_macro_vertex_info(MeshVertex{ids.corner_id, corner}, corner);
    }
    for (local_index_t edge = 0; edge < NB_CELL_EDGES; ++edge) {
      builder.add_macro_edge_info(MeshEdge{ids.cell_edge_id, edge}, CELL_EDGE_CORNERS[edge][0],
                                  CELL_EDGE_CORNERS[edge][1]);
    }
  }

  // Shared with copy, which must fetch the attribute again from a replaced mesh.
  static std::shared_ptr<VariableAttribute<index_t>>
  find_component(const TetrahedralSolid<3>& solid) {
    return solid.polyhedron_attribute_manager().find_or_create_attribute<VariableAttribute>(
        CONNECTED_COMPONENT_ATTRIBUTE, index_t{0});
  }

  // Returns the piece painted on the tetrahedron. Every tetrahedron reads 0 until paint_pieces
  // runs, because the attribute defaults to 0.
  index_t piece(index_t tetrahedron) const { return component->value(tetrahedron); }

  // The view of the cell mesh and its records that corner painting reads.
  index_t nb_vertices() const { return mesh->nb_vertices(); }
  std::optional<local_index_t> corner_at(index_t vertex) const {
    return ids.corner_at(*background, vertex);
  }
  bool on_discontinuity(index_t vertex) const { return ids.on_discontinuity(*background, vertex); }
  std::vector<index_t> elements_around(index_t vertex) const {
    return mesh->polyhedra_around_vertex(vertex);
  }
  auto element_vertices(index_t tetrahedron) const {
    return tetrahedron_vertices(*mesh, tetrahedron);
  }
  std::vector<local_index_t> cell_edges_along(index_t vertex, index_t other) const {
    return ids.cell_edges_along(*background, vertex, other);
  }

  // True when the facet opposite the local vertex numbered facet has no background facet record,
  // so a piece may extend across it.
  bool crosses_facet(const std::array<index_t, 4>& vertices, local_index_t facet) const {
    return background->macro_facets(facet_vertices(vertices, facet)).empty();
  }

  // Breadth-first flood fill across facets without records. Pieces are numbered in the order of
  // their lowest tetrahedron, and the count is returned; for example, one surface spanning the
  // cube gives 2.
  index_t paint_pieces() {
    const auto nb_tetrahedra = mesh->nb_polyhedra();
    // Up to STACK_FLAGS flags live inside the vector without heap allocation; larger meshes
    // allocate.
    absl::InlinedVector<bool, STACK_FLAGS> visited(nb_tetrahedra, false);
    index_t count = 0;
    std::deque<index_t> queue;
    for (index_t start = 0; start < nb_tetrahedra; ++start) {
      if (visited[start]) continue;
      queue.push_back(start);
      while (!queue.empty()) {
        const auto tetrahedron = queue.front();
        queue.pop_front();
        // A tetrahedron can be queued by two neighbours before it is visited, so the visited check
        // is repeated when it is popped.
        if (visited[tetrahedron]) continue;
        visited[tetrahedron] = true;
        component->set_value(tetrahedron, count);
        const auto vertices = tetrahedron_vertices(*mesh, tetrahedron);
        for (local_index_t facet = 0; facet < 4; ++facet) {
          const auto adjacent = mesh->polyhedron_adjacent(PolyhedronFacet{tetrahedron, facet});
          if (adjacent && crosses_facet(vertices, facet)) queue.push_back(*adjacent);
        }
      }
      ++count;
    }
    return count;
  }

  // Built on first use and kept until an insertion or copy resets it. The cache is mutable so that
  // the const locate can build it.
  const AABBTree<3>& locator() const {
    if (!point_locator) {
      point_locator = std::make_unique<AABBTree<3>>(create_aabb_tree(*mesh));
    }
    return *point_locator;
  }

  // Gathers every active piece of a tetrahedron within CONTAINMENT_TOLERANCE of the point, in the
  // order met and without repeats. It walks from the closest tetrahedron, crossing only facets
  // within the tolerance. Unlike the 2D walk, there is no early return and no separate near list,
  // and the result may be empty.
  template <typename IsActive>
  Duplicates locate(const Point<3>& point, const IsActive& is_active) const {
    const auto [start, start_distance] = closest_tetrahedron(locator(), *mesh, point);
    using Entry = std::pair<double, index_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    std::vector<bool> visited(mesh->nb_polyhedra(), false);
    queue.emplace(start_distance, start);
    visited[start] = true;
    Duplicates result;
    while (!queue.empty()) {
      const auto tetrahedron = queue.top().second;
      queue.pop();
      // A point on a shared facet or edge is within the tolerance of several tetrahedra, possibly
      // of different pieces, so all of them are kept.
      if (point_tetrahedron_distance(point, mesh->tetrahedron(tetrahedron)) <=
          CONTAINMENT_TOLERANCE) {
        const auto piece_index = piece(tetrahedron);
        if (is_active(piece_index) &&
            std::find(result.begin(), result.end(), piece_index) == result.end()) {
          result.push_back(piece_index);
        }
      }
      const auto vertices = tetrahedron_vertices(*mesh, tetrahedron);
      for (local_index_t facet = 0; facet < 4; ++facet) {
        const auto adjacent = mesh->polyhedron_adjacent(PolyhedronFacet{tetrahedron, facet});
        if (!adjacent || visited[*adjacent]) continue;
        const auto corners = facet_vertices(vertices, facet);
        const Triangle<3> side{mesh->point(corners[0]), mesh->point(corners[1]),
                               mesh->point(corners[2])};
        // The tetrahedra holding the point are linked through facets that hold it too:
        // farther facets lead away from it, and walking the whole mesh for every point
        // made evaluation on cut grids the slowest part of a computation.
        const double distance = point_triangle_distance(point, side);
        if (distance > CONTAINMENT_TOLERANCE) continue;
        // Each tetrahedron is marked when it is queued, so no tetrahedron is queued twice.
        visited[*adjacent] = true;
        queue.emplace(distance, *adjacent);
      }
    }
    return result;
  }

  std::unique_ptr<TetrahedralSolid<3>> mesh;
  std::unique_ptr<BackgroundSolid> background;
  CellRecordIds ids;
  std::shared_ptr<VariableAttribute<index_t>> component;
  // Passed to the inserter on each insertion.
  BackgroundConstantMetric3D metric;
  mutable std::unique_ptr<AABBTree<3>> point_locator;
};

DuplicatedCell3D::DuplicatedCell3D(const Grid<3>& grid, const std::array<index_t, 3>& cell)
    : impl_(std::make_unique<Impl>(grid, cell)) {}
DuplicatedCell3D::DuplicatedCell3D(DuplicatedCell3D&&) noexcept = default;
DuplicatedCell3D& DuplicatedCell3D::operator=(DuplicatedCell3D&&) noexcept = default;
DuplicatedCell3D::~DuplicatedCell3D() = default;

// Inserts the surface triangles and cleans up even when the insertion reports issues. Returns
// false if the issues include a degenerate or an invalid insertion. Pieces are not repainted here,
// so paint_connected_blocks must follow.
bool DuplicatedCell3D::insert_surface_triangles_in_cell(const TriangulatedSurface<3>& surface,
                                                        absl::Span<const index_t> triangles) {
  auto mesh_builder = TetrahedralSolidBuilder<3>::create(*impl_->mesh);
  BackgroundSolidBuilder background_builder{*impl_->background};
  BackgroundSolidModifier modifier{*impl_->background, background_builder, *mesh_builder};
  BackgroundSolidInserter inserter{modifier, impl_->metric};
  // Dropped before insertion, because insertion changes the tetrahedra the tree indexes.
  impl_->point_locator.reset();
  const auto info = inserter.insert_surface_triangles(surface, triangles);
  modifier.clean();
  return !info.issues.contains(DEGENERATE_INSERTION) && !info.issues.contains(INVALID_INSERTION);
}

void DuplicatedCell3D::paint_connected_blocks() {
  // Pieces are numbered first, so that resize_duplicates gets the piece count and paint_corners
  // can index the records by piece.
  resize_duplicates(impl_->paint_pieces());
  paint_corners(*impl_);
}

DuplicatedCell3D::Duplicates DuplicatedCell3D::cell_duplicate_index(const Point<3>& point) const {
  return impl_->locate(point, [this](index_t piece) { return cell_duplicate_is_active(piece); });
}

// Scans every facet of every tetrahedron for one that records the surface triangle. Among the
// tetrahedra sharing that facet, it returns the piece of the first whose facet normal has a
// positive dot product with direction. A zero dot product counts as no match. If neither side
// matches, the scan goes on to later facets and returns nullopt when none match.
std::optional<index_t>
DuplicatedCell3D::discontinuity_facet_duplicate(const uuid& surface, index_t triangle,
                                                const Vector<3>& direction) const {
  const auto& mesh = *impl_->mesh;
  const MeshPolygon record{surface, triangle};
  for (index_t tetrahedron = 0; tetrahedron < mesh.nb_polyhedra(); ++tetrahedron) {
    const auto vertices = tetrahedron_vertices(mesh, tetrahedron);
    for (local_index_t facet = 0; facet < 4; ++facet) {
      const auto corners = facet_vertices(vertices, facet);
      if (!contains(impl_->background->macro_facets(corners), record)) continue;
      for (const auto& side : mesh.polyhedra_from_facet_vertices(corners)) {
        if (mesh.polyhedron_facet_normal(side).dot(direction) > 0) {
          return impl_->piece(side.polyhedron_id);
        }
      }
    }
  }
  return std::nullopt;
}

std::optional<index_t> DuplicatedCell3D::discontinuity_vertex_duplicate(
    const uuid& surface, index_t vertex, index_t triangle, const Vector<3>& direction) const {
  const auto& mesh = *impl_->mesh;
  const MeshVertex vertex_record{surface, vertex};
  const MeshPolygon facet_record{surface, triangle};
  // Only the first mesh vertex that carries the surface vertex record is searched; if it has no
  // match, the result is nullopt.
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    if (!contains(impl_->background->macro_vertices(v), vertex_record)) continue;
    for (const auto tetrahedron : mesh.polyhedra_around_vertex(v)) {
      const auto vertices = tetrahedron_vertices(mesh, tetrahedron);
      for (local_index_t facet = 0; facet < 4; ++facet) {
        // The facet opposite v does not contain v, so it cannot be a facet at that vertex.
        if (vertices[facet] == v) continue;
        if (!contains(impl_->background->macro_facets(facet_vertices(vertices, facet)),
                      facet_record)) {
          continue;
        }
        const PolyhedronFacet side{tetrahedron, facet};
        // When this facet's normal does not point along direction, the piece across the facet is
        // taken instead. A facet with no neighbour is passed over.
        if (mesh.polyhedron_facet_normal(side).dot(direction) > 0) {
          return impl_->piece(tetrahedron);
        }
        if (const auto adjacent = mesh.polyhedron_adjacent(side)) {
          return impl_->piece(*adjacent);
        }
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Builds a standalone solid for one piece. Every vertex of the cell mesh is copied, used or not,
// so vertex indices match the cell mesh, but only the piece's tetrahedra are added. Corner
// vertices get that piece's value node index for their corner; all other vertices keep
// UNSET_VALUE_NODE. A piece index with no record throws std::out_of_range before anything is
// built.
std::unique_ptr<TetrahedralSolid<3>>
DuplicatedCell3D::cell_duplicate_mesh(index_t duplicate) const {
  const auto& mesh = *impl_->mesh;
  const auto& record = this->duplicate(duplicate);
  auto result = TetrahedralSolid<3>::create();
  auto builder = TetrahedralSolidBuilder<3>::create(*result);
  for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
    builder->create_point(mesh.point(vertex));
  }
  for (index_t tetrahedron = 0; tetrahedron < mesh.nb_polyhedra(); ++tetrahedron) {
    if (impl_->piece(tetrahedron) == duplicate) {
      builder->create_tetrahedron(tetrahedron_vertices(mesh, tetrahedron));
    }
  }
  builder->compute_polyhedron_adjacencies();
  auto value_nodes = result->vertex_attribute_manager().find_or_create_attribute<VariableAttribute>(
      VALUE_NODE_INDEX_ATTRIBUTE_NAME, UNSET_VALUE_NODE);
  for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
    // Only the first corner record on a vertex is used.
    for (const auto& corner : impl_->background->macro_vertices(vertex)) {
      if (corner.mesh_id != impl_->ids.corner_id) continue;
      value_nodes->set_value(vertex, record.value_nodes.at(corner.vertex));
      break;
    }
  }
  return result;
}

// Makes this cell a deep copy of other. The mesh and the background both come from one clone of
// other's background.
void DuplicatedCell3D::copy(const DuplicatedCell3D& other) {
  auto clone = other.impl_->background->clone();
  // Replacing the background before the mesh releases the old background while the mesh it was
  // built on still exists.
  impl_->background = std::move(clone.background);
  impl_->mesh = std::move(clone.mesh);
  // The ids must be the other cell's, since painting and the queries match records against them.
  impl_->ids = other.impl_->ids;
  // The old attribute pointer belongs to the replaced mesh, so the attribute is fetched again from
  // the cloned mesh.
  impl_->component = Impl::find_component(*impl_->mesh);
  // Copies the base part's duplicate records, owners and corner-edge entries.
  static_cast<CellDuplicates&>(*this) = other;
  // The old tree indexes the replaced mesh.
  impl_->point_locator.reset();
}

const TetrahedralSolid<3>& DuplicatedCell3D::mesh() const { return *impl_->mesh; }

const BackgroundSolid& DuplicatedCell3D::background() const { return *impl_->background; }

// Returns the piece of a tetrahedron as numbered by the last painting.
index_t DuplicatedCell3D::tetrahedron_duplicate(index_t tetrahedron) const {
  return impl_->piece(tetrahedron);
}

} // namespace velta::internal
