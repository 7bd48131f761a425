#pragma once

#include <string_view>
#include <vector>

#include <velta/basic/common.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>

namespace velta {

template <index_t dimension>
class ComputationGrid;

/// A computed field at every grid vertex, ready for formats and filters that cannot take
/// NaN (VTK's contour filters turn NaN into NaN coordinates).
struct VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT GridVertexValues {
  /// One value per grid vertex, in flat order.
  std::vector<double> values;
  /// 1 where the value was computed (the vertex is a value node), 0 where it was filled.
  std::vector<double> valid;
};

/// The double vertex attribute `attribute_name` of the grid at every vertex. Vertices that
/// are no value node (corners of inactive cells only) take the value of the nearest value
/// node in grid steps along the axes (ties to the lowest flat index), so that the filled
/// values continue the field instead of making a false isovalue crossing; a value node whose
/// stored value is not finite is treated the same way. All values are 0 when no vertex has
/// one. BrevanDataException when the grid has no such attribute.
template <index_t dimension>
VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT GridVertexValues
grid_vertex_values(const ComputationGrid<dimension>& grid, std::string_view attribute_name);

} // namespace velta
