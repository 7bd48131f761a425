/*
 * Tests how ComputationGrid numbers the vertices of a regular grid. Value nodes are vertices
 * touching at least one active cell, and computation nodes are vertices whose every surrounding
 * cell is active. The tests also cover how inactivating cells spreads to cells left without a
 * computation corner, and which difference directions border value nodes may use. They check how
 * node values land in a grid vertex attribute, and that a move carries cells, nodes and values
 * along. Small hand-counted grids pin exact ids, while a brute-force numbering built from the
 * definitions is compared against randomly inactivated 2D and 3D grids.
 */
#include <velta/implicit/scalar_function/grid/computation_grid.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/fdm/derivative_direction.h>

namespace velta {
namespace {

// One index per axis, used for cells and vertices alike.
template <index_t dimension>
using Tuple = std::array<index_t, dimension>;
// Hashed cell set, the form set_inactive_cells and inactivate_cells_outside_voi take here.
template <index_t dimension>
using CellSet = absl::flat_hash_set<Tuple<dimension>>;

// filled<3>(1) gives {1, 1, 1}, a one-cell grid, and filled<d>(2) is used as counts to enumerate
// the 2^d corner offsets.
template <index_t dimension>
Tuple<dimension> filled(index_t value) {
  Tuple<dimension> tuple;
  tuple.fill(value);
  return tuple;
}

// Every cell length is 1 and the origin is zero, so vertex (i, j) sits at point (i, j); the
// point-based tests rely on that.
template <index_t dimension>
ComputationGrid<dimension> unit_grid(const Tuple<dimension>& cells_number) {
  std::array<double, dimension> lengths;
  lengths.fill(1.);
  return ComputationGrid<dimension>(Point<dimension>{}, cells_number, lengths);
}

// Inverts the computation numbering into a tuple-keyed map, so whole numberings can be compared as
// sets of (vertex, id) pairs.
template <index_t dimension>
std::map<Tuple<dimension>, index_t>
computation_nodes_by_vertex(const ComputationGrid<dimension>& grid) {
  std::map<Tuple<dimension>, index_t> nodes;
  for (index_t id = 0; id < grid.nb_computation_nodes(); ++id) {
    nodes.emplace(grid.grid_vertex_indices_from_computation_node(id), id);
  }
  return nodes;
}

// The NaN default makes every vertex that was never written read back as NaN, which the value
// tests use to tell written from unwritten.
template <index_t dimension>
std::shared_ptr<VariableAttribute<double>> vertex_values(const ComputationGrid<dimension>& grid,
                                                         std::string_view name) {
  return grid.grid_vertex_attribute_manager().template find_or_create_attribute<VariableAttribute>(
      name, std::numeric_limits<double>::quiet_NaN());
}

// Routes log lines to a vector for the lifetime of the object, at info level.
class LogCapture {
public:
  // Saves the current level before forcing info, so the destructor can restore both level and
  // sink; only info-level lines are recorded.
  LogCapture() : previous_level_(Logger::level()) {
    Logger::set_level(Logger::Level::info);
    // The sink captures this, so copying is deleted: a copy would leave the sink writing into the
    // original's vector.
    previous_sink_ = Logger::set_sink([this](Logger::Level level, std::string_view message) {
      if (level == Logger::Level::info) lines_.emplace_back(message);
    });
  }
  // Restores the sink first and then the level, undoing the constructor's steps.
  ~LogCapture() {
    Logger::set_sink(previous_sink_);
    Logger::set_level(previous_level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }

private:
  Logger::Level previous_level_;
  Logger::Sink previous_sink_;
  std::vector<std::string> lines_;
};

// A grid exposing the numbering reset that derived grids rely on.
class ReducibleGrid : public ComputationGrid<2> {
public:
  using ComputationGrid<2>::ComputationGrid;
  using ComputationGrid<2>::remove_all_value_nodes_but_computation_nodes;
};

// 2 x 2 cells give 3 x 3 = 9 vertices, all value nodes with ids equal to their flat index; only
// (1,1) has all four cells around it.
TEST(ComputationGridNumbering,
     FreshGridHasEveryVertexAsValueNodeAndInteriorOnesAsComputationNodes) {
  const auto grid = unit_grid<2>({2, 2});

  EXPECT_EQ(grid.nb_active_cells(), 4u);
  ASSERT_EQ(grid.nb_value_nodes(), 9u);
  EXPECT_EQ(grid.nb_grid_value_nodes(), 9u);
  for (index_t id = 0; id < 9; ++id) {
    const auto& vertex = grid.grid_vertex_indices_from_value_node(id);
    EXPECT_EQ(grid.vertex_index(vertex), id);
    EXPECT_EQ(grid.value_node_from_grid_vertex_indices(vertex), id);
  }
  ASSERT_EQ(grid.nb_computation_nodes(), 1u);
  EXPECT_EQ(grid.grid_vertex_indices_from_computation_node(0), (Tuple<2>{1, 1}));
  EXPECT_EQ(grid.computation_node_from_grid_vertex_indices({1, 1}), 0u);
  EXPECT_EQ(grid.computation_node_from_grid_vertex_indices({1, 0}), std::nullopt);

  // Mid-side vertices can only be derived along their side; corners along nothing.
  const std::map<Tuple<2>, std::vector<index_t>> expected{
      {{1, 0}, {0}}, {{1, 2}, {0}}, {{0, 1}, {1}}, {{2, 1}, {1}}};
  // Keyed by value node id; computation nodes have no entry, and neither do corners, which have no
  // usable direction.
  const auto& border = grid.border_value_nodes_derivatives();
  EXPECT_EQ(border.size(), expected.size());
  for (const auto& [vertex, directions] : expected) {
    const auto id = grid.value_node_from_grid_vertex_indices(vertex);
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(border.contains(*id)) << vertex[0] << "," << vertex[1];
    EXPECT_EQ(border.at(*id), directions);
  }
  // The total counts directions over all entries: 4 mid-side vertices x 1 direction = 4.
  EXPECT_EQ(grid.nb_border_derivatives(), 4u);
}

// 3 x 3 x 3 = 27 vertices; only the centre (1,1,1) is surrounded by all eight cells.
TEST(ComputationGridNumbering, FreshGrid3DDerivesFacesInTheirPlaneAndEdgesAlongThem) {
  const auto grid = unit_grid<3>({2, 2, 2});

  EXPECT_EQ(grid.nb_value_nodes(), 27u);
  ASSERT_EQ(grid.nb_computation_nodes(), 1u);
  EXPECT_EQ(grid.grid_vertex_indices_from_computation_node(0), (Tuple<3>{1, 1, 1}));

  const auto& border = grid.border_value_nodes_derivatives();
  // Returns an empty list for vertices without an entry, so corners compare as empty instead of
  // failing the lookup.
  const auto directions_at = [&](const Tuple<3>& vertex) {
    const auto id = grid.value_node_from_grid_vertex_indices(vertex);
    const auto found = border.find(*id);
    return found == border.end() ? std::vector<index_t>{} : found->second;
  };
  // Face z = 0: the two axes and the two diagonals of the xy plane.
  EXPECT_EQ(directions_at({1, 1, 0}), (std::vector<index_t>{0, 1, 3, 4}));
  // Face x = 2: y, z and the yz diagonals.
  EXPECT_EQ(directions_at({2, 1, 1}), (std::vector<index_t>{1, 2, 7, 8}));
  // Edge along z.
  EXPECT_EQ(directions_at({0, 0, 1}), (std::vector<index_t>{2}));
  EXPECT_EQ(directions_at({0, 0, 0}), (std::vector<index_t>{}));
  // 6 faces of 4 directions and 12 edges of 1.
  EXPECT_EQ(border.size(), 18u);
  // 6 face centres x 4 directions + 12 edge midpoints x 1 = 36.
  EXPECT_EQ(grid.nb_border_derivatives(), 6u * 4u + 12u);
}

TEST(ComputationGridNumbering, ConstructionFromAGridKeepsItsGeometry) {
  // 3 x 2 cells give 4 x 3 = 12 vertices, of which the interior (1,1) and (2,1) are computation
  // nodes.
  const ComputationGrid<2> grid(LightRegularGrid<2>(Point<2>{{10., -5.}}, {3, 2}, {0.5, 2.}));

  EXPECT_EQ(grid.origin(), (Point<2>{{10., -5.}}));
  EXPECT_EQ(grid.cell_length_in_direction(1), 2.);
  EXPECT_EQ(grid.nb_cells(), 6u);
  EXPECT_EQ(grid.nb_value_nodes(), 12u);
  EXPECT_EQ(grid.nb_computation_nodes(), 2u);
}

// A 2 x 2 grid has 9 value nodes and 1 computation node, so ids 9 and 1 are the first ones past
// the end.
TEST(ComputationGridNumbering, UnknownIdsRaiseOutOfRange) {
  const auto grid = unit_grid<2>({2, 2});
  EXPECT_THROW(grid.grid_vertex_indices_from_value_node(9), std::out_of_range);
  EXPECT_THROW(grid.grid_vertex_indices_from_computation_node(1), std::out_of_range);
}

// In a 3 x 3 grid, cell (0,0) is the only cell at vertex (0,0), so 16 vertices drop to 15;
// interior vertex (1,1) loses a cell, leaving 3 of the 4 computation nodes.
TEST(ComputationGridInactiveCells, CornerCellRemovesOneValueNodeAndOneComputationNode) {
  auto grid = unit_grid<2>({3, 3});
  grid.set_inactive_cells({{0, 0}});

  EXPECT_FALSE(grid.is_cell_active({0, 0}));
  EXPECT_TRUE(grid.is_cell_active({1, 0}));
  EXPECT_EQ(grid.nb_active_cells(), 8u);
  EXPECT_EQ(grid.nb_value_nodes(), 15u);
  EXPECT_EQ(grid.value_node_from_grid_vertex_indices({0, 0}), std::nullopt);
  // Ids follow the flat vertex order, skipping the removed corner.
  EXPECT_EQ(grid.value_node_from_grid_vertex_indices({1, 0}), 0u);
  // Vertex (3,3) has flat index 15, shifted down by one for the missing corner.
  EXPECT_EQ(grid.value_node_from_grid_vertex_indices({3, 3}), 14u);
  EXPECT_EQ(computation_nodes_by_vertex(grid),
            (std::map<Tuple<2>, index_t>{{{2, 1}, 0}, {{1, 2}, 1}, {{2, 2}, 2}}));
}

// In a 2 x 2 grid, (1,1) is the only computation node; once it goes, the three other cells have no
// computation corner, are inactivated in turn, and the grid empties.
TEST(ComputationGridInactiveCells, CellsLeftWithoutComputationNodeAreInactivatedToo) {
  auto grid = unit_grid<2>({2, 2});
  grid.set_inactive_cells({{0, 0}});

  EXPECT_EQ(grid.nb_active_cells(), 0u);
  EXPECT_EQ(grid.nb_value_nodes(), 0u);
  EXPECT_EQ(grid.nb_computation_nodes(), 0u);
  EXPECT_TRUE(grid.border_value_nodes_derivatives().empty());
}

TEST(ComputationGridInactiveCells, NoBorderDerivativeSpansABandOfInactiveCells) {
  // A column of switched-off cells across the whole grid, as under a fault: the value
  // nodes on its two edges must not share a second difference, or the sides stay tied.
  auto grid = unit_grid<2>({6, 4});
  // Column x = 3 of a 6 x 4 grid: vertices x = 3 and x = 4 face the band from opposite sides.
  grid.set_inactive_cells({{3, 0}, {3, 1}, {3, 2}, {3, 3}});
  // Vertex (3,2) lies on the west edge of the band and (4,2) on its east edge.
  for (const index_t x : {3u, 4u}) {
    const auto node = grid.value_node_from_grid_vertex_indices({x, 2});
    ASSERT_TRUE(node);
    const auto found = grid.border_value_nodes_derivatives().find(*node);
    ASSERT_NE(found, grid.border_value_nodes_derivatives().end());
    // Along the band only (direction 1); the diagonals and the axis across it would
    // reach the other side.
    EXPECT_EQ(found->second, std::vector<index_t>{1}) << x;
  }
  // In 3D a slab of cells: no stencil through a node on its face crosses it.
  auto solid = unit_grid<3>({6, 3, 3});
  // The slab x = 3 across a 6 x 3 x 3 grid; vertex (3,1,1) lies on its west face.
  CellSet<3> slab;
  for (index_t y = 0; y < 3; ++y) {
    for (index_t z = 0; z < 3; ++z) slab.insert({3, y, z});
  }
  solid.set_inactive_cells(slab);
  const auto node = solid.value_node_from_grid_vertex_indices({3, 1, 1});
  ASSERT_TRUE(node);
  // A zero x component keeps the whole stencil inside the plane x = 3, away from the slab.
  for (const auto direction : solid.border_value_nodes_derivatives().at(*node)) {
    EXPECT_EQ(internal::derivative_direction<3>(static_cast<local_index_t>(direction))[0], 0)
        << direction;
  }
}

// Lookups index a dense table by the vertex tuple: tuples beyond the grid along any axis
// (even ones whose flat index would land inside it) must find nothing and change nothing.
TEST(ComputationGridNumbering, VerticesBeyondTheGridHaveNoNode) {
  // A 2 x 2 grid has 3 vertices per axis; flattened as x + 3y, (3,0) would give 3, the index of
  // vertex (0,1), and (5,1) would give 8, both inside the table.
  auto grid = unit_grid<2>({2, 2});
  for (const Tuple<2>& vertex : std::vector<Tuple<2>>{{3, 0}, {0, 3}, {5, 1}, {1, 4294967295u}}) {
    EXPECT_EQ(grid.value_node_from_grid_vertex_indices(vertex), std::nullopt);
    EXPECT_EQ(grid.computation_node_from_grid_vertex_indices(vertex), std::nullopt);
    // Removing at an out-of-grid vertex must leave the single computation node of the 2 x 2 grid
    // in place.
    grid.remove_computation_node(vertex);
  }
  EXPECT_EQ(grid.nb_computation_nodes(), 1u);
  EXPECT_THROW(grid.grid_vertex_indices_from_value_node(9), std::out_of_range);
}

TEST(ComputationGridInactiveCells, EmptySetLeavesTheNumberingAlone) {
  auto grid = unit_grid<2>({4, 2});
  // A fresh 4 x 2 grid has computation nodes (1,1), (2,1) and (3,1); removing one leaves 2.
  grid.remove_computation_node({1, 1});
  grid.set_inactive_cells({});

  // A renumbering would have brought the removed computation node back.
  EXPECT_EQ(grid.nb_computation_nodes(), 2u);
  EXPECT_EQ(grid.computation_node_from_grid_vertex_indices({1, 1}), std::nullopt);
}

// With unit cells, point (1,1) is the shared vertex of cells (0,0), (1,0), (0,1) and (1,1), and
// inactive (0,0) is left out.
TEST(ComputationGridInactiveCells, ActiveCellsAroundAPointSkipInactiveOnes) {
  auto grid = unit_grid<2>({3, 3});
  grid.set_inactive_cells({{0, 0}});

  EXPECT_EQ(grid.active_cells_around(Point<2>{{1., 1.}}),
            (std::vector<Tuple<2>>{{1, 0}, {0, 1}, {1, 1}}));
  // (0.5, 0.5) lies only in the inactive cell (0,0); (2.5, 0.5) lies only in cell (2,0).
  EXPECT_TRUE(grid.active_cells_around(Point<2>{{0.5, 0.5}}).empty());
  EXPECT_EQ(grid.active_cells_around(Point<2>{{2.5, 0.5}}), (std::vector<Tuple<2>>{{2, 0}}));
}

// ring(2) is the frame of cells with i or j equal to 1 or 5. Its 16 cells plus the 9 they enclose
// make the 25 that stay active; opening the frame or giving no wall leaves nothing inside.
TEST(ComputationGridInactiveCells, OutsideOfTheWallsIsInactivated) {
  // Cells at Chebyshev distance `radius` from the centre cell of a 7x7 grid.
  const auto ring = [](index_t radius) {
    CellSet<2> cells;
    for (index_t i = 0; i < 7; ++i) {
      for (index_t j = 0; j < 7; ++j) {
        // Distances are taken in whichever order keeps the unsigned difference non-negative.
        const auto di = i > 3 ? i - 3 : 3 - i;
        const auto dj = j > 3 ? j - 3 : 3 - j;
        if (std::max(di, dj) == radius) cells.insert({i, j});
      }
    }
    return cells;
  };
  auto open_ring = ring(2);
  // Removing (3,1) opens the frame, so the outside reaches the inside.
  open_ring.erase({3, 1});
  struct Case {
    std::string name;
    CellSet<2> walls;
    index_t expected_active;
  };
  for (const auto& test : std::vector<Case>{
           {"closed ring", ring(2), 25}, {"ring with a gap", open_ring, 0}, {"no wall", {}, 0}}) {
    SCOPED_TRACE(test.name);
    auto grid = unit_grid<2>({7, 7});
    grid.inactivate_cells_outside_voi(test.walls);
    EXPECT_EQ(grid.nb_active_cells(), test.expected_active);
    // The cell-by-cell layout is checked only for the closed ring; the other cases expect no
    // active cell.
    if (test.expected_active == 25) {
      for (index_t i = 0; i < 7; ++i) {
        for (index_t j = 0; j < 7; ++j) {
          const bool inside = i >= 1 && i <= 5 && j >= 1 && j <= 5;
          EXPECT_EQ(grid.is_cell_active({i, j}), inside) << i << "," << j;
        }
      }
    }
  }
}

// With no wall at all, all 3 x 4 x 2 = 24 cells go and no vertex remains a value node.
TEST(ComputationGridInactiveCells, NoWallInactivatesEveryCellIn3D) {
  auto grid = unit_grid<3>({3, 4, 2});
  grid.inactivate_cells_outside_voi({});
  EXPECT_EQ(grid.nb_active_cells(), 0u);
  EXPECT_EQ(grid.nb_value_nodes(), 0u);
}

// The first-id case shows the last computation node, (3,1), taking the freed id 0. Value nodes (5
// x 3 = 15) and border derivatives stay as they were.
TEST(ComputationGridNodes, RemovingAComputationNodeKeepsIdsDense) {
  struct Case {
    std::string name;
    Tuple<2> removed;
    std::map<Tuple<2>, index_t> expected;
  };
  // A fresh 4x2 grid numbers (1,1), (2,1), (3,1) as 0, 1, 2.
  for (const auto& test : std::vector<Case>{
           {"last id", {3, 1}, {{{1, 1}, 0}, {{2, 1}, 1}}},
           {"first id", {1, 1}, {{{3, 1}, 0}, {{2, 1}, 1}}},
           {"not a computation node", {1, 0}, {{{1, 1}, 0}, {{2, 1}, 1}, {{3, 1}, 2}}}}) {
    SCOPED_TRACE(test.name);
    auto grid = unit_grid<2>({4, 2});
    const auto border_before = grid.border_value_nodes_derivatives();
    grid.remove_computation_node(test.removed);
    EXPECT_EQ(grid.nb_computation_nodes(), test.expected.size());
    EXPECT_EQ(computation_nodes_by_vertex(grid), test.expected);
    for (const auto& [vertex, id] : test.expected) {
      EXPECT_EQ(grid.computation_node_from_grid_vertex_indices(vertex), id);
    }
    EXPECT_EQ(grid.nb_value_nodes(), 15u);
    EXPECT_EQ(grid.border_value_nodes_derivatives(), border_before);
  }
}

TEST(ComputationGridNodes, ValueNodesCanBeReducedToComputationNodes) {
  // 3 x 3 with corner (0,0) off leaves 3 computation nodes; after the reduction they are the only
  // value nodes, with matching ids.
  ReducibleGrid grid(Point<2>{}, {3, 3}, {1., 1.});
  grid.set_inactive_cells({{0, 0}});
  grid.remove_all_value_nodes_but_computation_nodes();

  ASSERT_EQ(grid.nb_value_nodes(), 3u);
  for (index_t id = 0; id < 3; ++id) {
    EXPECT_EQ(grid.grid_vertex_indices_from_value_node(id),
              grid.grid_vertex_indices_from_computation_node(id));
  }
  // (1,0) was a border value node; the reduction drops it, so the border map empties too.
  EXPECT_EQ(grid.value_node_from_grid_vertex_indices({1, 0}), std::nullopt);
  EXPECT_TRUE(grid.border_value_nodes_derivatives().empty());
  EXPECT_EQ(grid.nb_border_derivatives(), 0u);
}

TEST(ComputationGridValues, ReadingBeforeAnyValueThrows) {
  const auto grid = unit_grid<2>({2, 2});
  EXPECT_FALSE(grid.node_values_are_set());
  // The exact exception text is compared, so any change to the message breaks this test.
  try {
    grid.get_node_value(0);
    FAIL() << "no exception";
  } catch (const BrevanException& exception) {
    EXPECT_STREQ(exception.what(), "[ComputationGrid::get_node_value] No node value has been set "
                                   "or computed on the computation grid.");
  }
}

TEST(ComputationGridValues, FirstWriteWithoutNameFallsBackOnTheDefaultAttribute) {
  // With corner (0,0) off there are 15 value nodes, ids 0 to 14. Only the first unnamed write
  // logs, so the two writes yield one line.
  auto grid = unit_grid<2>({3, 3});
  grid.set_inactive_cells({{0, 0}});
  {
    LogCapture log;
    grid.set_node_value(0, 4.5);
    grid.set_node_value(14, -1.);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[ComputationGrid::set_node_value] No name was given for node value "
                               "attribute, default name will be used."}));
  }
  ASSERT_TRUE(grid.node_values_are_set());
  EXPECT_EQ(grid.node_values_attribute_name(), "velta_computed_node_value");
  EXPECT_EQ(grid.get_node_value(0), 4.5);
  EXPECT_EQ(grid.get_node_value(14), -1.);

