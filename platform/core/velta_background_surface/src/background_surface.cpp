/*
 * Keeps per-vertex and per-edge records over a triangulated surface, together with an exact
 * rational position for each vertex, and inserts curve edges into it as constrained edges.
 * BackgroundSurface::Impl adds the exact points to the shared MacroRecords and brings both up to
 * the mesh's current vertex count in synchronize(), which runs before exact points or vertex lists
 * are read or written. The modifier creates vertices through the mesh builder and splits edges and
 * triangles, carrying edge records and interpolated attributes along. The inserter drives it edge
 * by edge: make both curve ends mesh vertices, split every mesh edge the segment properly crosses,
 * then tag each mesh edge lying on the segment, and finally recompute adjacencies.
 */
#include <velta/background_surface/background_surface.h>
#include <velta/background_surface/macro_records.h>

#include <algorithm>
#include <cmath>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/cancellation.h>

#include "exact_point.h"

namespace velta {
namespace {

using internal::append_unique;
using internal::edge_key;
using internal::ExactPoint;
using internal::on_closed_segment;
using internal::orientation_sign;
using internal::orientation_value;

// Corners of the triangle in the mesh's stored order, which keeps the orientation.
std::array<index_t, 3> triangle_vertices(const TriangulatedSurface<2>& mesh, index_t triangle) {
  return {mesh.polygon_vertex(triangle, 0), mesh.polygon_vertex(triangle, 1),
          mesh.polygon_vertex(triangle, 2)};
}

// This is a linear scan over every triangle. edge_key makes the vertex order irrelevant, so (3, 1)
// and (1, 3) both match.
bool mesh_has_edge(const TriangulatedSurface<2>& mesh, index_t v0, index_t v1) {
  for (index_t triangle = 0; triangle < mesh.nb_polygons(); ++triangle) {
    const auto vertices = triangle_vertices(mesh, triangle);
    for (local_index_t e = 0; e < 3; ++e) {
      if (edge_key(vertices[e], vertices[(e + 1) % 3]) == edge_key(v0, v1)) return true;
    }
  }
  return false;
}

} // namespace

struct BackgroundSurface::Impl : internal::MacroRecords {
  explicit Impl(const TriangulatedSurface<2>& surface) : mesh(surface) {}

  /// Extends the per-vertex storage to the current number of mesh vertices; vertices
  /// created outside this library are exactly at their double position.
  void synchronize() {
    // Vertices created by another builder since the last call get their double position as their
    // exact position.
    const auto nb = mesh.nb_vertices();
    extend_vertices(nb);
    exact_points.reserve(nb);
    for (index_t v = static_cast<index_t>(exact_points.size()); v < nb; ++v) {
      exact_points.emplace_back(mesh.point(v));
    }
  }

  // Synchronizing first makes vertices added since the last call reachable. `at` still throws for
  // an index past the mesh.
  const ExactPoint& exact_point(index_t vertex) {
    synchronize();
    return exact_points.at(vertex);
  }

