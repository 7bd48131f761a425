/*
 * Models one 2D grid cell as a triangulated rectangle whose background surface records tag its
 * corners and cell edges, so curve edges can be inserted and the triangles split into pieces.
 * After insert_curve_edges_in_cell, paint_connected_surfaces floods pieces across triangle edges
 * that have no background records, sizes the duplicate records to the piece count and paints the
 * corners. cell_duplicate_index then maps a point to active pieces by a best-first walk from the
 * closest triangle. Impl holds the mesh, its background, the piece attribute and a lazily built
 * AABB tree that each insertion discards.
 */
#include <velta/implicit/scalar_function/cell/duplicated_cell_2d.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <queue>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <velta/background_surface/aabb_tree.h>
#include <velta/background_surface/background_surface.h>
#include <velta/background_surface/geometric_queries.h>
#include <velta/basic/attribute.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/grid_conversion.h>
#include <velta/mesh/light_regular_grid.h>
#include <velta/mesh/native_io.h>
#include <velta/mesh/point_set.h>
#include <velta/mesh/triangulated_surface.h>

#include "cell/cell_records.h"

namespace velta::internal {
namespace {

// Name of the per-triangle attribute that stores the piece index; the output surface reuses it.
constexpr std::string_view CONNECTED_COMPONENT_ATTRIBUTE = "connected_component";

// Points this close to the cell mesh (relative to the cell size) still belong to it: they
// come from grid arithmetic that rounded them just outside the rectangle.
constexpr double CONTAINMENT_RELATIVE_TOLERANCE = 1e-9;

// Builds a single cell at the cell's grid point with the grid's cell lengths and converts it to
// triangles. The constructor tags mesh vertices 0 to NB_CORNERS - 1 as the corners with the same
// numbers.
std::unique_ptr<TriangulatedSurface<2>> cell_mesh(const Grid<2>& grid,
                                                  const std::array<index_t, 2>& cell) {
  const LightRegularGrid<2> one_cell{
      grid.grid_point(cell),
      {1, 1},
      {grid.cell_length_in_direction(0), grid.cell_length_in_direction(1)}};
  return convert_grid_into_triangulated_surface(one_cell);
}

std::array<index_t, 3> triangle_vertices(const TriangulatedSurface<2>& mesh, index_t triangle) {
  return {mesh.polygon_vertex(triangle, 0), mesh.polygon_vertex(triangle, 1),
          mesh.polygon_vertex(triangle, 2)};
}

// Returns the position (0 to 2) of the vertex within the triangle, or throws std::logic_error when
// the triangle does not use it.
local_index_t local_vertex_in_triangle(const TriangulatedSurface<2>& mesh, index_t triangle,
                                       index_t vertex) {
  for (local_index_t local = 0; local < 3; ++local) {
    if (mesh.polygon_vertex(triangle, local) == vertex) return local;
  }
  throw std::logic_error("[DuplicatedCell2D] A triangle around a vertex does not use it.");
}

} // namespace

// Member order matters: background is built on *mesh, and the piece attribute is created on the
// mesh's polygons, so mesh must exist first.
struct DuplicatedCell2D::Impl {
  // The tolerance scales with the cell diagonal. A 2 by 1 cell gives 1e-9 * sqrt(5), about
  // 2.24e-9.
  Impl(const Grid<2>& grid, const std::array<index_t, 2>& cell)
      : mesh(cell_mesh(grid, cell)), background(std::make_unique<BackgroundSurface>(*mesh)),
        component(mesh->polygon_attribute_manager().find_or_create_attribute<VariableAttribute>(
            CONNECTED_COMPONENT_ATTRIBUTE, index_t{0})),
        containment_tolerance(
            CONTAINMENT_RELATIVE_TOLERANCE *
            Vector<2>{{grid.cell_length_in_direction(0), grid.cell_length_in_direction(1)}}
                .length()) {
    // Each corner is recorded on the mesh vertex with its own number, and each cell edge on the
    // pair of corners that CELL_EDGE_CORNERS gives, all under ids. Painting can then tell cell
    // records apart from the records of inserted curves.
    BackgroundSurfaceBuilder builder{*background};
    for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
      builder.add_macro_vertex_info(MeshVertex{ids.corner_id, corner}, corner);
    }
    for (local_index_t edge = 0; edge < NB_CELL_EDGES; ++edge) {
      builder.add_macro_edge_info(MeshEdge{ids.cell_edge_id, edge}, CELL_EDGE_CORNERS[edge][0],
                                  CELL_EDGE_CORNERS[edge][1]);
    }
  }

