/*
 * Models one grid cell cut by curves as a small triangle mesh split into pieces, each piece being
 * one duplicate of the cell. The mesh starts as the cell's rectangle, with its corners and sides
 * registered in a background surface. Curve edges are then inserted into that background, and
 * painting floods triangles across every mesh edge that carries no side or curve record, giving
 * one duplicate per connected piece. Painting also gives each corner the duplicate owning its node
 * or, when a curve passes through the corner, marks it for later resolution.
 */
#include <velta/implicit/scalar_function/grid/duplicated_cell_2d.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <queue>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <velta/background/aabb_tree.h>
#include <velta/background/background_surface.h>
#include <velta/background/geometric_queries.h>
#include <velta/basic/attribute.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/grid_conversion.h>
#include <velta/mesh/light_regular_grid.h>
#include <velta/mesh/native_io.h>
#include <velta/mesh/point_set.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta::internal {
namespace {

// Polygon attribute holding, for each triangle, the index of the piece and duplicate it belongs
// to.
constexpr std::string_view CONNECTED_COMPONENT_ATTRIBUTE = "connected_component";

// Points this close to the cell mesh (relative to the cell size) still belong to it: they
// come from grid arithmetic that rounded them just outside the rectangle.
constexpr double CONTAINMENT_RELATIVE_TOLERANCE = 1e-9;

// A one-cell regular grid at the cell's grid point with the grid's cell lengths, converted to
// triangles.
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

local_index_t local_vertex_in_triangle(const TriangulatedSurface<2>& mesh, index_t triangle,
                                       index_t vertex) {
  for (local_index_t local = 0; local < 3; ++local) {
    if (mesh.polygon_vertex(triangle, local) == vertex) return local;
  }
  throw std::logic_error("[DuplicatedCell2D] A triangle around a vertex does not use it.");
}

} // namespace

struct DuplicatedCell2D::Impl {
  // Corners 0 to NB_CORNERS - 1 are registered under corner_id, passing the corner number as both
  // record vertex and mesh vertex, and each cell side under cell_edge_id between its two corners.
  // Painting tells cell sides from curve edges by these mesh ids. Owners start at duplicate 0 and
  // every corner-edge entry starts unset.
  Impl(const Grid<2>& grid, const std::array<index_t, 2>& cell)
      : mesh(cell_mesh(grid, cell)), background(std::make_unique<BackgroundSurface>(*mesh)),
        corner_id(uuid{}), cell_edge_id(uuid{}),
        component(mesh->polygon_attribute_manager().find_or_create_attribute<VariableAttribute>(
            CONNECTED_COMPONENT_ATTRIBUTE, index_t{0})) {
    owners.fill(0);
    corner_edges.fill(UNSET_VALUE_NODE);
    BackgroundSurfaceBuilder builder{*background};
    for (local_index_t corner = 0; corner < NB_CORNERS; ++corner) {
      builder.add_macro_vertex_info(MeshVertex{corner_id, corner}, corner);
    }
    for (local_index_t edge = 0; edge < NB_CELL_EDGES; ++edge) {
      builder.add_macro_edge_info(MeshEdge{cell_edge_id, edge}, CELL_EDGE_CORNERS[edge][0],
                                  CELL_EDGE_CORNERS[edge][1]);
    }
  }

  index_t& corner_edge(local_index_t corner, local_index_t edge) {
    // at() checks only the flat index corner * NB_CELL_EDGES + edge, not each part on its own.
    return corner_edges.at(corner * NB_CELL_EDGES + edge);
  }
  index_t corner_edge(local_index_t corner, local_index_t edge) const {
    return corner_edges.at(corner * NB_CELL_EDGES + edge);
  }

  Duplicate& duplicate(index_t index) { return duplicates.at(index); }
  const Duplicate& duplicate(index_t index) const { return duplicates.at(index); }

  index_t piece(index_t triangle) const { return component->value(triangle); }

