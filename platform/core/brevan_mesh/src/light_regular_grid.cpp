/*
 * Implements an axis-aligned regular grid of 2D or 3D cells and vertices, derived from an origin,
 * a per-axis cell count and a per-axis cell length that the constructor validates once. Cells and
 * vertices are addressed by per-axis index tuples and by flat indices with axis 0 varying fastest.
 * The queries convert between these forms, check bounds, or map to world space through origin +
 * index * length. A frame whose axes are the cell lengths turns world points into grid units,
 * which point location, closest-vertex search and the multilinear shape functions share. A builder
 * picks one cell length for all axes so that a box is covered by at most a given number of cells.
 */
#include <velta/mesh/light_regular_grid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <velta/basic/brevan_exception.h>
#include <velta/basic/strings.h>

namespace velta {
namespace {

// Formats an index tuple for error messages: {3, 0, 7} gives "(3, 0, 7)".
template <index_t dimension>
std::string indices_string(const std::array<index_t, dimension>& indices) {
  std::string text = "(";
  for (index_t axis = 0; axis < dimension; ++axis) {
    append(text, axis == 0 ? "" : ", ", indices[axis]);
  }
  text += ")";
  return text;
}

// Kept out of line so that the index checks of the hot accessors stay small.
template <index_t dimension>
[[noreturn]] void throw_outside(std::string_view operation, std::string_view what,
                                const std::array<index_t, dimension>& indices) {
  throw BrevanException("[Grid::", operation, "] ", what, " ", indices_string<dimension>(indices),
                        " is outside the grid.");
}

// Validates the constructor arguments and returns the vertex count (n_0 + 1) * ... * (n_{d-1} +
// 1). It throws a data exception on a zero cell count, on a cell length that is zero, negative,
// NaN or infinite, or on a non-finite origin. The product is built in 64 bits and refused once it
// exceeds index_t, so flat vertex indices fit; for example 4 x 3 cells give 5 * 4 = 20 vertices.
template <index_t dimension>
index_t checked_nb_vertices(const Point<dimension>& origin,
                            const std::array<index_t, dimension>& cells_number,
                            const std::array<double, dimension>& cells_length) {
  std::uint64_t nb_vertices = 1;
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (cells_number[axis] == 0) {
      throw BrevanDataException("[Grid::Grid] The grid needs at least one cell along axis ", axis,
                                ".");
    }
    if (!(std::isfinite(cells_length[axis]) && cells_length[axis] > 0.)) {
      throw BrevanDataException("[Grid::Grid] The cell length along axis ", axis,
                                " must be positive and finite, not ", cells_length[axis], ".");
    }
    if (!std::isfinite(origin.value(axis))) {
      throw BrevanDataException("[Grid::Grid] The grid origin must be finite, not (",
                                origin.string(), ").");
    }
    // The running product stays below 2^32, so this multiplication cannot wrap.
    nb_vertices *= std::uint64_t{cells_number[axis]} + 1;
    if (nb_vertices > std::numeric_limits<index_t>::max()) {
      throw BrevanDataException("[Grid::Grid] The grid ", indices_string<dimension>(cells_number),
                                " has too many vertices to be indexed.");
    }
  }
  return static_cast<index_t>(nb_vertices);
}

// Builds a frame at the grid origin whose direction k carries cells_length[k] on axis k, so that
// coordinates in this frame count cells rather than world units.
template <index_t dimension>
CoordinateSystem<dimension> grid_frame(const Point<dimension>& origin,
                                       const std::array<double, dimension>& cells_length) {
  std::array<Vector<dimension>, dimension> directions;
  for (index_t axis = 0; axis < dimension; ++axis) {
    directions[axis].set_value(axis, cells_length[axis]);
  }
  return CoordinateSystem<dimension>{origin, directions};
}

} // namespace

