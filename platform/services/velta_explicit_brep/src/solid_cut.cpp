/*
 * Cuts a tetrahedral solid along triangulated surfaces, then sorts its facets by surface and
 * groups its tetrahedra into regions. Before the cut it records each tetrahedron's corners and
 * bounding box. After every surface's triangles are inserted through the background solid, it
 * interpolates the double vertex attributes on the new vertices from those recorded tetrahedra;
 * this works because the insertion keeps the index and position of existing vertices. It then
 * visits each facet once. A facet is filed under every surface it lies on, or under the border,
 * and tetrahedra are joined across all other facets with a union-find to number the regions.
 */
#include "solid_cut.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include <velta/background_solid/background_solid.h>
#include <velta/background_surface/aabb_tree.h>
#include <velta/background_surface/geometric_queries.h>
#include <velta/basic/attribute_manager.h>
#include <velta/basic/logger.h>
#include <velta/basic/timer.h>
#include <velta/basic/union_find.h>

namespace velta {
namespace internal {
namespace {

// Tag put in front of every log message of this file.
constexpr const char* BUILD = "BRepSolidModeler::build";

using Tetra = std::array<index_t, 4>;
using Triple = std::array<index_t, 3>;

// Six times the signed volume of abcd, computed as the triple product u·(v×w) of the edges leaving
// a; it is zero when the four corners are coplanar.
double signed_volume6(const Point<3>& a, const Point<3>& b, const Point<3>& c, const Point<3>& d) {
  const std::array<double, 3> u{b.value(0) - a.value(0), b.value(1) - a.value(1),
                                b.value(2) - a.value(2)};
  const std::array<double, 3> v{c.value(0) - a.value(0), c.value(1) - a.value(1),
                                c.value(2) - a.value(2)};
  const std::array<double, 3> w{d.value(0) - a.value(0), d.value(1) - a.value(1),
                                d.value(2) - a.value(2)};
  return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
         u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// Barycentric coordinates of p in the tetrahedron (negative outside; a quarter each for a flat
// tetrahedron).
std::array<double, 4> barycentric(const std::array<Point<3>, 4>& corners, const Point<3>& p) {
  const double total = signed_volume6(corners[0], corners[1], corners[2], corners[3]);
  std::array<double, 4> weights{0.25, 0.25, 0.25, 0.25};
  // A flat tetrahedron would divide by zero, so it gets equal weights instead.
  if (total == 0.) return weights;
  // Weight k is the volume with corner k replaced by p, divided by the whole volume, so the
  // weights sum to 1; p at corner 0 gives {1, 0, 0, 0}.
  for (int k = 0; k < 4; ++k) {
    auto replaced = corners;
    replaced[k] = p;
    weights[k] = signed_volume6(replaced[0], replaced[1], replaced[2], replaced[3]) / total;
  }
  return weights;
}

// The weights clamped to the tetrahedron: the point lies in it up to the rounding of its exact
// position.
std::array<double, 4> clamped(std::array<double, 4> weights) {
  // Negative weights drop to zero and the rest are rescaled to sum to 1: {1.02, -0.02, 0, 0}
  // becomes {1, 0, 0, 0}. When no weight is positive the sum is 0 and equal weights are used.
  double sum = 0.;
  for (auto& weight : weights) {
    weight = std::max(0., weight);
    sum += weight;
  }
  for (auto& weight : weights) weight = sum > 0. ? weight / sum : 0.25;
  return weights;
}

// Facet f is opposite local vertex f; the facet walk below reads corner triples in this order.
constexpr std::array<std::array<local_index_t, 3>, 4> FACETS{
    {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}}};

// Gives every created vertex the double attributes of the solid, interpolated in the
// original tetrahedron holding it.
void interpolate_attributes(TetrahedralSolid<3>& mesh, index_t nb_original_vertices,
                            const std::vector<Tetra>& original, const AABBTree<3>& tree) {
  // Only double-valued variable attributes are interpolated; attributes of any other type are left
  // as the cut set them on new vertices.
  auto& manager = mesh.vertex_attribute_manager();
  std::vector<std::shared_ptr<VariableAttribute<double>>> attributes;
  for (const auto name : manager.attribute_names()) {
    auto generic = manager.find_generic_attribute(name);
    if (auto typed = std::dynamic_pointer_cast<VariableAttribute<double>>(generic)) {
      attributes.push_back(std::move(typed));
    }
  }
  if (attributes.empty()) return;
  const auto corners_of = [&](index_t t) {
    return std::array<Point<3>, 4>{mesh.point(original[t][0]), mesh.point(original[t][1]),
                                   mesh.point(original[t][2]), mesh.point(original[t][3])};
  };
  // Vertices below nb_original_vertices belong to the solid and keep their values. New ones are
  // filled from original corners only, so the order of visits does not matter.
  for (index_t v = nb_original_vertices; v < mesh.nb_vertices(); ++v) {
    const auto& p = mesh.point(v);
    // Among the tetrahedra whose box holds the point, the one it is deepest in.
    index_t tetrahedron = NO_ID;
    std::array<double, 4> best{};
    double best_depth = -std::numeric_limits<double>::infinity();
    // The box query only lists candidates. The smallest barycentric weight tells how far inside
    // each one the point is (negative outside), and the largest wins, which settles points lying
    // on a shared facet or edge.
    for (const auto t : tree.intersecting_elements(BoundingBox<3>{p, p})) {
      const auto weights = barycentric(corners_of(t), p);
      const double depth = *std::min_element(weights.begin(), weights.end());
      if (depth > best_depth) {
        best_depth = depth;
        best = weights;
        tetrahedron = t;
      }
    }
    if (tetrahedron == NO_ID) {
      // Rounding took it just out of every box: the nearest tetrahedron holds it.
      tetrahedron = std::get<0>(tree.closest_element(p, [&](const Point<3>& query, index_t t) {
        const auto c = corners_of(t);
        return point_tetrahedron_distance(query, Tetrahedron{c[0], c[1], c[2], c[3]});
      }));
      // When no tetrahedron is found at all, the vertex keeps whatever value the cut gave it.
      if (tetrahedron == NO_ID) continue;
      best = barycentric(corners_of(tetrahedron), p);
    }
    // A point slightly outside its tetrahedron thus gets a convex mix of the corner values rather
    // than an extrapolation.
    const auto weights = clamped(best);

    for (auto& attribute : attributes) {
      double value = 0.;
      // For example, weights {0.5, 0.5, 0, 0} over corner values 2 and 4 give 3.
      for (int k = 0; k < 4; ++k) value += weights[k] * attribute->value(original[tetrahedron][k]);
      attribute->set_value(v, value);
    }
  }
}

} // namespace

SolidCut
cut_solid_along_surfaces(TetrahedralSolid<3>& mesh,
                         const std::vector<std::unique_ptr<TriangulatedSurface<3>>>& surfaces) {
  // Every vertex the insertion creates gets an index from here on; interpolate_attributes uses
  // this boundary to find them.
  const index_t nb_original_vertices = mesh.nb_vertices();
  // The builder lives until the end of the function: the background modifier below works through
  // it.
  auto mesh_builder = TetrahedralSolidBuilder<3>::create(mesh);
  mesh_builder->compute_polyhedron_adjacencies();
  SolidCut result;
  auto& input_triangles = result.facets_on_surfaces;
  auto& region_of = result.region_of_tetrahedron;
  auto& nb_regions = result.nb_regions;
  // Cut: every surface in turn, inserted exactly. The original tetrahedra stay known for the
  // attribute interpolation (vertices keep their index and position through the cuts).
  std::vector<Tetra> original(mesh.nb_polyhedra());
  std::vector<BoundingBox<3>> boxes(mesh.nb_polyhedra());
  for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
    for (local_index_t k = 0; k < 4; ++k) {
      original[t][k] = mesh.polyhedron_vertex(t, k);
      boxes[t].add_point(mesh.point(original[t][k]));
    }
  }
  // One facet list per surface plus a last one for the border; two surfaces give three lists, with
  // the border at index 2.
  const index_t nb_inputs = static_cast<index_t>(surfaces.size()) + 1;
  const index_t border_input = nb_inputs - 1;
  input_triangles.resize(nb_inputs);
  {
    BackgroundSolid background{mesh};
    BackgroundSolidBuilder background_builder{background};
    BackgroundSolidModifier modifier{background, background_builder, *mesh_builder};
    BackgroundSolidInserter inserter{modifier, BackgroundConstantMetric3D{}};
    {
      const Timer timer;
      // Each surface is inserted whole: triangles[s] holds every index 0..n-1, kept alive for the
      // batch that refers to it, and all batches go in a single call.
      std::vector<std::vector<index_t>> triangles(surfaces.size());
      std::vector<SurfaceTriangles> batches;
      index_t nb_triangles = 0;
      for (index_t s = 0; s < surfaces.size(); ++s) {
        triangles[s].resize(surfaces[s]->nb_polygons());
        std::iota(triangles[s].begin(), triangles[s].end(), index_t{0});
        batches.push_back({surfaces[s].get(), triangles[s]});
        nb_triangles += surfaces[s]->nb_polygons();
      }
      const auto info = inserter.insert_surfaces_triangles(batches);
      // Degenerate or non-finite triangles do not stop the cut; they are skipped and only a
      // warning is logged.
      if (info.issues.contains(insertion_issue::DEGENERATE_ELEMENT) ||
          info.issues.contains(insertion_issue::NON_FINITE_COORDINATES)) {
        Logger::warn("[", BUILD, "] Degenerate or non-finite surface triangles were ignored.");
      }
      Logger::debug("[", BUILD, "] ", surfaces.size(), " surfaces of ", nb_triangles,
                    " triangles inserted in ", timer.duration(), ": ", mesh.nb_polyhedra(),
                    " tetrahedra, ", mesh.nb_vertices(), " vertices.");
    }
    {
      const Timer timer;
      // The tree indexes the recorded original boxes, so its hits are original tetrahedron
      // indices, matching `original`.
      const AABBTree<3> tree{boxes};
      interpolate_attributes(mesh, nb_original_vertices, original, tree);
      Logger::debug("[", BUILD, "] Attributes interpolated on ",
                    mesh.nb_vertices() - nb_original_vertices, " new vertices in ",
                    timer.duration(), ".");
    }
    const Timer regions_timer;
    // Swapping with empty vectors frees the boxes and original tetrahedra, which the facet walk
    // does not use.
    std::vector<BoundingBox<3>>().swap(boxes);
    std::vector<Tetra>().swap(original);

    // Facets: the added surfaces each lies on; regions join across the others.
    absl::flat_hash_map<uuid, index_t> surface_index;
    // Maps each surface id to its position in `surfaces`. Records naming any other mesh are
    // ignored below.
    for (index_t s = 0; s < surfaces.size(); ++s) surface_index.emplace(surfaces[s]->id(), s);
    // A region's root is its lowest tetrahedron: regions are numbered in that order.
    UnionFind regions(mesh.nb_polyhedra(), UnionFind::Roots::lowest);
    std::vector<index_t> on_surfaces;
    for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
      for (local_index_t f = 0; f < 4; ++f) {
        const auto adjacent = mesh.polyhedron_adjacent({t, f});
        // An interior facet is seen from both of its tetrahedra; it is handled only from the
        // lower-indexed one, so each facet is listed once.
        if (adjacent && *adjacent < t) continue;
        const Triple facet{mesh.polyhedron_vertex(t, FACETS[f][0]),
                           mesh.polyhedron_vertex(t, FACETS[f][1]),
                           mesh.polyhedron_vertex(t, FACETS[f][2])};
        on_surfaces.clear();
        // A facet may lie on several surfaces, or be named twice for the same one; sorting and
        // removing duplicates files it exactly once per surface.
        for (const auto& record : background.macro_facets(facet)) {
          const auto found = surface_index.find(record.mesh_id);
          if (found != surface_index.end()) on_surfaces.push_back(found->second);
        }
        std::sort(on_surfaces.begin(), on_surfaces.end());
        on_surfaces.erase(std::unique(on_surfaces.begin(), on_surfaces.end()), on_surfaces.end());
        for (const auto s : on_surfaces) input_triangles[s].push_back(facet);
        // A facet on any added surface separates regions. A border facet lying on a surface goes
        // to that surface's list only, never to the border list.
        if (!on_surfaces.empty()) continue;
        if (adjacent) {
          regions.unite(t, *adjacent);
        } else {
          input_triangles[border_input].push_back(facet);
        }
      }
    }
    region_of.assign(mesh.nb_polyhedra(), NO_ID);
    for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
      const auto root = regions.find(t);
      // Each root is its region's lowest tetrahedron, so region_of[root] is already set whenever t
      // is not a root. For example, with 0 and 2 joined and 1 alone, the regions are 0, 1, 0.
      region_of[t] = root == t ? nb_regions++ : region_of[root];
    }
    Logger::debug("[", BUILD, "] ", nb_regions, " regions found in ", regions_timer.duration(),
                  ".");
  }
  // The builder is released only after the block above has closed, so it outlives the background
  // modifier it was handed to.
  mesh_builder.reset();
  return result;
}

} // namespace internal
} // namespace velta