  // Value node 0 is vertex (1,0), flat index 1, since vertex (0,0) is no value node.
  const auto values =
      grid.grid_vertex_attribute_manager().find_attribute<double>("velta_computed_node_value");
  // Value node 14 is vertex (3,3), flat index 15.
  EXPECT_EQ(values->value(1), 4.5);
  EXPECT_EQ(values->value(15), -1.);
  // Vertex 0 is no value node, and vertex 5, (1,1), is a value node that was never written.
  EXPECT_TRUE(std::isnan(values->value(0)));
  EXPECT_TRUE(std::isnan(values->value(5)));
  // Flags of the attribute created by set_node_value.
  EXPECT_FALSE(values->properties().assignable);
  EXPECT_TRUE(values->properties().interpolable);
  EXPECT_TRUE(values->properties().transferable);
}

TEST(ComputationGridValues, ChangingTheAttributeNameKeepsTheEarlierAttribute) {
  // Value node 4 of a 2 x 2 grid is the centre vertex.
  auto grid = unit_grid<2>({2, 2});
  grid.set_node_values_attribute_name("first");
  grid.set_node_value(4, 1.);
  grid.set_node_values_attribute_name("second");

  EXPECT_EQ(grid.node_values_attribute_name(), "second");
  // Switching names does not copy values: the new attribute starts at NaN, while "first" remains
  // in the manager.
  EXPECT_TRUE(std::isnan(grid.get_node_value(4)));
  const auto& manager = grid.grid_vertex_attribute_manager();
  ASSERT_TRUE(manager.attribute_exists("first"));
  EXPECT_EQ(manager.find_attribute<double>("first")->value(4), 1.);

  // Coming back to an existing name reads its values again.
  grid.set_node_values_attribute_name("first");
  EXPECT_EQ(grid.get_node_value(4), 1.);
}

