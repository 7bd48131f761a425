/*
 * Builds the model topology of a set of point sets, curves and surface meshes: corners, lines,
 * surfaces and, in 3D, blocks. Input vertices are merged within a tolerance, polygons are fanned
 * into triangles, and each edge is recorded with its triangles and whether a curve runs on it.
 * Line edges split the triangles into surfaces and are chained into lines that break at corners.
 * In 3D the sides of surfaces are joined around each line into shells, which become blocks; in 2D
 * the line edges go to PlanarRegions, which yields the surfaces. The steps share builder state,
 * fill it in the fixed order of build(), and reorient triangles_ in place.
 */
#include <velta/conversion/model_topology.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/cancellation.h>
#include <velta/basic/logger.h>
#include <velta/basic/union_find.h>

#include "exact_predicates.h"
#include "planar_regions.h"

namespace velta {
namespace internal {
namespace {

// Fraction of the input's bounding-box diagonal under which two vertices are the same.
constexpr double MERGE_TOLERANCE = 1e-9;

using EdgeKey = std::pair<index_t, index_t>;

// Orders the pair so that both directions of an edge map to one key: (7, 3) and (3, 7) both give
// (3, 7).
EdgeKey edge_key(index_t a, index_t b) { return a < b ? EdgeKey{a, b} : EdgeKey{b, a}; }

// One entry per triangle using the edge, so a non-manifold edge holds three or more; on_curve is
// set when any merged curve edge lands on it.
struct EdgeRecord {
  absl::InlinedVector<index_t, 2> triangles;
  bool on_curve{false};
};

// Checks the cyclic order only: {4, 9, 2} runs 4->9, 9->2 and 2->4, so it has 9->2 but not 2->9.
bool has_directed_edge(const std::array<index_t, 3>& triangle, index_t from, index_t to) {
  for (local_index_t i = 0; i < 3; ++i) {
    if (triangle[i] == from && triangle[(i + 1) % 3] == to) return true;
  }
  return false;
}

// Returns NO_ID only when every vertex of the triangle is an endpoint of the edge.
index_t third_vertex(const std::array<index_t, 3>& triangle, const EdgeKey& edge) {
  for (const auto vertex : triangle) {
    if (vertex != edge.first && vertex != edge.second) return vertex;
  }
  return NO_ID;
}

/// Merges input vertices closer than the tolerance (per axis) through a hash grid whose cell
/// is the tolerance: candidates lie in the 3^dim cells around a point.
template <index_t dimension>
class VertexMerger {
public:
  // With an empty box the tolerance stays 0, so cell_of puts every point in cell 0. Otherwise, for
  // example, a diagonal of length 1000 gives a tolerance and a cell size of 1e-6.
  VertexMerger(const BoundingBox<dimension>& box, ModelTopology<dimension>& topology)
      : topology_(topology) {
    if (!box.empty()) {
      origin_ = box.min();
      tolerance_ = MERGE_TOLERANCE * box.diagonal().length();
    }
  }

  // The first stored vertex accepted by inexact_equal in the scanned cells wins and records the
  // extra origin; otherwise a new vertex is created. A stored position is the first point of its
  // cluster and is never moved by later matches.
  index_t add(const Point<dimension>& point, const InputMeshVertex& origin) {
    const auto key = cell_of(point);
    std::array<std::int64_t, dimension> neighbour;
    index_t nb_neighbours = 1;
    // 3^dimension neighbouring cells: 9 in 2D, 27 in 3D.
    for (index_t axis = 0; axis < dimension; ++axis) nb_neighbours *= 3;
    for (index_t n = 0; n < nb_neighbours; ++n) {
      index_t code = n;
      for (index_t axis = 0; axis < dimension; ++axis) {
        // Reads n in base 3, one digit per axis, minus 1: in 3D n = 5 gives offsets (+1, 0, -1),
        // and n = 13 gives (0, 0, 0), the point's own cell.
        neighbour[axis] = key[axis] + static_cast<std::int64_t>(code % 3) - 1;
        code /= 3;
      }
      const auto found = cells_.find(neighbour);
      if (found == cells_.end()) continue;
      for (const auto vertex : found->second) {
        if (topology_.vertices[vertex].inexact_equal(point, tolerance_)) {
          topology_.vertex_origins[vertex].push_back(origin);
          return vertex;
        }
      }
    }
    // Vertex ids follow insertion order, so they stay dense and index vertex_origins in parallel.
    const auto vertex = static_cast<index_t>(topology_.vertices.size());
    topology_.vertices.push_back(point);
    topology_.vertex_origins.push_back({origin});
    cells_[key].push_back(vertex);
    return vertex;
  }

private:
  // Every point lies in the box, so offsets are non-negative: with tolerance 1e-7, an offset of
  // 2.5e-7 falls in cell 2.
  std::array<std::int64_t, dimension> cell_of(const Point<dimension>& point) const {
    std::array<std::int64_t, dimension> key;
    for (index_t axis = 0; axis < dimension; ++axis) {
      const double offset = point.value(axis) - origin_.value(axis);
      key[axis] = tolerance_ > 0. ? static_cast<std::int64_t>(std::floor(offset / tolerance_)) : 0;
    }
    return key;
  }

