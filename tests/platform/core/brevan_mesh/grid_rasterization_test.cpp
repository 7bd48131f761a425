/*
 * Tests conservative rasterization of segments and triangles onto 2D and 3D grids against an exact
 * integer reference. Corners given in grid units are snapped to a 1/64 lattice and scaled to
 * integers. reference_cells then asks element_meets_box, for each cell, whether the element meets
 * the cell box and whether it meets that box enlarged by one scaled unit. check_against_reference
 * requires strictly increasing output that holds every touched cell and only near cells.
 * Hand-picked tables, random sweeps, a tolerance band, a far-from-origin grid, an inexact grid
 * checked by dense sampling, and non-finite input are run through it or through the rasterizers
 * directly.
 */
#include <velta/mesh/grid_rasterization.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

// ------------------------------------------------------------------ exact reference
//
// Test elements have their corners snapped to a 1/64 lattice in grid units and the grids have
// power-of-two cell lengths, so grid coordinates are exact doubles and become integers once
// scaled by 2^22. "The element meets the closed box" is then decided exactly by asking whether some
// convex combination of the corners lies in the box: a linear feasibility problem in the
// barycentric weights, solved by Fourier-Motzkin elimination in 128-bit integers (at most two
// eliminations keep coefficients below 2^120). That shares nothing with the slab clipping
// under test.

__extension__ using Integer = __int128;

// One lattice step is 1/64 grid units, which scales to 2^22 / 2^6 = 65536, so every snapped
// coordinate becomes an integer.
constexpr std::int64_t SCALE = std::int64_t{1} << 22;
// Grid coordinates stay below this, which bounds the eliminated coefficients below 2^120.
constexpr double MAX_COORDINATE = 64.;
// Denominator used to snap test corners onto the lattice in check_against_reference.
constexpr double LATTICE = 64.;

template <index_t dimension>
using Corner = std::array<std::int64_t, dimension>;

// Two coefficient slots suffice: a segment has one free weight and a triangle two.
struct Constraint { // sum_j coefficients[j] * x_j <= bound
  std::array<Integer, 2> coefficients;
  Integer bound;
};

// At most 9 constraints to start with, so under 30 after one elimination and under 256 after
// the second: no heap traffic, which the sanitizer build would make slow.
using Constraints = absl::InlinedVector<Constraint, 256>;

// Builds the feasibility system in the barycentric weights, then eliminates the weights one by
// one. The element meets the box only if every constraint left reads 0 <= bound with bound >= 0.
template <index_t dimension>
bool element_meets_box(const std::vector<Corner<dimension>>& corners, const Corner<dimension>& low,
                       const Corner<dimension>& high) {
  // Weights x_j of corners 1..m-1; corner 0 takes 1 - sum x_j.
  const std::size_t nb_variables = corners.size() - 1;
  Constraints constraints;
  Constraint total{{0, 0}, 1};
  for (std::size_t j = 0; j < nb_variables; ++j) {
    Constraint positive{{0, 0}, 0};
    // Writes x_j >= 0 as -x_j <= 0.
    positive.coefficients[j] = -1;
    constraints.push_back(positive);
    total.coefficients[j] = 1;
  }
  // The sum of x_j must be at most 1, so corner 0's weight 1 - sum x_j stays nonnegative.
  constraints.push_back(total);
  for (index_t axis = 0; axis < dimension; ++axis) {
    // The point is c0 + sum x_j (c_{j+1} - c0). Keeping its coordinate at most high gives sum
    // edge_j x_j <= high - c0, and keeping it at least low gives -sum edge_j x_j <= c0 - low.
    Constraint below_high{{0, 0}, Integer{high[axis]} - corners[0][axis]};
    Constraint above_low{{0, 0}, Integer{corners[0][axis]} - low[axis]};
    for (std::size_t j = 0; j < nb_variables; ++j) {
      const Integer edge = Integer{corners[j + 1][axis]} - corners[0][axis];
      below_high.coefficients[j] = edge;
      above_low.coefficients[j] = -edge;
    }
    constraints.push_back(below_high);
    constraints.push_back(above_low);
  }
  // Counts down from the last variable; the post-decrement test avoids unsigned wrap when reaching
  // 0.
  for (std::size_t variable = nb_variables; variable-- > 0;) {
    Constraints kept;
    Constraints uppers;
    Constraints lowers;
    for (const auto& constraint : constraints) {
      const Integer a = constraint.coefficients[variable];
      (a > 0 ? uppers : a < 0 ? lowers : kept).push_back(constraint);
    }
    // Constraints bounded on one side only are dropped, since the eliminated variable can always
    // satisfy them.
    for (const auto& upper : uppers) {
      for (const auto& lower : lowers) {
        const Integer up = upper.coefficients[variable];
        const Integer down = -lower.coefficients[variable];
        // Scaling the upper bound by down and the lower by up, both positive, keeps the inequality
        // direction and cancels the variable. For example, x <= 3 and -2x <= -4 combine to bound
        // 3*2 + (-4)*1 = 2 >= 0, which is feasible, as x can be 2 or 3.
        Constraint combined{{0, 0}, upper.bound * down + lower.bound * up};
        for (std::size_t j = 0; j < 2; ++j) {
          combined.coefficients[j] = upper.coefficients[j] * down + lower.coefficients[j] * up;
        }
        combined.coefficients[variable] = 0;
        kept.push_back(combined);
      }
    }
    constraints = std::move(kept);
  }
  return std::all_of(constraints.begin(), constraints.end(),
                     [](const Constraint& constraint) { return constraint.bound >= 0; });
}