  const TriangulatedSurface<2>& mesh;
  std::vector<ExactPoint> exact_points;
};

BackgroundSurface::BackgroundSurface(const TriangulatedSurface<2>& mesh)
    : impl_(std::make_unique<Impl>(mesh)) {
  // Every vertex present at construction gets its exact position here.
  impl_->synchronize();
}
BackgroundSurface::~BackgroundSurface() = default;
BackgroundSurface::BackgroundSurface(BackgroundSurface&&) noexcept = default;
BackgroundSurface& BackgroundSurface::operator=(BackgroundSurface&&) noexcept = default;

const TriangulatedSurface<2>& BackgroundSurface::mesh() const { return impl_->mesh; }

const std::vector<MeshVertex>& BackgroundSurface::macro_vertices(index_t vertex) const {
  return impl_->macro_vertices(vertex);
}

const std::vector<MeshEdge>& BackgroundSurface::macro_edges(index_t v0, index_t v1) const {
  return impl_->macro_edges(v0, v1);
}

// The next corner wraps around. For example, local edge 2 of a triangle joins corner 2 and corner
// 0.
const std::vector<MeshEdge>& BackgroundSurface::macro_edges(const PolygonEdge& edge) const {
  const auto& mesh = impl_->mesh;
  const auto nb_corners = mesh.nb_polygon_vertices(edge.polygon_id);
  return macro_edges(mesh.polygon_vertex(edge.polygon_id, edge.edge_id),
                     mesh.polygon_vertex(edge.polygon_id, (edge.edge_id + 1) % nb_corners));
}

std::optional<PolygonEdge> BackgroundSurface::one_border_polygon_edge() const {
  const auto& mesh = impl_->mesh;
  for (index_t polygon = 0; polygon < mesh.nb_polygons(); ++polygon) {
    for (local_index_t edge = 0; edge < mesh.nb_polygon_edges(polygon); ++edge) {
      // An edge with no adjacent polygon is a border edge. The scan returns the first one by
      // polygon index, then by local edge.
      if (!mesh.polygon_adjacent(polygon, edge)) return PolygonEdge{polygon, edge};
    }
  }
  return std::nullopt;
}

// This scans every stored edge key. append_unique drops a record met on two incident edges, and
// the result follows the hash map's iteration order.
std::vector<MeshEdge> BackgroundSurface::incident_macro_edges(index_t vertex) const {
  std::vector<MeshEdge> result;
  for (const auto& [key, records] : impl_->edge_records) {
    if (key.first != vertex && key.second != vertex) continue;
    for (const auto& record : records) append_unique(result, record);
  }
  return result;
}

std::array<std::string, 2> BackgroundSurface::exact_coordinates(index_t vertex) const {
  internal::check_vertex_exists("BackgroundSurface::exact_coordinates", vertex,
                                impl_->mesh.nb_vertices());
  // The vertex was checked above, so `exact_point` cannot go past the end.
  const auto& point = impl_->exact_point(vertex);
  return {point.x.get_str(), point.y.get_str()};
}

BackgroundSurfaceBuilder::BackgroundSurfaceBuilder(BackgroundSurface& background)
    : background_(&background) {}

void BackgroundSurfaceBuilder::add_macro_vertex_info(const MeshVertex& record, index_t vertex) {
  internal::add_vertex_record(*background_->impl_,
                              "BackgroundSurfaceBuilder::add_macro_vertex_info", record, vertex);
}

// The edge must exist in some triangle, which costs a full scan. The list is stored under the
// sorted key, so both vertex orders share one list.
void BackgroundSurfaceBuilder::add_macro_edge_info(const MeshEdge& record, index_t v0, index_t v1) {
  auto& data = *background_->impl_;
  internal::check_edge_exists("BackgroundSurfaceBuilder::add_macro_edge_info", "triangle",
                              mesh_has_edge(data.mesh, v0, v1), v0, v1);
  append_unique(data.edge_records[edge_key(v0, v1)], record);
}

struct BackgroundSurfaceModifier::Impl {
  Impl(BackgroundSurface& surface, BackgroundSurfaceBuilder& surface_builder,
       TriangulatedSurfaceBuilder<2>& triangulated_builder)
      : background(surface), background_builder(surface_builder),
        mesh_builder(triangulated_builder) {}

  // Friendship gives this class access to the surface's private data. The references stay valid
  // only while the surface lives.
  BackgroundSurface::Impl& data() { return *background.impl_; }
  const TriangulatedSurface<2>& mesh() { return data().mesh; }

  // The first synchronize makes `exact_points` as long as the vertex list, so the pushed point
  // sits at the new vertex's index. The second one extends the per-vertex record lists to cover
  // the new vertex.
  index_t create_vertex(const ExactPoint& point) {
    auto& d = data();
    d.synchronize();
    const auto vertex = mesh_builder.create_point(point.rounded());
    d.exact_points.push_back(point);
    d.synchronize();
    return vertex;
  }

  /// Gives the new vertex the weighted sum of the corners' values of every interpolable
  /// vertex attribute whose values can be summed.
  void interpolate_attributes(index_t vertex,
                              const std::vector<std::pair<index_t, double>>& corners) {
    // Attributes not marked interpolable are left as the builder created them.
    const auto& manager = mesh().vertex_attribute_manager();
    for (const auto name : manager.attribute_names()) {
      const auto attribute = manager.find_generic_attribute(name);
      if (!attribute || !attribute->properties().interpolable) continue;
      // Each call checks the attribute's value type with a dynamic_cast, so at most one of the
      // three writes a value.
      interpolate<double>(*attribute, vertex, corners);
      interpolate<Point<2>>(*attribute, vertex, corners);
      interpolate<Point<3>>(*attribute, vertex, corners);
    }
  }

  template <typename T>
  static void interpolate(AttributeBase& base, index_t vertex,
                          const std::vector<std::pair<index_t, double>>& corners) {
    auto* attribute = dynamic_cast<VariableAttribute<T>*>(&base);
    if (attribute == nullptr) return;
    // `corners` must not be empty, since `front()` is read. The result is the weighted sum of the
    // corner values.
    T value = attribute->value(corners.front().first) * corners.front().second;
    for (std::size_t corner = 1; corner < corners.size(); ++corner) {
      value = value + attribute->value(corners[corner].first) * corners[corner].second;
    }
    attribute->set_value(vertex, value);
  }