template <index_t dimension>
struct Grid<dimension>::Impl {
  // nb_vertices is declared first, so it is initialized first and the arguments are validated
  // before anything else is built. The cell product needs no separate overflow check: each factor
  // n_k is below n_k + 1, so it stays under the checked vertex count.
  Impl(const Point<dimension>& grid_origin, const std::array<index_t, dimension>& cells_number,
       const std::array<double, dimension>& cells_length)
      : nb_vertices(checked_nb_vertices<dimension>(grid_origin, cells_number, cells_length)),
        origin(grid_origin), nb_cells(cells_number), lengths(cells_length),
        frame(grid_frame<dimension>(grid_origin, cells_length)) {
    index_t cell_count = 1;
    for (const auto count : nb_cells) cell_count *= count;
    // Both managers are sized to their element counts, one slot per cell and one per vertex.
    cell_attributes.resize(cell_count);
    vertex_attributes.resize(nb_vertices);
  }

  index_t nb_vertices;
  Point<dimension> origin;
  std::array<index_t, dimension> nb_cells;
  std::array<double, dimension> lengths;
  CoordinateSystem<dimension> frame;
  AttributeManager cell_attributes;
  AttributeManager vertex_attributes;
};

template <index_t dimension>
Grid<dimension>::Grid(const Point<dimension>& origin,
                      const std::array<index_t, dimension>& cells_number,
                      const std::array<double, dimension>& cells_length)
    : CellArray<dimension>(cells_number),
      impl_(std::make_unique<Impl>(origin, cells_number, cells_length)) {}

template <index_t dimension>
Grid<dimension>::~Grid() = default;

template <index_t dimension>
Grid<dimension>::Grid(Grid&&) noexcept = default;

template <index_t dimension>
Grid<dimension>& Grid<dimension>::operator=(Grid&&) noexcept = default;

// Flat cell index with axis 0 fastest, built Horner-style from the last axis down. For 4 x 3
// cells, cell (2, 1) gives 1 * 4 + 2 = 6. It throws as soon as an index reaches the cell count on
// its axis.
template <index_t dimension>
index_t Grid<dimension>::cell_index(const CellIndices& cell) const {
  index_t index = 0;
  for (index_t axis = dimension; axis-- > 0;) {
    if (cell[axis] >= impl_->nb_cells[axis]) throw_outside<dimension>("cell_index", "Cell", cell);
    index = index * impl_->nb_cells[axis] + cell[axis];
  }
  return index;
}

// Inverse of cell_index, peeling axis 0 first by remainder and division: 6 with 4 x 3 cells gives
// (6 % 4, 6 / 4 % 3) = (2, 1).
template <index_t dimension>
typename Grid<dimension>::CellIndices Grid<dimension>::cell_indices(index_t index) const {
  if (index >= this->nb_cells()) {
    throw BrevanException("[Grid::cell_indices] Cell index ", index, " is not below the ",
                          this->nb_cells(), " cells of the grid.");
  }
  CellIndices cell;
  for (index_t axis = 0; axis < dimension; ++axis) {
    cell[axis] = index % impl_->nb_cells[axis];
    index /= impl_->nb_cells[axis];
  }
  return cell;
}

// Uses the same scheme as cell_index with n_k + 1 vertices per axis, so an index equal to the cell
// count is valid. With 4 x 3 cells, vertex (4, 3) gives 3 * 5 + 4 = 19, the last of the 20
// vertices.
template <index_t dimension>
index_t Grid<dimension>::vertex_index(const VertexIndices& vertex) const {
  index_t index = 0;
  for (index_t axis = dimension; axis-- > 0;) {
    if (vertex[axis] > impl_->nb_cells[axis]) {
      throw_outside<dimension>("vertex_index", "Vertex", vertex);
    }
    index = index * (impl_->nb_cells[axis] + 1) + vertex[axis];
  }
  return index;
}

// Inverse of vertex_index, using n_k + 1 as the radix on each axis.
template <index_t dimension>
typename Grid<dimension>::VertexIndices Grid<dimension>::vertex_indices(index_t index) const {
  if (index >= impl_->nb_vertices) {
    throw BrevanException("[Grid::vertex_indices] Vertex index ", index, " is not below the ",
                          impl_->nb_vertices, " vertices of the grid.");
  }
  VertexIndices vertex;
  for (index_t axis = 0; axis < dimension; ++axis) {
    vertex[axis] = index % (impl_->nb_cells[axis] + 1);
    index /= impl_->nb_cells[axis] + 1;
  }
  return vertex;
}