  ModelTopology<dimension>& topology_;
  Point<dimension> origin_;
  double tolerance_{0.};
  absl::flat_hash_map<std::array<std::int64_t, dimension>, absl::InlinedVector<index_t, 1>> cells_;
};

// Throws on NaN or infinity in any coordinate, naming the input kind, mesh and vertex, before the
// point can reach the bounding box or the merger.
template <index_t dimension>
void check_finite(std::string_view caller, const Point<dimension>& point, const char* kind,
                  index_t mesh, index_t vertex) {
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (!std::isfinite(point.value(axis))) {
      throw BrevanDataException("[", caller, "] Vertex ", vertex, " of input ", kind, " ", mesh,
                                " is not finite (", point.string(), ").");
    }
  }
}

// Throws on the first null mesh pointer, giving its index in the span.
template <typename Mesh>
void check_not_null(std::string_view caller, absl::Span<const Mesh* const> meshes,
                    const char* kind) {
  for (index_t mesh = 0; mesh < meshes.size(); ++mesh) {
    if (meshes[mesh] == nullptr) {
      throw BrevanDataException("[", caller, "] Input ", kind, " ", mesh, " is missing.");
    }
  }
}

/// Generalised winding number of `point` with respect to oriented triangles (about 1 inside
/// a closed surface whose triangles face outwards, 0 outside); sheets counted once with each
/// orientation cancel out.
double solid_angle(const Point<3>& point, const Point<3>& p0, const Point<3>& p1,
                   const Point<3>& p2) {
  // Vectors from the query point to each triangle corner.
  const Vector<3> a{point, p0};
  const Vector<3> b{point, p1};
  const Vector<3> c{point, p2};
  const double la = a.length();
  const double lb = b.length();
  const double lc = c.length();
  // The triple product's sign gives the triangle's orientation as seen from the point, and so the
  // sign of the angle.
  const double numerator = a.dot(Vector<3>{cross(b, c)});
  const double denominator = la * lb * lc + a.dot(b) * lc + a.dot(c) * lb + b.dot(c) * la;
  // atan2 lies in (-pi, pi], so each triangle adds a signed solid angle in (-2pi, 2pi]. Over a
  // closed, outward-facing surface these add up to 4pi from inside and 0 from outside.
  return 2. * std::atan2(numerator, denominator);
}

// Single use: build() moves topology_ out, so a second call would start from emptied state.
template <index_t dimension>
class TopologyBuilder {
public:
  TopologyBuilder(absl::Span<const PointSet<dimension>* const> point_sets,
                  absl::Span<const EdgedCurve<dimension>* const> curves,
                  absl::Span<const SurfaceMesh<dimension>* const> surfaces, std::string_view caller)
      : point_sets_(point_sets), curves_(curves), surfaces_(surfaces), caller_(caller) {}

  // Each step reads what the earlier ones stored: edges need merged vertices and triangles,
  // patches need line edges, lines need patches for their signatures, and blocks or regions need
  // lines.
  ModelTopology<dimension> build() {
    merge_vertices();
    check_cancellation(caller_);
    collect_triangles();
    collect_edges();
    check_cancellation(caller_);
    find_patches();
    find_lines();
    check_cancellation(caller_);
    // 3D needs angular sorting of sheets around lines; 2D gets its regions from the planar
    // arrangement of line edges.
    if constexpr (dimension == 3) {
      relate_lines_and_surfaces();
      check_cancellation(caller_);
      find_blocks();
    } else {
      find_regions();
    }
    // Runs last because it places corners through block_containing or region_finder_, which are
    // filled only by find_blocks or find_regions.
    relate_isolated_corners();
    return std::move(topology_);
  }

private:
  // ------------------------------------------------------------------ vertices and edges

  void merge_vertices() {
    // A first pass over every input checks finiteness and builds the box, because the merge
    // tolerance depends on the whole box.
    BoundingBox<dimension> box;
    for (index_t m = 0; m < point_sets_.size(); ++m) {
      for (index_t v = 0; v < point_sets_[m]->nb_vertices(); ++v) {
        check_finite(caller_, point_sets_[m]->point(v), "point set", m, v);
        box.add_point(point_sets_[m]->point(v));
      }
    }
    for (index_t m = 0; m < curves_.size(); ++m) {
      for (index_t v = 0; v < curves_[m]->nb_vertices(); ++v) {
        check_finite(caller_, curves_[m]->point(v), "curve", m, v);
        box.add_point(curves_[m]->point(v));
      }
    }
    for (index_t m = 0; m < surfaces_.size(); ++m) {
      for (index_t v = 0; v < surfaces_[m]->nb_vertices(); ++v) {
        check_finite(caller_, surfaces_[m]->point(v), "surface", m, v);
        box.add_point(surfaces_[m]->point(v));
      }
    }
    // Merging runs over point sets, then curves, then surfaces, so merged vertex ids follow that
    // order.
    VertexMerger<dimension> merger{box, topology_};
    using Kind = InputMeshVertex::Kind;
    for (index_t m = 0; m < point_sets_.size(); ++m) {
      for (index_t v = 0; v < point_sets_[m]->nb_vertices(); ++v) {
        // These tables map each input mesh's local vertex index to its merged vertex.
        point_vertices_.push_back(merger.add(point_sets_[m]->point(v), {Kind::point_set, m, v}));
      }
    }
    curve_vertices_.resize(curves_.size());
    for (index_t m = 0; m < curves_.size(); ++m) {
      for (index_t v = 0; v < curves_[m]->nb_vertices(); ++v) {
        curve_vertices_[m].push_back(merger.add(curves_[m]->point(v), {Kind::curve, m, v}));
      }
    }
    surface_vertices_.resize(surfaces_.size());
    for (index_t m = 0; m < surfaces_.size(); ++m) {
      for (index_t v = 0; v < surfaces_[m]->nb_vertices(); ++v) {
        surface_vertices_[m].push_back(merger.add(surfaces_[m]->point(v), {Kind::surface, m, v}));
      }
    }
  }

