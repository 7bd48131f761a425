/*
 * Checks the light regular grid and its free helpers: validation at construction, the flat
 * numbering of cells and vertices, positions in world and grid units, the cells holding a point or
 * surrounding a vertex, the multilinear shape functions, and the builder that picks cell counts
 * and a length from a box, a target length and a cell cap. Most geometric cases are written in
 * grid units, one unit per cell from the origin, and turned into world points through the grid's
 * coordinate system, so the expected cells do not depend on origin or cell lengths. Invalid input
 * must raise BrevanDataException whose message starts with the thrower's name in brackets.
 */
#include <velta/mesh/light_regular_grid.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

using Box2D = BoundingBox<2>;
using Box3D = BoundingBox<3>;

// NaN and infinity feed the cases that must be refused or must find no cell.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Keeps the array out of template deduction (its size is a size_t, the dimension is not).
template <typename T>
struct NotDeduced {
  using type = T;
};

template <index_t dimension>
Point<dimension> world_point(const Grid<dimension>& grid,
                             const typename NotDeduced<std::array<double, dimension>>::type& u) {
  // Lets cases be written in grid units, e.g. u = (1.5, 0) on a grid with origin x 10 and cell
  // length 2 gives world x 13.
  return grid.grid_coordinate_system().global_coordinates(Point<dimension>{u});
}

template <typename Function>
void expect_data_error(Function&& function, const std::string& prefix) {
  try {
    function();
    ADD_FAILURE() << "no exception";
  } catch (const BrevanDataException& error) {
    // rfind(prefix, 0) is 0 only when the message begins with prefix, so a prefix found later in
    // the message does not count.
    EXPECT_EQ(std::string(error.what()).rfind(prefix, 0), 0u) << error.what();
  }
}

// ---------------------------------------------------------------- construction

