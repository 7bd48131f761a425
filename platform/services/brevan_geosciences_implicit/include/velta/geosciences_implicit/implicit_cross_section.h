#pragma once

#include <velta/geosciences_implicit/implicit_geological_model.h>

namespace velta {

/// A cross-section whose surfaces carry an implicit value at every mesh vertex and whose
/// horizons are isovalues of it, ordered by a horizons stack (see ImplicitGeologicalModel).
using ImplicitCrossSection = ImplicitGeologicalModel<2>;

/// Changes an ImplicitCrossSection: everything a CrossSectionBuilder does, plus the stack
/// and the values.
using ImplicitCrossSectionBuilder = ImplicitGeologicalModelBuilder<2>;

} // namespace velta