template <index_t dimension>
AttributeManager& Grid<dimension>::cell_attribute_manager() const {
  return impl_->cell_attributes;
}

template <index_t dimension>
AttributeManager& Grid<dimension>::grid_vertex_attribute_manager() const {
  return impl_->vertex_attributes;
}

template <index_t dimension>
index_t Grid<dimension>::nb_grid_vertices() const {
  return impl_->nb_vertices;
}

template <index_t dimension>
index_t Grid<dimension>::nb_vertices_in_direction(index_t axis) const {
  return impl_->nb_cells[axis] + 1;
}

template <index_t dimension>
index_t Grid<dimension>::nb_vertices_on_borders() const {
  // With at least one cell per axis, the inner vertices form a (n_k - 1)-wide block.
  index_t nb_inner = 1;
  for (const auto count : impl_->nb_cells) nb_inner *= count - 1;
  // For 4 x 3 cells this is 20 vertices minus 3 * 2 inner ones, giving 14. A single cell on any
  // axis makes the inner count 0, so every vertex counts as border.
  return impl_->nb_vertices - nb_inner;
}

// Returns at the first axis whose index is 0 or n_k, so axes after that one are not examined.
template <index_t dimension>
bool Grid<dimension>::is_grid_vertex_on_border(const VertexIndices& vertex) const {
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (vertex[axis] > impl_->nb_cells[axis]) {
      throw_outside<dimension>("is_grid_vertex_on_border", "Vertex", vertex);
    }
    if (vertex[axis] == 0 || vertex[axis] == impl_->nb_cells[axis]) return true;
  }
  return false;
}

// Corners come in local order 0 .. nb_cell_vertices - 1, numbered as cell_vertex_indices numbers
// them.
template <index_t dimension>
typename Grid<dimension>::CellVertices
Grid<dimension>::cell_vertices(const CellIndices& cell) const {
  CellVertices vertices;
  for (local_index_t local = 0; local < nb_cell_vertices; ++local) {
    vertices[local] = cell_vertex_indices(cell, local);
  }
  return vertices;
}

// Bit k of the local vertex picks the lower (0) or upper (1) vertex along axis k. In 2D, local 0
// is cell + (0, 0), 1 is + (1, 0), 2 is + (0, 1) and 3 is + (1, 1). It throws for a local number
// of 2^d or more and for a cell outside the grid.
template <index_t dimension>
typename Grid<dimension>::VertexIndices
Grid<dimension>::cell_vertex_indices(const CellIndices& cell, local_index_t local_vertex) const {
  if (local_vertex >= nb_cell_vertices) {
    throw BrevanException("[Grid::cell_vertex_indices] A cell has no local vertex ",
                          static_cast<unsigned>(local_vertex), ".");
  }
  VertexIndices vertex;
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (cell[axis] >= impl_->nb_cells[axis]) {
      throw_outside<dimension>("cell_vertex_indices", "Cell", cell);
    }
    vertex[axis] = cell[axis] + ((local_vertex >> axis) & 1u);
  }
  return vertex;
}

// Inverse of cell_vertex_indices: each per-axis offset must be 0 or 1 and becomes bit k, so vertex
// (3, 2) of cell (2, 2) gives local 1. The vertex < cell test runs first so the subtraction never
// goes below zero.
template <index_t dimension>
local_index_t Grid<dimension>::cell_local_vertex(const CellIndices& cell,
                                                 const VertexIndices& vertex) const {
  local_index_t local = 0;
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (vertex[axis] < cell[axis] || vertex[axis] - cell[axis] > 1) {
      throw BrevanException("[Grid::cell_local_vertex] Vertex ", indices_string<dimension>(vertex),
                            " is not a vertex of cell ", indices_string<dimension>(cell), ".");
    }
    local |= static_cast<local_index_t>((vertex[axis] - cell[axis]) << axis);
  }
  return local;
}

