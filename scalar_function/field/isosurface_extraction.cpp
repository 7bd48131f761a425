#include "field/isosurface_extraction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <tuple>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/implicit/scalar_function/grid/cut_grid.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/light_regular_grid.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta::internal {
namespace {

/// Subdivisions per axis of a cut cell: its pieces are clipped at this resolution, so a
/// surface stops within a quarter cell of the cut.
constexpr index_t CUT_CELL_SUBDIVISIONS = 4;
constexpr std::uint32_t GRID_VERTEX = 0xFFFFFFFFu;

/// A lattice point: a grid vertex (GRID_VERTEX, 0, flat vertex index) or a point of the
/// subdivision of one piece of a cut cell (duplicate, flat cell index, sub-vertex index).
using CornerKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
/// A point of the isosurface: on the edge between two lattice points (ordered), or at a
/// lattice point where the field equals the isovalue (the same key twice).
using EdgeKey = std::pair<CornerKey, CornerKey>;

/// Kuhn's split of the unit cell into dimension! simplices, as local vertex bit masks: every
/// simplex walks from corner 0 to the opposite corner one axis at a time, so that any two
/// cells split their shared side along the same diagonal.
template <index_t dimension>
std::vector<std::array<local_index_t, dimension + 1>> kuhn_simplices() {
  std::array<index_t, dimension> axes{};
  std::iota(axes.begin(), axes.end(), 0u);
  std::vector<std::array<local_index_t, dimension + 1>> simplices;
  do {
    std::array<local_index_t, dimension + 1> simplex{};
    for (index_t i = 0; i < dimension; ++i) {
      simplex[i + 1] = static_cast<local_index_t>(simplex[i] | (1u << axes[i]));
    }
    simplices.push_back(simplex);
  } while (std::next_permutation(axes.begin(), axes.end()));
  return simplices;
}

/// A corner of a lattice cell as the marching sees it.
template <index_t dimension>
struct Corner {
  Point<dimension> position;
  double value{0.};
  CornerKey key;
};

/// Builds the mesh: one vertex per distinct EdgeKey, elements as the simplices give them.
template <index_t dimension>
class Marcher {
public:
  using Mesh = HypersurfaceMesh<dimension>;

  Marcher(double isovalue) : isovalue_(isovalue), mesh_(Mesh::create()) {}

  /// Marches the simplices of one lattice cell; `keep` decides, from an element's
  /// centroid, whether it belongs to the piece being meshed.
  template <typename Keep>
  void march_cell(
      const std::array<Corner<dimension>, static_cast<std::size_t>(1u << dimension)>& corners,
      const Keep& keep) {
    bool below = false;
    bool above = false;
    for (const auto& corner : corners) {
      (corner.value >= isovalue_ ? above : below) = true;
    }
    if (!below || !above) return;
    for (const auto& simplex : simplices_) {
      std::array<const Corner<dimension>*, dimension + 1> vertices{};
      for (index_t i = 0; i <= dimension; ++i) vertices[i] = &corners[simplex[i]];
      march_simplex(vertices, keep);
    }
  }

  std::unique_ptr<Mesh> take() {
    if constexpr (dimension == 3) {
      if (builder_) builder_->compute_polygon_adjacencies();
    }
    builder_.reset();
    return std::move(mesh_);
  }

private:
  using Builder =
      std::conditional_t<dimension == 3, TriangulatedSurfaceBuilder<3>, EdgedCurveBuilder<2>>;

  Builder& builder() {
    if (!builder_) builder_ = Builder::create(*mesh_);
    return *builder_;
  }

  /// The mesh vertex where the field crosses the isovalue between an inside corner (value
  /// >= isovalue) and an outside one.
  std::pair<EdgeKey, Point<dimension>> crossing(const Corner<dimension>& inside,
                                                const Corner<dimension>& outside) const {
    if (inside.value == isovalue_) return {{inside.key, inside.key}, inside.position};
    const double t = (isovalue_ - inside.value) / (outside.value - inside.value);
    const auto point = inside.position + (outside.position - inside.position) * t;
    return {inside.key < outside.key ? EdgeKey{inside.key, outside.key}
                                     : EdgeKey{outside.key, inside.key},
            point};
  }

  index_t vertex(const std::pair<EdgeKey, Point<dimension>>& crossing) {
    const auto found = vertices_.find(crossing.first);
    if (found != vertices_.end()) return found->second;
    const index_t id = builder().create_point(crossing.second);
    vertices_.emplace(crossing.first, id);
    return id;
  }

