/*
 * Tests for DuplicatedCell3D on the unit cell [1, 2]^3. Planes and fans of triangles are cut into
 * the cell, and the fixture repaints the connected blocks after each cut. The tests check piece
 * counts and which of the eight corners each piece owns, with corners ordered x fastest, then y,
 * then z. They also check point location, the duplicate chosen on each side of a facet or vertex,
 * corners lying on a plane, per-piece meshes, copying, and refusal of a degenerate triangle.
 */
#include <velta/implicit/scalar_function/cell/duplicated_cell_3d.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <velta/background_solid/background_solid.h>
#include <velta/basic/attribute.h>
#include <velta/mesh/light_regular_grid.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {
namespace {

using internal::DuplicatedCell3D;
using internal::ON_DISCONTINUITY_VALUE_NODE;
using internal::UNSET_VALUE_NODE;

// The plane z = height(x, y) as two triangles over [-1, 4]^2.
std::unique_ptr<TriangulatedSurface<3>> plane(const std::function<double(double, double)>& height) {
  // The four corners span [-1, 4]^2, well past the cell footprint [1, 2]^2, so the plane crosses
  // the whole cell.
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (const auto& [x, y] :
       std::vector<std::pair<double, double>>{{-1., -1.}, {4., -1.}, {4., 4.}, {-1., 4.}}) {
    builder->create_point(Point<3>{{x, y, height(x, y)}});
  }
  builder->create_triangle({0, 1, 2});
  builder->create_triangle({0, 2, 3});
  return surface;
}

// The plane z = 1.5 as four triangles around vertex 4 at (1.5, 1.5, 1.5), inside the cell.
std::unique_ptr<TriangulatedSurface<3>> fan_plane() {
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{
           {-1., -1.}, {4., -1.}, {4., 4.}, {-1., 4.}, {1.5, 1.5}}) {
    builder->create_point(Point<3>{{x, y, 1.5}});
  }
  // Each outer side is joined to the centre vertex 4, so every triangle touches the vertex inside
  // the cell.
  for (index_t side = 0; side < 4; ++side) {
    builder->create_triangle({side, (side + 1) % 4, 4});
  }
  return surface;
}

// Lists every triangle index, so that a cut inserts the whole surface.
std::vector<index_t> all_triangles(const TriangulatedSurface<3>& surface) {
  std::vector<index_t> triangles(surface.nb_polygons());
  for (index_t triangle = 0; triangle < triangles.size(); ++triangle)
    triangles[triangle] = triangle;
  return triangles;
}

// Cell (1, 1, 1) of a 3 x 3 x 3 grid of unit cells: the box [1, 2]^3.
class DuplicatedCell3DTest : public ::testing::Test {
protected:
  // Members are built in declaration order, so grid_ exists before cell_ is built from it.
  DuplicatedCell3DTest() : grid_(Point<3>{}, {3, 3, 3}, {1., 1., 1.}), cell_(grid_, {1, 1, 1}) {}

  void cut(const TriangulatedSurface<3>& surface) {
    // A failed ASSERT inside this helper returns only from the helper, so the test goes on
    // running.
    ASSERT_TRUE(cell_.insert_surface_triangles_in_cell(surface, all_triangles(surface)));
    cell_.paint_connected_blocks();
  }

  // The loop variable is a local_index_t, so the corner overload is called.
  std::vector<index_t> owners() const {
    std::vector<index_t> result;
    for (local_index_t corner = 0; corner < 8; ++corner) {
      result.push_back(cell_.cell_duplicate_index(corner));
    }
    return result;
  }

  LightRegularGrid<3> grid_;
  DuplicatedCell3D cell_;
};

TEST_F(DuplicatedCell3DTest, UncutCellIsOnePieceOwningEveryCorner) {
  cell_.paint_connected_blocks();
  ASSERT_EQ(cell_.nb_cell_duplicates(), 1);
  EXPECT_EQ(owners(), std::vector<index_t>(8, 0));
  for (local_index_t corner = 0; corner < 8; ++corner) {
    EXPECT_EQ(cell_.mesh().point(corner),
              grid_.grid_point(grid_.cell_vertex_indices({1, 1, 1}, corner)));
  }
  EXPECT_EQ(cell_.cell_duplicate_index(Point<3>{{1.5, 1.5, 1.5}}), DuplicatedCell3D::Duplicates{0});
  // (2.5, 1.5, 1.5) lies outside the cell, so no duplicate is found there.
  EXPECT_TRUE(cell_.cell_duplicate_index(Point<3>{{2.5, 1.5, 1.5}}).empty());
}

