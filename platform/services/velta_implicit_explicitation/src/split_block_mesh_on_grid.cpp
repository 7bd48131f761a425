/*
 * Refines a block's tetrahedral mesh so that isosurfaces of a grid function can later follow it
 * closely. It first fills missing vertex values from the grid. It then tests each interior edge of
 * the initial mesh once, finds the grid function's own crossing by bisection, and plans at most
 * one split per edge. The planned splits are applied one after another to a working copy of the
 * tetrahedra, with each tetrahedron on the edge cut in two. Finally the working copy is written
 * back into the solid, and each new vertex gets a unique vertex of its own in the model.
 */
#include <velta/implicit_explicitation/split_block_mesh_on_grid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <velta/basic/attribute_manager.h>
#include <velta/implicit_explicitation/computation_grid_explicitation.h>
#include <velta/mesh/grid_scalar_function.h>
#include <velta/model/brep_builder.h>

namespace velta {
namespace detail {
namespace {

using Edge = std::array<index_t, 2>;

// Orders the ends so that an edge reached from any tetrahedron gives the same key: (7, 3) and (3,
// 7) both give {3, 7}.
Edge make_edge(index_t a, index_t b) { return a < b ? Edge{a, b} : Edge{b, a}; }

constexpr std::array<std::array<local_index_t, 2>, 6> TETRAHEDRON_EDGES{
    {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}};

// A planned split of an initial-mesh edge: the parameter runs from 0 at edge[0] to 1 at edge[1],
// and the new vertex holds the isovalue.
struct Split {
  Edge edge;
  double parameter;
  double isovalue;
};

} // namespace

index_t split_block_mesh_from_isovalues_on_grid(BRep& model, const Block3D& block,
                                                TetrahedralSolid<3>& solid,
                                                VariableAttribute<double>& attribute,
                                                const Grid<3>& grid,
                                                std::string_view grid_attribute_name,
                                                absl::Span<const double> isovalues) {
  const auto function = GridScalarFunction<3>::find(grid, grid_attribute_name);
  auto at = [&](const Point3D& point) {
    return internal::grid_function_value(grid, function, point);
  };
  // Must come before the edge tests: a NaN end compares false with every isovalue, so its edges
  // would never straddle one.
  for (index_t v = 0; v < solid.nb_vertices(); ++v) {
    if (std::isnan(attribute.value(v))) attribute.set_value(v, at(solid.point(v)));
  }
  double smallest_cell = grid.cell_length_in_direction(0);
  for (index_t axis = 1; axis < 3; ++axis) {
    smallest_cell = std::min(smallest_cell, grid.cell_length_in_direction(axis));
  }

  // An edge of a facet with no adjacent tetrahedron lies on the block's border; these are gathered
  // first so that the edge loop can skip them.
  absl::flat_hash_set<Edge> border_edges;
  // A working copy of the tetrahedra, edited during splitting and written back in one pass at the
  // end.
  std::vector<std::array<index_t, 4>> tetrahedra(solid.nb_polyhedra());
  for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
    for (local_index_t i = 0; i < 4; ++i) tetrahedra[t][i] = solid.polyhedron_vertex(t, i);
    for (local_index_t f = 0; f < 4; ++f) {
      if (solid.polyhedron_adjacent({t, f})) continue;
      const auto facet = solid.polyhedron_facet_vertices({t, f});
      for (index_t i = 0; i < 3; ++i) border_edges.insert(make_edge(facet[i], facet[(i + 1) % 3]));
    }
  }

  std::vector<Split> splits;
  absl::flat_hash_set<Edge> seen;
  for (const auto& tetrahedron : tetrahedra) {
    for (const auto& [i, j] : TETRAHEDRON_EDGES) {
      const Edge edge = make_edge(tetrahedron[i], tetrahedron[j]);
      // Each edge is tested once, from the first tetrahedron that holds it.
      if (!seen.insert(edge).second || border_edges.contains(edge)) continue;
      const Point3D& a = solid.point(edge[0]);
      const Point3D& b = solid.point(edge[1]);
      const double length = std::sqrt(Vector3D{a, b}.dot(Vector3D{a, b}));
      const double va = attribute.value(edge[0]);
      const double vb = attribute.value(edge[1]);
      for (const double isovalue : isovalues) {
        if (!((va < isovalue && isovalue < vb) || (vb < isovalue && isovalue < va))) continue;
        // The crossing on the straight interpolation, e.g. va = 0, vb = 4 and isovalue 1 give
        // 0.25.
        const double linear = (isovalue - va) / (vb - va);
        // The grid function's crossing, by bisection between the two straddling ends.
        double low = 0.;
        double high = 1.;
        const bool rising = va < vb;
        // Forty halvings narrow the bracket to 2^-40 of the edge; `rising` tells which half still
        // holds the side below the isovalue.
        for (int step = 0; step < 40; ++step) {
          const double middle = 0.5 * (low + high);
          const double value = at(a + (b - a) * middle);
          if ((value < isovalue) == rising) {
            low = middle;
          } else {
            high = middle;
          }
        }
        const double crossing = 0.5 * (low + high);
        // E.g. for length 2, smallest cell 1, crossing 0.5 and linear 0.25, the gap is 0.5, which
        // exceeds 0.1, so the edge is split; crossings within a tenth of the edge of either end
        // are not split.
        if (std::abs(crossing - linear) * length > 0.1 * smallest_cell && crossing > 0.1 &&
            crossing < 0.9) {
          splits.push_back({edge, crossing, isovalue});
          // Only the first qualifying isovalue splits an edge.
          break;
        }
      }
    }
  }
  if (splits.empty()) return 0;

