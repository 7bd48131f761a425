#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

#include <velta/geosciences_explicit/cross_section.h>
#include <velta/geosciences_explicit/cross_section_builder.h>
#include <velta/geosciences_explicit/structural_model.h>
#include <velta/geosciences_explicit/structural_model_builder.h>
#include <velta/geosciences_implicit/brevan_geosciences_implicit_export.h>
#include <velta/geosciences_implicit/horizons_stack.h>

namespace velta {

template <index_t dimension>
class ImplicitGeologicalModelBuilder;

/// What ImplicitStructuralModel (3D) and ImplicitCrossSection (2D) share: a geological model
/// (StructuralModel or CrossSection) whose region components (blocks in 3D, surfaces in 2D)
/// carry an implicit value at every mesh vertex and whose horizons are isovalues of it,
/// ordered by a horizons stack.
///
/// The values live in the region meshes as the double vertex attribute
/// IMPLICIT_VALUE_ATTRIBUTE_NAME (default NaN, interpolable and transferable), so that mesh
/// operations and attribute imports carry them along; a vertex that never received a value
/// reads NaN.
template <index_t dimension>
class BREVAN_GEOSCIENCES_IMPLICIT_EXPORT ImplicitGeologicalModel
    : public std::conditional_t<dimension == 3, StructuralModel, CrossSection> {
public:
  /// The geological model without values: StructuralModel in 3D, CrossSection in 2D.
  using Geological = std::conditional_t<dimension == 3, StructuralModel, CrossSection>;
  using RegionComponent = typename GeologicalModel<dimension>::RegionComponent;

  static constexpr std::string_view IMPLICIT_VALUE_ATTRIBUTE_NAME = "velta_implicit_model_value";

  ImplicitGeologicalModel();
  /// Takes the model over, with an empty stack and no values.
  explicit ImplicitGeologicalModel(Geological&& model);
  ~ImplicitGeologicalModel();
  ImplicitGeologicalModel(ImplicitGeologicalModel&&) noexcept;
  ImplicitGeologicalModel& operator=(ImplicitGeologicalModel&&) noexcept;

  /// A deep copy: geology, stack and values included.
  ImplicitGeologicalModel clone() const;

  const HorizonsStack<dimension>& horizons_stack() const;
  /// The value at the block (2D: surface) mesh vertex (NaN when never set);
  /// BrevanDataException for a vertex that does not exist.
  double implicit_value(const RegionComponent& region, index_t vertex) const;
  /// The isovalue of the horizon, nothing when it has none.
  std::optional<double> horizon_implicit_value(const Horizon<dimension>& horizon) const;

private:
  friend class ImplicitGeologicalModelBuilder<dimension>;

  struct Values;
  std::unique_ptr<Values> values_;
};

/// Changes an ImplicitGeologicalModel: everything its geological model builder
/// (StructuralModelBuilder or CrossSectionBuilder) does, plus the stack and the values.
template <index_t dimension>
class BREVAN_GEOSCIENCES_IMPLICIT_EXPORT ImplicitGeologicalModelBuilder
    : public std::conditional_t<dimension == 3, StructuralModelBuilder, CrossSectionBuilder> {
public:
  /// The builder of the geological model: StructuralModelBuilder in 3D, CrossSectionBuilder
  /// in 2D.
  using GeologicalBuilder =
      std::conditional_t<dimension == 3, StructuralModelBuilder, CrossSectionBuilder>;

  /// A builder of `model`, which must outlive it.
  explicit ImplicitGeologicalModelBuilder(ImplicitGeologicalModel<dimension>& model);
  ~ImplicitGeologicalModelBuilder();

  void set_horizons_stack(HorizonsStack<dimension>&& stack);
  /// BrevanDataException for an unknown block (2D: surface) or vertex.
  void set_implicit_value(const uuid& region, index_t vertex, double value);
  /// BrevanDataException for a horizon that the model does not have.
  void set_horizon_implicit_value(const uuid& horizon, double value);

private:
  ImplicitGeologicalModel<dimension>& model_;
};

} // namespace velta