TEST_F(DuplicatedCell3DTest, HorizontalPlaneMakesTwoPieces) {
  // The plane z = 1.5 separates corners 0 to 3 at z = 1 from corners 4 to 7 at z = 2.
  const auto surface = plane([](double, double) { return 1.5; });
  cut(*surface);
  ASSERT_EQ(cell_.nb_cell_duplicates(), 2);
  const auto bottom = cell_.cell_duplicate_index(local_index_t{0});
  const auto top = cell_.cell_duplicate_index(local_index_t{4});
  EXPECT_NE(bottom, top);
  EXPECT_EQ(owners(), (std::vector<index_t>{bottom, bottom, bottom, bottom, top, top, top, top}));
  EXPECT_EQ(cell_.tetrahedron_duplicate(0), 0u) << "pieces are numbered by lowest tetrahedron";
  for (local_index_t corner = 0; corner < 8; ++corner) {
    // No corner lies on the plane, so none of the 12 cell edges records a duplicate.
    for (local_index_t edge = 0; edge < 12; ++edge) {
      EXPECT_FALSE(cell_.cell_node_edge_duplicate(corner, edge));
    }
  }
  EXPECT_EQ(cell_.cell_duplicate_index(Point<3>{{1.3, 1.6, 1.2}}),
            DuplicatedCell3D::Duplicates{bottom});
  EXPECT_EQ(cell_.cell_duplicate_index(Point<3>{{1.3, 1.6, 1.8}}),
            DuplicatedCell3D::Duplicates{top});
  const auto on_plane = cell_.cell_duplicate_index(Point<3>{{1.3, 1.6, 1.5}});
  EXPECT_EQ(std::set<index_t>(on_plane.begin(), on_plane.end()), (std::set<index_t>{bottom, top}));
  // The facets of the triangles separate the pieces: up out of the bottom piece.
  const Vector<3> up{{0., 0., 1.}};
  for (index_t triangle = 0; triangle < 2; ++triangle) {
    // The returned piece is the one that the direction leaves from: up gives bottom, and down
    // gives top.
    EXPECT_EQ(cell_.discontinuity_facet_duplicate(surface->id(), triangle, up), bottom);
    EXPECT_EQ(cell_.discontinuity_facet_duplicate(surface->id(), triangle, up * -1.), top);
  }
  EXPECT_FALSE(cell_.discontinuity_facet_duplicate(uuid{}, 0, up));
}

TEST_F(DuplicatedCell3DTest, PlaneThroughCornerZeroLeavesItToTheGrid) {
  // 2x + 3y - 4z = 1 holds at corner 0 (1, 1, 1); corners 1, 2, 3 and 7 lie above it in x,
  // corners 4, 5 and 6 on the other side.
  cut(*plane([](double x, double y) { return (2. * x + 3. * y - 1.) / 4.; }));
  ASSERT_EQ(cell_.nb_cell_duplicates(), 2);
  const auto first = cell_.cell_duplicate_index(local_index_t{1});
  const auto second = cell_.cell_duplicate_index(local_index_t{4});
  EXPECT_NE(first, second);
  EXPECT_EQ(owners(), (std::vector<index_t>{UNSET_VALUE_NODE, first, first, first, second, second,
                                            second, first}));
  for (index_t duplicate = 0; duplicate < 2; ++duplicate) {
    EXPECT_EQ(cell_.duplicate_value_node_index(duplicate, 0), ON_DISCONTINUITY_VALUE_NODE);
    EXPECT_TRUE(cell_.node_is_on_duplicate_and_discontinuity(0, duplicate));
  }
  // Edges 0 and 1 at corner 0 lie on the first side and edge 8 on the second, while edge 3 gives
  // no duplicate.
  EXPECT_EQ(cell_.cell_node_edge_duplicate(0, 0), first);
  EXPECT_EQ(cell_.cell_node_edge_duplicate(0, 1), first);
  EXPECT_EQ(cell_.cell_node_edge_duplicate(0, 8), second);
  EXPECT_FALSE(cell_.cell_node_edge_duplicate(0, 3));
  // Local corner 8 is out of range for the eight corners.
  EXPECT_THROW(cell_.cell_node_edge_duplicate(8, 0), std::out_of_range);
}

