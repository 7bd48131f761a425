#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <velta/basic/common.h>
#include <velta/geometry/point.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>
#include <velta/mesh/light_regular_grid.h>

namespace velta {

/// The regular grid on which a scalar function is computed.
///
/// Some cells may be inactive: the function is not defined there. Two numberings of
/// grid vertices follow from the active cells, both dense and in increasing flat
/// vertex order:
/// - value nodes, the unknowns of the linear system: the corners of active cells;
/// - computation nodes, where a curvature equation is written: the vertices off the
///   grid border whose surrounding cells are all active.
/// Value nodes that are not computation nodes get, instead of a full curvature
/// equation, a second derivative along each direction (see derivative_direction)
/// whose two neighbours are value nodes: the border derivatives.
///
/// Computed values live in a double attribute of the grid vertices (NaN where no value
/// was written), so that they travel with the grid.
template <index_t dimension>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ComputationGrid : public LightRegularGrid<dimension> {
public:
  static constexpr index_t dim = dimension;
  using CellIndices = std::array<index_t, dimension>;
  using VertexIndices = std::array<index_t, dimension>;
  /// Attribute used when values are written before any name was chosen.
  static constexpr std::string_view DEFAULT_NODE_VALUES_ATTRIBUTE_NAME =
      "velta_computed_node_value";

  /// Every cell of the grid starts active.
  explicit ComputationGrid(LightRegularGrid<dimension>&& grid);
  ComputationGrid(const Point<dimension>& origin, std::array<index_t, dimension> cells_number,
                  std::array<double, dimension> cells_length);
  ComputationGrid(ComputationGrid&& other) noexcept;
  ComputationGrid& operator=(ComputationGrid&& other) noexcept;
  ComputationGrid(const ComputationGrid&) = delete;
  ComputationGrid& operator=(const ComputationGrid&) = delete;
  ~ComputationGrid() override;

  /// Inactivates the cells (of this grid) and renumbers the nodes. Active cells left
  /// without any computation node among their corners could carry no equation: they
  /// are inactivated too, until none is left.
  void set_inactive_cells(const absl::flat_hash_set<CellIndices>& cells);
  /// Inactivates every cell reachable from the grid border through side-sharing
  /// neighbours without crossing a wall cell. The wall cells, and whatever they
  /// enclose, stay active.
  void inactivate_cells_outside_voi(const absl::flat_hash_set<CellIndices>& wall_cells);
  bool is_cell_active(const CellIndices& cell) const;
  index_t nb_active_cells() const;
  /// The cells containing the point (see Grid::cells), inactive ones left out.
  std::vector<CellIndices> active_cells_around(const Point<dimension>& point) const;

  virtual index_t nb_value_nodes() const;
  /// Size of this grid's own value-node numbering, whatever nb_value_nodes() says in
  /// a derived grid that adds nodes of its own.
  index_t nb_grid_value_nodes() const;
  index_t nb_computation_nodes() const;
  std::optional<index_t> value_node_from_grid_vertex_indices(const VertexIndices& vertex) const;
  std::optional<index_t>
  computation_node_from_grid_vertex_indices(const VertexIndices& vertex) const;
  /// Throws std::out_of_range when no value node has that id.
  const VertexIndices& grid_vertex_indices_from_value_node(index_t id) const;
  /// Throws std::out_of_range when no computation node has that id.
  const VertexIndices& grid_vertex_indices_from_computation_node(index_t id) const;
  /// Stops writing a curvature equation at the vertex, if one was. The node holding
  /// the last id takes over the removed id, so ids stay dense; value nodes and border
  /// derivatives are left as they are.
  void remove_computation_node(const VertexIndices& vertex);
  /// Number of border derivatives, all value nodes together.
  index_t nb_border_derivatives() const;
  /// Value-node id -> derivative-direction indices, in increasing order. Only value
  /// nodes that are not computation nodes and have at least one direction appear.
  const absl::flat_hash_map<index_t, std::vector<index_t>>& border_value_nodes_derivatives() const;

  /// Holds the double vertex attribute of that name (created when missing) as the node
  /// values. An attribute held before stays in the manager under its own name.
  void set_node_values_attribute_name(std::string_view name);
  /// Valid only when node_values_are_set().
  std::string_view node_values_attribute_name() const;
  bool node_values_are_set() const;
  /// Writes the value of a value node; falls back on DEFAULT_NODE_VALUES_ATTRIBUTE_NAME
  /// when no attribute name was chosen.
  virtual void set_node_value(index_t id, double value);
  /// Throws BrevanException when no value was ever written nor attribute chosen.
  virtual double get_node_value(index_t id) const;
  /// True when the values at the corners of the active cell reach both sides of the
  /// isovalue (or touch it). Always false for inactive cells; corners without a value
  /// (NaN) never count.
  virtual bool isovalue_goes_through_cell(const CellIndices& cell, double isovalue) const;

protected:
  /// Keeps as value nodes only the computation nodes, with the same ids, and drops
  /// every border derivative.
  void remove_all_value_nodes_but_computation_nodes();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
