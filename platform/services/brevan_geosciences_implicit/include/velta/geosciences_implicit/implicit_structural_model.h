#pragma once

#include <velta/geosciences_implicit/implicit_geological_model.h>

namespace velta {

/// A structural model whose blocks carry an implicit value at every mesh vertex and whose
/// horizons are isovalues of it, ordered by a horizons stack (see ImplicitGeologicalModel).
using ImplicitStructuralModel = ImplicitGeologicalModel<3>;

/// Changes an ImplicitStructuralModel: everything a StructuralModelBuilder does, plus the
/// stack and the values.
using ImplicitStructuralModelBuilder = ImplicitGeologicalModelBuilder<3>;

} // namespace velta
