/*
 * Inserts triangulated surfaces into a 3D grid as discontinuities and writes the grid's cells to
 * files. try_add_discontinuity works on a copy of the surface moved off the grid planes and
 * rasterizes each triangle to the cells it touches. It builds every affected active cell's
 * DuplicatedCell3D on the side and commits them only once all have succeeded; it then resolves the
 * grid nodes on discontinuities and keeps the moved copy. The duplicate queries look up the cell's
 * cut cell and pass the surface's inserted id through. output_grid_cells saves one mesh per active
 * cell duplicate, or the value-node corners of an uncut cell.
 */
#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>

#include <array>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/cell/duplicated_cell_3d.h>
#include <velta/implicit/scalar_function/evaluation/cut_grid_scalar_function.h>
#include <velta/mesh/grid_rasterization.h>
#include <velta/mesh/native_io.h>
#include <velta/mesh/solid_mesh.h>
#include <velta/mesh/triangulated_surface.h>

#include "grid/off_grid_copy.h"

namespace velta::internal {
namespace {

using CellIndices = std::array<index_t, 3>;

// Vertex attribute for the written values; a vertex left without a value keeps the largest double.
constexpr std::string_view COMPUTED_VALUE_ATTRIBUTE = "velta_computed_implicit_value";

// A triangle of the caller's surface with no area, up to rounding: the cells cannot be cut
// by it. Judged before the surface is moved off the grid planes, which would round a flat
// triangle into a sliver.
bool triangle_is_flat(const TriangulatedSurface<3>& surface, index_t triangle) {
  std::array<std::array<double, 3>, 3> corners;
  for (local_index_t k = 0; k < 3; ++k) {
    const auto& point = surface.point(surface.polygon_vertex(triangle, k));
    for (index_t axis = 0; axis < 3; ++axis) corners[k][axis] = point.value(axis);
  }
  std::array<double, 3> first;
  std::array<double, 3> second;
  for (index_t axis = 0; axis < 3; ++axis) {
    first[axis] = corners[1][axis] - corners[0][axis];
    second[axis] = corners[2][axis] - corners[0][axis];
  }
  // Compares the squared cross product with the product of the squared edge lengths, which is the
  // squared sine of the angle between the edges, against 1e-24. A triangle is therefore flat when
  // that sine is at most 1e-12, whatever its size.
  double cross2 = 0.;
  double first2 = 0.;
  double second2 = 0.;
  for (index_t axis = 0; axis < 3; ++axis) {
    // Cyclic indices give the cross-product component for each axis: axis 0 uses next 1 and last
    // 2, giving a1*b2 - a2*b1.
    const index_t next = (axis + 1) % 3;
    const index_t last = (axis + 2) % 3;
    const double component = first[next] * second[last] - first[last] * second[next];
    cross2 += component * component;
    first2 += first[axis] * first[axis];
    second2 += second[axis] * second[axis];
  }
  // The negated greater-than makes a zero-length edge (both sides 0) and NaN coordinates count as
  // flat too; for example, edges (1,0,0) and (2,0,0) give a cross product of 0 and are flat.
  return !(cross2 > 1e-24 * first2 * second2);
}

std::string cell_file_base(std::string_view directory, const CellIndices& cell) {
  // For directory out and cell (1,2,3) this gives out/cell_1_2_3, to which the writers append a
  // suffix.
  return concatenate(directory, "/cell_", cell[0], "_", cell[1], "_", cell[2]);
}

} // namespace

bool CutSolidGrid::try_add_discontinuity(const TriangulatedSurface<3>& surface) {
  auto moved = off_grid_copy(*this, surface);
  // A triangle is listed once in every cell its conservative rasterization returns, so one
  // triangle may be inserted into several cells.
  absl::flat_hash_map<CellIndices, std::vector<index_t>> cell_triangles;
  for (index_t triangle = 0; triangle < moved->nb_polygons(); ++triangle) {
    for (const auto& cell : conservative_rasterize_triangle(*this, moved->triangle(triangle))) {
      cell_triangles[cell].push_back(triangle);
    }
  }
  // Cells are cut on the side, so that a surface that cannot be inserted somewhere leaves
  // the grid as it was.
  absl::flat_hash_map<CellIndices, DuplicatedCell3D> new_cells;
  new_cells.reserve(cell_triangles.size());
  for (const auto& [cell, triangles] : cell_triangles) {
    // Inactive cells get no cut cell, and their triangles are not checked for flatness.
    if (!is_cell_active(cell)) continue;
    for (const auto triangle : triangles) {
      if (triangle_is_flat(surface, triangle)) {
        Logger::warn("[CutSolidGrid::try_add_discontinuity] Surface ", surface.id().string(),
                     " is not inserted: in cell ", cell[0], ",", cell[1], ",", cell[2],
                     " its triangle ", triangle, " is flat. The grid is left as it was.");
        return false;
      }
    }
    DuplicatedCell3D cut_cell{*this, cell};
    // Starting from a copy of the existing cut cell keeps the surfaces inserted there earlier. The
    // stored cell stays untouched until the commit below.
    if (const auto* existing = duplicated_cell(cell)) cut_cell.copy(*existing);
    bool inserted = false;
    std::string reason =
        "its triangles could not be inserted in the cell's mesh (they cross each other or an "
        "earlier surface there, or are degenerate)";
    // An exception during insertion becomes a false result, with the exception text as the logged
    // reason.
    try {
      inserted = cut_cell.insert_surface_triangles_in_cell(*moved, triangles);
    } catch (const std::exception& error) {
      reason = error.what();
    }
    if (!inserted) {
      // The caller only sees false: say which surface, where, and why.
      Logger::warn("[CutSolidGrid::try_add_discontinuity] Surface ", surface.id().string(),
                   " is not inserted: in cell ", cell[0], ",", cell[1], ",", cell[2], " ", reason,
                   ". The grid is left as it was.");
      return false;
    }
    cut_cell.paint_connected_blocks();
    new_cells.insert_or_assign(cell, std::move(cut_cell));
  }
  // Reached only when every affected active cell succeeded; each new cell replaces the stored one.
  for (auto& [cell, cut_cell] : new_cells) {
    cut_cells().insert_or_assign(cell, std::move(cut_cell));
  }
  // By now the cut cells are already replaced, so failures are thrown instead of returning false.
  // A BrevanException passes through unchanged, and any other exception is wrapped with the
  // surface id.
  try {
    resolve_nodes_on_discontinuities();
  } catch (const BrevanException&) {
    throw;
  } catch (const std::exception& error) {
    throw BrevanException("[CutSolidGrid::try_add_discontinuity] Could not resolve the grid "
                          "vertices on surface ",
                          surface.id().string(), ": ", error.what());
  }
  // Kept only after success; the duplicate queries below look the surface up through inserted_id.
  keep_inserted(surface.id(), std::move(moved));
  return true;
}

std::optional<index_t>
CutSolidGrid::discontinuity_facet_duplicate(const CellIndices& cell, const uuid& surface,
                                            index_t triangle, const Vector<3>& direction) const {
  const auto* cut_cell = duplicated_cell(cell);
  // A cell that no surface has cut has no duplicates to choose from.
  if (cut_cell == nullptr) return std::nullopt;
  return cut_cell->discontinuity_facet_duplicate(inserted_id(surface), triangle, direction);
}

std::optional<index_t>
CutSolidGrid::discontinuity_vertex_duplicate(const CellIndices& cell, const uuid& surface,
                                             index_t vertex, index_t triangle,
                                             const Vector<3>& direction) const {
  const auto* cut_cell = duplicated_cell(cell);
  if (cut_cell == nullptr) return std::nullopt;
  return cut_cell->discontinuity_vertex_duplicate(inserted_id(surface), vertex, triangle,
                                                  direction);
}

void CutSolidGrid::output_grid_cells(std::string_view directory) const {
  // Without node values the meshes are still written, with their value attribute left at its
  // default.
  const bool has_values = node_values_are_set();
  const CutGridScalarFunction<3> function{*this};
  for (index_t index = 0; index < nb_cells(); ++index) {
    const auto cell = cell_indices(index);
    if (!is_cell_active(cell)) continue;
    const auto base = cell_file_base(directory, cell);
    if (const auto* cut_cell = duplicated_cell(cell)) {
      // Inactive cut cells are skipped and get no file.
      if (!cut_cell->cell_is_active()) continue;
      for (index_t duplicate = 0; duplicate < cut_cell->nb_cell_duplicates(); ++duplicate) {
        auto mesh = cut_cell->cell_duplicate_mesh(duplicate);
        const auto value_nodes = mesh->vertex_attribute_manager().find_attribute<index_t>(
            DuplicatedCell3D::VALUE_NODE_INDEX_ATTRIBUTE_NAME);
        auto values = mesh->vertex_attribute_manager().find_or_create_attribute<VariableAttribute>(
            COMPUTED_VALUE_ATTRIBUTE, std::numeric_limits<double>::max());
        for (index_t vertex = 0; has_values && vertex < mesh->nb_vertices(); ++vertex) {
          const auto id = value_nodes->value(vertex);
          // Ids of value nodes take the stored value. Any other id is evaluated with the scalar
          // function, but only in an active duplicate, and keeps the default when the function
          // returns nothing.
          if (id < nb_value_nodes()) {
            values->set_value(vertex, get_node_value(id));
          } else if (cut_cell->cell_duplicate_is_active(duplicate)) {
            if (const auto value = function.value(mesh->point(vertex), cell, duplicate)) {
              values->set_value(vertex, *value);
            }
          }
        }
        // Writes one file per duplicate, for example out/cell_1_2_3_duplicate_0.qz_tso3d.
        save_tetrahedral_solid(*mesh, concatenate(base, "_duplicate_", duplicate, ".qz_tso3d"));
      }
      continue;
    }
    // An uncut cell is written as a solid with points only, one per corner that has a value node.
    auto corners = TetrahedralSolid<3>::create();
    {
      auto builder = TetrahedralSolidBuilder<3>::create(*corners);
      std::vector<index_t> ids;
      for (local_index_t corner = 0; corner < 8; ++corner) {
        const auto vertex = cell_vertex_indices(cell, corner);
        if (const auto id = value_node_from_grid_vertex_indices(vertex)) {
          builder->create_point(grid_point(vertex));
          // The k-th point created pairs with ids[k], which the value loop below relies on.
          ids.push_back(*id);
        }
      }
      auto values = corners->vertex_attribute_manager().find_or_create_attribute<VariableAttribute>(
          COMPUTED_VALUE_ATTRIBUTE, std::numeric_limits<double>::max());
      for (index_t vertex = 0; has_values && vertex < ids.size(); ++vertex) {
        values->set_value(vertex, get_node_value(ids[vertex]));
      }
    }
    save_tetrahedral_solid(*corners, base + ".qz_tso3d");
  }
}

} // namespace velta::internal
