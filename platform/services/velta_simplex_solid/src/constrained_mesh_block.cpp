/*
 * Builds a tetrahedral mesh for one model block from the meshes of its boundary surfaces.
 * constrained_mesh_block merges the surface vertices by exact position into one
 * TriangulatedSurface and records, for each merged vertex, the surface vertex it came from; it
 * then passes that surface and the requested points to tetrahedralize_block. tetrahedralize_block
 * orients the triangles shell by shell. A single convex shell goes to tetrahedralize_convex_block;
 * any other boundary, or one where that call throws a BrevanException, goes to
 * internal::netgen_volume_mesh after its points are tested for being inside. The resulting solid
 * replaces the block mesh, and its vertices are tied to unique vertices, reusing those of the
 * surfaces on the boundary.
 */
#include <velta/simplex_solid/constrained_mesh_block.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/brevan_exception.h>
#include <velta/model/brep_builder.h>

#include "netgen_volume_mesher.h"

namespace velta {
namespace {

constexpr char FUNCTION[] = "constrained_mesh_block";
constexpr double PI = 3.14159265358979323846;

using Triangle3 = std::array<index_t, 3>;

// Undirected edge key: the smaller index goes in the high 32 bits, so (7, 3) and (3, 7) both give
// 3 << 32 | 7. Indices must fit in 32 bits for keys to stay distinct.
std::uint64_t edge_key(index_t a, index_t b) {
  return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
}

// Six times the signed volume of (a, b, c, d). For example, a = 0, b = (1,0,0), c = (0,1,0), d =
// (0,0,1) gives cross (0,0,1) · (0,0,1) = 1, which is positive for this counter-clockwise base
// with d above it.
double signed_volume6(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d) {
  return cross(Vector3D{a, b}, Vector3D{a, c}).dot(Vector3D{a, d});
}

// The boundary triangles oriented counter-clockwise seen from outside the block: each shell
// made consistent across its edges, the outer shell (largest enclosed volume) enclosing a
// positive volume and the holes a negative one. Also returns the number of shells.
std::pair<std::vector<Triangle3>, index_t>
oriented_boundary(std::string_view block_name, const TriangulatedSurface<3>& boundary) {
  std::vector<Triangle3> triangles(boundary.nb_polygons());
  // Maps each undirected edge to the triangles that use it. A closed two-manifold boundary has
  // exactly two per edge, which the loop below enforces before orientation relies on it.
  absl::flat_hash_map<std::uint64_t, std::vector<index_t>> edge_triangles;
  for (index_t t = 0; t < triangles.size(); ++t) {
    for (local_index_t k = 0; k < 3; ++k) triangles[t][k] = boundary.polygon_vertex(t, k);
    for (local_index_t k = 0; k < 3; ++k) {
      edge_triangles[edge_key(triangles[t][k], triangles[t][(k + 1) % 3])].push_back(t);
    }
  }
  for (const auto& [key, around] : edge_triangles) {
    if (around.size() != 2) {
      throw BrevanDataException("[", FUNCTION, "] The boundary of block ", block_name,
                                " is not closed: the edge between vertices ", key >> 32, " and ",
                                key & 0xffffffffu, " has ", around.size(),
                                " triangles instead of two.");
    }
  }
  // Whether triangle t runs from a to b in its cyclic corner order.
  const auto has_directed = [&](index_t t, index_t a, index_t b) {
    for (local_index_t k = 0; k < 3; ++k) {
      if (triangles[t][k] == a && triangles[t][(k + 1) % 3] == b) return true;
    }
    return false;
  };
  // Shell index of each triangle, NO_ID until the breadth-first search reaches it. volumes gains
  // one entry per shell, and its size is the shell count.
  std::vector<index_t> shell(triangles.size(), NO_ID);
  std::vector<double> volumes;
  for (index_t seed = 0; seed < triangles.size(); ++seed) {
    // Each triangle not yet reached seeds a new shell and keeps its given orientation; the rest of
    // its shell is made to agree with it.
    if (shell[seed] != NO_ID) continue;
    const auto current = static_cast<index_t>(volumes.size());
    volumes.push_back(0.);
    std::deque<index_t> queue{seed};
    shell[seed] = current;
    while (!queue.empty()) {
      const index_t t = queue.front();
      queue.pop_front();
      for (local_index_t k = 0; k < 3; ++k) {
        const index_t a = triangles[t][k];
        const index_t b = triangles[t][(k + 1) % 3];
        const auto& around = edge_triangles.at(edge_key(a, b));
        // With exactly two triangles on the edge, the neighbour is whichever of them is not t.
        const index_t other = around[0] == t ? around[1] : around[0];
        if (shell[other] == NO_ID) {
          // Consistent neighbours run their shared edge in opposite directions. A fresh neighbour
          // that also runs a to b is flipped, by swapping its last two corners, before it is
          // queued, so it is final when processed.
          if (has_directed(other, a, b)) std::swap(triangles[other][1], triangles[other][2]);
          shell[other] = current;
          queue.push_back(other);
        } else if (has_directed(other, a, b)) {
          throw BrevanDataException("[", FUNCTION, "] The boundary of block ", block_name,
                                    " cannot be oriented (it is not the border of a volume).");
        }
      }
    }
  }
  // Summing the signed volumes from a fixed origin gives six times the enclosed volume of each
  // closed shell, whatever the origin. The empty case never arises here, because
  // tetrahedralize_block refuses an empty boundary first.
  const Point3D origin = boundary.nb_vertices() > 0 ? boundary.point(0) : Point3D{};
  for (index_t t = 0; t < triangles.size(); ++t) {
    volumes[shell[t]] +=
        signed_volume6(origin, boundary.point(triangles[t][0]), boundary.point(triangles[t][1]),
                       boundary.point(triangles[t][2]));
  }
  // The outer shell is the one with the largest absolute volume; on a tie the lower shell index
  // wins.
  index_t outer = 0;
  for (index_t s = 1; s < volumes.size(); ++s) {
    if (std::abs(volumes[s]) > std::abs(volumes[outer])) outer = s;
  }
  // Whole shells are flipped so that the outer one encloses a positive volume and each hole a
  // negative one. For example, an outer shell summing to −6 and a hole summing to +2 both get
  // every triangle swapped.
  for (index_t t = 0; t < triangles.size(); ++t) {
    const bool positive = volumes[shell[t]] > 0.;
    if (positive != (shell[t] == outer)) std::swap(triangles[t][1], triangles[t][2]);
  }
  return {std::move(triangles), static_cast<index_t>(volumes.size())};
}

// Whether the closed, outward-oriented boundary of one shell bounds a convex volume: no edge
// bends inwards (beyond rounding).
bool is_convex(const TriangulatedSurface<3>& boundary, const std::vector<Triangle3>& triangles) {
  const auto box = boundary.bounding_box();
  // Bounding-box diagonal, so the convexity tolerance scales with the block's size.
  const double scale = Vector3D{box.min(), box.max()}.length();
  // Maps each directed edge to the third corner of the triangle that runs it in that direction. In
  // a consistently oriented closed shell each direction belongs to exactly one triangle, so `at`
  // of the reverse below finds the neighbour.
  absl::flat_hash_map<std::pair<index_t, index_t>, index_t> opposite;
  for (const auto& triangle : triangles) {
    for (local_index_t k = 0; k < 3; ++k) {
      opposite[{triangle[k], triangle[(k + 1) % 3]}] = triangle[(k + 2) % 3];
    }
  }
  // For each edge, normal is the outward normal of the triangle (a, b, apex). The neighbour's apex
  // lying above that plane by more than a small tolerance, relative to scale and the normal's
  // length, means the edge bends inwards.
  for (const auto& [edge, apex] : opposite) {
    const index_t other = opposite.at({edge.second, edge.first});
    const auto& a = boundary.point(edge.first);
    const auto normal =
        cross(Vector3D{a, boundary.point(edge.second)}, Vector3D{a, boundary.point(apex)});
    const double length = normal.length();
    // A triangle with zero or non-finite area counts as non-convex, so such a block goes to the
    // general mesher.
    if (!(length > 0.)) return false;
    if (normal.dot(Vector3D{a, boundary.point(other)}) > 1e-9 * scale * length) return false;
  }
  return true;
}

// Whether the point lies inside the oriented closed boundary (winding number of its solid
// angles).
bool is_inside(const TriangulatedSurface<3>& boundary, const std::vector<Triangle3>& triangles,
               const Point3D& point) {
  // Sums the solid angle of each triangle seen from the point, using tan(Ω/2) = numerator /
  // denominator. Around an outward closed shell the total is 4π inside and 0 outside. A negatively
  // oriented hole adds −4π inside it, so a point in a hole totals 0. The 2π threshold splits these
  // cases; a point on the boundary sits near the threshold.
  double total = 0.;
  for (const auto& triangle : triangles) {
    const Vector3D a{point, boundary.point(triangle[0])};
    const Vector3D b{point, boundary.point(triangle[1])};
    const Vector3D c{point, boundary.point(triangle[2])};
    const double la = a.length();
    const double lb = b.length();
    const double lc = c.length();
    const double numerator = cross(a, b).dot(c);
    const double denominator = la * lb * lc + a.dot(b) * lc + b.dot(c) * la + c.dot(a) * lb;
    total += 2. * std::atan2(numerator, denominator);
  }
  return total > 2. * PI;
}

// Each edge of a closed boundary is counted once from each of its two triangles, so the mean over
// 3T sides equals the mean over edges. An empty list gives 0, which means no fill.
double mean_edge_length(const TriangulatedSurface<3>& boundary,
                        const std::vector<Triangle3>& triangles) {
  double total = 0.;
  for (const auto& triangle : triangles) {
    for (local_index_t k = 0; k < 3; ++k) {
      total +=
          Vector3D{boundary.point(triangle[k]), boundary.point(triangle[(k + 1) % 3])}.length();
    }
  }
  return triangles.empty() ? 0. : total / (3. * triangles.size());
}

std::string block_label(const Block3D& block) {
  return block.name() ? std::string(*block.name()) : block.id().string();
}

} // namespace

namespace detail {

BlockTetrahedralization tetrahedralize_block(std::string_view block_name,
                                             const TriangulatedSurface<3>& boundary,
                                             absl::Span<const Point3D> points) {
  // Refused first, because oriented_boundary and the convex path both need at least one triangle.
  if (boundary.nb_polygons() == 0) {
    throw BrevanDataException("[", FUNCTION, "] The boundary of block ", block_name,
                              " has no triangle.");
  }
  const auto [triangles, nb_shells] = oriented_boundary(block_name, boundary);
  std::vector<Point3D> boundary_points(boundary.nb_vertices());
  for (index_t v = 0; v < boundary.nb_vertices(); ++v) boundary_points[v] = boundary.point(v);

  // The convex mesher wants outward-oriented input, so a new surface is built with the oriented
  // triangles and the same vertex order. Boundary vertex v therefore stays vertex v.
  if (nb_shells == 1 && is_convex(boundary, triangles)) {
    auto oriented = TriangulatedSurface<3>::create();
    auto builder = TriangulatedSurfaceBuilder<3>::create(*oriented);
    for (const auto& point : boundary_points) builder->create_point(point);
    for (const auto& triangle : triangles) builder->create_triangle(triangle);
    builder->compute_polygon_adjacencies();
    try {
      // The mean boundary edge length is used as the fill spacing, so the interior lattice is
      // about as fine as the boundary.
      return tetrahedralize_convex_block(block_name, *oriented, points,
                                         mean_edge_length(boundary, triangles));
    } catch (const BrevanException&) {
      // Flat sides not Delaunay in their plane, or a point the convex test places outside
      // within rounding: Netgen keeps any triangulation, and tests the points itself.
    }
  }

  // Points on a boundary vertex or given twice become one vertex.
  absl::flat_hash_map<Point3D, index_t> vertex_of_point;
  // Boundary vertices are entered first, so a given point at a boundary vertex's exact position
  // maps to that vertex; emplace keeps the first entry.
  for (index_t v = 0; v < boundary_points.size(); ++v)
    vertex_of_point.emplace(boundary_points[v], v);
  std::vector<Point3D> interior;
  BlockTetrahedralization result;
  result.point_vertices.reserve(points.size());
  for (const auto& point : points) {
    // A new position gets the next interior index after the boundary vertices, and a repeat gets
    // the earlier one. For example, with 8 boundary vertices, the points p, q, p map to 8, 9, 8.
    const auto [found, created] = vertex_of_point.emplace(
        point, static_cast<index_t>(boundary_points.size() + interior.size()));
    if (created) {
      // Only new positions are tested; the test uses the oriented triangles so that holes count as
      // outside.
      if (!is_inside(boundary, triangles, point)) {
        throw BrevanDataException("[", FUNCTION, "] The point ", point.string(),
                                  " is outside block ", block_name, ".");
      }
      interior.push_back(point);
    }
    result.point_vertices.push_back(found->second);
  }
  const auto volume_mesh =
      internal::netgen_volume_mesh(block_name, boundary_points, triangles, interior);
  // The mapping returned relies on the mesher keeping boundary points first, then interior points,
  // at unchanged indices and exact positions. Anything moved or dropped throws instead of
  // mislabelling vertices.
  const index_t nb_given = boundary_points.size() + interior.size();
  for (index_t v = 0; v < nb_given; ++v) {
    const auto& expected =
        v < boundary_points.size() ? boundary_points[v] : interior[v - boundary_points.size()];
    if (v >= volume_mesh.points.size() || volume_mesh.points[v] != expected) {
      throw BrevanException("[", FUNCTION, "] The mesher moved or dropped the vertex at ",
                            expected.string(), " of block ", block_name, ".");
    }
  }
  result.solid = TetrahedralSolid<3>::create();
  auto builder = TetrahedralSolidBuilder<3>::create(*result.solid);
  for (const auto& point : volume_mesh.points) builder->create_point(point);
  for (auto tetrahedron : volume_mesh.tetrahedra) {
    const auto& p = volume_mesh.points;
    // A negative tetrahedron is made positive by swapping two corners, so every created
    // tetrahedron is positively oriented.
    if (signed_volume6(p[tetrahedron[0]], p[tetrahedron[1]], p[tetrahedron[2]], p[tetrahedron[3]]) <
        0.) {
      std::swap(tetrahedron[2], tetrahedron[3]);
    }
    builder->create_tetrahedron(tetrahedron);
  }
  builder->compute_polyhedron_adjacencies();
  // On this path boundary vertex v is solid vertex v, which the check above guarantees.
  result.boundary_vertices.resize(boundary_points.size());
  for (index_t v = 0; v < boundary_points.size(); ++v) result.boundary_vertices[v] = v;
  return result;
}

} // namespace detail

std::vector<std::vector<index_t>> constrained_mesh_block(const BRep& model, BRepBuilder& builder,
                                                         const Block3D& block,
                                                         std::vector<Point3D> points) {
  // Checked before reading anything else about the block, leaving the model unchanged.
  if (!model.has_block(block.id())) {
    throw BrevanDataException("[", FUNCTION, "] The model has no block ", block.id().string(), ".");
  }
  const std::string name = block_label(block);
  if (model.nb_internals(block.id()) > 0) {
    throw BrevanDataException("[", FUNCTION, "] Block ", name,
                              " holds internal components, which are not meshed yet.");
  }
  auto boundary = TriangulatedSurface<3>::create();
  std::vector<ComponentMeshVertex> source;
  {
    auto boundary_builder = TriangulatedSurfaceBuilder<3>::create(*boundary);
    // Vertices are merged by exact position across all boundary surfaces, so vertices shared along
    // common curves become one. source[i] is the first surface vertex found at merged vertex i, in
    // creation order.
    absl::flat_hash_map<Point3D, index_t> vertex_of_point;
    for (const auto& surface : model.boundaries(block)) {
      const auto& mesh = surface.get_mesh();
      std::vector<index_t> vertices(mesh.nb_vertices());
      for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const auto [found, created] =
            vertex_of_point.emplace(mesh.point(v), boundary->nb_vertices());
        if (created) {
          boundary_builder->create_point(mesh.point(v));
          source.emplace_back(surface.component_id(), v);
        }
        vertices[v] = found->second;
      }
      for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        // Only the first three corners of each polygon are read, re-indexed to merged vertices.
        boundary_builder->create_triangle({vertices[mesh.polygon_vertex(p, 0)],
                                           vertices[mesh.polygon_vertex(p, 1)],
                                           vertices[mesh.polygon_vertex(p, 2)]});
      }
    }
  }
  // Any exception here leaves the model untouched, because the block mesh is only replaced below.
  auto meshed = detail::tetrahedralize_block(name, *boundary, points);

  const uuid id = block.id();
  const ComponentID component = block.component_id();
  // The block mesh is swapped before tying vertices; `mesh` is read back from the model, so its
  // vertex count is the new solid's.
  builder.update_block_mesh(id, std::move(meshed.solid));
  const auto& mesh = model.block(id).get_mesh();
  std::vector<bool> tied(mesh.nb_vertices(), false);
  for (index_t b = 0; b < meshed.boundary_vertices.size(); ++b) {
    // The block vertex takes the unique vertex of its source surface vertex. When the surface
    // vertex has none, one is created and tied to both, so surface and block share it.
    index_t unique = model.unique_vertex(source[b]);
    if (unique == NO_ID) {
      unique = builder.create_unique_vertex();
      builder.set_unique_vertex(source[b], unique);
    }
    builder.set_unique_vertex({component, meshed.boundary_vertices[b]}, unique);
    tied[meshed.boundary_vertices[b]] = true;
  }
  // Every other block vertex (given points and fill points) gets a fresh unique vertex of its own.
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    if (!tied[v]) builder.set_unique_vertex({component, v}, builder.create_unique_vertex());
  }
  // Each point's list holds exactly one block vertex.
  std::vector<std::vector<index_t>> mapping(points.size());
  for (index_t i = 0; i < points.size(); ++i) mapping[i] = {meshed.point_vertices[i]};
  return mapping;
}

} // namespace velta
