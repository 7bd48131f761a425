/*
 * Builds and holds the 3D computation grid of a scalar function computer, with pointers to the
 * boundary and internal discontinuity surfaces that callers register. It follows the same sequence
 * as the 2D computer: initialize_grid seeds a first grid with the mean of the value points,
 * update_computation_grid rebuilds the grid at a new cell length with cells switched off, and
 * update_grid_with_discontinuities rebuilds it with the surfaces cut in. Surfaces go in through
 * try_add_discontinuity, so a refusal is a false result rather than an exception. Every path that
 * keeps the previous grid logs NOT_UPDATED at trace level.
 */
#include <velta/implicit/scalar_function/computer/scalar_function_computer_3d.h>

#include <string_view>
#include <utility>
#include <vector>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/mesh/triangulated_surface.h>

#include "computer/driver_meshes.h"

namespace velta::internal {
namespace {

// Logged at trace level on every path where update_grid_with_discontinuities returns false.
constexpr std::string_view NOT_UPDATED = "Grid will not be updated by discontinuity insertion.";

} // namespace

// DriverState supplies the surface pointer lists, the current solid grid and the build_grid and
// current_grid helpers.
struct ScalarFunctionComputer3D::Impl : DriverState<CutSolidGrid, TriangulatedSurface<3>> {};

ScalarFunctionComputer3D::ScalarFunctionComputer3D(const BoundingBox<3>& box,
                                                   const DataConstraintsManager<3>& constraints)
    : ScalarFunctionComputer<3>(box, constraints), impl_(std::make_unique<Impl>()) {}

ScalarFunctionComputer3D::ScalarFunctionComputer3D(ScalarFunctionComputer3D&&) noexcept = default;
ScalarFunctionComputer3D&
ScalarFunctionComputer3D::operator=(ScalarFunctionComputer3D&&) noexcept = default;
ScalarFunctionComputer3D::~ScalarFunctionComputer3D() = default;

void ScalarFunctionComputer3D::add_computation_boundary(const TriangulatedSurface<3>& boundary) {
  // The check runs before storing. Only the address is kept, so the surface must outlive this
  // computer; duplicates are not detected.
  check_mesh_points_are_finite(boundary, "ScalarFunctionComputer3D::add_computation_boundary");
  impl_->boundaries.push_back(&boundary);
}

void ScalarFunctionComputer3D::add_internal_discontinuity(
    const TriangulatedSurface<3>& discontinuity) {
  check_mesh_points_are_finite(discontinuity,
                               "ScalarFunctionComputer3D::add_internal_discontinuity");
  impl_->discontinuities.push_back(&discontinuity);
}

const CutSolidGrid& ScalarFunctionComputer3D::grid_with_results() const {
  return impl_->current_grid("ScalarFunctionComputer3D", "grid_with_results");
}

const CutGrid<3>& ScalarFunctionComputer3D::computation_grid() const {
  return impl_->current_grid("ScalarFunctionComputer3D", "computation_grid");
}

CutGrid<3>& ScalarFunctionComputer3D::computation_grid() {
  // current_grid is called for this accessor's name and its result is discarded; the mutable grid
  // comes from impl_->grid.
  impl_->current_grid("ScalarFunctionComputer3D", "computation_grid");
  return *impl_->grid;
}

void ScalarFunctionComputer3D::initialize_grid(std::string_view attribute_name) {
  // Read first: without value points there is no starting value, and the previous grid stays.
  const double mean_value = data_constraints().data_points_mean_value();
  impl_->grid = impl_->build_grid(computation_box(), first_grid_cell_length(), MAX_NB_GRID_CELLS);
  // Seeds every vertex with the mean of the value points: for example, values 2 and 4 give 3.
  impl_->grid->grid_vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
      attribute_name, mean_value, AttributeProperties{false, true, true});
}

void ScalarFunctionComputer3D::update_computation_grid(double cell_length,
                                                       std::string_view attribute_name) {
  auto grid = impl_->build_grid(computation_box(), cell_length, MAX_NB_GRID_CELLS);
  // The lambda hands each candidate cell set to the base class's test against the local grid,
  // which the lambda captures by reference.
  switch_off_cells_outside_and_on_discontinuities<3>(
      *grid, impl_->boundaries, impl_->discontinuities,
      [this, &grid](const auto& cells) {
        return rasterization_deactivates_too_many_cells(*grid, cells);
      },
      "ScalarFunctionComputer3D::update_computation_grid");
  // The old grid stays stored until after interpolation. An exception anywhere above leaves it
  // unchanged.
  interpolate_result_on_grid(*grid, attribute_name);
  impl_->grid = std::move(grid);
}

bool ScalarFunctionComputer3D::update_grid_with_discontinuities(double cell_length,
                                                                std::string_view attribute_name) {
  // Asked for cuts, faults are cut into the whole grid when no boundary bounds it;
  // otherwise insertion needs both.
  const bool cutting = discontinuity_mode() == DiscontinuityMode::cut_cells;
  // Example: with discontinuities but no boundaries, the method goes on only in cut_cells mode,
  // cutting faults into the whole grid.
  if (impl_->discontinuities.empty() || (impl_->boundaries.empty() && !cutting)) {
    Logger::trace(NOT_UPDATED);
    return false;
  }
  auto grid = impl_->build_grid(computation_box(), cell_length, MAX_NB_GRID_CELLS);
  // Returns false at the first surface the grid refuses, after logging its kind and id. Later
  // surfaces in the list are not tried.
  const auto insert = [&grid](const std::vector<const TriangulatedSurface<3>*>& surfaces,
                              std::string_view kind) {
    for (const auto* surface : surfaces) {
      if (!grid->try_add_discontinuity(*surface)) {
        Logger::info("Could not insert ", kind, " surface ", surface->id().string(),
                     " in CutSolidGrid.");
        Logger::trace(NOT_UPDATED);
        return false;
      }
    }
    return true;
  };
  try {
    // Short-circuit order: internal discontinuities are inserted only if every boundary went in.
    if (!insert(impl_->boundaries, "boundary") ||
        !insert(impl_->discontinuities, "internal discontinuity")) {
      return false;
    }
    // Without boundary the domain is the whole grid; with boundaries, the cells they do
    // not enclose are switched off.
    if (!impl_->boundaries.empty()) {
      grid->inactivate_grid_outside_domain();
    }
    // Surfaces that enclose nothing leave no domain: keep solving on the previous grid.
    if (grid->nb_active_cells() == 0) {
      Logger::trace(NOT_UPDATED);
      return false;
    }
    // Node indexation runs only once every cut and deactivation is done.
    grid->compute_grid_nodes_indexation();
  } catch (const BrevanException& error) {
    // The previous grid is untouched: the caller goes on without cuts for this step.
    Logger::info("Could not cut the grid by the surfaces: ", error.what());
    Logger::trace(NOT_UPDATED);
    return false;
  }
  // The new grid gets the interpolated result and ghost node values before it replaces the stored
  // one.
  interpolate_result_on_grid(*grid, attribute_name);
  interpolate_ghost_nodes(*grid);
  impl_->grid = std::move(grid);
  // true tells the caller that the stored grid now carries the cuts.
  return true;
}

} // namespace velta::internal
