/*
 * Tests build_model_topology in three and two dimensions by building surfaces and curves with the
 * grid and polyline makers, passing them as non-owning base pointers, and checking the counts of
 * vertices, corners, lines, surfaces and blocks, which surfaces bound which blocks, and the
 * winding and area of the triangles it returns. The first argument of build_model_topology is
 * passed empty in every call here. The helpers only convert owning vectors to pointer lists or
 * measure results. Each test builds its own meshes, so the tests share no state.
 */
#include <velta/conversion/model_topology.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

#include "platform/services/velta_conversion_model/mesh_makers.h"

namespace velta {
namespace {

using internal::build_model_topology;
using internal::ModelTopology;
using namespace test;

// The pointers borrow from `meshes`, so the owning vector must outlive every use of the result.
template <typename T>
std::vector<const T*> pointers(const std::vector<std::unique_ptr<T>>& meshes) {
  std::vector<const T*> result;
  for (const auto& mesh : meshes) result.push_back(mesh.get());
  return result;
}

// Surfaces are copied into a SurfaceMesh<3> pointer list because build_model_topology takes
// base-class pointers. Curves default to none.
ModelTopology<3> topology_of(const std::vector<std::unique_ptr<TriangulatedSurface<3>>>& faces,
                             const std::vector<std::unique_ptr<EdgedCurve<3>>>& curves = {}) {
  std::vector<const SurfaceMesh<3>*> surfaces;
  for (const auto& face : faces) surfaces.push_back(face.get());
  return build_model_topology<3>({}, pointers(curves), surfaces);
}

// Curves come first in the 2D overload, so topology_of(curves) reads naturally. A call such as
// topology_of({}, faces) still picks this overload, because only here does the second parameter
// take 2D triangulated surfaces.
ModelTopology<2>
topology_of(const std::vector<std::unique_ptr<EdgedCurve<2>>>& curves,
            const std::vector<std::unique_ptr<TriangulatedSurface<2>>>& faces = {}) {
  std::vector<const SurfaceMesh<2>*> surfaces;
  for (const auto& face : faces) surfaces.push_back(face.get());
  return build_model_topology<2>({}, pointers(curves), surfaces);
}

// In 2D this sums signed areas: the triangle (0,0), (1,0), (0,1) gives (1·1 − 0·0) / 2 = 0.5, and
// the same triangle wound clockwise gives −0.5. A total near a positive expected value therefore
// also checks the winding. In 3D each triangle adds its unsigned area.
template <index_t dimension>
double area(const ModelTopology<dimension>& topology,
            const typename ModelTopology<dimension>::Surface& surface) {
  double total = 0.;
  for (const auto& t : surface.triangles) {
    const auto& a = topology.vertices[t[0]];
    const Vector<dimension> u{a, topology.vertices[t[1]]};
    const Vector<dimension> v{a, topology.vertices[t[2]]};
    if constexpr (dimension == 2) {
      total += (u.value(0) * v.value(1) - u.value(1) * v.value(0)) / 2.;
    } else {
      total += cross(u, v).length() / 2.;
    }
  }
  return total;
}

/// Every surface's triangles agree on their orientation: each inner edge is run once each way.
template <index_t dimension>
bool consistently_oriented(const typename ModelTopology<dimension>::Surface& surface) {
  // Each triangle adds its three directed edges. Once sorted, a directed edge used by two
  // triangles sits next to its twin, and adjacent_find reports it. For example, (0,1,2) and
  // (0,1,3) both run 0→1 and fail. Border edges, used once, never fail.
  std::vector<std::pair<index_t, index_t>> directed;
  for (const auto& t : surface.triangles) {
    for (int i = 0; i < 3; ++i) directed.emplace_back(t[i], t[(i + 1) % 3]);
  }
  std::sort(directed.begin(), directed.end());
  return std::adjacent_find(directed.begin(), directed.end()) == directed.end();
}

// ---------------------------------------------------------------- 3D

TEST(ModelTopology3DTest, SixBoxFacesMakeOneBlockWhateverTheirWinding) {
  // The last case winds the top face against the five others, as a box built corner by
  // corner does.
  const std::array<bool, 6> windings[] = {
      {false, false, false, false, false, false},
      {false, true, false, false, false, false},
      {true, false, true, false, true, true},
  };
  // With n = 1 each face is four vertices and two triangles. The 24 input vertices must merge into
  // the 8 box corners, and the 12 box edges must become lines of exactly two vertices.
  for (const auto& flips : windings) {
    const auto faces = cube_faces(1, flips);
    const auto topology = topology_of(faces);
    EXPECT_EQ(topology.vertices.size(), 8u);
    EXPECT_EQ(topology.corners.size(), 8u);
    EXPECT_EQ(topology.lines.size(), 12u);
    // ASSERT rather than EXPECT because blocks[0] is read next.
    ASSERT_EQ(topology.surfaces.size(), 6u);
    ASSERT_EQ(topology.blocks.size(), 1u);
    EXPECT_EQ(topology.blocks[0].boundary_surfaces.size(), 6u);
    EXPECT_TRUE(topology.blocks[0].internal_surfaces.empty());
    EXPECT_EQ(topology.outer_boundary.size(), 6u);
    for (const auto& surface : topology.surfaces) {
      EXPECT_EQ(surface.boundary_lines.size(), 4u);
      // The output is checked to be coherently wound whichever input faces were flipped.
      EXPECT_TRUE(consistently_oriented<3>(surface));
    }
    for (const auto& line : topology.lines) {
      EXPECT_EQ(line.corners.size(), 2u);
      EXPECT_EQ(line.vertices.size(), 2u);
    }
  }
}

TEST(ModelTopology3DTest, CoincidentVerticesMergeWithinTheRelativeTolerance) {
  auto faces = cube_faces(1);
  // Far from the origin, a face moved by less than the tolerance still closes the box.
  for (auto& face : faces) {
    auto builder = TriangulatedSurfaceBuilder<3>::create(*face);
    for (index_t v = 0; v < face->nb_vertices(); ++v) {
      // Scaling by 1000 and shifting by millions makes the 1e-7 offset below tiny relative to the
      // coordinates. For example, the top face's vertex 0, (0,0,1), becomes (550000, 7810000,
      // −8000).
      builder->set_point(v, face->point(v) * 1000. + p3(550000., 7810000., -9000.));
    }
  }
  auto builder = TriangulatedSurfaceBuilder<3>::create(*faces[1]);
  // Only one vertex of one face moves. If it were not merged, the box would gain a ninth vertex
  // and stop being closed.
  builder->set_point(0, faces[1]->point(0) + p3(1e-7, -1e-7, 0.));
  const auto topology = topology_of(faces);
  EXPECT_EQ(topology.vertices.size(), 8u);
  EXPECT_EQ(topology.blocks.size(), 1u);
  // Each box corner gathers one vertex of each of its three faces.
  for (const auto& origins : topology.vertex_origins) EXPECT_EQ(origins.size(), 3u);
}

TEST(ModelTopology3DTest, InternalHorizontalSurfaceSplitsTheBoxIntoTwoBlocks) {
  // Faces cut in 2 x 2 so that their middle lines meet the horizontal surface at z = 0.5.
  auto faces = cube_faces(2, {false, true, false, true, false, false});
  // The middle surface is the seventh input, index 6. Its 2 x 2 grid puts vertices at x = 0.5 and
  // y = 0.5, matching the side faces' vertices along z = 0.5.
  faces.push_back(grid_patch<3>(p3(0, 0, 0.5), p3(1, 0, 0), p3(0, 1, 0), 2, 2));
  const auto topology = topology_of(faces);
  // Top, bottom, the middle one and the four sides cut in two.
  ASSERT_EQ(topology.surfaces.size(), 11u);
  ASSERT_EQ(topology.blocks.size(), 2u);
  // Output order is not assumed, so the middle surface is found through its input index.
  index_t middle = NO_ID;
  for (index_t s = 0; s < topology.surfaces.size(); ++s) {
    if (topology.surfaces[s].input_surface == 6u) middle = s;
  }
  ASSERT_NE(middle, NO_ID);
  // Each block is bounded by the top or bottom face, four half sides and the shared middle
  // surface: six in all.
  for (const auto& block : topology.blocks) {
    EXPECT_EQ(block.boundary_surfaces.size(), 6u);
    EXPECT_TRUE(block.internal_surfaces.empty());
    EXPECT_NE(std::find(block.boundary_surfaces.begin(), block.boundary_surfaces.end(), middle),
              block.boundary_surfaces.end());
  }
  // The outer boundary has 10 surfaces: top, bottom and the 8 side halves. It has 12 corners: the
  // 8 box corners plus 4 where the middle surface meets the vertical edges.
  EXPECT_EQ(topology.outer_boundary.size(), 10u);
  EXPECT_EQ(topology.corners.size(), 12u);
  // There are 20 lines: 12 box edges, with the 4 vertical ones cut in two (16), plus 4 where the
  // middle surface meets the sides.
  EXPECT_EQ(topology.lines.size(), 20u);
}

TEST(ModelTopology3DTest, FaultsAndHorizonMeetingAlongALineMakeAsManyBlocksAsRegions) {
  const struct {
    std::string name;
    double fault_bottom;
    double fault_height;
    std::size_t nb_blocks;
  } cases[] = {
      // Four sheets around the line where fault and horizon cross.
      {"fault through the whole box", 0., 1., 4},
      // Three sheets: the fault stops on the horizon.
      {"fault below the horizon", 0., 0.5, 3},
      {"fault above the horizon", 0.5, 0.5, 3},
  };
  for (const auto& test_case : cases) {
    auto faces = cube_faces(2, {true, false, true, false, false, true});
    faces.push_back(grid_patch<3>(p3(0, 0, 0.5), p3(1, 0, 0), p3(0, 1, 0), 2, 2));
    // The fault lies in the plane x = 0.5 and spans all of y. A full-height fault gets two rows so
    // that it has vertices on the horizon at z = 0.5. A half-height fault needs only one row,
    // since its edge already lies on z = 0.5.
    faces.push_back(grid_patch<3>(p3(0.5, 0, test_case.fault_bottom), p3(0, 1, 0),
                                  p3(0, 0, test_case.fault_height), 2,
                                  test_case.fault_height > 0.5 ? 2 : 1, true));
    const auto topology = topology_of(faces);
    ASSERT_EQ(topology.blocks.size(), test_case.nb_blocks) << test_case.name;
    for (const auto& block : topology.blocks) {
      EXPECT_TRUE(block.internal_surfaces.empty()) << test_case.name;
    }
    // Every surface inside the box separates two blocks; the others face the outside.
    std::vector<int> nb_blocks(topology.surfaces.size(), 0);
    for (const auto& block : topology.blocks) {
      for (const auto surface : block.boundary_surfaces) ++nb_blocks[surface];
    }
    for (index_t s = 0; s < topology.surfaces.size(); ++s) {
      // Inputs 0 to 5 are the box faces. Inputs 6 and up are the horizon and the fault, and each
      // of their pieces must bound exactly two blocks.
      const bool inside = topology.surfaces[s].input_surface >= 6u;
      EXPECT_EQ(nb_blocks[s], inside ? 2 : 1) << test_case.name << " surface " << s;
    }
  }
}

TEST(ModelTopology3DTest, FaultEndingInsideTheBoxIsAnInternalSurfaceOfItsOneBlock) {
  struct Case {
    std::string name;
    Point3D origin;
    Point3D u;
    Point3D v;
  };
  const Case cases[] = {
      // From the top face down to mid-depth, across the whole box: it touches the top and
      // two side faces and ends along a free border inside.
      {"hanging from the top", p3(0.5, 0, 0.5), p3(0, 1, 0), p3(0, 0, 0.5)},
      // Touching nothing.
      {"floating", p3(0.5, 0.25, 0.25), p3(0, 0.5, 0), p3(0, 0, 0.5)},
  };
  for (const auto& test_case : cases) {
    auto faces = cube_faces(2);
    // A 2 x 1 patch: two cells along u and one along v.
    faces.push_back(grid_patch<3>(test_case.origin, test_case.u, test_case.v, 2, 1));
    const auto topology = topology_of(faces);
    ASSERT_EQ(topology.blocks.size(), 1u) << test_case.name;
    const auto& block = topology.blocks[0];
    ASSERT_EQ(block.internal_surfaces.size(), 1u) << test_case.name;
    EXPECT_EQ(topology.surfaces[block.internal_surfaces[0]].input_surface, 6u) << test_case.name;
    // Together with exactly one internal surface, this means the fault stays one piece and every
    // other surface bounds the block.
    EXPECT_EQ(block.boundary_surfaces.size() + block.internal_surfaces.size(),
              topology.surfaces.size())
        << test_case.name;
    // The internal fault must not appear in the outer boundary.
    EXPECT_EQ(topology.outer_boundary.size(), block.boundary_surfaces.size()) << test_case.name;
  }
}

TEST(ModelTopology3DTest, NestedBoxesMakeACavityBlock) {
  auto faces = cube_faces(1);
  for (auto& face : cube_faces(1, {true, true, true, true, true, true})) {
    auto builder = TriangulatedSurfaceBuilder<3>::create(*face);
    for (index_t v = 0; v < face->nb_vertices(); ++v) {
      // The inner box becomes [0.25, 0.75]^3, with every face flipped relative to the outer box.
      builder->set_point(v, face->point(v) * 0.5 + p3(0.25, 0.25, 0.25));
    }
    faces.push_back(std::move(face));
  }
  const auto topology = topology_of(faces);
  ASSERT_EQ(topology.blocks.size(), 2u);
  // Block order is not assumed. The outer block is recognised by its 12 boundary surfaces: its own
  // 6 plus the cavity's 6.
  const auto outer_block = topology.blocks[0].boundary_surfaces.size() == 12u ? 0u : 1u;
  EXPECT_EQ(topology.blocks[outer_block].boundary_surfaces.size(), 12u);
  EXPECT_EQ(topology.blocks[1 - outer_block].boundary_surfaces.size(), 6u);
  EXPECT_EQ(topology.outer_boundary.size(), 6u);
}

TEST(ModelTopology3DTest, ClosedCurveGetsNoCorner) {
  const auto faces = cube_faces(1);
  std::vector<std::unique_ptr<EdgedCurve<3>>> curves;
  // A square loop at z = 0.5, strictly inside the box, so it meets no face.
  curves.push_back(polyline<3>(
      {p3(0.2, 0.2, 0.5), p3(0.8, 0.2, 0.5), p3(0.8, 0.8, 0.5), p3(0.2, 0.8, 0.5)}, true));
  const auto topology = topology_of(faces, curves);
  EXPECT_EQ(topology.corners.size(), 8u);
  // 13 lines: the 12 box edges plus the loop, which comes last at index 12.
  ASSERT_EQ(topology.lines.size(), 13u);
  const auto& loop = topology.lines.back();
  EXPECT_TRUE(loop.closed);
  EXPECT_TRUE(loop.corners.empty());
  // Four points plus the first point repeated at the end to close the loop give 5 entries.
  EXPECT_EQ(loop.vertices.size(), 5u);
  EXPECT_EQ(loop.vertices.front(), loop.vertices.back());
  ASSERT_EQ(topology.blocks.size(), 1u);
  EXPECT_EQ(topology.blocks[0].internal_lines, std::vector<index_t>{12});
}

TEST(ModelTopology3DTest, RefusesMissingMeshesAndNonFiniteVertices) {
  // A null surface pointer in the input.
  const std::vector<const SurfaceMesh<3>*> missing{nullptr};
  EXPECT_THROW(build_model_topology<3>({}, {}, missing), BrevanDataException);
  auto face = grid_patch<3>(p3(0, 0, 0), p3(1, 0, 0), p3(0, 1, 0), 1, 1);
  // Vertex 2 of the one-cell patch gets a NaN coordinate.
  TriangulatedSurfaceBuilder<3>::create(*face)->set_point(2, p3(NAN, 0, 0));
  const std::vector<const SurfaceMesh<3>*> surfaces{face.get()};
  EXPECT_THROW(build_model_topology<3>({}, {}, surfaces), BrevanDataException);
}

// ---------------------------------------------------------------- 2D

std::unique_ptr<EdgedCurve<2>> unit_square_outline() {
  // The extra points (0.5, 0) and (0.5, 1) give the splitting curve's ends existing outline
  // vertices to land on.
  return polyline<2>({p2(0, 0), p2(0.5, 0), p2(1, 0), p2(1, 1), p2(0.5, 1), p2(0, 1)}, true);
}

TEST(ModelTopology2DTest, SquareSplitByACurveMakesTwoSurfaces) {
  std::vector<std::unique_ptr<EdgedCurve<2>>> curves;
  curves.push_back(unit_square_outline());
  curves.push_back(polyline<2>({p2(0.5, 0), p2(0.5, 0.5), p2(0.5, 1)}, false));
  const auto topology = topology_of(curves);
  // The two corners are (0.5, 0) and (0.5, 1), where three curve edges meet. The outline splits
  // there into two lines, and the split curve is the third line.
  EXPECT_EQ(topology.corners.size(), 2u);
  ASSERT_EQ(topology.lines.size(), 3u);
  ASSERT_EQ(topology.surfaces.size(), 2u);
  index_t split = NO_ID;
  // Only the split curve has exactly 3 vertices with (0.5, 0.5) in the middle. Each outline half,
  // such as (0.5,0), (0,0), (0,1), (0.5,1), has 4.
  for (index_t l = 0; l < 3; ++l) {
    if (topology.lines[l].vertices.size() == 3 &&
        topology.vertices[topology.lines[l].vertices[1]] == p2(0.5, 0.5)) {
      split = l;
    }
  }
  ASSERT_NE(split, NO_ID);
  for (const auto& surface : topology.surfaces) {
    EXPECT_FALSE(surface.triangulation_failed);
    EXPECT_NEAR(area(topology, surface), 0.5, 1e-12);
    EXPECT_EQ(surface.boundary_lines.size(), 2u);
    EXPECT_NE(std::find(surface.boundary_lines.begin(), surface.boundary_lines.end(), split),
              surface.boundary_lines.end());
  }
  // Only the two outline halves face the outside.
  EXPECT_EQ(topology.outer_boundary.size(), 2u);
}

TEST(ModelTopology2DTest, RegionsWithHolesAndDanglingCurves) {
  struct Case {
    std::string name;
    std::vector<std::vector<Point2D>> open_curves;
    std::vector<std::vector<Point2D>> closed_curves;
    std::vector<double> areas;
    std::size_t nb_internal_lines;
  };
  const Case cases[] = {
      {"closed loop", {}, {{p2(0, 0), p2(1, 0), p2(1, 1), p2(0, 1)}}, {1.}, 0},
      {"hole",
       {},
       {{p2(0, 0), p2(1, 0), p2(1, 1), p2(0, 1)},
        {p2(0.25, 0.25), p2(0.75, 0.25), p2(0.75, 0.75), p2(0.25, 0.75)}},
       {0.75, 0.25},
       0},
      {"dangling curve from the border",
       {{p2(0, 0.5), p2(0.3, 0.5), p2(0.6, 0.6)}},
       {{p2(0, 0), p2(1, 0), p2(1, 1), p2(0, 1), p2(0, 0.5)}},
       {1.},
       1},
      {"loose curve inside",
       {{p2(0.3, 0.5), p2(0.6, 0.6)}},
       {{p2(0, 0), p2(1, 0), p2(1, 1), p2(0, 1)}},
       {1.},
       1},
  };
  for (const auto& test_case : cases) {
    std::vector<std::unique_ptr<EdgedCurve<2>>> curves;
    // Closed curves are added before open ones.
    for (const auto& points : test_case.closed_curves) curves.push_back(polyline<2>(points, true));
    for (const auto& points : test_case.open_curves) curves.push_back(polyline<2>(points, false));
    const auto topology = topology_of(curves);
    ASSERT_EQ(topology.surfaces.size(), test_case.areas.size()) << test_case.name;
    for (index_t s = 0; s < topology.surfaces.size(); ++s) {
      const auto& surface = topology.surfaces[s];
      EXPECT_FALSE(surface.triangulation_failed) << test_case.name;
      EXPECT_NEAR(area(topology, surface), test_case.areas[s], 1e-12) << test_case.name;
      EXPECT_TRUE(consistently_oriented<2>(surface)) << test_case.name;
    }
    // Only surfaces[0] is checked. In the cases with internal lines it is the only surface.
    EXPECT_EQ(topology.surfaces[0].internal_lines.size(), test_case.nb_internal_lines)
        << test_case.name;
    // A curve inside a region is an edge of its triangles.
    for (const auto line : topology.surfaces[0].internal_lines) {
      // Only the first edge of each internal line is looked for among the triangles.
      const auto a = topology.lines[line].vertices[0];
      const auto b = topology.lines[line].vertices[1];
      bool found = false;
      for (const auto& t : topology.surfaces[0].triangles) {
        for (int i = 0; i < 3; ++i) {
          // Either direction counts, because triangle winding is not tied to the curve's
          // direction.
          found = found || (t[i] == a && t[(i + 1) % 3] == b) || (t[i] == b && t[(i + 1) % 3] == a);
        }
      }
      EXPECT_TRUE(found) << test_case.name;
    }
  }
}

TEST(ModelTopology2DTest, InputTrianglesKeepTheirRegionWhateverTheirWinding) {
  for (const bool flip : {false, true}) {
    std::vector<std::unique_ptr<TriangulatedSurface<2>>> faces;
    // The two unit squares [0,1]^2 and [1,2]^2 share the side x = 1 and are wound opposite ways.
    // Each 2 x 2 grid gives 8 triangles.
    faces.push_back(grid_patch<2>(p2(0, 0), p2(1, 0), p2(0, 1), 2, 2, flip));
    faces.push_back(grid_patch<2>(p2(1, 0), p2(1, 0), p2(0, 1), 2, 2, !flip));
    const auto topology = topology_of({}, faces);
    ASSERT_EQ(topology.surfaces.size(), 2u);
    for (index_t s = 0; s < 2; ++s) {
      const auto& surface = topology.surfaces[s];
      ASSERT_TRUE(surface.input_surface.has_value());
      EXPECT_EQ(surface.triangles.size(), 8u);
      // The signed area is +1 only if the flipped input was rewound counter-clockwise.
      EXPECT_NEAR(area(topology, surface), 1., 1e-12);
    }
    EXPECT_NE(topology.surfaces[0].input_surface, topology.surfaces[1].input_surface);
    // The shared side is one line between two corners; the outer border a line from corner
    // to corner round the rest.
    EXPECT_EQ(topology.corners.size(), 2u);
    // The corners are (1,0) and (1,1), the ends of the shared side.
    EXPECT_EQ(topology.lines.size(), 3u);
  }
}

} // namespace
} // namespace velta