  // Returns the piece painted on the triangle. Every triangle reads 0 until paint_pieces runs,
  // because the attribute defaults to 0.
  index_t piece(index_t triangle) const { return component->value(triangle); }

  // The view of the cell mesh and its records that corner painting reads.
  index_t nb_vertices() const { return mesh->nb_vertices(); }
  std::optional<local_index_t> corner_at(index_t vertex) const {
    return ids.corner_at(*background, vertex);
  }
  bool on_discontinuity(index_t vertex) const { return ids.on_discontinuity(*background, vertex); }
  std::vector<index_t> elements_around(index_t vertex) const {
    return mesh->polygons_around_vertex(vertex);
  }
  auto element_vertices(index_t triangle) const { return triangle_vertices(*mesh, triangle); }
  std::vector<local_index_t> cell_edges_along(index_t vertex, index_t other) const {
    return ids.cell_edges_along(*background, vertex, other);
  }

  // Breadth-first flood fill. Triangles reached without crossing an edge that carries background
  // records share a piece number, and pieces are numbered 0, 1, and so on in the order of their
  // lowest triangle. Returns the piece count; for example, one curve splitting the rectangle in
  // two gives 2.
  index_t paint_pieces() {
    const auto nb_triangles = mesh->nb_polygons();
    std::vector<bool> visited(nb_triangles, false);
    index_t count = 0;
    std::deque<index_t> queue;
    for (index_t start = 0; start < nb_triangles; ++start) {
      if (visited[start]) continue;
      queue.push_back(start);
      while (!queue.empty()) {
        const auto triangle = queue.front();
        queue.pop_front();
        // A triangle can be queued by two neighbours before it is visited, so the visited check is
        // repeated when it is popped.
        if (visited[triangle]) continue;
        visited[triangle] = true;
        component->set_value(triangle, count);
        const auto vertices = triangle_vertices(*mesh, triangle);
        for (local_index_t edge = 0; edge < 3; ++edge) {
          const auto adjacent = mesh->polygon_adjacent(triangle, edge);
          // The fill crosses only an inner edge with no records. Any recorded edge, such as an
          // inserted curve edge, stops it.
          if (adjacent &&
              background->macro_edges(vertices[edge], vertices[(edge + 1) % 3]).empty()) {
            queue.push_back(*adjacent);
          }
        }
      }
      ++count;
    }
    return count;
  }

  // Built on first use and kept until an insertion resets it, since the tree indexes the triangles
  // present when it was built. The cache is mutable so that the const locate can build it.
  const AABBTree<2>& locator() const {
    if (!point_locator) {
      point_locator = std::make_unique<AABBTree<2>>(create_aabb_tree(*mesh));
    }
    return *point_locator;
  }