TEST(LightRegularGridConstruction, RejectsInvalidDefinitions) {
  // Each case breaks exactly one rule on an otherwise valid 2 × 2 × 3 grid.
  struct Case {
    const char* name;
    Point3D origin;
    std::array<index_t, 3> cells;
    std::array<double, 3> lengths;
  };
  const Point3D origin{{1., 2., 3.}};
  // The last case asks for 100001 · 100001 · 2 vertices, about 2·10^10, which must be refused even
  // though every length and the origin are valid.
  const std::vector<Case> cases{
      {"no cell along an axis", origin, {2, 0, 3}, {1., 1., 1.}},
      {"zero length", origin, {2, 2, 3}, {1., 0., 1.}},
      {"negative length", origin, {2, 2, 3}, {1., 1., -0.5}},
      {"infinite length", origin, {2, 2, 3}, {INF, 1., 1.}},
      {"NaN length", origin, {2, 2, 3}, {1., NaN, 1.}},
      {"NaN origin", Point3D{{0., NaN, 0.}}, {2, 2, 3}, {1., 1., 1.}},
      {"infinite origin", Point3D{{-INF, 0., 0.}}, {2, 2, 3}, {1., 1., 1.}},
      {"too many vertices", origin, {100000, 100000, 1}, {1., 1., 1.}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The grid is built inside the lambda, so the constructor itself must throw, with the
    // "[Grid::Grid] " prefix.
    expect_data_error([&] { LightRegularGrid3D{c.origin, c.cells, c.lengths}; }, "[Grid::Grid] ");
  }
}

TEST(LightRegularGridConstruction, MovedGridKeepsGeometryAndAttributes) {
  // 3 × 2 cells give 6 cells and 4 · 3 = 12 vertices. The attribute value on cell 4 shows that
  // attributes travel with the grid.
  LightRegularGrid2D grid{Point2D{{1., -1.}}, {3, 2}, {0.5, 2.}};
  grid.cell_attribute_manager()
      .find_or_create_attribute<VariableAttribute, double>("rho", 0.)
      ->set_value(4, 7.);
  LightRegularGrid2D moved{std::move(grid)};
  EXPECT_EQ(moved.nb_cells(), 6u);
  EXPECT_EQ(moved.nb_grid_vertices(), 12u);
  EXPECT_EQ(moved.origin(), (Point2D{{1., -1.}}));
  EXPECT_EQ(moved.cell_attribute_manager().find_attribute<double>("rho")->value(4), 7.);

  LightRegularGrid2D other{Point2D{}, {1, 1}, {1., 1.}};
  // Move assignment must replace the single-cell grid wholly: counts, lengths and attributes all
  // come from the moved grid.
  other = std::move(moved);
  EXPECT_EQ(other.nb_cells(), 6u);
  EXPECT_EQ(other.cell_length_in_direction(1), 2.);
  EXPECT_EQ(other.cell_attribute_manager().find_attribute<double>("rho")->value(4), 7.);
}

TEST(LightRegularGridConstruction, NativeExtensions) {
  // Checked both through the static function and through a grid instance, which must agree.
  EXPECT_EQ(LightRegularGrid2D::native_extension_static(), "qz_lrgd2d");
  EXPECT_EQ(LightRegularGrid3D::native_extension_static(), "qz_lrgd3d");
  const LightRegularGrid3D grid{Point3D{}, {1, 1, 1}, {1., 1., 1.}};
  EXPECT_EQ(grid.native_extension(), "qz_lrgd3d");
}

// ---------------------------------------------------------------- indexing

template <index_t dimension>
void check_indexing(const std::array<index_t, dimension>& cells) {
  // Every length is 1, since only the index arithmetic is checked here.
  std::array<double, dimension> lengths;
  lengths.fill(1.);
  const LightRegularGrid<dimension> grid{Point<dimension>{}, cells, lengths};
  index_t nb_cells = 1;
  index_t nb_vertices = 1;
  // Inner vertices number (n - 1) per axis, so an axis with one cell gives 0 inner vertices and
  // every vertex lies on the border. For 7 × 3: 21 cells, 8 · 4 = 32 vertices, 6 · 2 = 12 inner,
  // 20 on the border.
  index_t nb_inner_vertices = 1;
  for (const auto n : cells) {
    nb_cells *= n;
    nb_vertices *= n + 1;
    nb_inner_vertices *= n - 1;
  }
  ASSERT_EQ(grid.nb_cells(), nb_cells);
  ASSERT_EQ(grid.nb_grid_vertices(), nb_vertices);
  EXPECT_EQ(grid.cell_attribute_manager().nb_elements(), nb_cells);
  EXPECT_EQ(grid.grid_vertex_attribute_manager().nb_elements(), nb_vertices);
  EXPECT_EQ(grid.nb_vertices_on_borders(), nb_vertices - nb_inner_vertices);

  // Axis 0 fastest: the flat index is sum_k index_k * stride_k.
  index_t stride = 1;
  // Vertex strides use n + 1 per axis. For 7 × 3 the cell strides are {1, 7} and the vertex
  // strides {1, 8}.
  index_t vertex_stride = 1;
  std::array<index_t, dimension> strides;
  std::array<index_t, dimension> vertex_strides;
  for (index_t axis = 0; axis < dimension; ++axis) {
    EXPECT_EQ(grid.nb_vertices_in_direction(axis), cells[axis] + 1);
    strides[axis] = stride;
    vertex_strides[axis] = vertex_stride;
    stride *= cells[axis];
    vertex_stride *= cells[axis] + 1;
  }
  // Each flat cell index must map to in-range indices whose stride sum gives it back, and
  // cell_index must invert cell_indices.
  for (index_t index = 0; index < nb_cells; ++index) {
    const auto cell = grid.cell_indices(index);
    index_t expected = 0;
    for (index_t axis = 0; axis < dimension; ++axis) {
      ASSERT_LT(cell[axis], cells[axis]);
      expected += cell[axis] * strides[axis];
    }
    ASSERT_EQ(expected, index);
    ASSERT_EQ(grid.cell_index(cell), index);
  }
  index_t on_border = 0;
  for (index_t index = 0; index < nb_vertices; ++index) {
    const auto vertex = grid.vertex_indices(index);
    index_t expected = 0;
    bool border = false;
    for (index_t axis = 0; axis < dimension; ++axis) {
      ASSERT_LE(vertex[axis], cells[axis]);
      expected += vertex[axis] * vertex_strides[axis];
      // A vertex is on the border when any of its indices is 0 or equal to that axis's cell count.
      border = border || vertex[axis] == 0 || vertex[axis] == cells[axis];
    }
    ASSERT_EQ(expected, index);
    ASSERT_EQ(grid.vertex_index(vertex), index);
    EXPECT_EQ(grid.is_grid_vertex_on_border(vertex), border);
    on_border += border ? 1 : 0;
  }
  EXPECT_EQ(on_border, grid.nb_vertices_on_borders());

  // One past the last flat index must be refused, for cells and for vertices alike.
  EXPECT_THROW(grid.cell_indices(nb_cells), BrevanException);
  EXPECT_THROW(grid.vertex_indices(nb_vertices), BrevanException);
  // The last cell moved one step along the last axis lies past the grid on that axis only.
  auto outside = grid.cell_indices(nb_cells - 1);
  outside[dimension - 1] += 1;
  EXPECT_THROW(grid.cell_index(outside), BrevanException);
  auto outside_vertex = grid.vertex_indices(nb_vertices - 1);
  outside_vertex[0] += 1;
  EXPECT_THROW(grid.vertex_index(outside_vertex), BrevanException);
}

TEST(GridIndexing, FlatIndicesRoundTrip2D) {
  // The sizes include axes with a single cell, where every vertex is on a border.
  const std::vector<std::array<index_t, 2>> sizes{{1, 1}, {1, 4}, {5, 1}, {2, 2}, {7, 3}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
    check_indexing<2>(size);
  }
}

TEST(GridIndexing, FlatIndicesRoundTrip3D) {
  const std::vector<std::array<index_t, 3>> sizes{
      {1, 1, 1}, {1, 1, 5}, {4, 1, 2}, {2, 3, 4}, {5, 5, 5}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1] << " x " << size[2]);
    check_indexing<3>(size);
  }
}