template <index_t dimension>
using Cells = std::vector<std::array<index_t, dimension>>;

// Cells of the grid whose box meets the element (`touched`), and those whose box enlarged by
// 1 / SCALE grid units does (`near`); in flat index order.
template <index_t dimension>
struct Reference {
  Cells<dimension> touched;
  Cells<dimension> near;
};

template <index_t dimension>
Reference<dimension> reference_cells(const Grid<dimension>& grid,
                                     const std::vector<Corner<dimension>>& corners) {
  Corner<dimension> element_low;
  Corner<dimension> element_high;
  for (index_t axis = 0; axis < dimension; ++axis) {
    element_low[axis] = element_high[axis] = corners[0][axis];
    for (const auto& corner : corners) {
      element_low[axis] = std::min(element_low[axis], corner[axis]);
      element_high[axis] = std::max(element_high[axis], corner[axis]);
    }
  }
  Reference<dimension> reference;
  // Walking cells in flat index order keeps both lists sorted the way the rasterizer's output is
  // compared.
  for (index_t index = 0; index < grid.nb_cells(); ++index) {
    const auto cell = grid.cell_indices(index);
    Corner<dimension> low;
    Corner<dimension> high;
    bool apart = false;
    for (index_t axis = 0; axis < dimension; ++axis) {
      // Cell i spans [i*SCALE, (i+1)*SCALE] in scaled grid units.
      low[axis] = cell[axis] * SCALE;
      high[axis] = (cell[axis] + 1) * SCALE;
      // Boxes apart on an axis cannot meet: skips most cells, exactly.
      apart = apart || element_high[axis] < low[axis] - 1 || element_low[axis] > high[axis] + 1;
    }
    if (apart) continue;
    if (element_meets_box<dimension>(corners, low, high)) reference.touched.push_back(cell);
    for (index_t axis = 0; axis < dimension; ++axis) {
      // Enlarges the box by one scaled unit, 2^-22 grid units, on each side, so touched is always
      // a subset of near.
      low[axis] -= 1;
      high[axis] += 1;
    }
    if (element_meets_box<dimension>(corners, low, high)) reference.near.push_back(cell);
  }
  return reference;
}

// ------------------------------------------------------------------ harness

template <index_t dimension>
using GridUnits = std::vector<std::array<double, dimension>>;

template <index_t dimension>
std::string describe(const GridUnits<dimension>& element) {
  std::string text;
  for (const auto& corner : element) {
    text += "(";
    for (index_t axis = 0; axis < dimension; ++axis) {
      text += (axis == 0 ? "" : ", ") + std::to_string(corner[axis]);
    }
    text += ") ";
  }
  return text;
}