  // Returns the active pieces of triangles that contain the point or have it on their boundary. If
  // there are none, it returns the active pieces of triangles within containment_tolerance of the
  // point, and the list may be empty. Finding an active triangle that strictly contains the point
  // ends the search with that piece alone.
  template <typename IsActive>
  Duplicates locate(const Point<2>& point, const IsActive& is_active) const {
    // The walk starts at the triangle closest to the point and visits triangles in increasing
    // order of the distance from the point to the edge they were entered by.
    const auto [start, start_distance] = closest_triangle(locator(), *mesh, point);
    const double tolerance = containment_tolerance;
    using Entry = std::pair<double, index_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    std::vector<bool> visited(mesh->nb_polygons(), false);
    queue.emplace(start_distance, start);
    visited[start] = true;
    Duplicates result;
    Duplicates near;
    // Adds a piece once, keeping the order in which pieces were first met.
    const auto append = [](Duplicates& list, index_t piece_index) {
      if (std::find(list.begin(), list.end(), piece_index) == list.end()) {
        list.push_back(piece_index);
      }
    };
    while (!queue.empty()) {
      const auto [key, triangle] = queue.top();
      queue.pop();
      const auto piece_index = piece(triangle);
      const bool active = is_active(piece_index);
      const auto position = point_triangle_position(point, mesh->triangle(triangle));
      // A point on a triangle's edge or vertex can lie in several pieces, so all of them are
      // gathered. Near pieces count only until a touching piece is found.
      if (position != PointTrianglePosition::outside) {
        if (active) {
          if (position == PointTrianglePosition::inside) return {piece_index};
          append(result, piece_index);
        }
      } else if (active && result.empty() && key <= tolerance &&
                 point_triangle_distance(point, mesh->triangle(triangle)) <= tolerance) {
        append(near, piece_index);
      }
      const auto vertices = triangle_vertices(*mesh, triangle);
      for (local_index_t edge = 0; edge < 3; ++edge) {
        const auto adjacent = mesh->polygon_adjacent(triangle, edge);
        // Each triangle is marked when it is queued, so no triangle is queued twice here.
        if (!adjacent || visited[*adjacent]) continue;
        const Segment<2> side{mesh->point(vertices[edge]), mesh->point(vertices[(edge + 1) % 3])};
        // The triangles holding the point are linked through edges within the tolerance
        // of it: farther edges lead away, and walking the whole mesh for every point made
        // evaluation on cut grids slow.
        const double distance = point_segment_distance(point, side);
        if (distance > tolerance) continue;
        visited[*adjacent] = true;
        queue.emplace(distance, *adjacent);
      }
    }
    // Touching pieces win over near ones. A point rounded just outside the rectangle touches no
    // triangle and gets the pieces of the triangles within the tolerance.
    return result.empty() ? near : result;
  }

  std::unique_ptr<TriangulatedSurface<2>> mesh;
  std::unique_ptr<BackgroundSurface> background;
  CellRecordIds ids;
  std::shared_ptr<VariableAttribute<index_t>> component;
  // Distance within which a point outside every triangle still belongs to the cell.
  double containment_tolerance;
  // Null until first needed, and again after each insertion.
  mutable std::unique_ptr<AABBTree<2>> point_locator;
};

DuplicatedCell2D::DuplicatedCell2D(const Grid<2>& grid, const std::array<index_t, 2>& cell)
    : impl_(std::make_unique<Impl>(grid, cell)) {}
DuplicatedCell2D::DuplicatedCell2D(DuplicatedCell2D&&) noexcept = default;
DuplicatedCell2D& DuplicatedCell2D::operator=(DuplicatedCell2D&&) noexcept = default;
DuplicatedCell2D::~DuplicatedCell2D() = default;

// Inserts the given curve edges into the cell mesh and its records through one modifier, then
// cleans up. Pieces are not repainted here, so paint_connected_surfaces must run before pieces or
// corners are read.
void DuplicatedCell2D::insert_curve_edges_in_cell(const EdgedCurve<2>& curve,
                                                  absl::Span<const index_t> edges) {
  auto mesh_builder = TriangulatedSurfaceBuilder<2>::create(*impl_->mesh);
  BackgroundSurfaceBuilder background_builder{*impl_->background};
  BackgroundSurfaceModifier modifier{*impl_->background, background_builder, *mesh_builder};
  BackgroundSurfaceInserter inserter{modifier};
  // Dropped before insertion, because insertion changes the triangles the tree indexes.
  impl_->point_locator.reset();
  inserter.insert_curve_edges(curve, edges);
  modifier.clean();
}

void DuplicatedCell2D::paint_connected_surfaces() {
  // Pieces are numbered first, so that resize_duplicates gets the piece count and paint_corners
  // can index the records by piece.
  resize_duplicates(impl_->paint_pieces());
  paint_corners(*impl_);
}

DuplicatedCell2D::Duplicates DuplicatedCell2D::cell_duplicate_index(const Point<2>& point) const {
  // Only pieces whose duplicate record is active are returned.
  return impl_->locate(point, [this](index_t piece) { return cell_duplicate_is_active(piece); });
}

