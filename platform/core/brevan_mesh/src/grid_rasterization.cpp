#include <velta/mesh/grid_rasterization.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <absl/container/inlined_vector.h>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

constexpr double ROUNDING_UNIT = std::numeric_limits<double>::epsilon();

template <index_t dimension>
using Coordinates = std::array<double, dimension>;

// Clipping a triangle by two slabs leaves at most 7 corners; segments and points fewer.
template <index_t dimension>
using Polygon = absl::InlinedVector<Coordinates<dimension>, 12>;

// Keeps the part of the convex polygon on one side of the plane x[axis] = bound
// (Sutherland-Hodgman). A segment is the two-corner polygon going there and back.
template <index_t dimension>
void clip_half(const Polygon<dimension>& input, index_t axis, double bound, bool keep_above,
               Polygon<dimension>& output) {
  output.clear();
  const auto inside = [&](const Coordinates<dimension>& point) {
    return keep_above ? point[axis] >= bound : point[axis] <= bound;
  };
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto& from = input[i];
    const auto& to = input[(i + 1) % input.size()];
    const bool from_inside = inside(from);
    if (from_inside) output.push_back(from);
    if (from_inside != inside(to)) {
      // The corners are strictly on both sides of the plane: the denominator is not zero.
      const double t = (bound - from[axis]) / (to[axis] - from[axis]);
      Coordinates<dimension> crossing;
      for (index_t k = 0; k < dimension; ++k) crossing[k] = from[k] + t * (to[k] - from[k]);
      crossing[axis] = bound;
      output.push_back(crossing);
    }
  }
}

// Clips the element by the slabs of cells along the last axis, each piece by the slabs along
// the next axis, and so on; along axis 0 the extent of the remaining piece gives the cells.
// Every slab is widened by a margin covering the tolerance and the clipping round-off: each
// computed crossing is off by a few rounding units of the coordinates, so a point of the element
// inside a cell stays within the margin of the computed piece, and no touched cell is lost.
template <index_t dimension>
class Rasterizer {
public:
  using CellIndices = std::array<index_t, dimension>;

  Rasterizer(const Grid<dimension>& grid, const Polygon<dimension>& element) : element_(element) {
    double magnitude = 0.;
    for (index_t axis = 0; axis < dimension; ++axis) {
      nb_cells_[axis] = grid.nb_cells_in_direction(axis);
      magnitude = std::max(magnitude, static_cast<double>(nb_cells_[axis]));
      for (const auto& corner : element) magnitude = std::max(magnitude, std::abs(corner[axis]));
    }
    margin_ = GRID_COORDINATE_TOLERANCE + 64. * ROUNDING_UNIT * (1. + magnitude);
  }

  std::vector<CellIndices> run() {
    CellIndices cell{};
    sweep(dimension - 1, element_, cell);
    return std::move(cells_);
  }

private:
  // Axes are walked from the last one down to 0 so that flat indices come out increasing.
  void sweep(index_t axis, const Polygon<dimension>& polygon, CellIndices& cell) {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const auto& corner : polygon) {
      low = std::min(low, corner[axis]);
      high = std::max(high, corner[axis]);
    }
    // Cell k spans [k, k + 1]: it meets [low, high] when k <= high and k + 1 >= low.
    // Clamping in double first keeps far-away coordinates from overflowing the cast.
    const double first = std::max(0., std::ceil(low - margin_) - 1.);
    const double last = std::min(nb_cells_[axis] - 1., std::floor(high + margin_));
    if (!(first <= last)) return;
    Polygon<dimension> above;
    Polygon<dimension> slab;
    for (auto k = static_cast<index_t>(first); k <= static_cast<index_t>(last); ++k) {
      cell[axis] = k;
      if (axis == 0) {
        cells_.push_back(cell);
        continue;
      }
      clip_half<dimension>(polygon, axis, k - margin_, true, above);
      clip_half<dimension>(above, axis, k + 1. + margin_, false, slab);
      if (!slab.empty()) sweep(axis - 1, slab, cell);
    }
  }

  Polygon<dimension> element_;
  CellIndices nb_cells_;
  double margin_ = 0.;
  std::vector<CellIndices> cells_;
};

template <index_t dimension, std::size_t nb_corners>
std::vector<std::array<index_t, dimension>>
rasterize(std::string_view operation, const Grid<dimension>& grid,
          const std::array<Point<dimension>, nb_corners>& corners) {
  Polygon<dimension> element;
  for (const auto& corner : corners) {
    const auto in_grid_units = grid.grid_coordinate_system().coordinates(corner).values();
    // Also catches finite corners so far away that grid units overflow.
    for (index_t axis = 0; axis < dimension; ++axis) {
      if (!std::isfinite(in_grid_units[axis])) {
        throw BrevanDataException("[", operation, "] The element corner (", corner.string(),
                                  ") is not finite in grid units.");
      }
    }
    element.push_back(in_grid_units);
  }
  return Rasterizer<dimension>{grid, element}.run();
}

} // namespace

std::vector<std::array<index_t, 2>> conservative_rasterize_segment(const Grid<2>& grid,
                                                                   const Segment<2>& segment) {
  return rasterize<2>("conservative_rasterize_segment", grid, segment.vertices());
}

std::vector<std::array<index_t, 3>> conservative_rasterize_segment(const Grid<3>& grid,
                                                                   const Segment<3>& segment) {
  return rasterize<3>("conservative_rasterize_segment", grid, segment.vertices());
}

std::vector<std::array<index_t, 2>> conservative_rasterize_triangle(const Grid<2>& grid,
                                                                    const Triangle<2>& triangle) {
  return rasterize<2>("conservative_rasterize_triangle", grid, triangle.vertices());
}

std::vector<std::array<index_t, 3>> conservative_rasterize_triangle(const Grid<3>& grid,
                                                                    const Triangle<3>& triangle) {
  return rasterize<3>("conservative_rasterize_triangle", grid, triangle.vertices());
}

} // namespace velta