// A 3 × 2 × 4 grid with unit cells, used only for index checks.
TEST(GridIndexing, CellVerticesFollowLocalNumbering) {
  const LightRegularGrid3D grid{Point3D{}, {3, 2, 4}, {1., 1., 1.}};
  for (index_t index = 0; index < grid.nb_cells(); ++index) {
    const auto cell = grid.cell_indices(index);
    const auto vertices = grid.cell_vertices(cell);
    for (local_index_t local = 0; local < 8; ++local) {
      for (index_t axis = 0; axis < 3; ++axis) {
        // Bit k of the local index gives the offset along axis k. Local 5 (binary 101) is corner
        // cell + (1, 0, 1).
        ASSERT_EQ(vertices[local][axis], cell[axis] + ((local >> axis) & 1u));
      }
      ASSERT_EQ(grid.cell_vertex_indices(cell, local), vertices[local]);
      ASSERT_EQ(grid.cell_local_vertex(cell, vertices[local]), local);
    }
  }
  const std::array<index_t, 3> cell{1, 1, 1};
  // The corners of cell {1, 1, 1} span indices 1 to 2 on each axis, so each of these vertices
  // misses on at least one axis, e.g. {2, 0, 2} misses on axis 1.
  const std::vector<std::array<index_t, 3>> not_corners{{0, 1, 1}, {3, 1, 1}, {1, 1, 3}, {2, 0, 2}};
  for (const auto& vertex : not_corners) {
    EXPECT_THROW(grid.cell_local_vertex(cell, vertex), BrevanException);
  }
  // A 3D cell has 8 corners, local 0 to 7.
  EXPECT_THROW(grid.cell_vertex_indices(cell, 8), BrevanException);
}

TEST(GridIndexing, NeighbourVerticesStopAtTheBorder) {
  // Vertex indices run 0 to 3 along axis 0 and 0 to 2 along axis 1. next_vertex gives nullopt at
  // the top index and previous_vertex at 0.
  const LightRegularGrid2D grid{Point2D{}, {3, 2}, {1., 1.}};
  EXPECT_EQ(grid.next_vertex({1, 2}, 0), (std::array<index_t, 2>{2, 2}));
  EXPECT_EQ(grid.next_vertex({3, 0}, 1), (std::array<index_t, 2>{3, 1}));
  EXPECT_EQ(grid.next_vertex({3, 0}, 0), std::nullopt);
  EXPECT_EQ(grid.next_vertex({1, 2}, 1), std::nullopt);
  EXPECT_EQ(grid.previous_vertex({1, 2}, 0), (std::array<index_t, 2>{0, 2}));
  EXPECT_EQ(grid.previous_vertex({1, 2}, 1), (std::array<index_t, 2>{1, 1}));
  EXPECT_EQ(grid.previous_vertex({0, 2}, 0), std::nullopt);
  EXPECT_EQ(grid.previous_vertex({2, 0}, 1), std::nullopt);
}

