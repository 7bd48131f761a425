/*
 * Builds one value per grid vertex from a double vertex attribute. A vertex that has a value node
 * and a finite attribute value keeps that value and is flagged valid with 1. Every other vertex
 * that can be reached along grid axes copies the value of a nearest such vertex and keeps valid at
 * 0. A vertex that is never reached stays at value 0, and so does every vertex when nothing was
 * computed.
 */
#include <velta/implicit/scalar_function/field/grid_vertex_values.h>

#include <cmath>
#include <deque>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/grid/computation_grid.h>

namespace velta {

template <index_t dimension>
GridVertexValues grid_vertex_values(const ComputationGrid<dimension>& grid,
                                    std::string_view attribute_name) {
  const auto& manager = grid.grid_vertex_attribute_manager();
  // A missing attribute throws before any vector is sized.
  if (!manager.attribute_exists(attribute_name)) {
    throw BrevanDataException("[grid_vertex_values] The grid has no vertex attribute '",
                              attribute_name, "'.");
  }
  const auto attribute = manager.template find_attribute<double>(attribute_name);
  const index_t nb_vertices = grid.nb_grid_vertices();
  GridVertexValues result;
  result.values.assign(nb_vertices, 0.);
  result.valid.assign(nb_vertices, 0.);
  // Breadth-first from every computed vertex at once, in flat order, so that each filled
  // vertex takes the value of a nearest computed one and the result does not depend on
  // anything but the grid.
  std::deque<index_t> queue;
  std::vector<bool> reached(nb_vertices, false);
  for (index_t vertex = 0; vertex < nb_vertices; ++vertex) {
    // Without a value node the attribute value is ignored, and the vertex is filled like any other
    // vertex.
    if (!grid.value_node_from_grid_vertex_indices(grid.vertex_indices(vertex))) continue;
    const double value = attribute->value(vertex);
    // NaN and infinite values are skipped, so such vertices are filled from their neighbours.
    if (!std::isfinite(value)) continue;
    result.values[vertex] = value;
    result.valid[vertex] = 1.;
    reached[vertex] = true;
    queue.push_back(vertex);
  }
  while (!queue.empty()) {
    const index_t vertex = queue.front();
    queue.pop_front();
    const auto indices = grid.vertex_indices(vertex);
    for (index_t axis = 0; axis < dimension; ++axis) {
      for (const auto& neighbour :
           {grid.previous_vertex(indices, axis), grid.next_vertex(indices, axis)}) {
        if (!neighbour) continue;
        const index_t next = grid.vertex_index(*neighbour);
        // A vertex is marked when it is queued rather than when it is visited, so it is queued at
        // most once. Among equally near computed vertices, the one queued first wins: seeds go in
        // flat order, and for each axis the previous neighbour comes before the next.
        if (reached[next]) continue;
        reached[next] = true;
        // Only the value is copied: valid stays 0 for filled vertices.
        result.values[next] = result.values[vertex];
        queue.push_back(next);
      }
    }
  }
  return result;
}

template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT GridVertexValues
grid_vertex_values<2>(const ComputationGrid<2>&, std::string_view);
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT GridVertexValues
grid_vertex_values<3>(const ComputationGrid<3>&, std::string_view);

} // namespace velta