  // Breadth-first flood fill that crosses to a neighbour only over a mesh edge with no macro edge
  // record, so both cell sides and inserted curve edges stop it. Each fill takes the next number,
  // so pieces run from 0 to count - 1 in order of their lowest triangle. For example, one curve
  // crossing the cell from side to side gives 2. A triangle may be queued twice; the visited check
  // on pop skips the repeat.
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
        if (visited[triangle]) continue;
        visited[triangle] = true;
        component->set_value(triangle, count);
        const auto vertices = triangle_vertices(*mesh, triangle);
        for (local_index_t edge = 0; edge < 3; ++edge) {
          const auto adjacent = mesh->polygon_adjacent(triangle, edge);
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

  // Each piece touching the corner gets the on-discontinuity mark for that corner. For each mesh
  // edge from the corner whose records are all cell sides, the touching piece is stored against
  // those sides in corner_edges, and the first piece found wins. An untagged edge has no records,
  // so it stores nothing. The owner is left unset until a final duplicate is chosen.
  void mark_corner_on_discontinuity(local_index_t corner, index_t vertex) {
    for (const auto triangle : mesh->polygons_around_vertex(vertex)) {
      const auto piece_index = piece(triangle);
      duplicate(piece_index).value_nodes[corner] = ON_DISCONTINUITY_VALUE_NODE;
      for (const auto other : triangle_vertices(*mesh, triangle)) {
        if (other == vertex) continue;
        const auto& records = background->macro_edges(vertex, other);
        const bool along_cell_side =
            std::all_of(records.begin(), records.end(),
                        [this](const MeshEdge& record) { return record.mesh_id == cell_edge_id; });
        if (!along_cell_side) continue;
        for (const auto& record : records) {
          auto& entry = corner_edge(corner, static_cast<local_index_t>(record.edge));
          if (entry == UNSET_VALUE_NODE) entry = piece_index;
        }
      }
    }
    owners[corner] = UNSET_VALUE_NODE;
  }

  // Recounts pieces, resizes duplicates to match, then visits each mesh vertex carrying a corner
  // record. A corner is on the discontinuity when any macro edge at it comes from a curve rather
  // than a cell side. Otherwise the edges around it are untagged, so its triangles share one piece
  // and the first of them names the owner.
  void paint() {
    const auto count = paint_pieces();
    duplicates.resize(count);
    for (index_t vertex = 0; vertex < mesh->nb_vertices(); ++vertex) {
      const auto& records = background->macro_vertices(vertex);
      const auto corner_record =
          std::find_if(records.begin(), records.end(),
                       [this](const MeshVertex& record) { return record.mesh_id == corner_id; });
      if (corner_record == records.end()) continue;
      const auto corner = static_cast<local_index_t>(corner_record->vertex);
      const auto incident = background->incident_macro_edges(vertex);
      const bool on_discontinuity =
          std::any_of(incident.begin(), incident.end(),
                      [this](const MeshEdge& record) { return record.mesh_id != cell_edge_id; });
      if (on_discontinuity) {
        mark_corner_on_discontinuity(corner, vertex);
      } else {
        owners[corner] = piece(mesh->polygons_around_vertex(vertex).front());
      }
    }
  }

  // Built on first use and dropped whenever curve edges are inserted, since the triangles it
  // indexes change; mutable so const queries can build it.
  const AABBTree<2>& locator() const {
    if (!point_locator) {
      point_locator = std::make_unique<AABBTree<2>>(create_aabb_tree(*mesh));
    }
    return *point_locator;
  }

  // Best-first walk from the triangle nearest the point, ordered by the distance to the side
  // crossed to reach each triangle, with ties broken by triangle index. Only active pieces count.
  // A triangle strictly containing the point returns its piece alone, while triangles with the
  // point on their border collect every piece they meet, e.g. {0, 1} on a curve edge between
  // pieces 0 and 1. Failing both, active pieces within tolerance are returned, possibly none.
  Duplicates locate(const Point<2>& point) const {
    const auto [start, start_distance] = closest_triangle(locator(), *mesh, point);
    // Example: a 1 by 1 cell has a diagonal of about 1.414, giving 1.414e-9; any cell with a
    // diagonal under 1 uses 1e-9.
    const double tolerance =
        CONTAINMENT_RELATIVE_TOLERANCE * std::max(mesh->bounding_box().diagonal().length(), 1.);
    using Entry = std::pair<double, index_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    std::vector<bool> visited(mesh->nb_polygons(), false);
    queue.emplace(start_distance, start);
    visited[start] = true;
    Duplicates result;
    Duplicates near;
    const auto append = [](Duplicates& list, index_t piece_index) {
      if (std::find(list.begin(), list.end(), piece_index) == list.end()) {
        list.push_back(piece_index);
      }
    };
    while (!queue.empty()) {
      const auto [key, triangle] = queue.top();
      queue.pop();
      const auto piece_index = piece(triangle);
      const bool active = duplicates.at(piece_index).active;
      const auto position = point_triangle_position(point, mesh->triangle(triangle));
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
        // Marked when queued, so each triangle enters the queue at most once, with the key of its
        // first discovery.
        if (!adjacent || visited[*adjacent]) continue;
        visited[*adjacent] = true;
        const Segment<2> side{mesh->point(vertices[edge]), mesh->point(vertices[(edge + 1) % 3])};
        queue.emplace(point_segment_distance(point, side), *adjacent);
      }
    }
    return result.empty() ? near : result;
  }