TEST(GridIndexing, VerticesAroundVertexAlongEachAxis) {
  // The expected lists show the order: for each axis in turn, the previous vertex and then the
  // next one, each left out when it falls outside the grid.
  const LightRegularGrid3D grid{Point3D{}, {3, 2, 1}, {1., 1., 1.}};
  using V = std::array<index_t, 3>;
  const struct {
    V vertex;
    std::vector<V> around;
  } cases[] = {
      {{1, 1, 0}, {{0, 1, 0}, {2, 1, 0}, {1, 0, 0}, {1, 2, 0}, {1, 1, 1}}},
      {{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {{3, 2, 1}, {{2, 2, 1}, {3, 1, 1}, {3, 2, 0}}},
  };
  for (const auto& test_case : cases) {
    const auto around = grid.vertices_around_vertex(test_case.vertex);
    EXPECT_EQ(std::vector<V>(around.begin(), around.end()), test_case.around);
  }
  const LightRegularGrid3D cube{Point3D{}, {2, 2, 2}, {1., 1., 1.}};
  // An interior vertex of a 2 × 2 × 2 grid has both neighbours on all three axes, 6 in all.
  EXPECT_EQ(cube.vertices_around_vertex({1, 1, 1}).size(), 6u);
  // Index 4 on axis 0 is past the 3 cells of that axis, whose vertex indices end at 3.
  EXPECT_THROW(grid.vertices_around_vertex({4, 0, 0}), BrevanException);
}

// ---------------------------------------------------------------- geometry

TEST(GridGeometry, PositionsAndMeasures) {
  // Cells 4 × 3 × 2 with lengths 0.5, 2 and 0.25 from origin (1, -2, 0.5). Vertex {4, 1, 2} is at
  // (1 + 4·0.5, -2 + 1·2, 0.5 + 2·0.25) = (3, 0, 1), and the barycenter of {1, 2, 0} is at 1.5,
  // 2.5 and 0.5 cells from the origin. cell_size is the cell volume 0.5 · 2 · 0.25 = 0.25.
  const LightRegularGrid3D grid{Point3D{{1., -2., 0.5}}, {4, 3, 2}, {0.5, 2., 0.25}};
  EXPECT_EQ(grid.grid_point({0, 0, 0}), (Point3D{{1., -2., 0.5}}));
  EXPECT_EQ(grid.grid_point({4, 1, 2}), (Point3D{{3., 0., 1.}}));
  EXPECT_EQ(grid.cell_barycenter({1, 2, 0}), (Point3D{{1.75, 3., 0.625}}));
  EXPECT_DOUBLE_EQ(grid.cell_size(), 0.25);
  EXPECT_EQ(grid.cell_length_in_direction(1), 2.);
  const auto box = grid.grid_bounding_box();
  EXPECT_EQ(box.min(), (Point3D{{1., -2., 0.5}}));
  EXPECT_EQ(box.max(), (Point3D{{3., 4., 1.}}));
  // Grid units: one per cell from the grid origin.
  const auto u = grid.grid_coordinate_system().coordinates(Point3D{{2.25, 1., 0.625}});
  // (2.25, 1, 0.625) is (1.25/0.5, 3/2, 0.125/0.25) = (2.5, 1.5, 0.5) in grid units.
  EXPECT_TRUE(u.inexact_equal(Point3D{{2.5, 1.5, 0.5}}, 1e-12)) << u.string();
}

TEST(GridGeometry, ClosestVertexIsClampedToTheGrid) {
  const LightRegularGrid2D grid{Point2D{{10., 20.}}, {4, 3}, {2., 0.5}};
  struct Case {
    std::array<double, 2> u;
    std::array<index_t, 2> vertex;
  };
  // Each grid coordinate is rounded to the nearest index and clamped to 0..4 and 0..3. (3.5001,
  // 0.49) gives {4, 0}, (-7, 1.2) gives {0, 1} and (12, 9) gives {4, 3}.
  const std::vector<Case> cases{
      {{0.2, 0.2}, {0, 0}}, {{1.6, 2.4}, {2, 2}},   {{3.5001, 0.49}, {4, 0}}, {{-7., 1.2}, {0, 1}},
      {{12., 9.}, {4, 3}},  {{2.2, -0.01}, {2, 0}}, {{4., 3.}, {4, 3}},       {{0.9, 1.1}, {1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grid.closest_vertex(world_point(grid, c.u)), c.vertex) << c.u[0] << " " << c.u[1];
  }
  // A NaN coordinate has no nearest vertex and must raise a data error, unlike cells(), which
  // returns no cell for it.
  expect_data_error([&] { grid.closest_vertex(Point2D{{NaN, 0.}}); }, "[Grid::closest_vertex] ");
}

// ---------------------------------------------------------------- cells(point)

template <index_t dimension>
struct CellsCase {
  const char* name;
  // Grid units, so the expected cells do not depend on the grid's origin or lengths.
  std::array<double, dimension> u; // grid units
  // Expected cells in increasing flat index order; an empty list means the point is outside.
  std::vector<std::array<index_t, dimension>> cells;
};

template <index_t dimension>
void check_cells(const Grid<dimension>& grid, const std::vector<CellsCase<dimension>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = grid.cells(world_point(grid, c.u));
    const std::vector<std::array<index_t, dimension>> actual(found.begin(), found.end());
    EXPECT_EQ(actual, c.cells);
    // Besides matching the list, the cells must come back strictly sorted by flat index.
    for (std::size_t i = 1; i < actual.size(); ++i) {
      EXPECT_LT(grid.cell_index(actual[i - 1]), grid.cell_index(actual[i]));
    }
  }
}

TEST(GridCellsOfPoint, Multiplicities2D) {
  const LightRegularGrid2D grid{Point2D{{1., -2.}}, {4, 3}, {0.5, 2.}};
  // in is half the tolerance and counts as on the line, while out is ten times the tolerance and
  // does not.
  const double in = 0.5 * GRID_COORDINATE_TOLERANCE;
  const double out = 10. * GRID_COORDINATE_TOLERANCE;
  // The grid has 4 × 3 cells. A point on an inner vertical side, at u0 = 2, lies in cells 1 and 2
  // along axis 0, and an inner vertex lies in four cells. On the outer border only the cells
  // inside the grid remain, e.g. (4, 0.5) lies in {3, 0} alone.
  const std::vector<CellsCase<2>> cases{
      {"interior", {1.3, 2.7}, {{1, 2}}},
      {"on a side", {2., 1.5}, {{1, 1}, {2, 1}}},
      {"on a horizontal side", {0.5, 1.}, {{0, 0}, {0, 1}}},
      {"on a vertex", {2., 1.}, {{1, 0}, {2, 0}, {1, 1}, {2, 1}}},
      {"near a vertex within tolerance", {3. - in, 2. + in}, {{2, 1}, {3, 1}, {2, 2}, {3, 2}}},
      {"near a side beyond tolerance", {2. + out, 1.5}, {{2, 1}}},
      {"on the outer border", {0., 1.5}, {{0, 1}}},
      {"on the far outer border", {4., 0.5}, {{3, 0}}},
      {"on the far border vertex", {4., 2.}, {{3, 1}, {3, 2}}},
      {"origin corner", {0., 0.}, {{0, 0}}},
      {"far corner", {4., 3.}, {{3, 2}}},
      {"just outside within tolerance", {-in, 0.5}, {{0, 0}}},
      {"just outside the far corner within tolerance", {4. + in, 3. + in}, {{3, 2}}},
      {"outside beyond tolerance", {-out, 0.5}, {}},
      {"outside far above", {1.5, 3. + out}, {}},
      {"far outside", {-50., 70.}, {}},
      {"not a number", {NaN, 1.}, {}},
  };
  check_cells<2>(grid, cases);
}

TEST(GridCellsOfPoint, Multiplicities3D) {
  // 3 × 2 × 2 cells, so grid units run 0..3, 0..2 and 0..2.
  const LightRegularGrid3D grid{Point3D{{-1., 0., 3.}}, {3, 2, 2}, {0.25, 1., 4.}};
  const double in = 0.5 * GRID_COORDINATE_TOLERANCE;
  // An inner face gives 2 cells, an inner edge 4 and an inner vertex 8. (1, 1, 2) sits on the top
  // face z = 2, so only the four cells with z index 1 hold it. At z = 2.001, 0.001 grid units
  // above the top face, the point is outside.
  const std::vector<CellsCase<3>> cases{
      {"interior", {0.5, 1.5, 0.25}, {{0, 1, 0}}},
      {"on a face", {2.2, 1., 1.7}, {{2, 0, 1}, {2, 1, 1}}},
      {"on an edge", {1., 1.5, 1.}, {{0, 1, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}}},
      {"on a vertex",
       {2., 1., 1. + in},
       {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 1, 0}, {1, 0, 1}, {2, 0, 1}, {1, 1, 1}, {2, 1, 1}}},
      {"on an outer edge", {3., 1., 0.5}, {{2, 0, 0}, {2, 1, 0}}},
      {"on an outer face vertex", {1., 1., 2.}, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}},
      {"just outside within tolerance", {1.5, -in, 0.5}, {{1, 0, 0}}},
      {"outside", {1.5, 0.5, 2.001}, {}},
  };
  check_cells<3>(grid, cases);
}