template <index_t dimension>
void expect_isovalue_crossing(const std::vector<double>& corner_values, double isovalue,
                              bool expected) {
  // A one-cell grid whose corners get values in the order cell_vertices returns them.
  auto grid = unit_grid<dimension>(filled<dimension>(1));
  const Tuple<dimension> cell{};
  grid.set_node_values_attribute_name("values");
  const auto values = vertex_values(grid, "values");
  const auto corners = grid.cell_vertices(cell);
  for (std::size_t local = 0; local < corners.size(); ++local) {
    // The attribute is indexed by flat vertex index, hence the conversion from the corner tuple.
    values->set_value(grid.vertex_index(corners[local]), corner_values[local]);
  }
  EXPECT_EQ(grid.isovalue_goes_through_cell(cell, isovalue), expected);
}

TEST(ComputationGridValues, IsovalueGoesThroughACellWhoseCornersReachBothSides) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> corners;
    double isovalue;
    bool expected;
  };
  // The cases require a crossing when the isovalue lies between the smallest and largest non-NaN
  // corners, ends included. {2,2,2,2} at 2 crosses, NaN corners are ignored, and a single non-NaN
  // corner below the isovalue does not cross.
  for (const auto& test : std::vector<Case>{{{0, 0, 0, 1}, 1., true},
                                            {{2, 2, 2, 2}, 1., false},
                                            {{2, 2, 2, 2}, 2., true},
                                            {{0, 0, 0, 0.5}, 1., false},
                                            {{3, -1, 5, 7}, 1., true},
                                            {{nan, 0, nan, 2}, 1., true},
                                            {{nan, nan, nan, 0}, 1., false}}) {
    SCOPED_TRACE(::testing::Message() << "isovalue " << test.isovalue << ", corners "
                                      << ::testing::PrintToString(test.corners));
    expect_isovalue_crossing<2>(test.corners, test.isovalue, test.expected);
  }
  // The one corner above the isovalue is the last one read.
  expect_isovalue_crossing<3>({0, 0, 0, 0, 0, 0, 0, 1}, 0.5, true);
  expect_isovalue_crossing<3>({0, 0, 0, 0, 0, 0, 0, 0.25}, 0.5, false);
}