  std::unique_ptr<TriangulatedSurface<2>> mesh;
  std::unique_ptr<BackgroundSurface> background;
  // Mesh ids tagging the background records of cell corners and cell sides; curve records carry
  // the inserted curve's id instead.
  uuid corner_id;
  uuid cell_edge_id;
  std::shared_ptr<VariableAttribute<index_t>> component;
  std::vector<Duplicate> duplicates;
  // Per corner, the duplicate owning its grid node; UNSET_VALUE_NODE while the corner lies on a
  // discontinuity and no final duplicate has been set.
  std::array<index_t, NB_CORNERS> owners;
  // Entry corner * 4 + edge: the duplicate holding the part of that cell edge next to that
  // corner, UNSET_VALUE_NODE when not recorded.
  std::array<index_t, NB_CORNERS * NB_CELL_EDGES> corner_edges;
  mutable std::unique_ptr<AABBTree<2>> point_locator;
};

DuplicatedCell2D::DuplicatedCell2D(const Grid<2>& grid, const std::array<index_t, 2>& cell)
    : impl_(std::make_unique<Impl>(grid, cell)) {}
DuplicatedCell2D::DuplicatedCell2D(DuplicatedCell2D&&) noexcept = default;
DuplicatedCell2D& DuplicatedCell2D::operator=(DuplicatedCell2D&&) noexcept = default;
DuplicatedCell2D::~DuplicatedCell2D() = default;

void DuplicatedCell2D::insert_curve_edges_in_cell(const EdgedCurve<2>& curve,
                                                  absl::Span<const index_t> edges) {
  // The locator is dropped before the mesh changes. Pieces are not repainted here, so piece
  // queries reflect the earlier painting until paint_connected_surfaces runs.
  auto mesh_builder = TriangulatedSurfaceBuilder<2>::create(*impl_->mesh);
  BackgroundSurfaceBuilder background_builder{*impl_->background};
  BackgroundSurfaceModifier modifier{*impl_->background, background_builder, *mesh_builder};
  BackgroundSurfaceInserter inserter{modifier};
  impl_->point_locator.reset();
  inserter.insert_curve_edges(curve, edges);
  modifier.clean();
}

void DuplicatedCell2D::paint_connected_surfaces() { impl_->paint(); }

local_index_t DuplicatedCell2D::nb_cell_duplicates() const {
  return static_cast<local_index_t>(impl_->duplicates.size());
}

bool DuplicatedCell2D::cell_duplicate_is_active(index_t duplicate) const {
  return impl_->duplicate(duplicate).active;
}

// False before the first paint, when there are no duplicates.
bool DuplicatedCell2D::cell_is_active() const {
  return std::any_of(impl_->duplicates.begin(), impl_->duplicates.end(),
                     [](const Duplicate& duplicate) { return duplicate.active; });
}

void DuplicatedCell2D::set_node_duplicate_as_inactive(local_index_t corner) {
  impl_->duplicate(impl_->owners.at(corner)).active = false;
}

// A duplicate owned by no corner, such as a piece the curves cut off from every corner, becomes
// inactive.
void DuplicatedCell2D::inactivate_duplicates_not_linked_to_nodes() {
  const auto& owners = impl_->owners;
  for (index_t index = 0; index < impl_->duplicates.size(); ++index) {
    if (std::find(owners.begin(), owners.end(), index) == owners.end()) {
      impl_->duplicates[index].active = false;
    }
  }
}