  template <typename Keep>
  void march_simplex(const std::array<const Corner<dimension>*, dimension + 1>& vertices,
                     const Keep& keep) {
    std::vector<const Corner<dimension>*> inside;
    std::vector<const Corner<dimension>*> outside;
    Vector<dimension> upwards; // from the outside corners to the inside ones
    for (const auto* corner : vertices) {
      (corner->value >= isovalue_ ? inside : outside).push_back(corner);
    }
    if (inside.empty() || outside.empty()) return;
    for (const auto* corner : inside)
      upwards = upwards + Vector<dimension>{corner->position} / inside.size();
    for (const auto* corner : outside)
      upwards = upwards - Vector<dimension>{corner->position} / outside.size();

    std::vector<std::pair<EdgeKey, Point<dimension>>> points;
    if constexpr (dimension == 2) {
      const bool lone_inside = inside.size() == 1;
      const auto* lone = lone_inside ? inside[0] : outside[0];
      for (const auto* other : lone_inside ? outside : inside) {
        points.push_back(lone_inside ? crossing(*lone, *other) : crossing(*other, *lone));
      }
      emit(points, upwards, keep);
    } else if (inside.size() == 2) {
      // A quadrangle, its corners in cyclic order, cut along a diagonal.
      points = {crossing(*inside[0], *outside[0]), crossing(*inside[0], *outside[1]),
                crossing(*inside[1], *outside[1]), crossing(*inside[1], *outside[0])};
      emit({points[0], points[1], points[2]}, upwards, keep);
      emit({points[0], points[2], points[3]}, upwards, keep);
    } else {
      const bool lone_inside = inside.size() == 1;
      const auto* lone = lone_inside ? inside[0] : outside[0];
      for (const auto* other : lone_inside ? outside : inside) {
        points.push_back(lone_inside ? crossing(*lone, *other) : crossing(*other, *lone));
      }
      emit(points, upwards, keep);
    }
  }

  /// Adds the element, oriented so that increasing values lie on the side of its normal
  /// (3D) or on its left (2D); elements that collapse onto a vertex are dropped.
  template <typename Keep>
  void emit(std::vector<std::pair<EdgeKey, Point<dimension>>> points,
            const Vector<dimension>& upwards, const Keep& keep) {
    Point<dimension> centroid;
    for (const auto& point : points) centroid = centroid + point.second / points.size();
    if (!keep(centroid)) return;
    if constexpr (dimension == 3) {
      const Vector3D normal = cross(Vector3D{points[1].second - points[0].second},
                                    Vector3D{points[2].second - points[0].second});
      // A crossing at a corner of the simplex can make a triangle without area: it would
      // only burden the mesh with a face that has no normal.
      if (!(normal.length2() > 0.)) return;
      if (normal.dot(upwards) < 0.) std::swap(points[1], points[2]);
      std::array<index_t, 3> triangle{vertex(points[0]), vertex(points[1]), vertex(points[2])};
      if (triangle[0] == triangle[1] || triangle[1] == triangle[2] || triangle[0] == triangle[2]) {
        return;
      }
      builder().create_triangle(triangle);
    } else {
      const Vector2D along{points[1].second - points[0].second};
      // As in 3D, a crossing at a corner can make an edge without length and direction.
      if (!(along.length2() > 0.)) return;
      const Vector2D left{{-along.value(1), along.value(0)}};
      if (left.dot(upwards) < 0.) std::swap(points[0], points[1]);
      const index_t from = vertex(points[0]);
      const index_t to = vertex(points[1]);
      if (from != to) builder().create_edge(from, to);
    }
  }

