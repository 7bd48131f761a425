/*
 * Re-extrapolates named scalar functions on the block vertices that lie on fault surfaces, and
 * returns how many extrapolations ran. For each surface of each fault, it collects that surface's
 * unique vertices. Then, for every block incident to or embedding the surface, it extrapolates
 * each function on that block's vertices at those unique vertices. Gradient attributes named after
 * each function that did not exist beforehand are removed when the call ends, whether it returns
 * or throws.
 */
#include <velta/implicit/workflows/implicit_model/fault_vertices_repair.h>

#include <string>
#include <utility>
#include <vector>

#include <velta/implicit/scalar_function/mesh/scalar_function_extrapolation.h>

namespace velta {
namespace internal {
namespace {

// The vertices of the block mesh lying at the given unique vertices, in their order.
std::vector<index_t> block_vertices(const StructuralModel& model, const Block3D& block,
                                    const std::vector<index_t>& unique_vertices) {
  // Follows the order of unique_vertices, and a unique vertex with several vertices in the block
  // contributes all of them.
  std::vector<index_t> vertices;
  const auto component = block.component_id();
  for (const index_t unique_vertex : unique_vertices) {
    for (const auto& vertex : model.component_mesh_vertices(unique_vertex)) {
      if (vertex.component_id == component) vertices.push_back(vertex.vertex);
    }
  }
  return vertices;
}

} // namespace

index_t repair_fault_vertices_scalar_functions(const StructuralModel& model,
                                               absl::Span<const std::string> functions) {
  index_t nb_extrapolations = 0;
  // With no function, nothing is scanned and 0 is returned.
  if (functions.empty()) return nb_extrapolations;
  // The gradients the extrapolation fits are its own working values, missing (NaN) where no
  // fit was possible: they leave with it, on failure too.
  struct WorkingGradients {
    // Holds only the gradient names that were absent before this call, so gradients the caller
    // already had are kept.
    std::vector<std::pair<const Block3D*, std::string>> list;
    ~WorkingGradients() {
      for (const auto& [block, gradient] : list) {
        auto& manager = block->get_mesh().vertex_attribute_manager();
        // Guarded so that a listed attribute that was never created is skipped.
        if (manager.attribute_exists(gradient)) manager.delete_attribute(gradient);
      }
    }
  } working_gradients;
  for (const auto& fault : model.faults()) {
    for (const auto& surface : model.fault_items(fault)) {
      std::vector<index_t> unique_vertices;
      const auto& mesh = surface.get_mesh();
      for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const index_t unique_vertex = model.unique_vertex({surface.component_id(), v});
        // Surface vertices with no unique vertex cannot be found in any block and are left out.
        if (unique_vertex != NO_ID) unique_vertices.push_back(unique_vertex);
      }
      const auto repair = [&](const Block3D& block) {
        const auto vertices = block_vertices(model, block, unique_vertices);
        auto& manager = block.get_mesh().vertex_attribute_manager();
        for (const auto& function : functions) {
          const auto gradient = function + "_gradient";
          // Recorded before the extrapolation runs, so that a gradient created by a call that
          // throws is still removed.
          if (!manager.attribute_exists(gradient))
            working_gradients.list.emplace_back(&block, gradient);
          detail::extrapolate_solid_mesh_scalar_function(block.get_mesh(), function, vertices);
          // Counts one per block per function: two functions on a surface with two incident blocks
          // give 4, and a block reached through two surfaces is counted twice.
          ++nb_extrapolations;
        }
      };
      for (const auto& block : model.incidences(surface)) repair(block);
      // Also covers blocks that hold the surface inside them, and not only the blocks on its
      // sides.
      for (const auto& block : model.embedding_blocks(surface)) repair(block);
    }
  }
  return nb_extrapolations;
}

} // namespace internal
} // namespace velta
