/*
 * Builds and holds the 2D computation grid of a scalar function computer, along with pointers to
 * the boundary and internal discontinuity curves that callers register. initialize_grid makes the
 * first grid and seeds its result attribute. update_computation_grid rebuilds the grid at a new
 * cell length, switching off cells outside the boundaries or on discontinuities.
 * update_grid_with_discontinuities rebuilds it with the curves cut into the cells. Each rebuild
 * works on a local grid and replaces the stored one only at its end, so any early exit keeps the
 * previous grid.
 */
#include <velta/implicit/scalar_function/computer/scalar_function_computer_2d.h>

#include <utility>
#include <vector>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/mesh/edged_curve.h>

#include "computer/driver_meshes.h"

namespace velta::internal {

// All state comes from DriverState: the boundaries and discontinuities pointer lists, the current
// grid, and the build_grid and current_grid helpers used below.
struct ScalarFunctionComputer2D::Impl : DriverState<CutSurfaceGrid, EdgedCurve<2>> {};

ScalarFunctionComputer2D::ScalarFunctionComputer2D(const BoundingBox<2>& box,
                                                   const DataConstraintsManager<2>& constraints)
    : ScalarFunctionComputer<2>(box, constraints), impl_(std::make_unique<Impl>()) {}

ScalarFunctionComputer2D::ScalarFunctionComputer2D(ScalarFunctionComputer2D&&) noexcept = default;
ScalarFunctionComputer2D&
ScalarFunctionComputer2D::operator=(ScalarFunctionComputer2D&&) noexcept = default;
ScalarFunctionComputer2D::~ScalarFunctionComputer2D() = default;

void ScalarFunctionComputer2D::add_computation_boundary(const EdgedCurve<2>& boundary) {
  // The check runs before the pointer is stored. Only the address is kept, so the curve must
  // outlive this computer, and registering one curve twice stores it twice.
  check_mesh_points_are_finite(boundary, "ScalarFunctionComputer2D::add_computation_boundary");
  impl_->boundaries.push_back(&boundary);
}

void ScalarFunctionComputer2D::add_internal_discontinuity(const EdgedCurve<2>& discontinuity) {
  check_mesh_points_are_finite(discontinuity,
                               "ScalarFunctionComputer2D::add_internal_discontinuity");
  impl_->discontinuities.push_back(&discontinuity);
}

const CutSurfaceGrid& ScalarFunctionComputer2D::grid_with_results() const {
  return impl_->current_grid("ScalarFunctionComputer2D", "grid_with_results");
}

const CutGrid<2>& ScalarFunctionComputer2D::computation_grid() const {
  return impl_->current_grid("ScalarFunctionComputer2D", "computation_grid");
}

CutGrid<2>& ScalarFunctionComputer2D::computation_grid() {
  // current_grid is called with this accessor's name and its result is discarded; the mutable grid
  // is then taken from impl_->grid directly.
  impl_->current_grid("ScalarFunctionComputer2D", "computation_grid");
  return *impl_->grid;
}

void ScalarFunctionComputer2D::initialize_grid(std::string_view attribute_name) {
  // Read first: without value points there is no starting value, and the previous grid stays.
  const double mean_value = data_constraints().data_points_mean_value();
  impl_->grid = impl_->build_grid(computation_box(), first_grid_cell_length(), MAX_NB_GRID_CELLS);
  // Every grid vertex starts at the mean of the value points: for example, values 1, 2 and 6 give
  // 3.
  impl_->grid->grid_vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
      attribute_name, mean_value, AttributeProperties{false, true, true});
}

void ScalarFunctionComputer2D::update_computation_grid(double cell_length,
                                                       std::string_view attribute_name) {
  auto grid = impl_->build_grid(computation_box(), cell_length, MAX_NB_GRID_CELLS);
  // Switches off cells outside the boundaries or on discontinuities. The lambda lets the base
  // class judge whether a set of cells is too many to deactivate on this local grid.
  switch_off_cells_outside_and_on_discontinuities<2>(
      *grid, impl_->boundaries, impl_->discontinuities,
      [this, &grid](const auto& cells) {
        return rasterization_deactivates_too_many_cells(*grid, cells);
      },
      "ScalarFunctionComputer2D::update_computation_grid");
  // Interpolation runs while the previous grid is still stored. If anything above throws, the
  // assignment is never reached and the stored grid is unchanged.
  interpolate_result_on_grid(*grid, attribute_name);
  impl_->grid = std::move(grid);
}

bool ScalarFunctionComputer2D::update_grid_with_discontinuities(double cell_length,
                                                                std::string_view attribute_name) {
  // Asked for cuts, faults are cut into the whole grid when no boundary bounds it;
  // otherwise insertion needs both.
  const bool cutting = discontinuity_mode() == DiscontinuityMode::cut_cells;
  // Example: no boundaries and one fault returns false unless the mode is cut_cells. With
  // cut_cells the method goes on, and no cell is switched off outside a domain.
  if (impl_->discontinuities.empty() || (impl_->boundaries.empty() && !cutting)) {
    return false;
  }
  auto grid = impl_->build_grid(computation_box(), cell_length, MAX_NB_GRID_CELLS);
  try {
    // Boundaries are cut in before internal discontinuities. A curve that cannot be cut throws,
    // and the catch below drops the local grid.
    for (const auto* boundary : impl_->boundaries) {
      grid->add_discontinuity(*boundary);
    }
    for (const auto* discontinuity : impl_->discontinuities) {
      grid->add_discontinuity(*discontinuity);
    }
    // Without boundary the domain is the whole grid; with boundaries, the cells they do
    // not enclose are switched off.
    if (!impl_->boundaries.empty()) {
      grid->inactivate_grid_outside_domain();
    }
    // Curves that enclose nothing leave no domain: keep solving on the previous grid.
    if (grid->nb_active_cells() == 0) {
      return false;
    }
    grid->compute_grid_nodes_indexation();
  } catch (const BrevanException& error) {
    // The previous grid is untouched: the caller goes on without cuts for this step.
    Logger::info("Could not cut the grid by the curves: ", error.what());
    return false;
  }
  // These calls are outside the try, but an exception here still leaves the stored grid as it was,
  // since the assignment comes last. Only this path calls interpolate_ghost_nodes.
  interpolate_result_on_grid(*grid, attribute_name);
  interpolate_ghost_nodes(*grid);
  impl_->grid = std::move(grid);
  return true;
}

} // namespace velta::internal