// ---------------------------------------------------------------- cells_around

template <index_t dimension>
void check_cells_around(const Grid<dimension>& grid) {
  // Around a vertex v, slot i holds the cell whose lower corner is v - 1 + bit k of i on each axis
  // k. Slots that fall outside the grid are left out, but the rest keep increasing slot order.
  constexpr index_t nb_corners = 1u << dimension;
  for (index_t index = 0; index < grid.nb_grid_vertices(); ++index) {
    const auto vertex = grid.vertex_indices(index);
    SCOPED_TRACE(testing::Message() << "vertex " << index);
    const auto around = grid.cells_around(vertex);
    int previous_slot = -1;
    for (const auto& cell : around) {
      // Recover the slot i from the cell's offset to the vertex: lower corner v - 1 + bits(i).
      index_t slot = 0;
      for (index_t axis = 0; axis < dimension; ++axis) {
        // long is used so that a cell index one below the vertex index gives -1 instead of
        // wrapping; offset 0 is the cell below and 1 the cell above.
        const long offset = long{cell[axis]} - long{vertex[axis]} + 1;
        ASSERT_TRUE(offset == 0 || offset == 1);
        slot |= static_cast<index_t>(offset) << axis;
      }
      EXPECT_GT(static_cast<int>(slot), previous_slot) << "slots out of order";
      previous_slot = static_cast<int>(slot);
      // The vertex is the corner opposite local vertex i.
      EXPECT_EQ(grid.cell_local_vertex(cell, vertex), (~slot) & (nb_corners - 1));
      auto opposite = vertex;
      for (index_t axis = 0; axis < dimension; ++axis) {
        // Local corner i of the slot-i cell is v shifted by -1 or +1 on each axis, the corner
        // opposite v.
        opposite[axis] = vertex[axis] - 1 + 2 * ((slot >> axis) & 1u);
      }
      EXPECT_EQ(grid.cell_vertex_indices(cell, static_cast<local_index_t>(slot)), opposite);
    }
    // Same cells as those containing the vertex position.
    auto expected = grid.cells(grid.grid_point(vertex));
    auto actual = around;
    const auto by_index = [&](const auto& a, const auto& b) {
      return grid.cell_index(a) < grid.cell_index(b);
    };
    std::sort(actual.begin(), actual.end(), by_index);
    EXPECT_TRUE(std::equal(actual.begin(), actual.end(), expected.begin(), expected.end()));
  }
  // One step past the last vertex on axis 0 is outside the grid.
  auto outside = grid.vertex_indices(grid.nb_grid_vertices() - 1);
  outside[0] += 1;
  EXPECT_THROW(grid.cells_around(outside), BrevanException);
}