TEST(ComputationGridValues, IsovalueNeverGoesThroughAnInactiveCell) {
  auto grid = unit_grid<2>({3, 3});
  grid.set_inactive_cells({{0, 0}});
  grid.set_node_values_attribute_name("values");
  const auto values = vertex_values(grid, "values");
  // A 4 x 4 vertex grid with flat index x + 4y: cell (0,0) has corners 0, 1, 4, 5, valued 0, 2, 0,
  // 2. It would cross, but it is inactive. Cell (1,0) has corners 1, 2, 5, 6 and crosses.
  for (index_t vertex = 0; vertex < grid.nb_grid_vertices(); ++vertex) {
    values->set_value(vertex, vertex % 2 == 0 ? 0. : 2.);
  }
  EXPECT_FALSE(grid.isovalue_goes_through_cell({0, 0}, 1.));
  EXPECT_TRUE(grid.isovalue_goes_through_cell({1, 0}, 1.));
}

TEST(ComputationGridValues, IsovalueDoesNotGoThroughACellWithoutValues) {
  const auto grid = unit_grid<2>({2, 2});
  // No attribute name was ever set; the call answers false rather than throwing like
  // get_node_value.
  EXPECT_FALSE(grid.isovalue_goes_through_cell({0, 0}, 0.));
}