index_t DuplicatedCell2D::duplicate_value_node_index(index_t duplicate,
                                                     local_index_t corner) const {
  return impl_->duplicate(duplicate).value_nodes.at(corner);
}

void DuplicatedCell2D::set_duplicate_value_node_index(index_t duplicate, local_index_t corner,
                                                      index_t id) {
  impl_->duplicate(duplicate).value_nodes.at(corner) = id;
}

bool DuplicatedCell2D::node_is_on_duplicate_and_discontinuity(local_index_t corner,
                                                              index_t duplicate) const {
  return duplicate_value_node_index(duplicate, corner) == ON_DISCONTINUITY_VALUE_NODE;
}

index_t DuplicatedCell2D::cell_duplicate_index(local_index_t corner) const {
  return impl_->owners.at(corner);
}

// Choosing the owner also clears that corner's value node in every duplicate, which removes the
// on-discontinuity marks set while painting.
void DuplicatedCell2D::set_node_on_discontinuity_final_duplicate(local_index_t corner,
                                                                 index_t duplicate) {
  impl_->owners.at(corner) = duplicate;
  for (auto& record : impl_->duplicates) {
    record.value_nodes[corner] = UNSET_VALUE_NODE;
  }
}

// The new duplicate takes the next index and owns the corner. No triangle's piece equals that
// index, so point location never returns it. That corner's value nodes and its corner-edge entries
// are all cleared.
void DuplicatedCell2D::create_cell_duplicate_on_node(local_index_t corner) {
  impl_->owners.at(corner) = static_cast<index_t>(impl_->duplicates.size());
  impl_->duplicates.emplace_back();
  for (auto& record : impl_->duplicates) {
    record.value_nodes[corner] = UNSET_VALUE_NODE;
  }
  for (const auto edge : CORNER_EDGES[corner]) {
    impl_->corner_edge(corner, edge) = UNSET_VALUE_NODE;
  }
}

std::optional<index_t> DuplicatedCell2D::cell_node_edge_duplicate(local_index_t corner,
                                                                  local_index_t edge) const {
  // Checked apart from the flat index, which stays in range for some invalid pairs: with 4 edges,
  // corner 0 and edge 5 would read entry 5, which belongs to corner 1 and edge 1.
  if (corner >= NB_CORNERS || edge >= NB_CELL_EDGES) {
    throw std::out_of_range("[DuplicatedCell2D::cell_node_edge_duplicate] No such corner or edge.");
  }
  const auto entry = impl_->corner_edge(corner, edge);
  if (entry == UNSET_VALUE_NODE) return std::nullopt;
  return entry;
}

DuplicatedCell2D::Duplicates DuplicatedCell2D::cell_duplicate_index(const Point<2>& point) const {
  return impl_->locate(point);
}

// Finds the first mesh vertex tagged with the curve vertex, then the triangle around it whose next
// vertex (or previous one when previous is set) ends a mesh edge tagged with the curve edge, and
// returns that triangle's piece. The two settings reach the edge from the triangles that use it in
// opposite directions. Only that first tagged vertex is tried; if no triangle there matches, the
// result is nullopt.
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
    return std::nullopt;
  }
  return std::nullopt;
}

// Writes the cell for inspection as three files sharing the prefix: the triangles with their piece
// numbers, every mesh edge carrying a macro edge as a curve, and every vertex carrying a macro
// vertex as a point.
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
    for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
      surface_builder->create_point(mesh.point(vertex));
      // The curve gets every mesh vertex, so its edges can reuse mesh vertex indices directly.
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
        if ((adjacent && *adjacent < triangle) || background.macro_edges(v0, v1).empty()) {
          continue;
        }
        curve_builder->create_edge(v0, v1);
      }
    }
    surface_builder->compute_polygon_adjacencies();
  }
  save_triangulated_surface(*surface, base + ".qz_tsf2d");
  save_edged_curve(*curve, base + ".qz_edc2d");
  save_point_set(*points, base + ".qz_pts2d");
}

const TriangulatedSurface<2>& DuplicatedCell2D::mesh() const { return *impl_->mesh; }

const BackgroundSurface& DuplicatedCell2D::background() const { return *impl_->background; }

index_t DuplicatedCell2D::triangle_duplicate(index_t triangle) const {
  return impl_->piece(triangle);
}

} // namespace velta::internal
