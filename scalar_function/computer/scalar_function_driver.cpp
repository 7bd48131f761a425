/*
 * Dimension-templated driver with the behaviour of both the 2D and 3D computers. It keeps pointers
 * to boundary and discontinuity meshes, builds the computation grid, rebuilds it at new cell
 * lengths and, when asked, cuts the meshes into it. Dimension differences are confined to helpers:
 * operation_name for message tags, the insert_cut overloads for how a mesh enters the grid, and
 * grid_kept for trace logging. Each rebuild works on a local grid and replaces the stored one only
 * at its end. release_grid_with_results hands the stored grid to the caller.
 */
#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

#include "computer/driver_meshes.h"

namespace velta::internal {
namespace {

constexpr std::string_view NOT_UPDATED = "Grid will not be updated by discontinuity insertion.";

template <index_t dimension>
std::string operation_name(std::string_view operation) {
  // Builds the error tag from the traits name: a name T and the operation
  // "add_computation_boundary" give "T::add_computation_boundary".
  return std::string(ScalarFunctionDriverTraits<dimension>::name) + "::" + std::string(operation);
}

// A curve that cannot be cut into the grid throws; a surface is refused by the grid, which the
// log then reports.
bool insert_cut(CutSurfaceGrid& grid, const EdgedCurve<2>& curve, std::string_view /*kind*/) {
  // Always returns true, because a failure leaves by exception for the caller's catch, which logs
  // it with "curves". So kind goes unused here.
  grid.add_discontinuity(curve);
  return true;
}

bool insert_cut(CutSolidGrid& grid, const TriangulatedSurface<3>& surface, std::string_view kind) {
  // A refused surface is logged with its kind and id and reported as false, which stops the insert
  // loop.
  if (grid.try_add_discontinuity(surface)) return true;
  Logger::info("Could not insert ", kind, " surface ", surface.id().string(), " in CutSolidGrid.");
  return false;
}

// Why the grid stays as it was; the 3D driver also says so in the trace log.
template <index_t dimension>
bool grid_kept() {
  if constexpr (dimension == 3) Logger::trace(NOT_UPDATED);
  // Always false, so each path that keeps the grid can return this result directly.
  return false;
}

} // namespace

// Grid and mesh types both come from the dimension; DriverState holds the pointer lists, the grid
// and the build and lookup helpers.
template <index_t dimension>
struct ScalarFunctionDriver<dimension>::Impl
    : DriverState<typename ScalarFunctionDriver<dimension>::Grid, HypersurfaceMesh<dimension>> {};

template <index_t dimension>
ScalarFunctionDriver<dimension>::ScalarFunctionDriver(
    const BoundingBox<dimension>& box, const DataConstraintsManager<dimension>& constraints)
    : ScalarFunctionComputer<dimension>(box, constraints), impl_(std::make_unique<Impl>()) {}

template <index_t dimension>
ScalarFunctionDriver<dimension>::ScalarFunctionDriver(
    const BoundingBox<dimension>& box, const DataConstraintsManager<dimension>& constraints,
    const ScalarFieldOptions& options)
    : ScalarFunctionDriver(box, constraints) {
  // Options are applied only after the delegated constructor has built the base and the empty
  // state.
  this->apply_options(options);
}

template <index_t dimension>
ScalarFunctionDriver<dimension>::ScalarFunctionDriver(ScalarFunctionDriver&&) noexcept = default;
template <index_t dimension>
ScalarFunctionDriver<dimension>&
ScalarFunctionDriver<dimension>::operator=(ScalarFunctionDriver&&) noexcept = default;
template <index_t dimension>
ScalarFunctionDriver<dimension>::~ScalarFunctionDriver() = default;

template <index_t dimension>
void ScalarFunctionDriver<dimension>::add_computation_boundary(const Mesh& boundary) {
  // Checked before storing; only the address is kept, so the mesh must outlive the driver.
  check_mesh_points_are_finite(boundary, operation_name<dimension>("add_computation_boundary"));
  impl_->boundaries.push_back(&boundary);
}

template <index_t dimension>
void ScalarFunctionDriver<dimension>::add_internal_discontinuity(const Mesh& discontinuity) {
  check_mesh_points_are_finite(discontinuity,
                               operation_name<dimension>("add_internal_discontinuity"));
  impl_->discontinuities.push_back(&discontinuity);
}

template <index_t dimension>
const typename ScalarFunctionDriver<dimension>::Grid&
ScalarFunctionDriver<dimension>::grid_with_results() const {
  return impl_->current_grid(ScalarFunctionDriverTraits<dimension>::name, "grid_with_results");
}

template <index_t dimension>
std::unique_ptr<typename ScalarFunctionDriver<dimension>::Grid>
ScalarFunctionDriver<dimension>::release_grid_with_results() {
  impl_->current_grid(ScalarFunctionDriverTraits<dimension>::name, "release_grid_with_results");
  // After the move impl_->grid is empty: the caller owns the grid, and the driver holds none until
  // a grid is built again.
  return std::move(impl_->grid);
}

template <index_t dimension>
const CutGrid<dimension>& ScalarFunctionDriver<dimension>::computation_grid() const {
  return impl_->current_grid(ScalarFunctionDriverTraits<dimension>::name, "computation_grid");
}

template <index_t dimension>
CutGrid<dimension>& ScalarFunctionDriver<dimension>::computation_grid() {
  impl_->current_grid(ScalarFunctionDriverTraits<dimension>::name, "computation_grid");
  return *impl_->grid;
}

template <index_t dimension>
void ScalarFunctionDriver<dimension>::initialize_grid(std::string_view attribute_name) {
  // Read first: without value points there is no starting value, and the previous grid stays.
  const double mean_value = this->data_constraints().data_points_mean_value();
  impl_->grid = impl_->build_grid(this->computation_box(), this->first_grid_cell_length(),
                                  this->MAX_NB_GRID_CELLS);
  // The .template keyword is required because the attribute manager's type depends on dimension.
  // Every vertex starts at the mean of the value points.
  impl_->grid->grid_vertex_attribute_manager()
      .template find_or_create_attribute<VariableAttribute, double>(
          attribute_name, mean_value, AttributeProperties{false, true, true});
}

template <index_t dimension>
void ScalarFunctionDriver<dimension>::update_computation_grid(double cell_length,
                                                              std::string_view attribute_name) {
  auto grid = impl_->build_grid(this->computation_box(), cell_length, this->MAX_NB_GRID_CELLS);
  // Cells outside the boundaries or on discontinuities are switched off; the lambda asks the base
  // class whether a set of cells is too many to deactivate on the local grid.
  switch_off_cells_outside_and_on_discontinuities<dimension>(
      *grid, impl_->boundaries, impl_->discontinuities,
      [this, &grid](const auto& cells) {
        return this->rasterization_deactivates_too_many_cells(*grid, cells);
      },
      operation_name<dimension>("update_computation_grid"));
  // Interpolation runs while the previous grid is still stored. An exception before the assignment
  // leaves that grid unchanged.
  this->interpolate_result_on_grid(*grid, attribute_name);
  impl_->grid = std::move(grid);
}

template <index_t dimension>
bool ScalarFunctionDriver<dimension>::update_grid_with_discontinuities(
    double cell_length, std::string_view attribute_name) {
  // Asked for cuts, faults are cut into the whole grid when no boundary bounds it;
  // otherwise insertion needs both.
  const bool cutting = this->discontinuity_mode() == DiscontinuityMode::cut_cells;
  // Example: one fault and no boundary goes on only in cut_cells mode; with no fault the method
  // always returns false.
  if (impl_->discontinuities.empty() || (impl_->boundaries.empty() && !cutting)) {
    return grid_kept<dimension>();
  }
  auto grid = impl_->build_grid(this->computation_box(), cell_length, this->MAX_NB_GRID_CELLS);
  // Stops at the first mesh insert_cut reports as refused. In 2D that happens only by exception,
  // never by a false return.
  const auto insert = [&grid](const std::vector<const Mesh*>& meshes, std::string_view kind) {
    for (const auto* mesh : meshes) {
      if (!insert_cut(*grid, *mesh, kind)) return false;
    }
    return true;
  };
  // Chosen at compile time so the log names curves in 2D and surfaces in 3D.
  constexpr const char* meshes = dimension == 2 ? "curves" : "surfaces";
  try {
    // Short-circuit order: discontinuities go in only if every boundary did.
    if (!insert(impl_->boundaries, "boundary") ||
        !insert(impl_->discontinuities, "internal discontinuity")) {
      return grid_kept<dimension>();
    }
    // Without boundary the domain is the whole grid; with boundaries, the cells they do
    // not enclose are switched off.
    if (!impl_->boundaries.empty()) {
      grid->inactivate_grid_outside_domain();
    }
    // Meshes that enclose nothing leave no domain: keep solving on the previous grid.
    if (grid->nb_active_cells() == 0) {
      return grid_kept<dimension>();
    }
    // Indexation runs only once every cut and deactivation is done.
    grid->compute_grid_nodes_indexation();
  } catch (const BrevanException& error) {
    // The previous grid is untouched: the caller goes on without cuts for this step.
    Logger::info("Could not cut the grid by the ", meshes, ": ", error.what());
    return grid_kept<dimension>();
  }
  // These calls are outside the try; the stored grid is replaced only after both succeed.
  this->interpolate_result_on_grid(*grid, attribute_name);
  this->interpolate_ghost_nodes(*grid);
  impl_->grid = std::move(grid);
  return true;
}

// Member definitions live in this file, so only dimensions 2 and 3 are available to other files.
template class ScalarFunctionDriver<2>;
template class ScalarFunctionDriver<3>;

} // namespace velta::internal