// Returns the neighbour one step up along axis, or nullopt when the vertex already sits at n_k.
template <index_t dimension>
std::optional<typename Grid<dimension>::VertexIndices>
Grid<dimension>::next_vertex(const VertexIndices& vertex, index_t axis) const {
  if (vertex[axis] >= impl_->nb_cells[axis]) return std::nullopt;
  auto next = vertex;
  ++next[axis];
  return next;
}

// Returns the neighbour one step down along axis, or nullopt at index 0.
template <index_t dimension>
std::optional<typename Grid<dimension>::VertexIndices>
Grid<dimension>::previous_vertex(const VertexIndices& vertex, index_t axis) const {
  if (vertex[axis] == 0) return std::nullopt;
  auto previous = vertex;
  --previous[axis];
  return previous;
}

// Finds the cells that contain a point. The result is empty when any grid coordinate is NaN or
// lies outside [-tol, n_k + tol]. A coordinate within tolerance of an integer k lies on a face, so
// cells k - 1 and k are both kept where they exist; otherwise only floor(value) is kept. With 4
// cells on an axis: 2.0 gives {1, 2}, 4.0 gives {3}, 0 gives {0} and 2.3 gives {2}. The result is
// the product of the per-axis choices, up to 2^d cells at a vertex.
template <index_t dimension>
typename Grid<dimension>::CellsAroundVertex
Grid<dimension>::cells(const Point<dimension>& point) const {
  // Per axis, the one or two cell indices the coordinate belongs to, increasing.
  std::array<std::array<index_t, 2>, dimension> choices;
  std::array<index_t, dimension> nb_choices;
  const auto coordinates = impl_->frame.coordinates(point);
  for (index_t axis = 0; axis < dimension; ++axis) {
    const double value = coordinates.value(axis);
    const index_t nb = impl_->nb_cells[axis];
    // Written so that NaN falls outside.
    if (!(value >= -GRID_COORDINATE_TOLERANCE && value <= nb + GRID_COORDINATE_TOLERANCE)) {
      return {};
    }
    const double plane = std::round(value);
    if (std::abs(value - plane) <= GRID_COORDINATE_TOLERANCE) {
      const auto k = static_cast<index_t>(plane);
      index_t count = 0;
      if (k > 0) choices[axis][count++] = k - 1;
      if (k < nb) choices[axis][count++] = k;
      nb_choices[axis] = count;
    } else {
      choices[axis][0] = static_cast<index_t>(std::floor(value));
      nb_choices[axis] = 1;
    }
  }
  CellsAroundVertex result;
  // Odometer with axis 0 turning fastest: flat indices come out increasing.
  std::array<index_t, dimension> position{};
  while (true) {
    CellIndices cell;
    for (index_t axis = 0; axis < dimension; ++axis) cell[axis] = choices[axis][position[axis]];
    result.push_back(cell);
    index_t axis = 0;
    // Advances the lowest axis. An axis that runs past its choices resets to 0 and carries to the
    // next, and a carry out of the last axis means every combination has been emitted.
    while (axis < dimension && ++position[axis] == nb_choices[axis]) {
      position[axis] = 0;
      ++axis;
    }
    if (axis == dimension) break;
  }
  return result;
}

// Validates the whole vertex before any lookup, then lists neighbours axis by axis, previous
// before next, skipping those past the border. An interior vertex has 2d neighbours; a 2D corner
// has 2.
template <index_t dimension>
typename Grid<dimension>::VerticesAroundVertex
Grid<dimension>::vertices_around_vertex(const VertexIndices& vertex) const {
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (vertex[axis] > impl_->nb_cells[axis]) {
      throw_outside<dimension>("vertices_around_vertex", "Vertex", vertex);
    }
  }
  VerticesAroundVertex result;
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (const auto previous = previous_vertex(vertex, axis)) result.push_back(*previous);
    if (const auto next = next_vertex(vertex, axis)) result.push_back(*next);
  }
  return result;
}