// Maps grid-unit corners to world coordinates through the grid's coordinate system. Two corners
// make a segment, and any other count makes a triangle from the first three.
template <index_t dimension>
Cells<dimension> rasterize(const Grid<dimension>& grid, const GridUnits<dimension>& element) {
  std::vector<Point<dimension>> world;
  for (const auto& corner : element) {
    world.push_back(grid.grid_coordinate_system().global_coordinates(Point<dimension>{corner}));
  }
  if (element.size() == 2) {
    return conservative_rasterize_segment(grid, Segment<dimension>{world[0], world[1]});
  }
  return conservative_rasterize_triangle(grid, Triangle<dimension>{world[0], world[1], world[2]});
}

// Exactly touched cells must all be there; any other cell must lie within 2^-22 grid units.
template <index_t dimension>
void check_against_reference(const Grid<dimension>& grid, GridUnits<dimension> element,
                             const Cells<dimension>* expected = nullptr) {
  for (auto& corner : element) {
    // Snaps each corner to the 1/64 lattice so that the scaled values below are exact integers.
    for (auto& value : corner) value = std::round(value * LATTICE) / LATTICE;
  }
  SCOPED_TRACE(describe<dimension>(element));
  std::vector<Corner<dimension>> corners;
  for (const auto& corner : element) {
    Corner<dimension> scaled;
    for (index_t axis = 0; axis < dimension; ++axis) {
      const double value = corner[axis] * SCALE;
      ASSERT_EQ(value, std::round(value)) << "the test element is not on the exact lattice";
      // Keeps coefficients inside the 128-bit range that the elimination needs.
      ASSERT_LT(std::abs(corner[axis]), MAX_COORDINATE);
      scaled[axis] = static_cast<std::int64_t>(value);
    }
    corners.push_back(scaled);
  }
  const auto actual = rasterize<dimension>(grid, element);
  // Strictly increasing flat indices also rule out duplicates and make the binary_search below
  // valid.
  for (std::size_t i = 1; i < actual.size(); ++i) {
    ASSERT_LT(grid.cell_index(actual[i - 1]), grid.cell_index(actual[i]))
        << "cells not strictly increasing";
  }
  const auto reference = reference_cells<dimension>(grid, corners);
  const auto& touched = reference.touched;
  const auto& near = reference.near;
  if (expected != nullptr) {
    // A hand-counted expectation checks the reference itself before it judges the rasterizer.
    ASSERT_EQ(touched, *expected) << "the reference itself disagrees";
  }
  for (const auto& cell : touched) {
    EXPECT_TRUE(std::binary_search(
        actual.begin(), actual.end(), cell,
        [&](const auto& a, const auto& b) { return grid.cell_index(a) < grid.cell_index(b); }))
        << "missed touched cell " << grid.cell_index(cell);
  }
  // Extra cells are allowed only inside the 2^-22 band around the element.
  for (const auto& cell : actual) {
    EXPECT_TRUE(std::find(near.begin(), near.end(), cell) != near.end())
        << "returned a cell away from the element: " << grid.cell_index(cell);
  }
}

// Two small grids with power-of-two cell lengths, shared by the table, reference and tolerance
// tests.
class GridRasterization : public ::testing::Test {
protected:
  // Power-of-two cell lengths keep grid coordinates exact.
  LightRegularGrid2D grid2d_{Point2D{{-1., 0.5}}, {7, 6}, {0.5, 0.25}};
  LightRegularGrid3D grid3d_{Point3D{{2., -1., 0.5}}, {6, 5, 4}, {0.5, 1., 0.25}};
};

struct Case2D {
  const char* name;
  GridUnits<2> element;
};

struct Case3D {
  const char* name;
  GridUnits<3> element;
};

// ------------------------------------------------------------------ tables