  // Fans each polygon from its first vertex: a quad (v0, v1, v2, v3) gives (v0, v1, v2) and (v0,
  // v2, v3).
  void collect_triangles() {
    absl::flat_hash_set<std::array<index_t, 3>> seen;
    for (index_t m = 0; m < surfaces_.size(); ++m) {
      const auto& mesh = *surfaces_[m];
      for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        const auto nb = mesh.nb_polygon_vertices(p);
        const auto first = surface_vertices_[m][mesh.polygon_vertex(p, 0)];
        for (local_index_t i = 1; i + 1 < nb; ++i) {
          const std::array<index_t, 3> triangle{
              first, surface_vertices_[m][mesh.polygon_vertex(p, i)],
              surface_vertices_[m][mesh.polygon_vertex(p, i + 1)]};
          // Triangles that merging has collapsed onto fewer than three vertices are skipped.
          if (triangle[0] == triangle[1] || triangle[1] == triangle[2] ||
              triangle[0] == triangle[2]) {
            continue;
          }
          // The sorted key ignores orientation and starting vertex, so (5, 2, 8), (8, 5, 2) and
          // (2, 8, 5) all count as one; only the first copy, across all surfaces, is kept.
          auto sorted = triangle;
          std::sort(sorted.begin(), sorted.end());
          if (!seen.insert(sorted).second) {
            Logger::debug("[build_model_topology] Polygon ", p, " of surface ", m,
                          " repeats an earlier polygon; it is dropped.");
            continue;
          }
          // triangles_ and triangle_surface_ grow together and share indices.
          triangles_.push_back(triangle);
          triangle_surface_.push_back(m);
        }
      }
    }
  }

  void collect_edges() {
    for (index_t t = 0; t < triangles_.size(); ++t) {
      for (local_index_t i = 0; i < 3; ++i) {
        // Each triangle is added once for each of its three edges.
        edges_[edge_key(triangles_[t][i], triangles_[t][(i + 1) % 3])].triangles.push_back(t);
      }
    }
    for (index_t m = 0; m < curves_.size(); ++m) {
      for (index_t e = 0; e < curves_[m]->nb_edges(); ++e) {
        const auto a = curve_vertices_[m][curves_[m]->edge_vertex(e, 0)];
        const auto b = curve_vertices_[m][curves_[m]->edge_vertex(e, 1)];
        // Curve edges whose ends were merged into one vertex are dropped.
        if (a != b) edges_[edge_key(a, b)].on_curve = true;
      }
    }
    // A stable order of the line edges keeps the output independent of hash-map order.
    for (const auto& [key, record] : edges_) {
      if (is_line_edge(record)) line_edges_.push_back(key);
    }
    std::sort(line_edges_.begin(), line_edges_.end());
    // Sized after merging, so every merged vertex has an entry, possibly empty.
    vertex_line_edges_.resize(topology_.vertices.size());
    for (index_t e = 0; e < line_edges_.size(); ++e) {
      // Each line edge is listed at both of its endpoints by its index in the sorted line_edges_.
      vertex_line_edges_[line_edges_[e].first].push_back(e);
      vertex_line_edges_[line_edges_[e].second].push_back(e);
    }
  }

  // An edge is a line edge when a curve runs on it, when it does not have exactly two triangles
  // (boundary or non-manifold), or when its two triangles come from different input surfaces. The
  // size check short-circuits before triangles[1] is read.
  bool is_line_edge(const EdgeRecord& record) const {
    return record.on_curve || record.triangles.size() != 2 ||
           triangle_surface_[record.triangles[0]] != triangle_surface_[record.triangles[1]];
  }

  // ------------------------------------------------------------------ surfaces

  /// Surfaces as the triangles connected across edges that are not line edges, each
  /// oriented consistently from its first triangle.
  void find_patches() {
    // Breadth-first search over the queue vector; a patch takes its input surface from the seed,
    // and all its triangles share it because edges between input surfaces are line edges.
    triangle_patch_.assign(triangles_.size(), NO_ID);
    std::vector<index_t> queue;
    for (index_t seed = 0; seed < triangles_.size(); ++seed) {
      if (triangle_patch_[seed] != NO_ID) continue;
      const auto patch = static_cast<index_t>(topology_.surfaces.size());
      topology_.surfaces.emplace_back();
      topology_.surfaces.back().input_surface = triangle_surface_[seed];
      triangle_patch_[seed] = patch;
      queue.assign(1, seed);
      for (std::size_t next = 0; next < queue.size(); ++next) {
        const auto t = queue[next];
        const auto& triangle = triangles_[t];
        for (local_index_t i = 0; i < 3; ++i) {
          const auto from = triangle[i];
          const auto to = triangle[(i + 1) % 3];
          // Every triangle edge was recorded by collect_edges, so at() finds it.
          const auto& record = edges_.at(edge_key(from, to));
          if (is_line_edge(record)) continue;
          const auto neighbour =
              record.triangles[0] == t ? record.triangles[1] : record.triangles[0];
          // Already assigned neighbours are neither reoriented nor queued again.
          if (triangle_patch_[neighbour] != NO_ID) continue;
          triangle_patch_[neighbour] = patch;
          // The neighbour must run along the shared edge the other way.
          if (has_directed_edge(triangles_[neighbour], from, to)) {
            // Swapping two corners reverses the triangle: {4, 9, 2} becomes {4, 2, 9}. The flip
            // happens before the neighbour is queued, so its own edges are read in the new
            // orientation.
            std::swap(triangles_[neighbour][1], triangles_[neighbour][2]);
          }
          queue.push_back(neighbour);
        }
      }
      // Stores the patch's triangles in search order, with the flips applied.
      for (const auto t : queue) topology_.surfaces[patch].triangles.push_back(triangles_[t]);
    }
  }

