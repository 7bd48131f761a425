/*
 * Tests for DuplicatedCell2D on cell (1, 1) of a grid whose cells are 2 wide and 1 high. Curves
 * built as polylines are cut into the cell, and the fixture repaints it after every cut. Each test
 * then checks how many pieces (duplicates) result and which corners each piece owns. It also
 * checks where points are located, how corners lying on a curve are handled, and how pieces are
 * made inactive. The last test checks that the debug files reload as the same mesh.
 */
#include <velta/implicit/scalar_function/cell/duplicated_cell_2d.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velta/background_surface/background_surface.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/light_regular_grid.h>
#include <velta/mesh/native_io.h>
#include <velta/mesh/point_set.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta {
namespace {

using internal::DuplicatedCell2D;
using internal::ON_DISCONTINUITY_VALUE_NODE;
using internal::UNSET_VALUE_NODE;

// Point i is joined to point i + 1, so n points give n - 1 edges, and an empty or single-point
// list gives none. Repeating the first point at the end closes a loop, which the island test uses.
std::unique_ptr<EdgedCurve<2>> polyline(const std::vector<Point<2>>& points) {
  auto curve = EdgedCurve<2>::create();
  auto builder = EdgedCurveBuilder<2>::create(*curve);
  for (const auto& point : points) builder->create_point(point);
  for (index_t vertex = 0; vertex + 1 < points.size(); ++vertex) {
    builder->create_edge(vertex, vertex + 1);
  }
  return curve;
}

// Lists every edge index from 0 to nb_edges - 1, so that a cut inserts the whole curve.
std::vector<index_t> all_edges(const EdgedCurve<2>& curve) {
  std::vector<index_t> edges(curve.nb_edges());
  for (index_t edge = 0; edge < edges.size(); ++edge) edges[edge] = edge;
  return edges;
}

// Cell (1, 1) of a 3 x 3 grid of cells 2 wide and 1 high: corners (2, 1), (4, 1), (2, 2), (4, 2).
class DuplicatedCell2DTest : public ::testing::Test {
protected:
  // The origin is (0, 0) and the spacing is 2 by 1, so cell (1, 1) spans x from 2 to 4 and y from
  // 1 to 2. Members are built in declaration order, and grid_ is declared before cell_, so cell_
  // receives a grid that is already built.
  DuplicatedCell2DTest() : grid_(Point<2>{}, {3, 3}, {2., 1.}), cell_(grid_, {1, 1}) {}

  // Edges must be inserted before painting, because painting derives the pieces from all the edges
  // inserted so far. Calling cut a second time adds the new curve and repaints everything.
  void cut(const EdgedCurve<2>& curve) {
    cell_.insert_curve_edges_in_cell(curve, all_edges(curve));
    cell_.paint_connected_surfaces();
  }

  // Returns the owners in local corner order: 0 at (2, 1), 1 at (4, 1), 2 at (2, 2) and 3 at (4,
  // 2). The local_index_t argument selects the corner overload rather than the point overload.
  std::array<index_t, 4> owners() const {
    return {
        cell_.cell_duplicate_index(local_index_t{0}), cell_.cell_duplicate_index(local_index_t{1}),
        cell_.cell_duplicate_index(local_index_t{2}), cell_.cell_duplicate_index(local_index_t{3})};
  }

