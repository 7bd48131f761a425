#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <absl/types/span.h>

#include <velta/geometry/point.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta {
template <index_t dimension>
class ComputationGrid;
template <index_t dimension>
class DataConstraintsManager;
class LinearSolver;
} // namespace velta

namespace velta::internal {

/// The least-squares system whose solution is the scalar function on a computation
/// grid: one second-difference row per computation node and derivative direction
/// (and per listed direction of the border value nodes), extra rows at ghost nodes,
/// one row per value point (plus one on the enlarged cell around its closest vertex),
/// `dim` rows per gradient datum and one per tangential datum, then the rows that hold the
/// field constant along the directions some block of the domain leaves free (at the weight
/// of the second-difference rows, written only where such a block exists). The variables
/// are the grid's value nodes.
///
/// This class fixes the weights, the order of the rows, the value-point rows, the
/// boundary condition, the starting values and the transfer of the results; a subclass
/// supplies the stencils of the second-difference, gradient, tangential and ghost-node
/// rows. One object solves one grid once: construct, optionally set starting values
/// and a boundary value, then call `compute_scalar_function`. The grid and the
/// constraints must outlive the object.
template <index_t dimension>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT FDMCurvatureMinimizationImpl {
public:
  using CellIndices = std::array<index_t, dimension>;
  using VertexIndices = std::array<index_t, dimension>;

  /// Weight of the enlarged value-point row relative to the ordinary one.
  static constexpr double ENLARGED_DATA_WEIGHT_RATIO = 1. / 3.;

  /// What the system asks of the field where the data say little.
  struct Regularization {
    /// False: every second-difference row weighs sqrt(cell size) times a factor that falls
    /// from 1 to 0.04 as the curvature equations per value point grow from 10 to 1000, so
    /// the field follows the data ever more closely as the grid is refined, in whatever
    /// unit the coordinates are. True: the rows weigh `smoothness` in units of the box (the
    /// grid's shortest side taken as 1), whatever the cell size and the coordinates' unit,
    /// so every grid of a multigrid computation solves the same problem.
    bool resolution_independent{false};
    double smoothness{1.};
    /// Weight, in the same units, of the rows that pull the gradient on every grid edge
    /// at a computation node towards the regional gradient of the data (the gradient of
    /// the least-squares linear fit of the value points and gradient data). Far from the
    /// data, beyond about smoothness / regional_trend box units, the field then follows
    /// the regional trend instead of continuing the curvature of the nearest data, which
    /// can fold it back. 0 writes no such row.
    double regional_trend{0.};
    /// Weight, in the same units, of the one-sided rows that keep the field running the way
    /// of the regional gradient along its main axis (the axis of its largest component, when
    /// that component is at least MONOTONE_AXIS_SHARE of the gradient): after a solve, every
    /// edge along that axis where the field changes by less than MONOTONE_MARGIN times the
    /// regional change (or against it) gets a row pulling its change to that margin, and the
    /// system is solved again, at most MONOTONE_ROUNDS times. Without them a field squeezed
    /// between steep or rough data can turn back along the axis for a cell or two, so that a
    /// horizon's isosurface folds over itself. Needs a regional trend that explains at
    /// least MONOTONE_TREND_SHARE of the value points' spread (layered data: a closed body's
    /// inside and outside values have no such trend and get no such row); 0 writes none.
    double monotone{0.};
  };

  /// Smallest share of the regional gradient's norm along one axis for that axis to be kept
  /// monotone (about 45 degrees of regional dip).
  static constexpr double MONOTONE_AXIS_SHARE = 0.7;
  /// Smallest share of the value points' spread (per fault block) that the linear regional
  /// trend must explain for the field to be kept monotone.
  static constexpr double MONOTONE_TREND_SHARE = 0.5;
  /// Change along an edge of the monotone axis, as a fraction of the regional change, below
  /// which the edge gets a one-sided row.
  static constexpr double MONOTONE_MARGIN = 0.05;
  /// Largest number of extra solves for the one-sided rows.
  static constexpr unsigned int MONOTONE_ROUNDS = 1;
  /// Factor on the weight of a one-sided row whose edge still turns back after a solve.
  static constexpr double MONOTONE_WEIGHT_GROWTH = 4.;

  FDMCurvatureMinimizationImpl(const FDMCurvatureMinimizationImpl&) = delete;
  FDMCurvatureMinimizationImpl& operator=(const FDMCurvatureMinimizationImpl&) = delete;
  virtual ~FDMCurvatureMinimizationImpl();

  /// Starts the solve from the values of the named grid-vertex attribute (double);
  /// BrevanException when the attribute does not exist.
  void use_scalar_function_preconditioning(std::string_view attribute_name);
  /// Locks every value node of the grid that is not a computation node to `value`.
  void add_boundary_value_condition(double value);
  /// Assembles and solves the system, then stores the solution in the grid-vertex
  /// attribute `attribute_name` (replaced when it exists).
  void compute_scalar_function(std::string_view attribute_name);

  /// The solver, for hosts that tune its options or read its statistics.
  LinearSolver& linear_solver();

  /// Replaces the regularisation (the plain one by default); before compute_scalar_function.
  /// Throws BrevanDataException, changing nothing, for a negative or non-finite weight.
  void set_regularization(const Regularization& regularization);
  const Regularization& regularization() const;
  /// Gradient the regional-trend rows pull towards (zero until a trend weight is set).
  const Vector<dimension>& regional_gradient() const;

protected:
  /// Throws BrevanException when the constraints hold no value point.
  FDMCurvatureMinimizationImpl(ComputationGrid<dimension>& grid,
                               const DataConstraintsManager<dimension>& constraints);

  ComputationGrid<dimension>& grid() const;
  const DataConstraintsManager<dimension>& data_constraints() const;
  /// Weight of every second-difference row.
  double node_weight() const;
  /// 1 / squared world length of the derivative direction.
  double derivative_contribution(local_index_t direction) const;
  index_t nb_computation_nodes() const;
  /// 4 in 2D, 13 in 3D.
  local_index_t nb_derivatives() const;

  void add_matrix_coefficient(index_t row, index_t column, double value);
  /// Fixes the value node's variable to `value` for the solve.
  void lock_node_value(index_t value_node, double value);

  /// Local coordinates in [0, 1]^dim of a point (grid units) in the 2 x 2 (x 2)
  /// block of cells around `vertex`.
  Point<dimension> enlarged_cell_local_coords(const Point<dimension>& point,
                                              const VertexIndices& vertex) const;
  /// Multilinear weight of a corner of the enlarged cell at local coordinates.
  double enlarged_shape_function_value(local_index_t local_vertex,
                                       const Point<dimension>& point) const;

private:
  /// Writes the row of a value point: the weighted interpolated value averaged over
  /// the given active cells. Returns whether a row was written.
  virtual bool add_data_point_matrix_contribution(index_t point,
                                                  absl::Span<const CellIndices> cells, index_t row);
  /// Writes the row of a value point on the enlarged cell around its closest vertex,
  /// when that vertex is inside the grid with all its cells active.
  virtual bool add_enlarged_data_point_matrix_contribution(index_t point, index_t row);
  /// Writes the `dim` rows row .. row + dim - 1 of a gradient datum, with the datum's
  /// weight times nb_derivatives() on the coefficients (the right-hand side carries
  /// the same factor).
  virtual bool add_gradient_data_matrix_contribution(index_t gradient,
                                                     absl::Span<const CellIndices> cells,
                                                     index_t row) = 0;
  /// Writes the row of a tangential datum.
  virtual bool add_tangential_data_matrix_contribution(index_t tangent,
                                                       absl::Span<const CellIndices> cells,
                                                       index_t row) = 0;
  /// Writes the second-difference rows at ghost nodes from `row`; returns the next free row.
  virtual index_t add_ghost_nodes_contribution(index_t row) = 0;
  /// Writes one second-difference row for the vertex along the direction.
  virtual void add_surrounding_nodes_contribution(index_t row, const VertexIndices& vertex,
                                                  local_index_t direction) = 0;
  /// Number of rows `add_ghost_nodes_contribution` writes.
  virtual index_t nb_ghost_nodes_derivatives() const = 0;
  /// Writes factor x (f(vertex + step e_axis) - f(vertex)) on the row, the neighbour read
  /// on the vertex's side of any cut; false (nothing written) when it has no value node.
  virtual bool add_edge_difference_contribution(index_t row, const VertexIndices& vertex,
                                                index_t axis, int step, double factor);
  /// True for a cell that no path between fault blocks may cross (a cell cut by a fault);
  /// the regional gradient fits one constant per block. None by default.
  virtual bool separates_fault_blocks(const CellIndices& cell) const;
  /// Grid vertex a value node past the grid's own numbering stands for (a ghost node), so
  /// that the solver's geometric multigrid can place it; none by default.
  virtual std::optional<VertexIndices> extra_value_node_vertex(index_t node) const;
  /// Calls `visit` with the value nodes of every piece of an active cell over which the
  /// field is one multilinear function: the corners of each active cell by default, the
  /// value nodes of each active duplicate on a cut grid. Pieces sharing a node belong to one
  /// block of the domain; the cuts and the switched-off cells separate the blocks.
  virtual void
  for_each_cell_piece(const std::function<void(absl::Span<const index_t>)>& visit) const;

  index_t add_computation_nodes_contribution(index_t row);
  index_t add_border_value_nodes_contribution(index_t row);
  index_t add_data_points_contribution(index_t row);
  index_t add_gradient_data_contribution(index_t row);
  index_t add_tangential_data_contribution(index_t row);
  index_t add_regional_trend_contribution(index_t row);
  index_t add_monotone_contribution(index_t row);
  /// Finds the blocks of the domain along whose some direction neither the curvature rows
  /// nor the data fix the gradient, and lists the rows that hold the field constant there.
  void find_underdetermined_blocks();
  index_t add_held_directions_contribution(index_t row);
  /// Gives a one-sided row to every edge of the monotone axis the current solution fails, and
  /// a heavier one to those that still turn back; returns how many edges that concerned.
  std::size_t add_failing_monotone_edges();
  index_t assemble_contributions();
  void transfer_results(std::string_view attribute_name);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta::internal