  double isovalue_;
  std::unique_ptr<Mesh> mesh_;
  std::unique_ptr<Builder> builder_;
  absl::flat_hash_map<EdgeKey, index_t> vertices_;
  std::vector<std::array<local_index_t, dimension + 1>> simplices_{kuhn_simplices<dimension>()};
};

template <index_t dimension>
using CellCorners = std::array<Corner<dimension>, static_cast<std::size_t>(1u << dimension)>;

/// Multilinear interpolation of the corner values at local coordinates in [0, 1]^dim.
template <index_t dimension>
double interpolate(const std::array<double, static_cast<std::size_t>(1u << dimension)>& values,
                   const std::array<double, dimension>& local) {
  double sum = 0.;
  for (local_index_t corner = 0; corner < (1u << dimension); ++corner) {
    double weight = 1.;
    for (index_t axis = 0; axis < dimension; ++axis) {
      weight *= ((corner >> axis) & 1u) ? local[axis] : 1. - local[axis];
    }
    sum += weight * values[corner];
  }
  return sum;
}

/// Meshes one piece of a cut cell on a finer lattice, keeping what lies inside the piece.
template <index_t dimension>
void march_cut_cell_piece(
    Marcher<dimension>& marcher, const CutGrid<dimension>& grid,
    const std::array<index_t, dimension>& cell, index_t duplicate,
    const std::array<double, static_cast<std::size_t>(1u << dimension)>& values) {
  constexpr index_t n = CUT_CELL_SUBDIVISIONS;
  const auto lower = grid.grid_point(grid.cell_vertex_indices(cell, 0));
  std::array<double, dimension> lengths{};
  for (index_t axis = 0; axis < dimension; ++axis) {
    lengths[axis] = grid.cell_length_in_direction(axis);
  }
  const auto cell_index = static_cast<std::uint32_t>(grid.cell_index(cell));
  const auto keep = [&](const Point<dimension>& centroid) {
    const auto pieces = grid.cell_duplicate_index(cell, centroid);
    return std::find(pieces.begin(), pieces.end(), duplicate) != pieces.end();
  };
  index_t nb_sub_cells = 1;
  for (index_t axis = 0; axis < dimension; ++axis) nb_sub_cells *= n;
  for (index_t sub = 0; sub < nb_sub_cells; ++sub) {
    std::array<index_t, dimension> sub_cell{};
    for (index_t axis = 0, rest = sub; axis < dimension; ++axis, rest /= n) {
      sub_cell[axis] = rest % n;
    }
    CellCorners<dimension> corners;
    for (local_index_t corner = 0; corner < (1u << dimension); ++corner) {
      std::array<double, dimension> local{};
      std::uint32_t lattice_index = 0;
      for (index_t axis = dimension; axis-- > 0;) {
        const index_t step = sub_cell[axis] + ((corner >> axis) & 1u);
        local[axis] = static_cast<double>(step) / n;
        lattice_index = lattice_index * (n + 1) + step;
        corners[corner].position.set_value(axis, lower.value(axis) + local[axis] * lengths[axis]);
      }
      corners[corner].value = interpolate<dimension>(values, local);
      corners[corner].key = CornerKey{duplicate, cell_index, lattice_index};
    }
    marcher.march_cell(corners, keep);
  }
}

} // namespace

template <index_t dimension>
std::unique_ptr<HypersurfaceMesh<dimension>> extract_isosurface(const CutGrid<dimension>& grid,
                                                                double isovalue) {
  Marcher<dimension> marcher(isovalue);
  const auto everywhere = [](const Point<dimension>&) { return true; };
  for (index_t flat = 0; flat < grid.nb_cells(); ++flat) {
    const auto cell = grid.cell_indices(flat);
    if (!grid.is_cell_active(cell)) continue;
    const index_t nb_pieces = grid.cell_is_duplicated(cell) ? grid.nb_cell_duplicates(cell) : 1;
    for (index_t duplicate = 0; duplicate < nb_pieces; ++duplicate) {
      if (!grid.is_cell_duplicate_active(cell, duplicate)) continue;
      std::array<double, static_cast<std::size_t>(1u << dimension)> values{};
      bool complete = true;
      for (local_index_t corner = 0; corner < (1u << dimension) && complete; ++corner) {
        const auto node = grid.value_node_in_cut_grid(cell, corner, duplicate);
        complete = node.has_value();
        if (complete) values[corner] = grid.get_node_value(*node);
        complete = complete && std::isfinite(values[corner]);
      }
      if (!complete) continue;
      if (grid.cell_is_duplicated(cell)) {
        march_cut_cell_piece<dimension>(marcher, grid, cell, duplicate, values);
        continue;
      }
      CellCorners<dimension> corners;
      for (local_index_t corner = 0; corner < (1u << dimension); ++corner) {
        const auto vertex = grid.cell_vertex_indices(cell, corner);
        corners[corner].position = grid.grid_point(vertex);
        corners[corner].value = values[corner];
        corners[corner].key =
            CornerKey{GRID_VERTEX, 0u, static_cast<std::uint32_t>(grid.vertex_index(vertex))};
      }
      marcher.march_cell(corners, everywhere);
    }
  }
  return marcher.take();
}

template std::unique_ptr<HypersurfaceMesh<2>> extract_isosurface<2>(const CutGrid<2>&, double);
template std::unique_ptr<HypersurfaceMesh<3>> extract_isosurface<3>(const CutGrid<3>&, double);

} // namespace velta::internal