  // ------------------------------------------------------------------ lines and corners

  /// The surfaces on the sides of a line edge, with repetitions, then whether a curve runs
  /// on it: a line continues through a vertex only where this does not change.
  std::vector<index_t> edge_signature(index_t line_edge) const {
    // For example, an edge between patches 4 and 2 with no curve on it gives {2, 4, 0}.
    const auto& record = edges_.at(line_edges_[line_edge]);
    std::vector<index_t> signature;
    for (const auto t : record.triangles) signature.push_back(triangle_patch_[t]);
    std::sort(signature.begin(), signature.end());
    signature.push_back(record.on_curve ? 1 : 0);
    return signature;
  }

  // A vertex is a corner when it comes from a point set, when it has other than two line edges (an
  // end or a junction), or when its two line edges differ in signature.
  void find_lines() {
    const auto nb_vertices = topology_.vertices.size();
    std::vector<bool> is_corner(nb_vertices, false);
    for (const auto vertex : point_vertices_) is_corner[vertex] = true;
    for (index_t v = 0; v < nb_vertices; ++v) {
      const auto& around = vertex_line_edges_[v];
      if (around.empty()) continue;
      // Example: a vertex joining an edge with signature {2, 4, 0} to one with {2, 5, 0} is a
      // corner, since the surface on one side changes there.
      if (around.size() != 2 || edge_signature(around[0]) != edge_signature(around[1])) {
        is_corner[v] = true;
      }
    }
    vertex_corner_.assign(nb_vertices, NO_ID);
    for (index_t v = 0; v < nb_vertices; ++v) {
      if (!is_corner[v]) continue;
      vertex_corner_[v] = static_cast<index_t>(topology_.corners.size());
      // Corner ids follow vertex order.
      topology_.corners.push_back({v});
    }

    edge_line_.assign(line_edges_.size(), NO_ID);
    // Follows line edges from start until it reaches a corner or finds no unused edge, marking
    // each edge with the new line's id.
    const auto walk = [&](index_t start, index_t first_edge) {
      typename ModelTopology<dimension>::Line line;
      const auto line_id = static_cast<index_t>(topology_.lines.size());
      line.vertices.push_back(start);
      auto current = start;
      auto edge = first_edge;
      while (true) {
        edge_line_[edge] = line_id;
        const auto& key = line_edges_[edge];
        // Moves to the far end of the edge from the current vertex.
        const auto next = key.first == current ? key.second : key.first;
        line.vertices.push_back(next);
        if (is_corner[next]) break;
        auto following = NO_ID;
        // A non-corner vertex has exactly two line edges, and the one just used is already marked,
        // so at most one candidate remains.
        for (const auto candidate : vertex_line_edges_[next]) {
          if (edge_line_[candidate] == NO_ID) following = candidate;
        }
        // Happens on a loop through no corner, once the walk comes back to its start.
        if (following == NO_ID) break;
        current = next;
        edge = following;
      }
      // True for a loop, and for a line that leaves a corner and returns to it.
      line.closed = line.vertices.front() == line.vertices.back();
      // Both ends are checked, but a line that starts and ends at one corner lists it once.
      for (const auto end : {line.vertices.front(), line.vertices.back()}) {
        const auto corner = vertex_corner_[end];
        if (corner != NO_ID &&
            std::find(line.corners.begin(), line.corners.end(), corner) == line.corners.end()) {
          line.corners.push_back(corner);
        }
      }
      topology_.lines.push_back(std::move(line));
    };
    // Starting from corners first makes every line that touches a corner begin at one.
    for (const auto& corner : topology_.corners) {
      for (const auto edge : vertex_line_edges_[corner.vertex]) {
        if (edge_line_[edge] == NO_ID) walk(corner.vertex, edge);
      }
    }
    // What is left are loops through no corner.
    for (index_t edge = 0; edge < line_edges_.size(); ++edge) {
      if (edge_line_[edge] == NO_ID) walk(line_edges_[edge].first, edge);
    }
  }

  /// In 3D: a line bounds each surface found once around its first edge, and is internal to
  /// a surface found on both sides of it.
  void relate_lines_and_surfaces() {
    // Only the first edge is read: inner vertices of a line are not corners, so every edge of a
    // line has the same signature and the same surfaces around it.
    for (index_t l = 0; l < topology_.lines.size(); ++l) {
      const auto& line = topology_.lines[l];
      const auto& record = edges_.at(edge_key(line.vertices[0], line.vertices[1]));
      absl::flat_hash_map<index_t, index_t> counts;
      std::vector<index_t> order;
      for (const auto t : record.triangles) {
        // order keeps each patch's first appearance, so the output does not depend on hash-map
        // order.
        if (counts[triangle_patch_[t]]++ == 0) order.push_back(triangle_patch_[t]);
      }
      for (const auto patch : order) {
        auto& surface = topology_.surfaces[patch];
        (counts[patch] == 1 ? surface.boundary_lines : surface.internal_lines).push_back(l);
      }
    }
  }