  /// Splits the edge (u, w) at the point, strictly inside it, in every triangle having
  /// that edge; the halves inherit the edge's records. Returns the new vertex.
  index_t split_edge(index_t u, index_t w, const ExactPoint& point) {
    const auto vertex = create_vertex(point);
    {
      // The weight is the projection of the rounded new position onto u-w, clamped into [0, 1].
      // Example: u (0, 0), w (4, 0) and the vertex at (1, 0) give t = 0.25, so u weighs 0.75 and w
      // 0.25.
      const Vector<2> along{mesh().point(u), mesh().point(w)};
      const Vector<2> to_vertex{mesh().point(u), mesh().point(vertex)};
      const double t = std::clamp(along.dot(to_vertex) / along.length2(), 0., 1.);
      interpolate_attributes(vertex, {{u, 1. - t}, {w, t}});
    }
    // Only triangles that existed before the split are scanned, so the halves created in the loop
    // are not split again.
    const auto nb_old = mesh().nb_polygons();
    std::vector<bool> to_delete(nb_old, false);
    for (index_t triangle = 0; triangle < nb_old; ++triangle) {
      const auto v = triangle_vertices(mesh(), triangle);
      for (local_index_t e = 0; e < 3; ++e) {
        const auto x = v[e];
        const auto y = v[(e + 1) % 3];
        if (edge_key(x, y) != edge_key(u, w)) continue;
        const auto z = v[(e + 2) % 3];
        // (x, vertex, z) and (vertex, y, z) follow the cycle x, y, z, so both halves keep the
        // triangle's orientation. Each triangle on the edge is split, on both sides.
        mesh_builder.create_triangle({x, vertex, z});
        mesh_builder.create_triangle({vertex, y, z});
        to_delete[triangle] = true;
        break;
      }
    }
    // New triangles are appended after the old ones and are marked to be kept.
    to_delete.resize(mesh().nb_polygons(), false);
    mesh_builder.delete_polygons(to_delete);
    auto& records = data().edge_records;
    const auto found = records.find(edge_key(u, w));
    if (found != records.end()) {
      // The list is moved out before erasing, because inserting into the map through
      // `records[...]` below may invalidate `found`.
      auto moved = std::move(found->second);
      records.erase(found);
      for (const auto& record : moved) {
        append_unique(records[edge_key(u, vertex)], record);
        append_unique(records[edge_key(vertex, w)], record);
      }
    }
    return vertex;
  }

  /// Splits the triangle in three at the point, strictly inside it. Returns the new vertex.
  index_t split_triangle(index_t triangle, const ExactPoint& point) {
    const auto vertex = create_vertex(point);
    const auto v = triangle_vertices(mesh(), triangle);
    {
      const auto& a = mesh().point(v[0]);
      const auto& b = mesh().point(v[1]);
      const auto& c = mesh().point(v[2]);
      const auto& p = mesh().point(vertex);
      const auto area = [](const Point<2>& x, const Point<2>& y, const Point<2>& z) {
        return (y.value(0) - x.value(0)) * (z.value(1) - x.value(1)) -
               (y.value(1) - x.value(1)) * (z.value(0) - x.value(0));
      };
      // `area` is twice the signed area, so the ratios are barycentric weights. Example: a (0, 0),
      // b (1, 0), c (0, 1) and p (0.25, 0.25) give total 1, wa 0.5 and wb 0.25, so c gets 0.25.
      const double total = area(a, b, c);
      const double wa = area(p, b, c) / total;
      const double wb = area(a, p, c) / total;
      interpolate_attributes(vertex, {{v[0], wa}, {v[1], wb}, {v[2], 1. - wa - wb}});
    }
    for (local_index_t e = 0; e < 3; ++e) {
      // Each new triangle keeps one original edge in its original direction, so orientation is
      // preserved.
      mesh_builder.create_triangle({v[e], v[(e + 1) % 3], vertex});
    }
    // The old triangle index stays valid here because the new triangles were appended after it.
    std::vector<bool> to_delete(mesh().nb_polygons(), false);
    to_delete[triangle] = true;
    mesh_builder.delete_polygons(to_delete);
    return vertex;
  }