TEST(GridCellsAroundVertex, OrderAndBorders) {
  // The grids include a single cell and axes with one cell, so many vertices have fewer than
  // 2^dimension cells.
  check_cells_around<2>(LightRegularGrid2D{Point2D{}, {3, 2}, {1., 0.5}});
  check_cells_around<2>(LightRegularGrid2D{Point2D{}, {1, 1}, {1., 1.}});
  check_cells_around<3>(LightRegularGrid3D{Point3D{}, {2, 3, 2}, {1., 2., 0.5}});
  check_cells_around<3>(LightRegularGrid3D{Point3D{}, {1, 2, 1}, {1., 1., 1.}});
}

TEST(GridCellsAroundVertex, InteriorVertexListsAllCellsInSlotOrder) {
  const LightRegularGrid2D grid{Point2D{}, {3, 3}, {1., 1.}};
  // Vertex {1, 2} of a 3 × 3 grid has all four cells: slots 0 to 3 give lower corners {0, 1}, {1,
  // 1}, {0, 2} and {1, 2}. The corner vertex {3, 0} keeps only slot 1, cell {2, 0}.
  const auto around = grid.cells_around({1, 2});
  const std::vector<std::array<index_t, 2>> expected{{0, 1}, {1, 1}, {0, 2}, {1, 2}};
  EXPECT_TRUE(std::equal(around.begin(), around.end(), expected.begin(), expected.end()));
  const auto corner = grid.cells_around({3, 0});
  ASSERT_EQ(corner.size(), 1u);
  EXPECT_EQ(corner[0], (std::array<index_t, 2>{2, 0}));
}

// ---------------------------------------------------------------- shape functions

template <index_t dimension>
void check_shape_functions(std::mt19937& random) {
  // Shape functions take the cell and a point in grid units. Each trial picks a random cell with
  // indices 0 to 6 and a point inside it.
  constexpr local_index_t nb_corners = 1u << dimension;
  std::uniform_real_distribution<double> unit(0., 1.);
  std::uniform_real_distribution<double> coefficient(-3., 3.);
  for (int trial = 0; trial < 200; ++trial) {
    std::array<index_t, dimension> cell;
    Point<dimension> u;
    std::array<double, dimension> slope;
    const double constant = coefficient(random);
    const double twist = coefficient(random);
    for (index_t axis = 0; axis < dimension; ++axis) {
      cell[axis] = static_cast<index_t>(random() % 7);
      u.set_value(axis, cell[axis] + unit(random));
      slope[axis] = coefficient(random);
    }
    // Multilinear field: affine part plus a u0*u1 term, all reproduced exactly.
    const auto field = [&](const Point<dimension>& p) {
      double value = constant + twist * p.value(0) * p.value(1);
      for (index_t axis = 0; axis < dimension; ++axis) value += slope[axis] * p.value(axis);
      return value;
    };
    double sum = 0.;
    double interpolated = 0.;
    std::array<double, dimension> gradient{};
    std::array<double, dimension> gradient_sum{};
    for (local_index_t local = 0; local < nb_corners; ++local) {
      Point<dimension> corner;
      for (index_t axis = 0; axis < dimension; ++axis) {
        corner.set_value(axis, cell[axis] + ((local >> axis) & 1u));
      }
      // Inside the cell every weight must be non-negative. Weighting the corner values must give
      // back the field, and the weights must sum to 1.
      const double weight = internal::shape_function_value<dimension>(cell, local, u);
      EXPECT_GE(weight, 0.);
      sum += weight;
      interpolated += weight * field(corner);
      for (index_t axis = 0; axis < dimension; ++axis) {
        const double derivative =
            internal::gradient_shape_function_value<dimension>(cell, local, u, axis);
        gradient[axis] += derivative * field(corner);
        // The derivative weights sum to 0 because the gradient of a constant field is zero.
        gradient_sum[axis] += derivative;
      }
      // Interpolating: weight 1 at its own corner, 0 at the others.
      for (local_index_t other = 0; other < nb_corners; ++other) {
        // At a corner, its own shape function is 1 and every other is 0.
        EXPECT_NEAR(internal::shape_function_value<dimension>(cell, other, corner),
                    other == local ? 1. : 0., 1e-15);
      }
    }
    EXPECT_NEAR(sum, 1., 1e-12);
    EXPECT_NEAR(interpolated, field(u), 1e-10);
    for (index_t axis = 0; axis < dimension; ++axis) {
      double expected = slope[axis];
      // The u0·u1 term adds twist·u1 to the derivative along axis 0 and twist·u0 to that along
      // axis 1.
      if (axis == 0) expected += twist * u.value(1);
      if (axis == 1) expected += twist * u.value(0);
      EXPECT_NEAR(gradient[axis], expected, 1e-10);
      EXPECT_NEAR(gradient_sum[axis], 0., 1e-12);
    }
  }
}

