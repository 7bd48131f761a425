/*
 * Provides StratigraphicModel, an ImplicitStructuralModel that also holds a 2D stratigraphic
 * location on the vertices of block meshes, and its builder, which sets those locations. Both go
 * through the shared vertex-value helpers, so the locations live in a mesh vertex attribute named
 * STRATIGRAPHIC_LOCATION_ATTRIBUTE_NAME and every vertex index is checked before use.
 */
#include <velta/geosciences_implicit/stratigraphic_model.h>

#include "vertex_values.h"

namespace velta {
namespace {
// Both coordinates are NaN, so this value cannot be taken for a real location; it is returned when
// the attribute does not exist yet and is given as the attribute's default on first write.
const Point<2> no_location{{internal::no_value, internal::no_value}};
} // namespace

StratigraphicModel::StratigraphicModel() = default;
StratigraphicModel::StratigraphicModel(ImplicitStructuralModel&& model)
    : ImplicitStructuralModel(std::move(model)) {}
StratigraphicModel::~StratigraphicModel() = default;
StratigraphicModel::StratigraphicModel(StratigraphicModel&&) noexcept = default;
StratigraphicModel& StratigraphicModel::operator=(StratigraphicModel&&) noexcept = default;

StratigraphicModel StratigraphicModel::clone() const {
  // Deep-copies the implicit part, then moves it into a new StratigraphicModel, so the location
  // attribute arrives with the copied block meshes.
  return StratigraphicModel(ImplicitStructuralModel::clone());
}

Point<2> StratigraphicModel::stratigraphic_location(const Block3D& block, index_t vertex) const {
  return internal::read_vertex_value<Point<2>>(block.get_mesh(), vertex,
                                               STRATIGRAPHIC_LOCATION_ATTRIBUTE_NAME, no_location,
                                               {"StratigraphicModel", "stratigraphic_location"});
}

StratigraphicModelBuilder::StratigraphicModelBuilder(StratigraphicModel& model)
    : ImplicitStructuralModelBuilder(model), model_(model) {}
StratigraphicModelBuilder::~StratigraphicModelBuilder() = default;

void StratigraphicModelBuilder::set_stratigraphic_location(const uuid& block, index_t vertex,
                                                           const Point<2>& location) {
  // The block is checked here so that an unknown uuid is reported under this builder's name; the
  // vertex index is checked afterwards by write_vertex_value.
  if (!model_.has_block(block)) {
    throw BrevanDataException("[StratigraphicModelBuilder::set_stratigraphic_location] No block "
                              "with uuid ",
                              block.string(), " in the model.");
  }
  internal::write_vertex_value<Point<2>>(
      model_.block(block).get_mesh(), vertex,
      StratigraphicModel::STRATIGRAPHIC_LOCATION_ATTRIBUTE_NAME, no_location, location,
      {"StratigraphicModelBuilder", "set_stratigraphic_location"});
}

} // namespace velta