  // Other double vertex attributes are interpolated at new vertices; the function's own attribute
  // is excluded because it takes the isovalue exactly.
  std::vector<std::shared_ptr<VariableAttribute<double>>> interpolated;
  for (const auto name : solid.vertex_attribute_manager().attribute_names()) {
    auto typed = std::dynamic_pointer_cast<VariableAttribute<double>>(
        solid.vertex_attribute_manager().find_generic_attribute(name));
    if (typed && typed.get() != &attribute) interpolated.push_back(typed);
  }
  auto mesh_builder = TetrahedralSolidBuilder<3>::create(solid);
  // Maps each vertex to the working tetrahedra that hold it, so that the tetrahedra sharing an
  // edge can be found after earlier splits.
  absl::flat_hash_map<index_t, std::vector<index_t>> around;
  for (index_t t = 0; t < tetrahedra.size(); ++t) {
    for (const index_t v : tetrahedra[t]) around[v].push_back(t);
  }
  // Vertices from this index on are the ones added by splits.
  const index_t nb_initial_vertices = solid.nb_vertices();
  for (const auto& split : splits) {
    const auto [a, b] = split.edge;
    const index_t middle = mesh_builder->create_point(
        solid.point(a) + (solid.point(b) - solid.point(a)) * split.parameter);
    attribute.set_value(middle, split.isovalue);
    for (const auto& other : interpolated) {
      other->set_value(middle,
                       other->value(a) + (other->value(b) - other->value(a)) * split.parameter);
    }
    // Tetrahedra on the edge are those around a that also hold b.
    std::vector<index_t> shared;
    for (const index_t t : around[a]) {
      const auto& tetrahedron = tetrahedra[t];
      if (std::find(tetrahedron.begin(), tetrahedron.end(), b) != tetrahedron.end()) {
        shared.push_back(t);
      }
    }
    // A point of the edge replacing either end keeps each half positively oriented.
    for (const index_t t : shared) {
      // The original keeps a and takes middle for b, while the copy keeps b and takes middle for
      // a. The copy replaces t in b's list and joins its other vertices' lists, and both halves
      // join middle's list.
      auto second = tetrahedra[t];
      std::replace(tetrahedra[t].begin(), tetrahedra[t].end(), b, middle);
      std::replace(second.begin(), second.end(), a, middle);
      const index_t added = static_cast<index_t>(tetrahedra.size());
      tetrahedra.push_back(second);
      auto& list_b = around[b];
      std::replace(list_b.begin(), list_b.end(), t, added);
      for (const index_t v : second) {
        if (v != b && v != middle) around[v].push_back(added);
      }
      around[middle].push_back(t);
      around[middle].push_back(added);
    }
  }
  // All old polyhedra are deleted and the working list is recreated, so no index remapping is
  // needed; adjacencies are then recomputed.
  mesh_builder->delete_polyhedra(std::vector<bool>(solid.nb_polyhedra(), true));
  for (const auto& tetrahedron : tetrahedra) mesh_builder->create_tetrahedron(tetrahedron);
  mesh_builder->compute_polyhedron_adjacencies();
  mesh_builder.reset();

  BRepBuilder builder(model);
  // New solid vertices map in order to new unique vertices, e.g. 3 new vertices from index 100 map
  // 100, 101 and 102 to first, first + 1 and first + 2.
  const index_t first = builder.create_unique_vertices(solid.nb_vertices() - nb_initial_vertices);
  for (index_t v = nb_initial_vertices; v < solid.nb_vertices(); ++v) {
    builder.set_unique_vertex({block.component_id(), v}, first + v - nb_initial_vertices);
  }
  // Equals the number of vertices added.
  return static_cast<index_t>(splits.size());
}

} // namespace detail
} // namespace velta