TEST(GridShapeFunctions, PartitionOfUnityAndMultilinearReproduction) {
  // Fixed seeds keep every run on the same random cases.
  std::mt19937 random(1234);
  check_shape_functions<2>(random);
  check_shape_functions<3>(random);
}

TEST(GridShapeFunctions, GradientMatchesFiniteDifferences) {
  const std::array<index_t, 3> cell{2, 0, 5};
  const Point3D u{{2.3, 0.8, 5.45}};
  // A central difference with h = 1e-6 has an error of order h², far under the 1e-8 bound.
  const double h = 1e-6;
  for (local_index_t local = 0; local < 8; ++local) {
    for (index_t axis = 0; axis < 3; ++axis) {
      auto forward = u;
      auto backward = u;
      forward.set_value(axis, u.value(axis) + h);
      backward.set_value(axis, u.value(axis) - h);
      const double difference = (internal::shape_function_value<3>(cell, local, forward) -
                                 internal::shape_function_value<3>(cell, local, backward)) /
                                (2. * h);
      EXPECT_NEAR(internal::gradient_shape_function_value<3>(cell, local, u, axis), difference,
                  1e-8);
    }
  }
  // Axis 3 does not exist in 3D.
  EXPECT_THROW(internal::gradient_shape_function_value<3>(cell, 0, u, 3), BrevanException);
}

// ---------------------------------------------------------------- builder

TEST(GridBuilder, CellCountsAndCap) {
  // Each case gives the expected cell count per axis and a single cell length shared by all axes.
  struct Case {
    const char* name;
    Point3D min;
    Point3D max;
    double target;
    index_t max_cells;
    std::array<index_t, 3> cells;
    double length;
  };
  // Box 10 × 5 × 0.5 with target 3 gives ceil(10/3) = 4, ceil(5/3) = 2 and 1 cell, so the grid may
  // overhang the box. 2.1 / 0.3 need not be exactly 7 in doubles, yet 7 cells are expected, not 8.
  // A 10 × 5 × 1 box with cap 18 gets length 5/3: 6 · 3 · 1 = 18 cells. With cap 26 on a 4³ box,
  // length 2 is used because any length between 4/3 and 2 still needs 27 cells.
  const std::vector<Case> cases{
      {"uncapped exact", Point3D{{0., 0., 0.}}, Point3D{{10., 5., 2.}}, 1., 1000, {10, 5, 2}, 1.},
      {"uncapped rounded up",
       Point3D{{-1., 2., 0.}},
       Point3D{{9., 7., 0.5}},
       3.,
       1000,
       {4, 2, 1},
       3.},
      {"no sliver from rounding",
       Point3D{{0., 0., 0.}},
       Point3D{{2.1, 2.7, 0.3}},
       0.3,
       1000,
       {7, 9, 1},
       0.3},
      {"cap reached exactly",
       Point3D{{0., 0., 0.}},
       Point3D{{10., 5., 1.}},
       1.,
       50,
       {10, 5, 1},
       1.},
      {"capped", Point3D{{0., 0., 0.}}, Point3D{{10., 5., 1.}}, 1., 18, {6, 3, 1}, 5. / 3.},
      {"capped cube", Point3D{{0., 0., 0.}}, Point3D{{4., 4., 4.}}, 1., 27, {3, 3, 3}, 4. / 3.},
      {"capped cube below a cube number",
       Point3D{{0., 0., 0.}},
       Point3D{{4., 4., 4.}},
       1.,
       26,
       {2, 2, 2},
       2.},
      {"capped thin box",
       Point3D{{0., 0., 0.}},
       Point3D{{100., 0.1, 0.1}},
       1.,
       10,
       {10, 1, 1},
       10.},
      {"single cell", Point3D{{0., 0., 0.}}, Point3D{{3., 2., 1.}}, 0.01, 1, {1, 1, 1}, 3.},
      {"capped with millions of cells on an axis",
       Point3D{{0., 0., 0.}},
       Point3D{{5000000.3, 1., 1.}},
       1.,
       3000000,
       {3000000, 1, 1},
       5000000.3 / 3000000.},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The origin must be the box minimum whatever the cap.
    const auto grid = build_grid_from_bbox_target_length_and_maximum_cell_number<3>(
        Box3D{c.min, c.max}, c.target, c.max_cells);
    EXPECT_EQ(grid.origin(), c.min);
    for (index_t axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(grid.nb_cells_in_direction(axis), c.cells[axis]) << "axis " << axis;
      EXPECT_NEAR(grid.cell_length_in_direction(axis), c.length, 1e-12 * c.length);
    }
  }
}