TEST_F(GridRasterization, SegmentCases2D) {
  // Corners are in grid units. -0.015625 is one lattice step, so "just below the grid" stays
  // outside even the enlarged boxes.
  const std::vector<Case2D> cases{
      {"oblique", {{0.3, 0.7}, {5.2, 4.1}}},
      {"axis aligned inside cells", {{0.5, 1.5}, {4.5, 1.5}}},
      {"on a horizontal grid line", {{0.5, 2.}, {4.5, 2.}}},
      {"on a vertical grid line, vertex to vertex", {{3., 1.}, {3., 4.}}},
      {"diagonal through vertices", {{0., 0.}, {6., 6.}}},
      {"ending on a vertex", {{0.5, 0.5}, {2., 2.}}},
      {"point on a vertex", {{3., 3.}, {3., 3.}}},
      {"point on a side", {{2.5, 3.}, {2.5, 3.}}},
      {"point inside a cell", {{2.25, 3.75}, {2.25, 3.75}}},
      {"partly outside", {{-2., 1.5}, {3.5, 1.5}}},
      {"crossing the whole grid", {{-3., -2.}, {10., 9.}}},
      {"outside", {{-3., -3.}, {-1., -1.}}},
      {"touching the grid corner from outside", {{-1., -1.}, {0., 0.}}},
      {"along the outer border", {{0., -1.}, {0., 3.}}},
      {"along the far border", {{7., 2.5}, {7., 9.}}},
      {"just below the grid", {{-1., -0.015625}, {8., -0.015625}}},
      {"steep, one column", {{2.5, -1.}, {2.515625, 7.}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check_against_reference<2>(grid2d_, c.element);
  }
}

TEST_F(GridRasterization, TriangleCases2D) {
  const std::vector<Case2D> cases{
      {"large", {{0.3, 0.2}, {6.7, 1.1}, {2.2, 5.9}}},
      {"corner on a vertex", {{2., 2.}, {3.5, 2.5}, {2.5, 3.5}}},
      {"edge on a grid line", {{1., 3.}, {5., 3.}, {3., 4.5}}},
      {"inside one cell", {{1.25, 1.25}, {1.75, 1.25}, {1.5, 1.75}}},
      {"collinear", {{0.5, 0.5}, {2., 2.}, {4.5, 4.5}}},
      {"collinear on a grid line", {{1., 1.}, {1., 4.}, {1., 2.5}}},
      {"point on a vertex", {{4., 2.}, {4., 2.}, {4., 2.}}},
      {"two equal corners", {{1.5, 0.5}, {1.5, 0.5}, {3., 4.}}},
      {"enclosing the grid", {{-10., -10.}, {30., -10.}, {-10., 30.}}},
      {"touching the grid by a corner only", {{-2., 3.}, {0., 3.}, {-1., 5.}}},
      {"outside", {{8., 8.}, {9., 8.}, {8., 9.}}},
      {"edge along the far border, outside", {{7., 0.}, {7., 6.}, {9., 3.}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check_against_reference<2>(grid2d_, c.element);
  }
}

TEST_F(GridRasterization, SegmentCases3D) {
  const std::vector<Case3D> cases{
      {"oblique", {{0.3, 0.7, 0.1}, {5.2, 4.1, 3.7}}},
      {"on a grid edge line", {{2., 1., -1.}, {2., 1., 5.}}},
      {"on a grid face", {{0.5, 2., 0.5}, {4.5, 2., 3.5}}},
      {"diagonal through vertices", {{0., 0., 0.}, {4., 4., 4.}}},
      {"point on a vertex", {{3., 2., 1.}, {3., 2., 1.}}},
      {"point on an edge", {{3., 2.5, 1.}, {3., 2.5, 1.}}},
      {"ending on a vertex", {{0.25, 0.5, 0.75}, {2., 3., 2.}}},
      {"partly outside", {{-3., 1.5, 1.5}, {3.5, 1.5, 1.5}}},
      {"outside", {{-3., -3., -3.}, {-1., -1., -2.}}},
      {"along an outer edge", {{6., 5., -2.}, {6., 5., 9.}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check_against_reference<3>(grid3d_, c.element);
  }
}

TEST_F(GridRasterization, TriangleCases3D) {
  const std::vector<Case3D> cases{
      {"large oblique", {{0.3, 0.2, 0.1}, {5.7, 1.1, 3.9}, {2.2, 4.9, 1.4}}},
      {"in a grid plane", {{0.5, 0.5, 2.}, {5.5, 1., 2.}, {2., 4.5, 2.}}},
      {"containing a grid edge", {{2., 1., 0.}, {2., 1., 4.}, {4.5, 3.5, 2.}}},
      {"through grid vertices", {{3., 0., 0.}, {0., 3., 0.}, {0., 0., 3.}}},
      {"corner on a vertex, rest inside one octant",
       {{3., 2., 1.}, {3.5, 2.25, 1.5}, {3.25, 2.75, 1.25}}},
      {"inside one cell", {{1.25, 1.25, 1.25}, {1.75, 1.5, 1.25}, {1.5, 1.75, 1.75}}},
      {"collinear", {{0.5, 0.5, 0.5}, {2., 2., 2.}, {3.5, 3.5, 3.5}}},
      {"collinear on an edge line", {{1., 2., 0.5}, {1., 2., 3.5}, {1., 2., 2.}}},
      {"point on a vertex", {{4., 2., 3.}, {4., 2., 3.}, {4., 2., 3.}}},
      {"cutting through the grid", {{-6., -6., 2.5}, {16., -6., 0.5}, {-6., 15., 3.5}}},
      {"touching the grid by a corner only", {{-1., -1., -1.}, {0., 0., 0.}, {-2., 0., -1.}}},
      {"outside", {{7., 7., 7.}, {8., 7., 7.}, {7., 8., 7.}}},
      {"thin sliver", {{0.5, 0.5, 0.5}, {5.5, 4.5, 3.5}, {5.515625, 4.5, 3.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check_against_reference<3>(grid3d_, c.element);
  }
}

// Sanity check of the reference itself on hand-counted cases.
TEST_F(GridRasterization, ReferenceCountsTouchingCells) {
  // A point on interior vertex (3,3) touches the four cells in columns 2 and 3 and rows 2 and 3.
  const Cells<2> around_vertex{{2, 2}, {3, 2}, {2, 3}, {3, 3}};
  check_against_reference<2>(grid2d_, {{3., 3.}, {3., 3.}}, &around_vertex);
  EXPECT_EQ(rasterize<2>(grid2d_, {{3., 3.}, {3., 3.}}), around_vertex);
  const auto on_line = rasterize<2>(grid2d_, {{1.5, 2.}, {2.5, 2.}});
  // A segment on grid line y = 2 from x = 1.5 to 2.5 touches columns 1 and 2 in rows 1 and 2,
  // listed in flat order.
  EXPECT_EQ(on_line, (Cells<2>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
  const auto corner = rasterize<3>(grid3d_, {{0., 0., 0.}, {0., 0., 0.}});
  // The grid's corner vertex belongs to cell (0,0,0) alone.
  EXPECT_EQ(corner, (Cells<3>{{0, 0, 0}}));
  const auto inner = rasterize<3>(grid3d_, {{1., 1., 1.}, {1., 1., 1.}});
  // An interior vertex is shared by 2^3 = 8 cells.
  EXPECT_EQ(inner.size(), 8u);
  // Stops one lattice step short of the x = 0 face, so no cell is returned.
  const auto outside = rasterize<3>(grid3d_, {{-1., 1.5, 1.5}, {-0.015625, 1.5, 1.5}});
  EXPECT_TRUE(outside.empty());
  const Cells<2> expected_whole = [&] {
    Cells<2> all;
    for (index_t index = 0; index < grid2d_.nb_cells(); ++index) {
      all.push_back(grid2d_.cell_indices(index));
    }
    return all;
  }();
  // A triangle enclosing the grid touches every cell.
  check_against_reference<2>(grid2d_, {{-10., -10.}, {30., -10.}, {-10., 30.}}, &expected_whole);
}

// Closer to a cell than the tolerance counts as touching it, as for Grid::cells; farther does not.
TEST_F(GridRasterization, ToleranceBand) {
  // Gaps in grid units below the line y = 2; only the smaller one should still pull in row 2.
  const double inside_tolerance = std::ldexp(1., -33);
  const double beyond_tolerance = std::ldexp(1., -26);
  struct Case {
    const char* name;
    double gap;
    bool upper_row_returned;
  };
  const std::vector<Case> cases{
      {"within tolerance below a grid line", inside_tolerance, true},
      {"beyond tolerance below a grid line", beyond_tolerance, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cells<2> expected;
    // From x = 0.5 to 4.5, the segment crosses columns 0 to 4 of row 1.
    for (index_t i = 0; i < 5; ++i) expected.push_back({i, 1});
    if (c.upper_row_returned) {
      for (index_t i = 0; i < 5; ++i) expected.push_back({i, 2});
    }
    EXPECT_EQ(rasterize<2>(grid2d_, {{0.5, 2. - c.gap}, {4.5, 2. - c.gap}}), expected);
    // Same for a triangle hanging below a grid plane, corner first.
    const auto below_plane =
        rasterize<3>(grid3d_, {{2.5, 2.5, 2. - c.gap}, {2.5, 2.5, 1.5}, {2.75, 2.5, 1.5}});
    // The triangle lies in cell (2,2,1), and its top corner reaches toward the plane z = 2, so the
    // cell above is expected only within tolerance.
    EXPECT_EQ(below_plane.size(), c.upper_row_returned ? 2u : 1u);
  }
}

// ------------------------------------------------------------------ random sweeps

// Corners are drawn on a lattice whose step is picked per element: whole cells and half cells
// put corners, edges and faces on grid vertices, lines and planes; 1/64 gives generic ones.
template <index_t dimension>
GridUnits<dimension> random_element(std::mt19937& random, std::size_t nb_corners,
                                    const std::array<index_t, dimension>& cells) {
  // Step 1 and step 0.5 place features on grid vertices, lines and planes; 1/64 gives generic
  // positions.
  const double steps[] = {1., 0.5, 0.015625};
  const double step = steps[random() % 3];
  GridUnits<dimension> element(nb_corners);
  for (auto& corner : element) {
    for (index_t axis = 0; axis < dimension; ++axis) {
      const double low = -2.;
      const double high = cells[axis] + 2.;
      // Corners range over [-2, cells + 2], so elements may stick out of the grid or lie fully
      // outside.
      const auto nb_steps = static_cast<unsigned>((high - low) / step);
      corner[axis] = low + step * (random() % (nb_steps + 1));
    }
  }
  // Now and then, make the element degenerate.
  switch (random() % 8) {
  case 0:
    // A repeated corner gives a point segment, or a triangle with two equal corners.
    element[1] = element[0];
    break;
  case 1:
    if (nb_corners == 3) {
      for (index_t axis = 0; axis < dimension; ++axis) {
        // Reflecting corner 0 through corner 1 puts corner 2 on their line, which gives a
        // collinear triangle on the same lattice.
        element[2][axis] = 2. * element[1][axis] - element[0][axis];
      }
    }
    break;
  default:
    break;
  }
  return element;
}

TEST_F(GridRasterization, RandomElementsNeverMissATouchedCell) {
  // A fixed seed makes failures reproducible.
  std::mt19937 random(20240611);
  std::array<index_t, 2> cells2d{7, 6};
  std::array<index_t, 3> cells3d{6, 5, 4};
  for (int trial = 0; trial < 600; ++trial) {
    check_against_reference<2>(grid2d_, random_element<2>(random, 2, cells2d));
    check_against_reference<2>(grid2d_, random_element<2>(random, 3, cells2d));
    check_against_reference<3>(grid3d_, random_element<3>(random, 2, cells3d));
    check_against_reference<3>(grid3d_, random_element<3>(random, 3, cells3d));
    // Stops at the first failing trial so one fault does not flood the log.
    if (HasFailure()) break;
  }
}

// A fault-sized triangle on a finer grid, far from the world origin.
TEST(GridRasterizationLarge, TriangleOnAFineGridAwayFromTheOrigin) {
  // Far origin and cell lengths 8, 4 and 2, while corners stay in grid units, so the reference
  // remains exact even though world coordinates are large.
  const LightRegularGrid3D grid{Point3D{{512000., 6400000., -2048.}}, {40, 36, 32}, {8., 4., 2.}};
  check_against_reference<3>(grid, {{-0.5, 1.25, 3.}, {39.75, 8.5, 30.5}, {12.25, 35.5, 0.25}});
  check_against_reference<3>(grid, {{0., 0., 16.}, {40., 0., 16.}, {0., 36., 16.}});
  const auto cells =
      rasterize<3>(grid, {{-0.5, 1.25, 3.}, {39.75, 8.5, 30.5}, {12.25, 35.5, 0.25}});
  // A plane crossing the grid touches a layer of cells, far fewer than the box holds.
  EXPECT_GT(cells.size(), 1000u);
  // A plane crossing the box touches a layer of cells, so fewer than a quarter of the 46080 cells.
  EXPECT_LT(cells.size(), grid.nb_cells() / 4);
}

// Cell lengths and coordinates that are not exact in binary: every cell holding a point of a
// dense sample of the element must come back.
TEST(GridRasterizationInexact, SampledPointsAreCovered) {
  // Cell lengths 0.3, 0.7 and 0.1 and the origin are not exact in binary, so the integer reference
  // cannot apply here.
  const LightRegularGrid3D grid{Point3D{{0.1, -0.3, 1.7}}, {9, 8, 7}, {0.3, 0.7, 0.1}};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-0.5, 3.5);
  for (int trial = 0; trial < 40; ++trial) {
    std::array<Point3D, 3> corners;
    for (auto& corner : corners) {
      corner =
          Point3D{{coordinate(random), coordinate(random) * 1.6, 1.7 + coordinate(random) / 4.}};
    }
    const auto cells =
        conservative_rasterize_triangle(grid, Triangle<3>{corners[0], corners[1], corners[2]});
    std::set<index_t> returned;
    for (const auto& cell : cells) returned.insert(grid.cell_index(cell));
    const int n = 60;
    // Barycentric samples with step 1/60; i + j <= n keeps every sample inside the triangle.
    for (int i = 0; i <= n; ++i) {
      for (int j = 0; i + j <= n; ++j) {
        const double a = double(i) / n;
        const double b = double(j) / n;
        const Point3D point = corners[0] * (1. - a - b) + corners[1] * a + corners[2] * b;
        // grid.cells may return several cells for a point on shared boundaries, and each of them
        // must be returned.
        for (const auto& cell : grid.cells(point)) {
          ASSERT_TRUE(returned.count(grid.cell_index(cell)) == 1)
              << "trial " << trial << " misses the cell of " << point.string();
        }
      }
    }
  }
}

TEST(GridRasterizationInput, NonFiniteCornersAreRejected) {
  const LightRegularGrid2D grid{Point2D{}, {2, 2}, {1., 1.}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Point2D good{{0.5, 0.5}};
  const Point2D bad{{nan, 0.5}};
  try {
    conservative_rasterize_segment(grid, Segment<2>{good, bad});
    ADD_FAILURE() << "no exception";
  } catch (const BrevanDataException& error) {
    // rfind(prefix, 0) == 0 checks that the message starts with the function's tag.
    EXPECT_EQ(std::string(error.what()).rfind("[conservative_rasterize_segment] ", 0), 0u);
  }
  const Point3D infinite{{std::numeric_limits<double>::infinity(), 0., 0.}};
  const LightRegularGrid3D grid3d{Point3D{}, {2, 2, 2}, {1., 1., 1.}};
  EXPECT_THROW(conservative_rasterize_triangle(grid3d, Triangle<3>{Point3D{}, Point3D{}, infinite}),
               BrevanDataException);
  // The offset -1.5e308 - 1e308 exceeds the double range, so the grid coordinate is not finite
  // even though both inputs are.
  const Point3D overflowing{{0., -1.5e308, 0.}};
  const LightRegularGrid3D fine{Point3D{{0., 1e308, 0.}}, {2, 2, 2}, {1e-3, 1e-3, 1e-3}};
  EXPECT_THROW(conservative_rasterize_segment(fine, Segment<3>{Point3D{}, overflowing}),
               BrevanDataException);
}

} // namespace
} // namespace velta
