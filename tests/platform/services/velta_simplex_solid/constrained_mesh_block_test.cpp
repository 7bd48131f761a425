/*
 * Tests detail::tetrahedralize_block and constrained_mesh_block on closed surfaces built from
 * voxel faces. check_conforming checks that the tetrahedra are positive, that they match the
 * boundary triangles facet for facet, and that they fill the expected volume. The tests also check
 * that given points become vertices, with duplicates merged. Bad boundaries or points must raise
 * BrevanDataException, and the message must carry the function's tag and the block's name. The
 * model-level test further checks that each block vertex is tied to a unique vertex, with surface
 * vertices sharing their surface's ties, and that a refused call leaves the block mesh unchanged.
 */
#include <velta/simplex_solid/constrained_mesh_block.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/model/brep_builder.h>

namespace velta {
namespace {

// The outer faces of a set of voxels of size 1/n (each split into two triangles, wound at
// random so that the mesher has to orient them): a conforming closed surface.
std::unique_ptr<TriangulatedSurface<3>>
voxel_boundary(index_t n, std::array<index_t, 3> cells,
               const std::function<bool(index_t, index_t, index_t)>& filled) {
  // Indices are signed so that a neighbour at −1 can be tested. Anything outside the cell grid
  // counts as empty, which puts a face on the outer sides.
  const auto inside = [&](long i, long j, long k) {
    return i >= 0 && j >= 0 && k >= 0 && i < static_cast<long>(cells[0]) &&
           j < static_cast<long>(cells[1]) && k < static_cast<long>(cells[2]) && filled(i, j, k);
  };
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  // Lattice nodes are cached so that faces meeting at a node share one vertex, which keeps the
  // surface conforming.
  std::map<std::array<index_t, 3>, index_t> vertex;
  const auto at = [&](std::array<index_t, 3> node) {
    const auto found = vertex.find(node);
    if (found != vertex.end()) return found->second;
    return vertex[node] = builder->create_point(
               Point3D{{double(node[0]) / n, double(node[1]) / n, double(node[2]) / n}});
  };
  index_t flip = 0;
  for (index_t i = 0; i < cells[0]; ++i) {
    for (index_t j = 0; j < cells[1]; ++j) {
      for (index_t k = 0; k < cells[2]; ++k) {
        if (!inside(i, j, k)) continue;
        for (index_t axis = 0; axis < 3; ++axis) {
          for (index_t side = 0; side < 2; ++side) {
            std::array<long, 3> next{long(i), long(j), long(k)};
            next[axis] += side == 0 ? -1 : 1;
            // A face is emitted only where the cell across it is empty, so faces between two
            // filled cells are left out.
            if (inside(next[0], next[1], next[2])) continue;
            std::array<std::array<index_t, 3>, 4> quad;
            // Corner c walks (0,0), (1,0), (1,1), (0,1) over the two other axes, going around the
            // face in order. The face itself is offset by `side` along `axis`.
            for (index_t c = 0; c < 4; ++c) {
              std::array<index_t, 3> node{i, j, k};
              node[axis] += side;
              node[(axis + 1) % 3] += c == 1 || c == 2;
              node[(axis + 2) % 3] += c >= 2;
              quad[c] = node;
            }
            std::array<index_t, 4> v{at(quad[0]), at(quad[1]), at(quad[2]), at(quad[3])};
            // Every third quad gets both triangles reversed. This mixes windings while still
            // splitting on the v[0]–v[2] diagonal.
            if (++flip % 3 == 0) {
              builder->create_triangle({v[0], v[2], v[1]});
              builder->create_triangle({v[0], v[3], v[2]});
            } else {
              builder->create_triangle({v[0], v[1], v[2]});
              builder->create_triangle({v[0], v[2], v[3]});
            }
          }
        }
      }
    }
  }
  builder->compute_polygon_adjacencies();
  return surface;
}

// The scalar triple product equals six times the signed volume. It is positive when p[3] lies on
// the side that the cross product of the first two edges points to.
double volume6(const Tetrahedron& tetrahedron) {
  const auto& p = tetrahedron.vertices();
  return cross(Vector3D{p[0], p[1]}, Vector3D{p[0], p[2]}).dot(Vector3D{p[0], p[3]});
}

// Every tetrahedron positive, every facet shared by two tetrahedra or lying on the boundary,
// every boundary triangle a facet of exactly one tetrahedron and nothing else on the boundary;
// returns the volume.
double check_conforming(const TetrahedralSolid<3>& solid, const TriangulatedSurface<3>& boundary,
                        const std::vector<index_t>& boundary_vertices) {
  // Facets are keyed by their sorted vertex triple, and the value counts how many tetrahedra have
  // that facet.
  std::map<std::array<index_t, 3>, int> facets;
  double volume = 0.;
  for (index_t t = 0; t < solid.nb_polyhedra(); ++t) {
    const double v6 = volume6(solid.tetrahedron(t));
    EXPECT_GT(v6, 0.) << "tetrahedron " << t;
    volume += v6 / 6.;
    for (local_index_t f = 0; f < 4; ++f) {
      auto facet = solid.polyhedron_facet_vertices({t, f});
      std::array<index_t, 3> key{facet[0], facet[1], facet[2]};
      std::sort(key.begin(), key.end());
      ++facets[key];
    }
  }
  std::set<std::array<index_t, 3>> triangles;
  for (index_t p = 0; p < boundary.nb_polygons(); ++p) {
    std::array<index_t, 3> key;
    for (local_index_t k = 0; k < 3; ++k) {
      // boundary_vertices maps each boundary vertex to a solid vertex, and that solid vertex must
      // sit at the same position.
      key[k] = boundary_vertices[boundary.polygon_vertex(p, k)];
      EXPECT_EQ(solid.point(key[k]), boundary.point(boundary.polygon_vertex(p, k)));
    }
    std::sort(key.begin(), key.end());
    triangles.insert(key);
    const auto found = facets.find(key);
    EXPECT_TRUE(found != facets.end() && found->second == 1) << "boundary triangle " << p;
  }
  for (const auto& [facet, count] : facets) {
    EXPECT_EQ(count, triangles.count(facet) ? 1 : 2)
        << "facet " << facet[0] << " " << facet[1] << " " << facet[2];
  }
  return volume;
}

// With cells of size 1/2 on a 4×4×2 grid, this leaves out the quarter where i and j are both ≥ 2.
// The result is a 2×2×1 slab minus a 1×1×1 corner, so its volume is 3.
bool l_shape(index_t i, index_t j, index_t) { return i < 2 || j < 2; }

struct Case {
  std::string name;
  std::array<index_t, 3> cells;
  std::function<bool(index_t, index_t, index_t)> filled;
  double volume;
};

TEST(ConstrainedMeshBlock, FillsBlocksKeepingTheirBoundaryAndPoints) {
  // The volumes follow from cells of size 1/2: a 2×2×2 grid gives 1. A 4×4×4 grid gives 8, minus
  // its central 2×2×2 cells (a volume of 1), which leaves 7.
  const std::vector<Case> cases{
      {"convex box", {2, 2, 2}, [](index_t, index_t, index_t) { return true; }, 1.},
      {"L-shaped block", {4, 4, 2}, l_shape, 3.},
      {"box with a hole",
       {4, 4, 4},
       [](index_t i, index_t j, index_t k) {
         return !(i >= 1 && i <= 2 && j >= 1 && j <= 2 && k >= 1 && k <= 2);
       },
       7.}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto boundary = voxel_boundary(2, test.cells, test.filled);
    // Inside points, one given twice and one on a boundary vertex.
    const std::vector<Point3D> points{Point3D{{0.31, 0.27, 0.43}}, Point3D{{0.2, 0.7, 0.61}},
                                      Point3D{{0.31, 0.27, 0.43}}, Point3D{{0.5, 0., 0.5}}};
    // Standard output is captured to check that meshing prints nothing.
    testing::internal::CaptureStdout();
    const auto result = detail::tetrahedralize_block("block 7", *boundary, points);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const auto volume = check_conforming(*result.solid, *boundary, result.boundary_vertices);
    EXPECT_NEAR(volume, test.volume, 1e-9);
    ASSERT_EQ(result.point_vertices.size(), points.size());
    for (index_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(result.solid->point(result.point_vertices[i]), points[i]);
    }
    // Points 0 and 2 are equal, so they must map to the same solid vertex.
    EXPECT_EQ(result.point_vertices[0], result.point_vertices[2]);
  }
}

TEST(ConstrainedMeshBlock, RefusesBadBoundariesAndPointsNamingTheBlock) {
  const auto closed = voxel_boundary(2, {4, 4, 2}, l_shape);
  auto open = voxel_boundary(2, {4, 4, 2}, l_shape);
  {
    auto builder = TriangulatedSurfaceBuilder<3>::create(*open);
    std::vector<bool> to_delete(open->nb_polygons(), false);
    // Removing one triangle opens a hole in the otherwise closed boundary.
    to_delete[3] = true;
    builder->delete_polygons(to_delete);
  }
  struct Bad {
    const TriangulatedSurface<3>* boundary;
    std::vector<Point3D> points;
  };
  const std::vector<Bad> cases{{open.get(), {}},
                               // In the notch of the L, inside its bounding box.
                               {closed.get(), {Point3D{{1.5, 1.5, 0.5}}}}};
  for (const auto& test : cases) {
    try {
      detail::tetrahedralize_block("block 7", *test.boundary, test.points);
      ADD_FAILURE() << "accepted";
    } catch (const BrevanDataException& error) {
      const std::string message = error.what();
      // rfind with position 0 only matches at the start, so the message must begin with the tag.
      EXPECT_EQ(message.rfind("[constrained_mesh_block] ", 0), 0u) << message;
      EXPECT_NE(message.find("block 7"), std::string::npos) << message;
    }
  }
}

TEST(ConstrainedMeshBlock, MeshesAModelBlockAndTiesItsVertices) {
  BRep model;
  BRepBuilder builder(model);
  const uuid surface = builder.add_surface();
  builder.update_surface_mesh(surface, voxel_boundary(2, {4, 4, 2}, l_shape));
  const auto& surface_mesh = model.surface(surface).get_mesh();
  // The unique vertices are created in one run starting at `first`, so surface vertex v is tied to
  // unique vertex first + v.
  const index_t first = builder.create_unique_vertices(surface_mesh.nb_vertices());
  const ComponentID surface_component(ComponentType("Surface"), surface);
  for (index_t v = 0; v < surface_mesh.nb_vertices(); ++v) {
    builder.set_unique_vertex({surface_component, v}, first + v);
  }
  const uuid block = builder.add_block();
  builder.set_block_name(block, "lower unit");
  builder.add_surface_block_boundary_relationship(surface, block);

  const std::vector<Point3D> points{Point3D{{0.5, 1.5, 0.5}}, Point3D{{1.5, 0.25, 0.75}}};
  // The mapping holds, for each point, a list of the block vertices at that point.
  const auto mapping = constrained_mesh_block(model, builder, model.block(block), points);
  const auto& mesh = model.block(block).get_mesh();
  ASSERT_EQ(mapping.size(), 2u);
  for (index_t i = 0; i < 2; ++i) {
    ASSERT_EQ(mapping[i].size(), 1u);
    EXPECT_EQ(mesh.point(mapping[i][0]), points[i]);
  }
  // Every surface vertex has exactly one block vertex at its place, sharing its unique vertex.
  const ComponentID block_component(ComponentType("Block"), block);
  for (index_t v = 0; v < surface_mesh.nb_vertices(); ++v) {
    const auto block_vertices = model.component_mesh_vertices(first + v, block_component);
    ASSERT_EQ(block_vertices.size(), 1u);
    EXPECT_EQ(mesh.point(block_vertices[0]), surface_mesh.point(v));
  }
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    // Interior vertices created by the mesher must be tied to a unique vertex as well.
    EXPECT_NE(model.unique_vertex({block_component, v}), NO_ID);
  }

  // A boundary with a hole in it: the block is named in the refusal, its mesh left as it was.
  const index_t nb_tetrahedra = mesh.nb_polyhedra();
  ASSERT_GT(nb_tetrahedra, 0u);
  {
    auto torn = voxel_boundary(2, {4, 4, 2}, l_shape);
    auto torn_builder = TriangulatedSurfaceBuilder<3>::create(*torn);
    std::vector<bool> to_delete(torn->nb_polygons(), false);
    to_delete[0] = true;
    torn_builder->delete_polygons(to_delete);
    builder.update_surface_mesh(surface, std::move(torn));
  }
  try {
    constrained_mesh_block(model, builder, model.block(block), {});
    ADD_FAILURE() << "accepted";
  } catch (const BrevanDataException& error) {
    // The model-level call must name the block by its name.
    EXPECT_NE(std::string(error.what()).find("lower unit"), std::string::npos) << error.what();
  }
  EXPECT_EQ(model.block(block).get_mesh().nb_polyhedra(), nb_tetrahedra);
}

} // namespace
} // namespace velta