// The rule as a property: the grid covers the box, fits the cap, and no shorter length
// (down to the target) would fit.
TEST(GridBuilder, CappedLengthIsTheSmallestThatFits) {
  // Random boxes, targets between 10^-3 and 10, and caps from 1 to 2000.
  std::mt19937 random(99);
  std::uniform_real_distribution<double> side(0.05, 40.);
  std::uniform_real_distribution<double> log_target(-3., 1.);
  for (int trial = 0; trial < 300; ++trial) {
    const std::array<double, 2> sides{side(random), side(random)};
    const double target = std::pow(10., log_target(random));
    const auto max_cells = static_cast<index_t>(1 + random() % 2000);
    const Box2D box{Point2D{{-3., 5.}}, Point2D{{-3. + sides[0], 5. + sides[1]}}};
    const auto grid =
        build_grid_from_bbox_target_length_and_maximum_cell_number<2>(box, target, max_cells);
    SCOPED_TRACE(testing::Message()
                 << sides[0] << " " << sides[1] << " " << target << " " << max_cells);
    const double length = grid.cell_length_in_direction(0);
    ASSERT_EQ(grid.cell_length_in_direction(1), length);
    ASSERT_GE(length, target);
    EXPECT_LE(grid.nb_cells(), max_cells);
    const auto count_for = [&](double l) {
      double count = 1.;
      for (const auto s : sides)
        count *= std::max(1., std::ceil(s / l - GRID_COORDINATE_TOLERANCE));
      return count;
    };
    for (index_t axis = 0; axis < 2; ++axis) {
      EXPECT_EQ(grid.nb_cells_in_direction(axis),
                std::max(1., std::ceil(sides[axis] / length - GRID_COORDINATE_TOLERANCE)));
      // The cells must cover the side, up to the relative tolerance.
      EXPECT_GE(grid.nb_cells_in_direction(axis) * length,
                sides[axis] * (1. - GRID_COORDINATE_TOLERANCE));
    }
    if (length > target) {
      // When the cap forced a longer length, shrinking it by a relative 1e-7, but not below the
      // target, must break the cap, so no shorter fitting length exists.
      EXPECT_GT(count_for(std::max(target, length * (1. - 1e-7))), max_cells);
      // The length divides one of the sides into whole cells.
      bool divides = false;
      for (index_t axis = 0; axis < 2; ++axis) {
        const double ratio = sides[axis] / length;
        // A forced length equals side / k for some whole k on at least one axis, since only at
        // those lengths does a count change.
        divides = divides || std::abs(ratio - std::round(ratio)) < 1e-9;
      }
      EXPECT_TRUE(divides);
    }
  }
}

TEST(GridBuilder, RejectsInvalidRequests) {
  const Box2D box{Point2D{{0., 0.}}, Point2D{{1., 2.}}};
  const std::string prefix = "[build_grid_from_bbox_target_length_and_maximum_cell_number] ";
  const auto build = [](const Box2D& b, double target, index_t max_cells) {
    build_grid_from_bbox_target_length_and_maximum_cell_number<2>(b, target, max_cells);
  };
  // Refused: an empty box, a box flat along one axis, an infinite side, a target that is zero,
  // negative or NaN, and a cap of zero cells.
  expect_data_error([&] { build(Box2D{}, 1., 100); }, prefix);
  expect_data_error([&] { build(Box2D{Point2D{{0., 0.}}, Point2D{{1., 0.}}}, 1., 100); }, prefix);
  expect_data_error([&] { build(Box2D{Point2D{{0., 0.}}, Point2D{{INF, 1.}}}, 1., 100); }, prefix);
  expect_data_error([&] { build(box, 0., 100); }, prefix);
  expect_data_error([&] { build(box, -1., 100); }, prefix);
  expect_data_error([&] { build(box, NaN, 100); }, prefix);
  expect_data_error([&] { build(box, 0.1, 0); }, prefix);
}

} // namespace
} // namespace velta