TEST_F(DuplicatedCell3DTest, VertexDuplicateFollowsTheDirection) {
  const auto surface = fan_plane();
  cut(*surface);
  ASSERT_EQ(cell_.nb_cell_duplicates(), 2);
  const auto bottom = cell_.cell_duplicate_index(local_index_t{0});
  const auto top = cell_.cell_duplicate_index(local_index_t{7});
  const Vector<3> up{{0., 0., 1.}};
  for (index_t triangle = 0; triangle < 4; ++triangle) {
    // For every triangle around the interior vertex, up gives bottom and down gives top.
    EXPECT_EQ(cell_.discontinuity_vertex_duplicate(surface->id(), 4, triangle, up), bottom);
    EXPECT_EQ(cell_.discontinuity_vertex_duplicate(surface->id(), 4, triangle, up * -1.), top);
  }
  // Surface vertices outside the cell are not in its mesh.
  EXPECT_FALSE(cell_.discontinuity_vertex_duplicate(surface->id(), 0, 0, up));
}

TEST_F(DuplicatedCell3DTest, NewDuplicateOnANodeTakesTheCorner) {
  // 2x + 3y - 4z = 4 holds at corner 2 (1, 2, 1) only; corner 3 lies on one side.
  cut(*plane([](double x, double y) { return (2. * x + 3. * y - 4.) / 4.; }));
  ASSERT_EQ(cell_.nb_cell_duplicates(), 2);
  EXPECT_EQ(cell_.cell_duplicate_index(local_index_t{2}), UNSET_VALUE_NODE);
  const auto corner3 = cell_.cell_duplicate_index(local_index_t{3});
  const auto others = cell_.cell_duplicate_index(local_index_t{0});
  EXPECT_EQ(cell_.cell_node_edge_duplicate(2, 1), others);
  EXPECT_EQ(cell_.cell_node_edge_duplicate(2, 2), corner3);
  EXPECT_EQ(cell_.cell_node_edge_duplicate(2, 10), others);
  // The new piece is appended as index 2 and takes corner 2. The edge duplicates recorded for
  // corner 2 and its discontinuity marks are cleared.
  cell_.create_cell_duplicate_on_node(2);
  ASSERT_EQ(cell_.nb_cell_duplicates(), 3);
  EXPECT_EQ(cell_.cell_duplicate_index(local_index_t{2}), 2u);
  EXPECT_TRUE(cell_.cell_duplicate_is_active(2));
  for (const local_index_t edge : {1, 2, 10}) {
    EXPECT_FALSE(cell_.cell_node_edge_duplicate(2, edge));
  }
  for (index_t duplicate = 0; duplicate < 3; ++duplicate) {
    EXPECT_EQ(cell_.duplicate_value_node_index(duplicate, 2), UNSET_VALUE_NODE);
  }
  EXPECT_THROW(cell_.cell_duplicate_is_active(3), std::out_of_range);
}

TEST_F(DuplicatedCell3DTest, InactiveDuplicatesAreNeverLocated) {
  cut(*plane([](double, double) { return 1.5; }));
  const auto bottom = cell_.cell_duplicate_index(local_index_t{0});
  const auto top = cell_.cell_duplicate_index(local_index_t{7});
  // This makes inactive the bottom piece, which owns corner 0.
  cell_.set_node_duplicate_as_inactive(0);
  EXPECT_TRUE(cell_.cell_duplicate_index(Point<3>{{1.3, 1.6, 1.2}}).empty());
  // On the plane, only the still-active top piece is returned.
  EXPECT_EQ(cell_.cell_duplicate_index(Point<3>{{1.3, 1.6, 1.5}}),
            DuplicatedCell3D::Duplicates{top});
  EXPECT_FALSE(cell_.cell_duplicate_is_active(bottom));
  EXPECT_TRUE(cell_.cell_is_active());
  // Corner 7 belongs to the top piece, so every piece is now inactive.
  cell_.set_node_duplicate_as_inactive(7);
  EXPECT_FALSE(cell_.cell_is_active());
}