  /// Makes the point a mesh vertex when it lies in the meshed domain and returns that
  /// vertex; NO_ID when the point is outside every triangle.
  index_t insert_point(const ExactPoint& point) {
    auto& d = data();
    d.synchronize();
    // Exact equality with an existing vertex reuses that vertex and creates none.
    for (index_t vertex = 0; vertex < mesh().nb_vertices(); ++vertex) {
      if (d.exact_points[vertex] == point) return vertex;
    }
    for (index_t triangle = 0; triangle < mesh().nb_polygons(); ++triangle) {
      const auto v = triangle_vertices(mesh(), triangle);
      std::array<int, 3> signs;
      for (local_index_t e = 0; e < 3; ++e) {
        signs[e] = orientation_sign(d.exact_points[v[e]], d.exact_points[v[(e + 1) % 3]], point);
      }
      const int area_sign =
          orientation_sign(d.exact_points[v[0]], d.exact_points[v[1]], d.exact_points[v[2]]);
      // A flat triangle has no inside and is skipped. Its sides also belong to other triangles or
      // lie on the border.
      if (area_sign == 0) continue;
      bool outside = false;
      // Multiplying by the triangle's own sign makes the test work for both orientations: a point
      // is inside when no edge sign disagrees with it.
      for (const auto sign : signs) outside = outside || sign * area_sign < 0;
      if (outside) continue;
      for (local_index_t e = 0; e < 3; ++e) {
        // Not a vertex (checked above), so a zero sign means inside that edge.
        if (signs[e] == 0) return split_edge(v[e], v[(e + 1) % 3], point);
      }
      // The first containing triangle by index is split. A point strictly inside a triangle lies
      // in no other.
      return split_triangle(triangle, point);
    }
    return NO_ID;
  }

  /// Splits the first mesh edge crossed by the open segment (a, b) at a point inside both;
  /// false when no edge is crossed so.
  bool split_one_crossed_edge(const ExactPoint& a, const ExactPoint& b) {
    auto& d = data();
    for (index_t triangle = 0; triangle < mesh().nb_polygons(); ++triangle) {
      const auto v = triangle_vertices(mesh(), triangle);
      for (local_index_t e = 0; e < 3; ++e) {
        const auto& x = d.exact_points[v[e]];
        const auto& y = d.exact_points[v[(e + 1) % 3]];
        const mpq_class ox = orientation_value(a, b, x);
        const mpq_class oy = orientation_value(a, b, y);
        // Both tests are strict. x and y must lie strictly on opposite sides of line a-b, and a
        // and b strictly on opposite sides of line x-y, so the segments cross at a single point
        // inside both. Touching at an end does not count.
        if (sgn(ox) * sgn(oy) >= 0) continue;
        if (orientation_sign(x, y, a) * orientation_sign(x, y, b) >= 0) continue;
        // t is where the orientation along x to y reaches zero. Example: ox = 2 and oy = -6 give t
        // = 0.25. The opposite signs keep t strictly between 0 and 1, and the rational arithmetic
        // puts the point exactly on line a-b.
        const mpq_class t = ox / (ox - oy);
        const ExactPoint crossing{mpq_class(x.x + t * (y.x - x.x)),
                                  mpq_class(x.y + t * (y.y - x.y))};
        split_edge(v[e], v[(e + 1) % 3], crossing);
        // The mesh has changed, so the caller restarts the scan instead of going on with stale
        // triangle indices.
        return true;
      }
    }
    return false;
  }

  /// Gives the record to every mesh edge lying on the closed segment [a, b].
  void record_edges_on_segment(const ExactPoint& a, const ExactPoint& b, const MeshEdge& record) {
    auto& d = data();
    for (index_t triangle = 0; triangle < mesh().nb_polygons(); ++triangle) {
      const auto v = triangle_vertices(mesh(), triangle);
      for (local_index_t e = 0; e < 3; ++e) {
        const auto x = v[e];
        const auto y = v[(e + 1) % 3];
        // The segment is convex, so an edge whose two ends lie on it lies entirely on it. An edge
        // shared by two triangles is seen twice, but append_unique keeps one record.
        if (on_closed_segment(d.exact_points[x], a, b) &&
            on_closed_segment(d.exact_points[y], a, b)) {
          append_unique(d.edge_records[edge_key(x, y)], record);
        }
      }
    }
  }