  LightRegularGrid<2> grid_;
  // Must stay declared after grid_, because it is built from it.
  DuplicatedCell2D cell_;
};

TEST_F(DuplicatedCell2DTest, UncutCellIsOnePieceOwningEveryCorner) {
  cell_.paint_connected_surfaces();
  ASSERT_EQ(cell_.nb_cell_duplicates(), 1);
  EXPECT_TRUE(cell_.cell_is_active());
  EXPECT_EQ(owners(), (std::array<index_t, 4>{0, 0, 0, 0}));
  for (local_index_t corner = 0; corner < 4; ++corner) {
    // With no cut, no corner has a value node assigned yet.
    EXPECT_EQ(cell_.duplicate_value_node_index(0, corner), UNSET_VALUE_NODE);
    // The first four vertices of the cell mesh are the grid corners, in local corner order.
    EXPECT_EQ(cell_.mesh().point(corner),
              grid_.grid_point(grid_.cell_vertex_indices({1, 1}, corner)));
  }
  EXPECT_EQ(cell_.cell_duplicate_index(Point<2>{{3., 1.5}}), DuplicatedCell2D::Duplicates{0});
}

TEST_F(DuplicatedCell2DTest, CurveAcrossTheCellMakesTwoPieces) {
  // The slope is 0.05, so the curve crosses x = 2 at y = 1.45 and x = 4 at y = 1.55, both inside
  // the side edges. It splits the cell into a bottom pair and a top pair of corners, and it passes
  // through (3, 1.5).
  cut(*polyline({Point<2>{{1., 1.4}}, Point<2>{{5., 1.6}}}));
  ASSERT_EQ(cell_.nb_cell_duplicates(), 2);
  const auto [bottom_left, bottom_right, top_left, top_right] = owners();
  EXPECT_EQ(bottom_left, bottom_right);
  EXPECT_EQ(top_left, top_right);
  EXPECT_NE(bottom_left, top_left);
  // Pieces are numbered by their lowest triangle.
  EXPECT_EQ(cell_.triangle_duplicate(0), 0u);
  // No corner lies on the curve, so no corner has a duplicate recorded on any of its edges.
  for (local_index_t corner = 0; corner < 4; ++corner) {
    for (local_index_t edge = 0; edge < 4; ++edge) {
      EXPECT_FALSE(cell_.cell_node_edge_duplicate(corner, edge));
    }
  }
  // The curve is at y = 1.475 when x = 2.5 and at y = 1.525 when x = 3.5. So (2.5, 1.1) lies below
  // it and (3.5, 1.9) lies above it.
  EXPECT_EQ(cell_.cell_duplicate_index(Point<2>{{2.5, 1.1}}),
            DuplicatedCell2D::Duplicates{bottom_left});
  EXPECT_EQ(cell_.cell_duplicate_index(Point<2>{{3.5, 1.9}}),
            DuplicatedCell2D::Duplicates{top_left});
  // On the inserted edge, both sides.
  const auto on_curve = cell_.cell_duplicate_index(Point<2>{{3., 1.5}});
  // Both pieces are compared as a set because their order in the result is not asserted.
  EXPECT_EQ(std::set<index_t>(on_curve.begin(), on_curve.end()),
            (std::set<index_t>{bottom_left, top_left}));
}

TEST_F(DuplicatedCell2DTest, CurveEndingInsideDoesNotSplit) {
  // The curve stops at (3, 1.5) in the interior, so it separates no region.
  const auto curve = polyline({Point<2>{{1., 1.5}}, Point<2>{{3., 1.5}}});
  cut(*curve);
  EXPECT_EQ(cell_.nb_cell_duplicates(), 1);
  EXPECT_EQ(owners(), (std::array<index_t, 4>{0, 0, 0, 0}));
  // The tip is a recorded mesh vertex.
  bool tip_recorded = false;
  // Searches the macro-vertex records of every cell mesh vertex for vertex 1 of this curve.
  for (index_t vertex = 0; vertex < cell_.mesh().nb_vertices(); ++vertex) {
    for (const auto& record : cell_.background().macro_vertices(vertex)) {
      tip_recorded = tip_recorded || (record.mesh_id == curve->id() && record.vertex == 1);
    }
  }
  EXPECT_TRUE(tip_recorded);
}

TEST_F(DuplicatedCell2DTest, CurveThroughCornerZeroLeavesItToTheGrid) {
  // Through corner 0 (2, 1), leaving by the right side.
  cut(*polyline({Point<2>{{0., 0.5}}, Point<2>{{4., 1.5}}}));
  ASSERT_EQ(cell_.nb_cell_duplicates(), 2);
  const auto below = cell_.cell_duplicate_index(local_index_t{1});
  const auto above = cell_.cell_duplicate_index(local_index_t{2});
  EXPECT_NE(below, above);
  EXPECT_EQ(cell_.cell_duplicate_index(local_index_t{3}), above);
  // A corner on the curve has no owner until a duplicate is chosen for it.
  EXPECT_EQ(cell_.cell_duplicate_index(local_index_t{0}), UNSET_VALUE_NODE);
  for (index_t duplicate = 0; duplicate < 2; ++duplicate) {
    EXPECT_TRUE(cell_.node_is_on_duplicate_and_discontinuity(0, duplicate));
    // Both sides mark corner 0 as lying on the discontinuity, while corner 1 stays unset on both.
    EXPECT_EQ(cell_.duplicate_value_node_index(duplicate, 0), ON_DISCONTINUITY_VALUE_NODE);
    EXPECT_EQ(cell_.duplicate_value_node_index(duplicate, 1), UNSET_VALUE_NODE);
  }
  // The bottom side (edge 0) lies below the curve, the left side (edge 1) above it.
  EXPECT_EQ(cell_.cell_node_edge_duplicate(0, 0), below);
  EXPECT_EQ(cell_.cell_node_edge_duplicate(0, 1), above);
  EXPECT_FALSE(cell_.cell_node_edge_duplicate(1, 0));
  // Local corner 4 does not exist in a 2D cell.
  EXPECT_THROW(cell_.cell_node_edge_duplicate(4, 0), std::out_of_range);

  // Choosing the final duplicate gives corner 0 to that piece and drops the discontinuity mark on
  // the other piece.
  cell_.set_node_on_discontinuity_final_duplicate(0, below);
  EXPECT_EQ(cell_.cell_duplicate_index(local_index_t{0}), below);
  EXPECT_FALSE(cell_.node_is_on_duplicate_and_discontinuity(0, above));
  EXPECT_EQ(cell_.duplicate_value_node_index(above, 0), UNSET_VALUE_NODE);
}

TEST_F(DuplicatedCell2DTest, VertexDuplicateFollowsTheSideOfTheEdge) {
  // The curve runs east through a vertex inside the cell; going east, the upper piece is on
  // the left, i.e. in the triangles where the edge follows the vertex.
  const auto curve = polyline({Point<2>{{1., 1.5}}, Point<2>{{3., 1.5}}, Point<2>{{5., 1.5}}});
  cut(*curve);
  ASSERT_EQ(cell_.nb_cell_duplicates(), 2);
  const auto below = cell_.cell_duplicate_index(local_index_t{0});
  const auto above = cell_.cell_duplicate_index(local_index_t{2});
  // The arguments are curve id, vertex 1 (the middle point), edge 1 and the flag; edge 1 follows
  // vertex 1 and edge 0 precedes it. Changing the flag or the edge switches the answer between the
  // two pieces.
  EXPECT_EQ(cell_.discontinuity_vertex_duplicate(curve->id(), 1, 1, false), above);
  EXPECT_EQ(cell_.discontinuity_vertex_duplicate(curve->id(), 1, 1, true), below);
  EXPECT_EQ(cell_.discontinuity_vertex_duplicate(curve->id(), 1, 0, true), above);
  EXPECT_EQ(cell_.discontinuity_vertex_duplicate(curve->id(), 1, 0, false), below);
  // Unknown records give nothing.
  EXPECT_FALSE(cell_.discontinuity_vertex_duplicate(uuid{}, 1, 1, false));
  // The curve has only edges 0 and 1.
  EXPECT_FALSE(cell_.discontinuity_vertex_duplicate(curve->id(), 1, 5, false));
}

TEST_F(DuplicatedCell2DTest, CrossingCurvesMakeFourPieces) {
  // The two diagonals cross at (3, 1.5) and meet the sides at y = 1.25 and y = 1.75. This leaves
  // bottom and top pieces that own the corners, and left and right wedges that own none.
  cut(*polyline({Point<2>{{1., 1.}}, Point<2>{{5., 2.}}}));
  cut(*polyline({Point<2>{{1., 2.}}, Point<2>{{5., 1.}}}));
  ASSERT_EQ(cell_.nb_cell_duplicates(), 4);
  const auto corners = owners();
  EXPECT_EQ(std::set<index_t>(corners.begin(), corners.end()).size(), 2u)
      << "left and right pieces own no corner";
  // Points in the four pieces find four different duplicates.
  std::set<index_t> found;
  // One sample point is taken below, above, left of and right of the crossing.
  for (const auto& point :
       {Point<2>{{3., 1.1}}, Point<2>{{3., 1.9}}, Point<2>{{2.2, 1.5}}, Point<2>{{3.8, 1.5}}}) {
    const auto duplicates = cell_.cell_duplicate_index(point);
    ASSERT_EQ(duplicates.size(), 1u);
    found.insert(duplicates[0]);
  }
  EXPECT_EQ(found.size(), 4u);
  // The crossing point touches all four.
  EXPECT_EQ(cell_.cell_duplicate_index(Point<2>{{3., 1.5}}).size(), 4u);
}

TEST_F(DuplicatedCell2DTest, InactiveDuplicatesAreNeverLocated) {
  cut(*polyline({Point<2>{{1., 1.4}}, Point<2>{{5., 1.6}}}));
  const auto below = cell_.cell_duplicate_index(local_index_t{0});
  const auto above = cell_.cell_duplicate_index(local_index_t{2});
  // This makes inactive the piece that owns corner 0, the bottom one. The cell stays active while
  // the top piece is active.
  cell_.set_node_duplicate_as_inactive(0);
  EXPECT_FALSE(cell_.cell_duplicate_is_active(below));
  EXPECT_TRUE(cell_.cell_is_active());
  // A point in an inactive piece is located in no duplicate.
  EXPECT_TRUE(cell_.cell_duplicate_index(Point<2>{{2.5, 1.1}}).empty());
  // On the curve, only the active side is returned.
  EXPECT_EQ(cell_.cell_duplicate_index(Point<2>{{3., 1.5}}), DuplicatedCell2D::Duplicates{above});
  // Corner 3 belongs to the top piece, so now every piece is inactive.
  cell_.set_node_duplicate_as_inactive(3);
  EXPECT_FALSE(cell_.cell_is_active());
}

TEST_F(DuplicatedCell2DTest, PointsRoundedJustOutsideTheCellAreStillLocated) {
  cell_.paint_connected_surfaces();
  // The right side is at x = 4, so 4 + 1e-13 is accepted within the location tolerance, while 4.1
  // is rejected.
  EXPECT_EQ(cell_.cell_duplicate_index(Point<2>{{4. + 1e-13, 1.5}}),
            DuplicatedCell2D::Duplicates{0});
  EXPECT_TRUE(cell_.cell_duplicate_index(Point<2>{{4.1, 1.5}}).empty());
}

TEST_F(DuplicatedCell2DTest, NewDuplicateOnANodeTakesTheCorner) {
  // This is the same cut as the corner test, so corner 0 lies on the curve.
  cut(*polyline({Point<2>{{0., 0.5}}, Point<2>{{4., 1.5}}}));
  // The new piece is appended as index 2 and takes corner 0. The corner's discontinuity marks and
  // its edge duplicates are cleared.
  cell_.create_cell_duplicate_on_node(0);
  ASSERT_EQ(cell_.nb_cell_duplicates(), 3);
  EXPECT_EQ(cell_.cell_duplicate_index(local_index_t{0}), 2u);
  EXPECT_TRUE(cell_.cell_duplicate_is_active(2));
  for (index_t duplicate = 0; duplicate < 3; ++duplicate) {
    EXPECT_EQ(cell_.duplicate_value_node_index(duplicate, 0), UNSET_VALUE_NODE);
  }
  EXPECT_FALSE(cell_.cell_node_edge_duplicate(0, 0));
  EXPECT_FALSE(cell_.cell_node_edge_duplicate(0, 1));
  EXPECT_THROW(cell_.cell_duplicate_is_active(3), std::out_of_range);
  // Local vertex 4 is out of range for the four corners.
  EXPECT_THROW(cell_.duplicate_value_node_index(0, 4), std::out_of_range);
}

TEST_F(DuplicatedCell2DTest, DuplicatesOwningNoCornerCanBeSwitchedOff) {
  // A closed loop inside the cell makes an island owning no corner.
  cut(*polyline(
      {Point<2>{{2.5, 1.2}}, Point<2>{{3.5, 1.2}}, Point<2>{{3., 1.8}}, Point<2>{{2.5, 1.2}}}));
  ASSERT_EQ(cell_.nb_cell_duplicates(), 2);
  // There are only pieces 0 and 1, so 1 minus the corner owner gives the other piece, the island.
  const auto island = 1 - cell_.cell_duplicate_index(local_index_t{0});
  cell_.inactivate_duplicates_not_linked_to_nodes();
  EXPECT_FALSE(cell_.cell_duplicate_is_active(island));
  EXPECT_TRUE(cell_.cell_duplicate_is_active(1 - island));
}

TEST_F(DuplicatedCell2DTest, DebugFilesLoadBackAsTheCell) {
  // The middle vertex (3, 1.5) lies inside the cell, and the end segments cross the sides.
  const auto curve = polyline({Point<2>{{1., 1.4}}, Point<2>{{3., 1.5}}, Point<2>{{5., 1.6}}});
  cut(*curve);
  const auto directory = std::filesystem::path{::testing::TempDir()} / "duplicated_cell_2d";
  std::filesystem::create_directories(directory);
  const auto prefix = (directory / "cell").string();
  // Writes the files prefix.qz_tsf2d, prefix.qz_edc2d and prefix.qz_pts2d, which are read back
  // below.
  cell_.output_connected_components(prefix);

  const auto& mesh = cell_.mesh();
  const auto surface = load_triangulated_surface2d(prefix + ".qz_tsf2d");
  ASSERT_EQ(surface->nb_vertices(), mesh.nb_vertices());
  ASSERT_EQ(surface->nb_polygons(), mesh.nb_polygons());
  const auto pieces =
      surface->polygon_attribute_manager().find_attribute<index_t>("connected_component");
  for (index_t triangle = 0; triangle < mesh.nb_polygons(); ++triangle) {
    for (local_index_t local = 0; local < 3; ++local) {
      EXPECT_EQ(surface->polygon_vertex(triangle, local), mesh.polygon_vertex(triangle, local));
    }
    EXPECT_EQ(pieces->value(triangle), cell_.triangle_duplicate(triangle));
  }
  for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
    EXPECT_EQ(surface->point(vertex), mesh.point(vertex));
  }
  // The recorded edges: the 4 sides, the curve's 2 edges split by the side crossings.
  const auto edges = load_edged_curve2d(prefix + ".qz_edc2d");
  EXPECT_EQ(edges->nb_vertices(), mesh.nb_vertices());
  index_t nb_recorded = 0;
  for (index_t edge = 0; edge < edges->nb_edges(); ++edge) {
    const auto& records =
        cell_.background().macro_edges(edges->edge_vertex(edge, 0), edges->edge_vertex(edge, 1));
    EXPECT_FALSE(records.empty());
    nb_recorded += records.empty() ? 0 : 1;
  }
  EXPECT_EQ(nb_recorded, edges->nb_edges());
  EXPECT_GE(edges->nb_edges(), 4u + 2u);
  // The recorded vertices: 4 corners, 2 side crossings are not curve vertices, 1 curve vertex.
  const auto points = load_point_set2d(prefix + ".qz_pts2d");
  EXPECT_EQ(points->nb_vertices(), 5u);
  // Removes the temporary files so that reruns start clean.
  std::filesystem::remove_all(directory);
}

} // namespace
} // namespace velta