TEST(ComputationGridMoves, MovesCarryCellsNodesAndValues) {
  auto source = unit_grid<2>({3, 3});
  source.set_inactive_cells({{0, 0}});
  source.set_node_values_attribute_name("values");
  // Value node 2 of the 15 is vertex (3,0).
  source.set_node_value(2, 7.);

  const auto expect_moved_state = [](const ComputationGrid<2>& grid) {
    EXPECT_EQ(grid.nb_cells(), 9u);
    EXPECT_FALSE(grid.is_cell_active({0, 0}));
    EXPECT_EQ(grid.nb_value_nodes(), 15u);
    EXPECT_EQ(grid.nb_computation_nodes(), 3u);
    EXPECT_EQ(grid.node_values_attribute_name(), "values");
    EXPECT_EQ(grid.get_node_value(2), 7.);
    EXPECT_TRUE(grid.grid_vertex_attribute_manager().attribute_exists("values"));
  };
  ComputationGrid<2> constructed(std::move(source));
  expect_moved_state(constructed);

  // The target starts as a 1 x 1 grid, so every checked property must come from the moved grid.
  auto assigned = unit_grid<2>({1, 1});
  assigned = std::move(constructed);
  expect_moved_state(assigned);
}

// Independent recomputation of what the numbering must be, from the definitions.
template <index_t dimension>
struct ReferenceNumbering {
  // Requested cells plus every cell inactivated by the cascade.
  std::set<Tuple<dimension>> inactive;
  // Kept in flat vertex order, so a vertex's position is its expected id.
  std::vector<Tuple<dimension>> value_nodes;
  std::vector<Tuple<dimension>> computation_nodes;
  // Direction indices per vertex, in increasing order.
  std::map<Tuple<dimension>, std::vector<index_t>> border_derivatives;
};

