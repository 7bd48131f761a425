#pragma once

#include <string>

#include <absl/types/span.h>

#include <velta/geosciences_explicit/structural_model.h>
#include <velta/implicit/workflows/velta_implicit_workflows_export.h>

namespace velta {
namespace internal {

/// Recomputes the functions (double vertex attributes of the block meshes) at the block
/// vertices lying on fault surfaces, by extrapolation from the rest of each block
/// (detail::extrapolate_solid_mesh_scalar_function): values interpolated across a fault
/// before it cut the solid mix both sides. For every fault (range order) and every surface of
/// it, every block the surface bounds, then every block it lies inside, is repaired once per
/// function. Block meshes must carry every function and have their adjacencies. Returns the
/// number of extrapolations made (surface, block and function). The gradient attributes
/// ("<function>_gradient") the extrapolation fits on its way are deleted once it is done,
/// unless the block mesh carried them before.
VELTA_IMPLICIT_WORKFLOWS_EXPORT index_t repair_fault_vertices_scalar_functions(
    const StructuralModel& model, absl::Span<const std::string> functions);

} // namespace internal
} // namespace velta
