#pragma once

#include <cstdint>

#include <velta/basic/brevan_basic_export.h>

namespace velta {

/// Index of an element (vertex, cell, constraint, variable...).
using index_t = unsigned int;
/// Index of a vertex inside one element (local vertex of a grid cell, axis...).
using local_index_t = unsigned char;

} // namespace velta