// The first axis varies fastest: with counts {3, 2}, flat index 4 gives 4 % 3 = 1 and then 1 % 2 =
// 1, so (1,1).
template <index_t dimension>
std::vector<Tuple<dimension>> tuples_in_flat_order(const Tuple<dimension>& counts) {
  index_t total = 1;
  for (const auto count : counts) total *= count;
  std::vector<Tuple<dimension>> tuples;
  for (index_t flat = 0; flat < total; ++flat) {
    Tuple<dimension> tuple;
    auto rest = flat;
    for (index_t axis = 0; axis < dimension; ++axis) {
      tuple[axis] = rest % counts[axis];
      rest /= counts[axis];
    }
    tuples.push_back(tuple);
  }
  return tuples;
}

// Classifies vertices, inactivates active cells without a computation corner, and repeats until
// none remain. When nothing is requested, the cascade is skipped, as the grid leaves a fresh
// numbering untouched.
template <index_t dimension>
ReferenceNumbering<dimension> reference_numbering(const Tuple<dimension>& nb_cells,
                                                  const std::set<Tuple<dimension>>& requested) {
  Tuple<dimension> nb_vertices;
  for (index_t axis = 0; axis < dimension; ++axis) nb_vertices[axis] = nb_cells[axis] + 1;
  const auto cells = tuples_in_flat_order<dimension>(nb_cells);
  const auto vertices = tuples_in_flat_order<dimension>(nb_vertices);
  // Offsets in {0,1}^d; vertex minus offset runs over the cells around a vertex.
  const auto offsets = tuples_in_flat_order<dimension>(filled<dimension>(2));

  ReferenceNumbering<dimension> result;
  result.inactive = requested;
  while (true) {
    result.value_nodes.clear();
    result.computation_nodes.clear();
    for (const auto& vertex : vertices) {
      index_t nb_active = 0;
      for (const auto& offset : offsets) {
        Tuple<dimension> cell;
        bool inside = true;
        for (index_t axis = 0; axis < dimension; ++axis) {
          // Checks vertex >= offset first, so an unsigned difference that wrapped is discarded
          // through `inside`.
          inside = inside && vertex[axis] >= offset[axis] &&
                   vertex[axis] - offset[axis] < nb_cells[axis];
          cell[axis] = vertex[axis] - offset[axis];
        }
        if (!inside) continue;
        nb_active += result.inactive.count(cell) == 0 ? 1 : 0;
      }
      if (nb_active > 0) result.value_nodes.push_back(vertex);
      // 4 cells in 2D and 8 in 3D; border vertices have fewer cells inside the grid and can never
      // qualify.
      if (nb_active == (1u << dimension)) result.computation_nodes.push_back(vertex);
    }
    if (requested.empty()) break;
    const std::set<Tuple<dimension>> computation(result.computation_nodes.begin(),
                                                 result.computation_nodes.end());
    std::vector<Tuple<dimension>> orphans;
    for (const auto& cell : cells) {
      if (result.inactive.count(cell) != 0) continue;
      bool has_computation_corner = false;
      for (const auto& offset : offsets) {
        Tuple<dimension> corner;
        for (index_t axis = 0; axis < dimension; ++axis) corner[axis] = cell[axis] + offset[axis];
        has_computation_corner = has_computation_corner || computation.count(corner) != 0;
      }
      if (!has_computation_corner) orphans.push_back(cell);
    }
    // Each pass only adds cells to a finite set, so the loop ends.
    if (orphans.empty()) break;
    result.inactive.insert(orphans.begin(), orphans.end());
  }

  const std::set<Tuple<dimension>> values(result.value_nodes.begin(), result.value_nodes.end());
  const std::set<Tuple<dimension>> computation(result.computation_nodes.begin(),
                                               result.computation_nodes.end());
  // Direction k qualifies for a non-computation value node when both vertex +/- direction are
  // value nodes inside the grid and each half-stencil lies in an active cell.
  for (const auto& vertex : result.value_nodes) {
    if (computation.count(vertex) != 0) continue;
    for (local_index_t k = 0; k < internal::nb_derivative_directions<dimension>(); ++k) {
      const auto& direction = internal::derivative_direction<dimension>(k);
      bool found = true;
      for (const int sign : {-1, 1}) {
        Tuple<dimension> neighbour;
        for (index_t axis = 0; axis < dimension; ++axis) {
          // Signed arithmetic keeps vertex 0 minus 1 negative instead of wrapping.
          const long coordinate = long{vertex[axis]} + sign * direction[axis];
          found = found && coordinate >= 0 && coordinate <= long{nb_cells[axis]};
          neighbour[axis] = static_cast<index_t>(coordinate);
        }
        found = found && values.count(neighbour) != 0;
        // The half-stencil must lie in an active cell: one having both ends as corners.
        bool in_active_cell = false;
        for (const auto& cell : cells) {
          if (result.inactive.count(cell) != 0) continue;
          // Starting from `found` keeps an out-of-range or non-value neighbour from counting.
          bool holds_both = found;
          for (index_t axis = 0; axis < dimension && holds_both; ++axis) {
            holds_both = vertex[axis] >= cell[axis] && vertex[axis] <= cell[axis] + 1 &&
                         neighbour[axis] >= cell[axis] && neighbour[axis] <= cell[axis] + 1;
          }
          in_active_cell = in_active_cell || holds_both;
        }
        found = found && in_active_cell;
      }
      // k increases, so the lists come out ascending.
      if (found) result.border_derivatives[vertex].push_back(k);
    }
  }
  return result;
}