// Finds the cells sharing this vertex. Bit k of i picks the cell whose axis-k index equals the
// vertex's (upper side) or is one less (lower side). A choice is dropped when that side is off the
// grid, so an interior 2D vertex yields 4 cells and a 2D corner yields 1.
template <index_t dimension>
typename Grid<dimension>::CellsAroundVertex
Grid<dimension>::cells_around(const VertexIndices& vertex) const {
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (vertex[axis] > impl_->nb_cells[axis]) {
      throw_outside<dimension>("cells_around", "Vertex", vertex);
    }
  }
  CellsAroundVertex result;
  for (index_t i = 0; i < nb_cell_vertices; ++i) {
    CellIndices cell;
    bool inside = true;
    for (index_t axis = 0; axis < dimension && inside; ++axis) {
      const bool upper = ((i >> axis) & 1u) != 0;
      inside = upper ? vertex[axis] < impl_->nb_cells[axis] : vertex[axis] > 0;
      // On the lower side with vertex[axis] == 0 this value is never used: inside is already
      // false, the loop stops and the cell is not pushed.
      cell[axis] = upper ? vertex[axis] : vertex[axis] - 1;
    }
    if (inside) result.push_back(cell);
  }
  return result;
}

// Clamps each grid coordinate to [0, n_k] before rounding, so points outside the grid, infinite
// ones included, snap to the border; only NaN throws. Ties round up: 2.5 becomes vertex 3, and -7
// becomes 0.
template <index_t dimension>
typename Grid<dimension>::VertexIndices
Grid<dimension>::closest_vertex(const Point<dimension>& point) const {
  const auto coordinates = impl_->frame.coordinates(point);
  VertexIndices vertex;
  for (index_t axis = 0; axis < dimension; ++axis) {
    const double value = coordinates.value(axis);
    if (std::isnan(value)) {
      throw BrevanDataException("[Grid::closest_vertex] The point (", point.string(),
                                ") is not finite.");
    }
    const double clamped = std::clamp(value, 0., static_cast<double>(impl_->nb_cells[axis]));
    vertex[axis] = static_cast<index_t>(std::floor(clamped + 0.5));
  }
  return vertex;
}

// Computes origin + index * length per axis: vertex (2, 1) with origin (10, 0) and lengths (0.5,
// 2) is (11, 2).
template <index_t dimension>
Point<dimension> Grid<dimension>::grid_point(const VertexIndices& vertex) const {
  Point<dimension> point;
  for (index_t axis = 0; axis < dimension; ++axis) {
    point.set_value(axis, impl_->origin.value(axis) + vertex[axis] * impl_->lengths[axis]);
  }
  return point;
}

// Returns the cell centre, half a cell length past its lower vertex on each axis.
template <index_t dimension>
Point<dimension> Grid<dimension>::cell_barycenter(const CellIndices& cell) const {
  Point<dimension> point;
  for (index_t axis = 0; axis < dimension; ++axis) {
    point.set_value(axis, impl_->origin.value(axis) + (cell[axis] + 0.5) * impl_->lengths[axis]);
  }
  return point;
}

template <index_t dimension>
const Point<dimension>& Grid<dimension>::origin() const {
  return impl_->origin;
}

template <index_t dimension>
double Grid<dimension>::cell_length_in_direction(index_t axis) const {
  return impl_->lengths[axis];
}

// Returns the area in 2D or volume in 3D of one cell, the product of its lengths.
template <index_t dimension>
double Grid<dimension>::cell_size() const {
  double size = 1.;
  for (const auto length : impl_->lengths) size *= length;
  return size;
}

template <index_t dimension>
const CoordinateSystem<dimension>& Grid<dimension>::grid_coordinate_system() const {
  return impl_->frame;
}

// The box spans from the origin to the point of vertex (n_0, ..., n_{d-1}).
template <index_t dimension>
BoundingBox<dimension> Grid<dimension>::grid_bounding_box() const {
  VertexIndices last;
  for (index_t axis = 0; axis < dimension; ++axis) last[axis] = impl_->nb_cells[axis];
  return BoundingBox<dimension>{impl_->origin, grid_point(last)};
}