  /// Corners on no line: inside the first surface using their vertex, else (3D) in the
  /// smallest block around them.
  void relate_isolated_corners() {
    // A corner is on a line when it is an end of some line.
    std::vector<bool> on_line(topology_.corners.size(), false);
    for (const auto& line : topology_.lines) {
      for (const auto corner : line.corners) on_line[corner] = true;
    }
    std::vector<index_t> vertex_surface(topology_.vertices.size(), NO_ID);
    // Iterating from the last surface down lets the lowest surface index win for a shared vertex.
    // In 2D, topology_.surfaces already holds the region surfaces at this point.
    for (index_t s = topology_.surfaces.size(); s-- > 0;) {
      for (const auto& triangle : topology_.surfaces[s].triangles) {
        for (const auto vertex : triangle) vertex_surface[vertex] = s;
      }
    }
    for (index_t c = 0; c < topology_.corners.size(); ++c) {
      if (on_line[c]) continue;
      const auto vertex = topology_.corners[c].vertex;
      if (vertex_surface[vertex] != NO_ID) {
        topology_.surfaces[vertex_surface[vertex]].internal_corners.push_back(c);
      } else if constexpr (dimension == 3) {
        // Corners in no block are left unplaced.
        if (const auto block = block_containing(topology_.vertices[vertex])) {
          topology_.blocks[*block].internal_corners.push_back(c);
        }
      } else {
        if (const auto region = region_containing_(topology_.vertices[vertex])) {
          topology_.surfaces[*region].internal_corners.push_back(c);
        }
      }
    }
  }

  // ------------------------------------------------------------------ 3D blocks

  /// A side of a surface: `2 * surface` faces where its triangles' normals point,
  /// `2 * surface + 1` the other way.
  static index_t side(index_t surface, index_t back) { return 2 * surface + back; }

  // Union-find over every side of every surface: sides facing a common wedge are joined around
  // each line, so each resulting set is the boundary seen from one region.
  void find_blocks() {
    const auto nb_surfaces = static_cast<index_t>(topology_.surfaces.size());
    UnionFind sides{2 * nb_surfaces};
    for (const auto& line : topology_.lines) {
      join_sides_around(line, sides);
    }

    // Shells: sides joined through the regions they face. Their signed volume, with the
    // triangles turned away from the region, is positive for the outer shell of a bounded
    // region and not positive for a cavity, the outside, or a loose sheet.
    const auto centre = box_centre();
    // Signed volume of each surface's tetrahedra from the box centre; for a closed shell the total
    // does not depend on the reference point. The absolute sum gives a scale for the threshold.
    std::vector<double> surface_volume(nb_surfaces, 0.);
    std::vector<double> surface_scale(nb_surfaces, 0.);
    for (index_t s = 0; s < nb_surfaces; ++s) {
      for (const auto& t : topology_.surfaces[s].triangles) {
        const Vector<3> a{centre, topology_.vertices[t[0]]};
        const Vector<3> b{centre, topology_.vertices[t[1]]};
        const Vector<3> c{centre, topology_.vertices[t[2]]};
        // Volume of the tetrahedron (centre, t0, t1, t2), positive when the triangle faces away
        // from the centre.
        const double volume = a.dot(Vector<3>{cross(b, c)}) / 6.;
        surface_volume[s] += volume;
        surface_scale[s] += std::abs(volume);
      }
    }
    absl::flat_hash_map<index_t, index_t> shell_of_root;
    std::vector<std::vector<index_t>> shells;
    // Groups sides by union-find root; shells are numbered in order of their first side.
    for (index_t s = 0; s < 2 * nb_surfaces; ++s) {
      const auto root = sides.find(s);
      const auto [it, inserted] =
          shell_of_root.try_emplace(root, static_cast<index_t>(shells.size()));
      if (inserted) shells.emplace_back();
      shells[it->second].push_back(s);
    }
    std::vector<double> shell_volume(shells.size(), 0.);
    std::vector<bool> bounded(shells.size(), false);
    for (index_t sh = 0; sh < shells.size(); ++sh) {
      double scale = 0.;
      for (const auto s : shells[sh]) {
        // The front side faces the region: its triangles point into it.
        shell_volume[sh] += (s % 2 == 0 ? -1. : 1.) * surface_volume[s / 2];
        scale += surface_scale[s / 2];
      }
      // Example: a closed cube with outward normals. Its inner side is a back side, adding +V, so
      // that shell is bounded; its outer side adds -V and is not. A loose sheet has both sides in
      // one shell, and they cancel to 0.
      bounded[sh] = shell_volume[sh] > 1e-9 * scale;
    }
    // Kept for block_containing, which tests points against the outer shells.
    shell_sides_ = shells;
    shell_root_.resize(shells.size());
    // The root identifies a shell, so a caller can exclude it by a side's root.
    for (index_t sh = 0; sh < shells.size(); ++sh) shell_root_[sh] = sides.find(shells[sh].front());
    shell_volume_ = shell_volume;
    for (index_t sh = 0; sh < shells.size(); ++sh) {
      // Each bounded shell starts one block with itself first; block b is the b-th bounded shell
      // and, later, topology_.blocks[b].
      if (bounded[sh]) {
        block_shells_.push_back({sh});
      }
    }
    // Every other shell lies in the smallest bounded region around it, or outside all.
    std::vector<index_t> outside_sides;
    for (index_t sh = 0; sh < shells.size(); ++sh) {
      if (bounded[sh]) continue;
      // The probe lies on a surface of the shell: the shell holding the other side of that
      // surface passes through it and cannot be the answer.
      const auto probe_side = shells[sh].front();
      const auto& probe_triangle = topology_.surfaces[probe_side / 2].triangles.front();
      const auto probe =
          (topology_.vertices[probe_triangle[0]] + topology_.vertices[probe_triangle[1]] +
           topology_.vertices[probe_triangle[2]]) /
          3.;
      // probe_side ^ 1 is the opposite side of the probed surface.
      if (const auto block = block_containing(probe, sides.find(probe_side ^ 1u))) {
        block_shells_[*block].push_back(sh);
      } else {
        // Shells in no block face the outside, and their surfaces form the outer boundary.
        outside_sides.insert(outside_sides.end(), shells[sh].begin(), shells[sh].end());
      }
    }
    for (const auto& block_shells : block_shells_) {
      absl::flat_hash_map<index_t, int> nb_sides;
      std::vector<index_t> order;
      for (const auto sh : block_shells) {
        for (const auto s : shells[sh]) {
          // Counts sides per surface over all of the block's shells.
          if (nb_sides[s / 2]++ == 0) order.push_back(s / 2);
        }
      }
      std::sort(order.begin(), order.end());
      typename ModelTopology<3>::Block block;
      for (const auto surface : order) {
        (nb_sides[surface] == 1 ? block.boundary_surfaces : block.internal_surfaces)
            .push_back(surface);
      }
      topology_.blocks.push_back(std::move(block));
    }
    absl::flat_hash_set<index_t> outer;
    // A surface is listed once even when both of its sides face the outside.
    for (const auto s : outside_sides) outer.insert(s / 2);
    topology_.outer_boundary.assign(outer.begin(), outer.end());
    std::sort(topology_.outer_boundary.begin(), topology_.outer_boundary.end());

    // Lines on no surface lie in the smallest block around their first edge's middle.
    for (index_t l = 0; l < topology_.lines.size(); ++l) {
      const auto& line = topology_.lines[l];
      // The first edge has no triangles only for lines on no surface, since the edges of a line
      // share their surfaces.
      if (!edges_.at(edge_key(line.vertices[0], line.vertices[1])).triangles.empty()) continue;
      const auto middle =
          (topology_.vertices[line.vertices[0]] + topology_.vertices[line.vertices[1]]) / 2.;
      // A line inside no block stays unplaced.
      if (const auto block = block_containing(middle)) {
        topology_.blocks[*block].internal_lines.push_back(l);
      }
    }
  }