template <index_t dimension>
void expect_numbering_matches_reference(const Tuple<dimension>& nb_cells, unsigned percent,
                                        unsigned seed) {
  // A seeded mt19937 draws each cell with probability percent/100, so a failing run can be
  // reproduced.
  SCOPED_TRACE(::testing::Message() << percent << "% inactive, seed " << seed);
  std::mt19937 random(seed);
  std::set<Tuple<dimension>> requested;
  // The same cells in both forms: an ordered set for the reference, a hashed set for the grid.
  CellSet<dimension> requested_set;
  for (const auto& cell : tuples_in_flat_order<dimension>(nb_cells)) {
    if (random() % 100 < percent) {
      requested.insert(cell);
      requested_set.insert(cell);
    }
  }
  const auto reference = reference_numbering<dimension>(nb_cells, requested);
  auto grid = unit_grid<dimension>(nb_cells);
  grid.set_inactive_cells(requested_set);

  ASSERT_EQ(grid.nb_active_cells(), grid.nb_cells() - reference.inactive.size());
  for (const auto& cell : tuples_in_flat_order<dimension>(nb_cells)) {
    EXPECT_EQ(grid.is_cell_active(cell), reference.inactive.count(cell) == 0);
  }
  // Checked only when cells were requested, the only case in which the reference runs the cascade.
  if (!requested.empty()) {
    for (const auto& cell : tuples_in_flat_order<dimension>(nb_cells)) {
      if (!grid.is_cell_active(cell)) continue;
      bool has_computation_corner = false;
      for (const auto& corner : grid.cell_vertices(cell)) {
        has_computation_corner =
            has_computation_corner || grid.computation_node_from_grid_vertex_indices(corner);
      }
      EXPECT_TRUE(has_computation_corner);
    }
  }
  ASSERT_EQ(grid.nb_value_nodes(), reference.value_nodes.size());
  for (index_t id = 0; id < reference.value_nodes.size(); ++id) {
    EXPECT_EQ(grid.grid_vertex_indices_from_value_node(id), reference.value_nodes[id]);
    EXPECT_EQ(grid.value_node_from_grid_vertex_indices(reference.value_nodes[id]), id);
  }
  ASSERT_EQ(grid.nb_computation_nodes(), reference.computation_nodes.size());
  for (index_t id = 0; id < reference.computation_nodes.size(); ++id) {
    EXPECT_EQ(grid.grid_vertex_indices_from_computation_node(id), reference.computation_nodes[id]);
    EXPECT_EQ(grid.computation_node_from_grid_vertex_indices(reference.computation_nodes[id]), id);
  }
  // Keys are converted to vertex tuples so the comparison matches the reference's tuple-keyed map.
  std::map<Tuple<dimension>, std::vector<index_t>> border;
  for (const auto& [id, directions] : grid.border_value_nodes_derivatives()) {
    border[grid.grid_vertex_indices_from_value_node(id)] = directions;
  }
  EXPECT_EQ(border, reference.border_derivatives);

  // Values land on the vertex of their value node; every other vertex stays unwritten.
  grid.set_node_values_attribute_name("values");
  for (index_t id = 0; id < grid.nb_value_nodes(); ++id) {
    // Each value node gets its own id as value, so a vertex's stored value names the node it
    // belongs to.
    grid.set_node_value(id, id);
  }
  const auto values =
      grid.grid_vertex_attribute_manager().template find_attribute<double>("values");
  for (index_t vertex = 0; vertex < grid.nb_grid_vertices(); ++vertex) {
    const auto id = grid.value_node_from_grid_vertex_indices(grid.vertex_indices(vertex));
    if (id) {
      EXPECT_EQ(values->value(vertex), *id);
    } else {
      EXPECT_TRUE(std::isnan(values->value(vertex)));
    }
  }
}

// The 0% case checks the untouched numbering; higher rates produce cascades.
TEST(ComputationGridInvariants, RandomInactivationMatchesBruteForce3D) {
  for (const auto& [percent, seed] :
       std::vector<std::pair<unsigned, unsigned>>{{0, 1}, {3, 2}, {8, 3}, {15, 4}, {40, 5}}) {
    expect_numbering_matches_reference<3>({9, 7, 6}, percent, seed);
  }
}

TEST(ComputationGridInvariants, RandomInactivationMatchesBruteForce2D) {
  for (const auto& [percent, seed] :
       std::vector<std::pair<unsigned, unsigned>>{{0, 1}, {10, 2}, {25, 3}, {50, 4}}) {
    expect_numbering_matches_reference<2>({9, 7}, percent, seed);
  }
}

} // namespace
} // namespace velta