// Finds the piece next to the curve edge at a curve vertex, on the side chosen by previous. It
// takes the first mesh vertex that carries the curve vertex record. In each triangle around that
// vertex, it tests the edge to the vertex after it, or, when previous is true, the edge from the
// vertex before it. For triangle (v, w, x), previous false tests v-w and previous true tests x-v.
// Of the two triangles sharing the curve edge, it therefore picks the one that runs the edge out
// of v, or into v.
std::optional<index_t> DuplicatedCell2D::discontinuity_vertex_duplicate(const uuid& curve,
                                                                        index_t vertex,
                                                                        index_t edge,
                                                                        bool previous) const {
  const auto& mesh = *impl_->mesh;
  const auto& background = *impl_->background;
  const MeshVertex vertex_record{curve, vertex};
  const MeshEdge edge_record{curve, edge};
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    const auto& records = background.macro_vertices(v);
    if (std::find(records.begin(), records.end(), vertex_record) == records.end()) continue;
    for (const auto triangle : mesh.polygons_around_vertex(v)) {
      const auto local = local_vertex_in_triangle(mesh, triangle, v);
      const auto other_local = previous ? (local + 2) % 3 : (local + 1) % 3;
      const auto w = mesh.polygon_vertex(triangle, static_cast<local_index_t>(other_local));
      const auto& edge_records = background.macro_edges(v, w);
      if (std::find(edge_records.begin(), edge_records.end(), edge_record) != edge_records.end()) {
        return impl_->piece(triangle);
      }
    }
    // Only the first mesh vertex with that record is searched; if none of its triangles match, the
    // result is nullopt.
    return std::nullopt;
  }
  return std::nullopt;
}

// Writes three files named from prefix: the cell mesh with each triangle's piece, the edges that
// carry background records as a curve, and the recorded vertices as points.
void DuplicatedCell2D::output_connected_components(std::string_view prefix) const {
  const auto& mesh = *impl_->mesh;
  const auto& background = *impl_->background;
  const std::string base{prefix};

  auto surface = TriangulatedSurface<2>::create();
  auto curve = EdgedCurve<2>::create();
  auto points = PointSet<2>::create();
  {
    auto surface_builder = TriangulatedSurfaceBuilder<2>::create(*surface);
    auto curve_builder = EdgedCurveBuilder<2>::create(*curve);
    auto points_builder = PointSetBuilder<2>::create(*points);
    // The surface and the curve get every vertex in the same order, so triangle and edge vertex
    // indices carry over unchanged. The point set gets only the recorded vertices, under its own
    // numbering.
    for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
      surface_builder->create_point(mesh.point(vertex));
      curve_builder->create_point(mesh.point(vertex));
      if (!background.macro_vertices(vertex).empty()) {
        points_builder->create_point(mesh.point(vertex));
      }
    }
    auto component =
        surface->polygon_attribute_manager().find_or_create_attribute<VariableAttribute>(
            CONNECTED_COMPONENT_ATTRIBUTE, index_t{0});
    for (index_t triangle = 0; triangle < mesh.nb_polygons(); ++triangle) {
      const auto vertices = triangle_vertices(mesh, triangle);
      surface_builder->create_triangle(vertices);
      component->set_value(triangle, impl_->piece(triangle));
      for (local_index_t edge = 0; edge < 3; ++edge) {
        const auto v0 = vertices[edge];
        const auto v1 = vertices[(edge + 1) % 3];
        // Each inner edge is seen from both sides: write it once.
        const auto adjacent = mesh.polygon_adjacent(triangle, edge);
        // An inner edge is skipped from its higher-numbered triangle. A boundary edge has no
        // neighbour and is written from its one triangle. Edges with no records are never written.
        if ((adjacent && *adjacent < triangle) || background.macro_edges(v0, v1).empty()) {
          continue;
        }
        curve_builder->create_edge(v0, v1);
      }
    }
    // Adjacencies are computed only after all triangles exist.
    surface_builder->compute_polygon_adjacencies();
  }
  // The builders were released at the end of the block above, before saving.
  save_triangulated_surface(*surface, base + ".qz_tsf2d");
  save_edged_curve(*curve, base + ".qz_edc2d");
  save_point_set(*points, base + ".qz_pts2d");
}

const TriangulatedSurface<2>& DuplicatedCell2D::mesh() const { return *impl_->mesh; }

const BackgroundSurface& DuplicatedCell2D::background() const { return *impl_->background; }

// Returns the piece of a triangle as numbered by the last painting.
index_t DuplicatedCell2D::triangle_duplicate(index_t triangle) const {
  return impl_->piece(triangle);
}

} // namespace velta::internal