  void insert_segment(const EdgedCurve<2>& curve, index_t edge) {
    std::array<index_t, 2> curve_vertices{curve.edge_vertex(edge, 0), curve.edge_vertex(edge, 1)};
    std::array<ExactPoint, 2> ends;
    for (local_index_t end = 0; end < 2; ++end) {
      const auto& point = curve.point(curve_vertices[end]);
      if (!std::isfinite(point.value(0)) || !std::isfinite(point.value(1))) {
        throw BrevanDataException("[BackgroundSurfaceInserter::insert_curve_edges] Edge ", edge,
                                  " has a non-finite vertex.");
      }
      ends[end] = ExactPoint{point};
    }
    // Both ends are inserted before any crossing is split. An end outside every triangle gets no
    // vertex and no record.
    for (local_index_t end = 0; end < 2; ++end) {
      const auto vertex = insert_point(ends[end]);
      if (vertex != NO_ID) {
        append_unique(data().vertex_records[vertex], MeshVertex{curve.id(), curve_vertices[end]});
      }
    }
    // A zero-length edge only gets its vertex records.
    if (ends[0] == ends[1]) return;
    // Each call turns one crossing into a vertex on the segment. The loop ends when no mesh edge
    // properly crosses it.
    while (split_one_crossed_edge(ends[0], ends[1])) {
    }
    record_edges_on_segment(ends[0], ends[1], MeshEdge{curve.id(), edge});
  }

  std::vector<index_t> clean() {
    // The renumbering happens before adjacencies are recomputed, so the adjacencies refer to the
    // new vertex numbers.
    const auto old_to_new = internal::remove_isolated_vertices(data(), mesh_builder);
    mesh_builder.compute_polygon_adjacencies();
    return old_to_new;
  }

  BackgroundSurface& background;
  BackgroundSurfaceBuilder& background_builder;
  TriangulatedSurfaceBuilder<2>& mesh_builder;
};

BackgroundSurfaceModifier::BackgroundSurfaceModifier(BackgroundSurface& background,
                                                     BackgroundSurfaceBuilder& background_builder,
                                                     TriangulatedSurfaceBuilder<2>& mesh_builder)
    : impl_(std::make_unique<Impl>(background, background_builder, mesh_builder)) {}
BackgroundSurfaceModifier::~BackgroundSurfaceModifier() = default;
BackgroundSurfaceModifier::BackgroundSurfaceModifier(BackgroundSurfaceModifier&&) noexcept =
    default;
BackgroundSurfaceModifier&
BackgroundSurfaceModifier::operator=(BackgroundSurfaceModifier&&) noexcept = default;

std::vector<index_t> BackgroundSurfaceModifier::clean() { return impl_->clean(); }

struct BackgroundSurfaceInserter::Impl {
  explicit Impl(BackgroundSurfaceModifier& surface_modifier) : modifier(surface_modifier) {}

  BackgroundSurfaceModifier& modifier;
};

BackgroundSurfaceInserter::BackgroundSurfaceInserter(BackgroundSurfaceModifier& modifier)
    : impl_(std::make_unique<Impl>(modifier)) {}
BackgroundSurfaceInserter::~BackgroundSurfaceInserter() = default;
BackgroundSurfaceInserter::BackgroundSurfaceInserter(BackgroundSurfaceInserter&&) noexcept =
    default;
BackgroundSurfaceInserter&
BackgroundSurfaceInserter::operator=(BackgroundSurfaceInserter&&) noexcept = default;

void BackgroundSurfaceInserter::insert_curve_edges(const EdgedCurve<2>& curve,
                                                   absl::Span<const index_t> edges) {
  auto& modifier = *impl_->modifier.impl_;
  // Every index is checked before any change, so a bad index throws with the mesh untouched.
  for (const auto edge : edges) {
    if (edge >= curve.nb_edges()) {
      throw BrevanDataException("[BackgroundSurfaceInserter::insert_curve_edges] The curve has "
                                "no edge ",
                                edge, " (", curve.nb_edges(), " edges).");
    }
  }
  // A stop leaves the edges inserted so far in the background, each one whole.
  for (const auto edge : edges) {
    check_cancellation("BackgroundSurfaceInserter::insert_curve_edges");
    modifier.insert_segment(curve, edge);
  }
  // Adjacencies are recomputed once after all edges, not after each split.
  modifier.mesh_builder.compute_polygon_adjacencies();
}

void BackgroundSurfaceInserter::insert_curve(const EdgedCurve<2>& curve) {
  // The list holds indices 0 to nb_edges - 1. A curve with no edges inserts nothing, but
  // adjacencies are still recomputed.
  std::vector<index_t> edges(curve.nb_edges());
  for (index_t edge = 0; edge < curve.nb_edges(); ++edge) edges[edge] = edge;
  insert_curve_edges(curve, edges);
}

} // namespace velta