  // Box of the merged vertices; an empty model falls back to the default point.
  Point<dimension> box_centre() const {
    BoundingBox<dimension> box;
    for (const auto& point : topology_.vertices) box.add_point(point);
    return box.empty() ? Point<dimension>{} : box.center();
  }

  /// The bounded region of smallest volume whose outer shell winds around the point.
  std::optional<index_t> block_containing(const Point<3>& point,
                                          index_t excluded_root = NO_ID) const {
    // Blocks are tested by the winding number of their outer shell only.
    std::optional<index_t> best;
    for (index_t b = 0; b < block_shells_.size(); ++b) {
      const auto shell = block_shells_[b].front();
      if (shell_root_[shell] == excluded_root) continue;
      double winding = 0.;
      for (const auto s : shell_sides_[shell]) {
        // Sides are signed as in the shell volumes, so the winding is about 1 inside a bounded
        // outer shell.
        const double sign = s % 2 == 0 ? -1. : 1.;
        for (const auto& t : topology_.surfaces[s / 2].triangles) {
          winding += sign * solid_angle(point, topology_.vertices[t[0]], topology_.vertices[t[1]],
                                        topology_.vertices[t[2]]);
        }
      }
      winding /= 4. * M_PI;
      // Among nested blocks containing the point, the one of smallest outer-shell volume wins: a
      // point in an inner block inside an outer one goes to the inner.
      if (winding > 0.5 &&
          (!best || shell_volume_[shell] < shell_volume_[block_shells_[*best].front()])) {
        best = b;
      }
    }
    return best;
  }

