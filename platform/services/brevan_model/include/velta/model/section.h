#pragma once

#include <velta/model/model_base.h>

namespace velta {

/// A 2D model: the corners, lines and surfaces (the regions of the plane) of ModelBase<2>,
/// each with its own mesh, the relationships between them, model boundaries grouping outer
/// lines, and the unique vertices shared by component meshes (see ModelBase for the
/// conventions). Change a section through SectionBuilder.
///
/// Movable, not copyable: `clone()` makes a deep copy.
class BREVAN_MODEL_EXPORT Section : public ModelBase<2> {
public:
  Section() = default;

  /// A deep copy: same uuids and names, copies of every mesh with its attributes.
  Section clone() const;
};

} // namespace velta