template <index_t dimension>
LightRegularGrid<dimension>::LightRegularGrid(const Point<dimension>& origin,
                                              const std::array<index_t, dimension>& cells_number,
                                              const std::array<double, dimension>& cells_length)
    : Grid<dimension>(origin, cells_number, cells_length) {}

template <index_t dimension>
LightRegularGrid<dimension>::LightRegularGrid(LightRegularGrid&&) noexcept = default;

template <index_t dimension>
LightRegularGrid<dimension>&
LightRegularGrid<dimension>::operator=(LightRegularGrid&&) noexcept = default;

template <index_t dimension>
LightRegularGrid<dimension>::~LightRegularGrid() = default;

template <index_t dimension>
std::string_view LightRegularGrid<dimension>::native_extension_static() {
  static_assert(dimension == 2 || dimension == 3, "Grids are 2D or 3D.");
  return dimension == 2 ? "qz_lrgd2d" : "qz_lrgd3d";
}

namespace {

// Cells along an axis for a cell length. The tolerance keeps a side that holds a whole
// number of cells, up to rounding, from getting one more sliver cell.
double nb_cells_for_length(double side, double length) {
  // Side 10 at length 3 needs ceil(3.33) = 4 cells. If rounding made 10 / 2.5 a hair above 4, the
  // tolerance keeps the count at 4. A side shorter than the length still gets 1 cell.
  return std::max(1., std::ceil(side / length - GRID_COORDINATE_TOLERANCE));
}

// True when the per-axis counts at this common length multiply to at most max_nb_cells. The
// product stays in double, so large counts do not wrap.
template <index_t dimension>
bool fits(const std::array<double, dimension>& sides, double length, double max_nb_cells) {
  double product = 1.;
  for (const auto side : sides) product *= nb_cells_for_length(side, length);
  return product <= max_nb_cells;
}

} // namespace

// Returns a grid anchored at the box minimum with the same cell length on every axis. That length
// is the target when the resulting cell count fits max_nb_cells, and otherwise the smallest
// fitting length found. Counts come from nb_cells_for_length, so the grid may reach past the box
// maximum: side 10 at length 3 spans 4 * 3 = 12. It throws on a non-positive or non-finite target,
// a zero maximum, or a box that is not finite or has zero extent on some axis.
template <index_t dimension>
LightRegularGrid<dimension> build_grid_from_bbox_target_length_and_maximum_cell_number(
    const BoundingBox<dimension>& box, double target_cell_length, index_t max_nb_cells) {
  constexpr auto operation = "[build_grid_from_bbox_target_length_and_maximum_cell_number] ";
  if (!(std::isfinite(target_cell_length) && target_cell_length > 0.)) {
    throw BrevanDataException(operation, "The target cell length must be positive and finite, not ",
                              target_cell_length, ".");
  }
  if (max_nb_cells == 0) {
    throw BrevanDataException(operation, "The maximum number of cells must be positive.");
  }
  std::array<double, dimension> sides;
  for (index_t axis = 0; axis < dimension; ++axis) {
    sides[axis] = box.max().value(axis) - box.min().value(axis);
    if (!(std::isfinite(box.min().value(axis)) && std::isfinite(sides[axis]) && sides[axis] > 0.)) {
      throw BrevanDataException(operation, "The box ", box.string(),
                                " must be finite and have a positive extent on every axis.");
    }
  }
  const auto max_cells = static_cast<double>(max_nb_cells);
  double length = target_cell_length;
  if (!fits<dimension>(sides, length, max_cells)) {
    // The count only drops where some side / length crosses an integer, so the smallest
    // fitting length is one of the side_k / m. Bisection brackets it, then the loop walks
    // those breakpoints upwards from the last length known to be too short.
    double too_short = length;
    // The longest side always fits: at that length every axis needs one cell, and max_nb_cells is
    // at least 1.
    double long_enough = *std::max_element(sides.begin(), sides.end());
    // Bisection keeps too_short failing and long_enough fitting. It stops once the midpoint can no
    // longer move between them in double precision, or after 4096 steps.
    for (int step = 0; step < 4096; ++step) {
      const double middle = too_short + (long_enough - too_short) / 2.;
      if (middle <= too_short || middle >= long_enough) break;
      (fits<dimension>(sides, middle, max_cells) ? long_enough : too_short) = middle;
    }
    length = too_short;
    while (!fits<dimension>(sides, length, max_cells)) {
      // For each axis with more than one cell, side / (count - 1) is the length at which its count
      // drops by one; side 10 with 4 cells gives 10 / 3. The smallest of these is the next length
      // at which the product can fall.
      double next = std::numeric_limits<double>::infinity();
      for (const auto side : sides) {
        const double count = nb_cells_for_length(side, length);
        if (count > 1.) next = std::min(next, side / (count - 1.));
      }
      // With millions of cells on an axis, rounding can outweigh the tolerance and leave
      // the count unchanged at side / (count - 1): still move on, the bracket is one step wide.
      length = std::max(next, std::nextafter(length, std::numeric_limits<double>::infinity()));
    }
  }
  // Every axis gets the same length. The counts are doubles, so each is compared with index_t's
  // range before the cast.
  std::array<index_t, dimension> cells_number;
  std::array<double, dimension> cells_length;
  for (index_t axis = 0; axis < dimension; ++axis) {
    const double count = nb_cells_for_length(sides[axis], length);
    if (count > std::numeric_limits<index_t>::max()) {
      throw BrevanDataException(operation, "The box ", box.string(), " needs too many cells.");
    }
    cells_number[axis] = static_cast<index_t>(count);
    cells_length[axis] = length;
  }
  return LightRegularGrid<dimension>{box.min(), cells_number, cells_length};
}

