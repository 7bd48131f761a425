#pragma once

#include <string_view>

#include <velta/geometry/point.h>
#include <velta/geosciences_implicit/implicit_structural_model.h>

namespace velta {

/// An implicit structural model whose block vertices also carry stratigraphic coordinates:
/// the Point<2> vertex attribute STRATIGRAPHIC_LOCATION_ATTRIBUTE_NAME of the block meshes
/// (default (NaN, NaN), interpolable and transferable).
class BREVAN_GEOSCIENCES_IMPLICIT_EXPORT StratigraphicModel : public ImplicitStructuralModel {
public:
  static constexpr std::string_view STRATIGRAPHIC_LOCATION_ATTRIBUTE_NAME =
      "velta_stratigraphic_location";

  StratigraphicModel();
  explicit StratigraphicModel(ImplicitStructuralModel&& model);
  ~StratigraphicModel();
  StratigraphicModel(StratigraphicModel&&) noexcept;
  StratigraphicModel& operator=(StratigraphicModel&&) noexcept;

  StratigraphicModel clone() const;

  /// The location at the block mesh vertex ((NaN, NaN) when never set).
  Point<2> stratigraphic_location(const Block3D& block, index_t vertex) const;
};

class BREVAN_GEOSCIENCES_IMPLICIT_EXPORT StratigraphicModelBuilder
    : public ImplicitStructuralModelBuilder {
public:
  explicit StratigraphicModelBuilder(StratigraphicModel& model);
  ~StratigraphicModelBuilder();

  void set_stratigraphic_location(const uuid& block, index_t vertex, const Point<2>& location);

private:
  StratigraphicModel& model_;
};

} // namespace velta
