#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <velta/geosciences/horizons_stack.h>
#include <velta/geosciences/structural_model.h>
#include <velta/geosciences/structural_model_builder.h>

namespace velta {

/// A structural model whose blocks carry an implicit value at every mesh vertex and whose
/// horizons are isovalues of it, ordered by a horizons stack.
///
/// The values live in the block meshes as the double vertex attribute
/// IMPLICIT_VALUE_ATTRIBUTE_NAME (default NaN, interpolable and transferable), so that mesh
/// operations and attribute imports carry them along; a vertex that never received a value
/// reads NaN.
class BREVAN_GEOSCIENCES_IMPLICIT_EXPORT ImplicitStructuralModel : public StructuralModel {
public:
  static constexpr std::string_view IMPLICIT_VALUE_ATTRIBUTE_NAME = "velta_implicit_model_value";

  ImplicitStructuralModel();
  /// Takes the model over, with an empty stack and no values.
  explicit ImplicitStructuralModel(StructuralModel&& model);
  ~ImplicitStructuralModel();
  ImplicitStructuralModel(ImplicitStructuralModel&&) noexcept;
  ImplicitStructuralModel& operator=(ImplicitStructuralModel&&) noexcept;

  ImplicitStructuralModel clone() const;

  const HorizonsStack<3>& horizons_stack() const;
  /// The value at the block mesh vertex (NaN when never set); BrevanDataException for a
  /// vertex that does not exist.
  double implicit_value(const Block3D& block, index_t vertex) const;
  /// The isovalue of the horizon, nothing when it has none.
  std::optional<double> horizon_implicit_value(const Horizon3D& horizon) const;

private:
  friend class ImplicitStructuralModelBuilder;

  struct Implicit;
  std::unique_ptr<Implicit> implicit_;
};

/// Changes an ImplicitStructuralModel: everything a StructuralModelBuilder does, plus the
/// stack and the values.
class BREVAN_GEOSCIENCES_IMPLICIT_EXPORT ImplicitStructuralModelBuilder
    : public StructuralModelBuilder {
public:
  explicit ImplicitStructuralModelBuilder(ImplicitStructuralModel& model);
  ~ImplicitStructuralModelBuilder();

  void set_horizons_stack(HorizonsStack<3>&& stack);
  /// BrevanDataException for an unknown block or vertex.
  void set_implicit_value(const uuid& block, index_t vertex, double value);
  /// BrevanDataException for a horizon that the model does not have.
  void set_horizon_implicit_value(const uuid& horizon, double value);

private:
  ImplicitStructuralModel& model_;
};

} // namespace velta