TEST_F(DuplicatedCell3DTest, DuplicateMeshesSplitTheCellAndCarryTheCornerNodes) {
  cut(*plane([](double, double) { return 1.5; }));
  const auto bottom = cell_.cell_duplicate_index(local_index_t{0});
  for (local_index_t corner = 0; corner < 8; ++corner) {
    // Value nodes 100 to 107 are set on the bottom piece only, so the top piece keeps UNSET at
    // every corner.
    cell_.set_duplicate_value_node_index(bottom, corner, 100 + corner);
  }
  index_t nb_tetrahedra = 0;
  for (index_t duplicate = 0; duplicate < 2; ++duplicate) {
    // Each piece's mesh keeps every cell vertex but only that piece's tetrahedra. The two counts
    // sum to the cell total, which is checked below.
    const auto mesh = cell_.cell_duplicate_mesh(duplicate);
    EXPECT_EQ(mesh->nb_vertices(), cell_.mesh().nb_vertices());
    nb_tetrahedra += mesh->nb_polyhedra();
    const auto nodes = mesh->vertex_attribute_manager().find_attribute<index_t>(
        DuplicatedCell3D::VALUE_NODE_INDEX_ATTRIBUTE_NAME);
    for (local_index_t corner = 0; corner < 8; ++corner) {
      EXPECT_EQ(nodes->value(corner), duplicate == bottom ? 100u + corner : UNSET_VALUE_NODE);
    }
  }
  EXPECT_EQ(nb_tetrahedra, cell_.mesh().nb_polyhedra());
}

TEST_F(DuplicatedCell3DTest, CopyTakesTheCutsAndKeepsCutting) {
  cut(*plane([](double, double) { return 1.5; }));
  DuplicatedCell3D copied{grid_, {1, 1, 1}};
  // The copy takes the other cell's mesh and pieces.
  copied.copy(cell_);
  EXPECT_EQ(copied.nb_cell_duplicates(), 2);
  EXPECT_EQ(copied.mesh().nb_polyhedra(), cell_.mesh().nb_polyhedra());
  // A second, vertical plane in the copy makes four pieces there only.
  auto vertical = TriangulatedSurface<3>::create();
  {
    auto builder = TriangulatedSurfaceBuilder<3>::create(*vertical);
    for (const auto& [y, z] :
         std::vector<std::pair<double, double>>{{-1., -1.}, {4., -1.}, {4., 4.}, {-1., 4.}}) {
      builder->create_point(Point<3>{{1.5, y, z}});
    }
    builder->create_triangle({0, 1, 2});
    builder->create_triangle({0, 2, 3});
  }
  // This inserts the plane x = 1.5 into the copy only. The check that the original still has two
  // pieces shows the copy is independent.
  ASSERT_TRUE(copied.insert_surface_triangles_in_cell(*vertical, {0, 1}));
  copied.paint_connected_blocks();
  EXPECT_EQ(copied.nb_cell_duplicates(), 4);
  EXPECT_EQ(cell_.nb_cell_duplicates(), 2);
  std::set<index_t> corner_owners;
  for (local_index_t corner = 0; corner < 8; ++corner) {
    corner_owners.insert(copied.cell_duplicate_index(corner));
  }
  EXPECT_EQ(corner_owners.size(), 4u);
}

TEST_F(DuplicatedCell3DTest, DegenerateTriangleIsRefusedAndChangesNothing) {
  auto surface = TriangulatedSurface<3>::create();
  {
    auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
    // The three points are collinear, so the triangle has zero area even though it passes through
    // the cell centre.
    builder->create_point(Point<3>{{0., 0., 0.}});
    builder->create_point(Point<3>{{1.5, 1.5, 1.5}});
    builder->create_point(Point<3>{{3., 3., 3.}});
    builder->create_triangle({0, 1, 2});
  }
  const auto nb_tetrahedra = cell_.mesh().nb_polyhedra();
  // The insertion is refused, and the tetrahedron count shows the cell mesh is unchanged.
  EXPECT_FALSE(cell_.insert_surface_triangles_in_cell(*surface, {0}));
  EXPECT_EQ(cell_.mesh().nb_polyhedra(), nb_tetrahedra);
}

} // namespace
} // namespace velta