namespace internal {

template <index_t dimension>
double shape_function_value(const std::array<index_t, dimension>& cell, local_index_t local_vertex,
                            const Point<dimension>& point_in_grid_units) {
  double value = 1.;
  for (index_t axis = 0; axis < dimension; ++axis) {
    const double t = point_in_grid_units.value(axis) - cell[axis];
    value *= local_cell_node_is_on_axis_origin(local_vertex, axis) ? 1. - t : t;
  }
  return value;
}

// Returns the derivative of that weight with respect to the grid-unit coordinate along axis. That
// axis's factor becomes -1 or +1 and the other factors keep their values, so at (2.25, 1.5) in
// cell (2, 1) the derivative along axis 0 is -0.5 or +0.5.
template <index_t dimension>
double gradient_shape_function_value(const std::array<index_t, dimension>& cell,
                                     local_index_t local_vertex,
                                     const Point<dimension>& point_in_grid_units, index_t axis) {
  if (axis >= dimension) {
    throw BrevanException("[gradient_shape_function_value] There is no axis ", axis, " in ",
                          dimension, "D.");
  }
  double value = 1.;
  for (index_t other = 0; other < dimension; ++other) {
    const bool on_origin = local_cell_node_is_on_axis_origin(local_vertex, other);
    if (other == axis) {
      value *= on_origin ? -1. : 1.;
    } else {
      const double t = point_in_grid_units.value(other) - cell[other];
      value *= on_origin ? 1. - t : t;
    }
  }
  return value;
}

template double shape_function_value<2>(const std::array<index_t, 2>&, local_index_t,
                                        const Point<2>&);
template double shape_function_value<3>(const std::array<index_t, 3>&, local_index_t,
                                        const Point<3>&);
template double gradient_shape_function_value<2>(const std::array<index_t, 2>&, local_index_t,
                                                 const Point<2>&, index_t);
template double gradient_shape_function_value<3>(const std::array<index_t, 3>&, local_index_t,
                                                 const Point<3>&, index_t);

} // namespace internal

template class Grid<2>;
template class Grid<3>;
template class LightRegularGrid<2>;
template class LightRegularGrid<3>;
template LightRegularGrid<2>
build_grid_from_bbox_target_length_and_maximum_cell_number<2>(const BoundingBox<2>&, double,
                                                              index_t);
template LightRegularGrid<3>
build_grid_from_bbox_target_length_and_maximum_cell_number<3>(const BoundingBox<3>&, double,
                                                              index_t);

} // namespace velta