  /// Sorts the surface sheets around the first edge of the line by angle and joins, for
  /// every pair of consecutive sheets, the two sides facing the wedge between them.
  void join_sides_around(const typename ModelTopology<dimension>::Line& line, UnionFind& sides) {
    // Only the first edge is used: the sheets around a line are the same along all its edges.
    const auto a = line.vertices[0];
    const auto b = line.vertices[1];
    const auto& record = edges_.at(edge_key(a, b));
    // Lines from curves alone have no sheets to join.
    if (record.triangles.empty()) return;
    struct Sheet {
      index_t surface;
      index_t triangle;
      ExactVector3 direction;
      // The side of the sheet that faces increasing angles around a -> b.
      index_t forward_side;
    };
    const auto& pa = topology_.vertices[a];
    // Exact differences, so the angular order cannot flip by rounding.
    const auto axis = exact_difference(topology_.vertices[b], pa);
    std::vector<Sheet> sheets;
    for (const auto t : record.triangles) {
      // Read after find_patches has reoriented triangles_, so orientations agree within each
      // surface.
      const auto& oriented = oriented_triangle(t);
      const auto c = third_vertex(oriented, edge_key(a, b));
      // The normal of a triangle running a -> b is axis x (c - a): it points where the
      // angle grows.
      const index_t back = has_directed_edge(oriented, a, b) ? 0 : 1;
      sheets.push_back({triangle_patch_[t], t, exact_difference(topology_.vertices[c], pa),
                        side(triangle_patch_[t], back)});
    }
    const auto cross_sign = [&](const ExactVector3& u, const ExactVector3& v) {
      return sgn(exact_dot(axis, exact_cross(u, v)));
    };
    const auto dot_sign = [&](const ExactVector3& u, const ExactVector3& v) {
      // Dot product of the parts of u and v orthogonal to the axis, times |axis|^2.
      return sgn(exact_dot(u, v) * exact_dot(axis, axis) - exact_dot(u, axis) * exact_dot(v, axis));
    };
    // Angles are measured from the first sheet, which lands in half 0.
    const auto reference = sheets.front().direction;
    const auto half = [&](const Sheet& sheet) {
      const int s = cross_sign(reference, sheet.direction);
      // Half 0 holds angles in [0, pi) from the reference, half 1 those in [pi, 2pi); a sheet
      // exactly opposite the reference goes to half 1.
      if (s != 0) return s > 0 ? 0 : 1;
      return dot_sign(reference, sheet.direction) > 0 ? 0 : 1;
    };
    std::vector<int> halves;
    for (const auto& sheet : sheets) halves.push_back(half(sheet));
    std::vector<index_t> order(sheets.size());
    std::iota(order.begin(), order.end(), 0);
    // Within a half, angles differ by less than pi, so the sign of the cross product orders any
    // two sheets.
    std::sort(order.begin(), order.end(), [&](index_t i, index_t j) {
      if (halves[i] != halves[j]) return halves[i] < halves[j];
      const int s = cross_sign(sheets[i].direction, sheets[j].direction);
      if (s != 0) return s > 0;
      // Sheets in the same direction are ordered by triangle index, keeping the order
      // deterministic.
      return sheets[i].triangle < sheets[j].triangle;
    });
    for (index_t k = 0; k < order.size(); ++k) {
      const auto& current = sheets[order[k]];
      // Wraps around, so the last sheet joins the first. A single sheet, such as on a boundary
      // line, joins its own two sides, putting both in one shell.
      const auto& next = sheets[order[(k + 1) % order.size()]];
      // The next sheet faces this wedge with its side turned towards decreasing angles.
      sides.unite(current.forward_side, next.forward_side ^ 1u);
    }
  }

  // The triangle in the orientation set by find_patches.
  const std::array<index_t, 3>& oriented_triangle(index_t t) const { return triangles_[t]; }

  // ------------------------------------------------------------------ 2D regions

  void find_regions() {
    if constexpr (dimension == 2) {
      // Built from the merged vertices and the sorted line edges.
      PlanarRegions regions{topology_.vertices, line_edges_};
      // A region covered by input triangles takes the surface they form; the surface on
      // the left of a region's edge tells which one.
      const auto& cycles = regions.regions();
      std::vector<typename ModelTopology<2>::Surface> surfaces;
      std::vector<index_t> patch_region(topology_.surfaces.size(), NO_ID);
      for (index_t r = 0; r < cycles.size(); ++r) {
        std::optional<index_t> patch;
        for (const auto& cycle : cycles[r].cycles) {
          for (const auto& [from, to] : cycle) {
            for (const auto t : edges_.at(edge_key(from, to)).triangles) {
              const auto c = third_vertex(triangles_[t], edge_key(from, to));
              // A positive orientation puts the triangle's third vertex on the left of from -> to.
              if (orient_2d(topology_.vertices[from], topology_.vertices[to],
                            topology_.vertices[c]) > 0) {
                patch = triangle_patch_[t];
                break;
              }
            }
            if (patch) break;
          }
          if (patch) break;
        }
        typename ModelTopology<2>::Surface surface;
        // A patch already taken by an earlier region is not reused; that region is triangulated
        // instead.
        if (patch && patch_region[*patch] == NO_ID) {
          patch_region[*patch] = r;
          surface.triangles = topology_.surfaces[*patch].triangles;
          surface.input_surface = topology_.surfaces[*patch].input_surface;
          // Counterclockwise triangles, like the regions themselves.
          for (auto& triangle : surface.triangles) {
            if (orient_2d(topology_.vertices[triangle[0]], topology_.vertices[triangle[1]],
                          topology_.vertices[triangle[2]]) < 0) {
              std::swap(triangle[1], triangle[2]);
            }
          }
        } else {
          // Without covering triangles, the region's cycles are triangulated directly; an empty
          // result marks the surface as failed.
          auto triangulation = triangulate_region(topology_.vertices, cycles[r].cycles);
          if (triangulation) {
            surface.triangles = std::move(*triangulation);
          } else {
            surface.triangulation_failed = true;
            Logger::warn("[build_model_topology] A region of the plane bounded by ",
                         cycles[r].cycles.front().size(),
                         " edges could not be triangulated; its surface mesh stays empty.");
          }
        }
        absl::flat_hash_map<index_t, int> nb_sides;
        std::vector<index_t> order;
        for (const auto& cycle : cycles[r].cycles) {
          for (const auto& [from, to] : cycle) {
            // Region edges are line edges, so the binary search in line_edge_index finds them.
            const auto line = edge_line_[line_edge_index(from, to)];
            if (nb_sides[line]++ == 0) order.push_back(line);
          }
        }
        for (const auto line : order) {
          // A line runs along its region once per side it has there, so once per edge and side.
          const auto nb_edges = topology_.lines[line].vertices.size() - 1;
          (static_cast<std::size_t>(nb_sides[line]) > nb_edges ? surface.internal_lines
                                                               : surface.boundary_lines)
              .push_back(line);
        }
        surfaces.push_back(std::move(surface));
      }
      // Warns once if any patch was claimed by no region.
      for (const auto patch : patch_region) {
        if (patch == NO_ID) {
          Logger::warn("[build_model_topology] Input triangles overlap another region of the "
                       "plane; they are left out of the model.");
          break;
        }
      }
      // Region surfaces replace the patches, so surface ids become region ids from here on.
      topology_.surfaces = std::move(surfaces);
      absl::flat_hash_set<index_t> outer;
      for (const auto& [from, to] : regions.outer_edges()) {
        outer.insert(edge_line_[line_edge_index(from, to)]);
      }
      topology_.outer_boundary.assign(outer.begin(), outer.end());
      std::sort(topology_.outer_boundary.begin(), topology_.outer_boundary.end());
      // Kept so relate_isolated_corners can place loose corners.
      region_finder_ = std::move(regions);
    }
  }

  // Always empty in 3D, and in 2D before find_regions has run.
  std::optional<index_t> region_containing_(const Point<dimension>& point) const {
    if constexpr (dimension == 2) {
      if (region_finder_) return region_finder_->region_containing(point);
    }
    return std::nullopt;
  }

  index_t line_edge_index(index_t a, index_t b) const {
    const auto key = edge_key(a, b);
    // Binary search in the sorted line_edges_; the key must be a line edge, or the index returned
    // belongs to another edge or to none.
    return static_cast<index_t>(std::lower_bound(line_edges_.begin(), line_edges_.end(), key) -
                                line_edges_.begin());
  }

  absl::Span<const PointSet<dimension>* const> point_sets_;
  absl::Span<const EdgedCurve<dimension>* const> curves_;
  absl::Span<const SurfaceMesh<dimension>* const> surfaces_;
  std::string_view caller_;

  ModelTopology<dimension> topology_;
  std::vector<index_t> point_vertices_;
  std::vector<std::vector<index_t>> curve_vertices_;
  std::vector<std::vector<index_t>> surface_vertices_;
  // Merged triangles, reoriented in place by find_patches.
  std::vector<std::array<index_t, 3>> triangles_;
  // Input surface of each triangle, by triangle index.
  std::vector<index_t> triangle_surface_;
  // Surface (patch) of each triangle, filled by find_patches.
  std::vector<index_t> triangle_patch_;
  // Every edge of a triangle or of a curve, by normalised key.
  absl::flat_hash_map<EdgeKey, EdgeRecord> edges_;
  // Sorted, so an index into it is stable and can be found by binary search.
  std::vector<EdgeKey> line_edges_;
  // Indices into line_edges_ of the line edges at each merged vertex.
  std::vector<std::vector<index_t>> vertex_line_edges_;
  // Line of each line edge; NO_ID until a walk reaches it.
  std::vector<index_t> edge_line_;
  // Corner of each vertex, or NO_ID.
  std::vector<index_t> vertex_corner_;
  // 3D: the sides of each shell, its volume, and the shells of each block (outer first).
  std::vector<std::vector<index_t>> shell_sides_;
  // Union-find root of each shell.
  std::vector<index_t> shell_root_;
  std::vector<double> shell_volume_;
  std::vector<std::vector<index_t>> block_shells_;
  // 2D: the regions, kept to place loose corners.
  std::optional<PlanarRegions> region_finder_;
};

} // namespace

// Null inputs are rejected before the builder dereferences any mesh.
template <index_t dimension>
ModelTopology<dimension>
build_model_topology(absl::Span<const PointSet<dimension>* const> point_sets,
                     absl::Span<const EdgedCurve<dimension>* const> curves,
                     absl::Span<const SurfaceMesh<dimension>* const> surfaces,
                     std::string_view caller) {
  check_not_null(caller, point_sets, "point set");
  check_not_null(caller, curves, "curve");
  check_not_null(caller, surfaces, "surface");
  return TopologyBuilder<dimension>{point_sets, curves, surfaces, caller}.build();
}

// Explicit instantiations for 2D and 3D, exported from the library.
template VELTA_CONVERSION_MODEL_EXPORT ModelTopology<2>
    build_model_topology<2>(absl::Span<const PointSet<2>* const>,
                            absl::Span<const EdgedCurve<2>* const>,
                            absl::Span<const SurfaceMesh<2>* const>, std::string_view);
template VELTA_CONVERSION_MODEL_EXPORT ModelTopology<3>
    build_model_topology<3>(absl::Span<const PointSet<3>* const>,
                            absl::Span<const EdgedCurve<3>* const>,
                            absl::Span<const SurfaceMesh<3>* const>, std::string_view);

} // namespace internal
} // namespace velta
