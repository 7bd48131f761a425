/*
 * Extends a StructuralModel with a private Implicit part: a 3D horizons stack and a map from
 * horizon uuid to isovalue. Per-vertex values live in each block mesh and go through the
 * vertex_values helpers under IMPLICIT_VALUE_ATTRIBUTE_NAME. ImplicitStructuralModelBuilder is a
 * friend and writes the stack, the isovalues and the vertex values, while its
 * StructuralModelBuilder base handles the geology. This is the 3D twin of ImplicitCrossSection:
 * changes to the stack, the map or the attribute name have to be made in both.
 */
#include <velta/geosciences/implicit_structural_model.h>

#include <absl/container/flat_hash_map.h>

#include "vertex_values.h"

namespace velta {

// A horizon absent from horizon_values has no isovalue.
struct ImplicitStructuralModel::Implicit {
  HorizonsStack<3> stack;
  absl::flat_hash_map<uuid, double> horizon_values;
};

ImplicitStructuralModel::ImplicitStructuralModel() : implicit_(std::make_unique<Implicit>()) {}
// The StructuralModel base keeps its geology and removal listener. Only the Implicit part starts
// empty.
ImplicitStructuralModel::ImplicitStructuralModel(StructuralModel&& model)
    : StructuralModel(std::move(model)), implicit_(std::make_unique<Implicit>()) {}
ImplicitStructuralModel::~ImplicitStructuralModel() = default;
ImplicitStructuralModel::ImplicitStructuralModel(ImplicitStructuralModel&&) noexcept = default;
ImplicitStructuralModel&
ImplicitStructuralModel::operator=(ImplicitStructuralModel&&) noexcept = default;

// StructuralModel::clone copies the model and geology first. Then the stack is cloned and the
// isovalue map copied, and its keys still match the copied horizons.
ImplicitStructuralModel ImplicitStructuralModel::clone() const {
  ImplicitStructuralModel copy(StructuralModel::clone());
  copy.implicit_->stack = implicit_->stack.clone();
  copy.implicit_->horizon_values = implicit_->horizon_values;
  return copy;
}

const HorizonsStack<3>& ImplicitStructuralModel::horizons_stack() const { return implicit_->stack; }

// Reads the block mesh attribute, falling back to internal::no_value for a vertex that was never
// written.
double ImplicitStructuralModel::implicit_value(const Block3D& block, index_t vertex) const {
  return internal::read_vertex_value<double>(block.get_mesh(), vertex,
                                             IMPLICIT_VALUE_ATTRIBUTE_NAME, internal::no_value,
                                             "ImplicitStructuralModel::implicit_value");
}

// nullopt means no entry, so a stored NaN is still returned as a value.
std::optional<double>
ImplicitStructuralModel::horizon_implicit_value(const Horizon3D& horizon) const {
  const auto found = implicit_->horizon_values.find(horizon.id());
  if (found == implicit_->horizon_values.end()) return std::nullopt;
  return found->second;
}

ImplicitStructuralModelBuilder::ImplicitStructuralModelBuilder(ImplicitStructuralModel& model)
    : StructuralModelBuilder(model), model_(model) {}
ImplicitStructuralModelBuilder::~ImplicitStructuralModelBuilder() = default;

// Replaces the stack as a whole, without checking it against the model's horizons.
void ImplicitStructuralModelBuilder::set_horizons_stack(HorizonsStack<3>&& stack) {
  model_.implicit_->stack = std::move(stack);
}

// An unknown block fails here, before any mesh is reached. The vertex itself is checked by
// write_vertex_value.
void ImplicitStructuralModelBuilder::set_implicit_value(const uuid& block, index_t vertex,
                                                        double value) {
  if (!model_.has_block(block)) {
    throw BrevanDataException("[ImplicitStructuralModelBuilder::set_implicit_value] No block "
                              "with uuid ",
                              block.string(), " in the model.");
  }
  internal::write_vertex_value<double>(model_.block(block).get_mesh(), vertex,
                                       ImplicitStructuralModel::IMPLICIT_VALUE_ATTRIBUTE_NAME,
                                       internal::no_value, value,
                                       "ImplicitStructuralModelBuilder::set_implicit_value");
}

// Checks the model's horizons, not the stack's. Setting the value again overwrites the earlier
// one.
void ImplicitStructuralModelBuilder::set_horizon_implicit_value(const uuid& horizon, double value) {
  if (!model_.has_horizon(horizon)) {
    throw BrevanDataException("[ImplicitStructuralModelBuilder::set_horizon_implicit_value] No "
                              "horizon with uuid ",
                              horizon.string(), " in the model.");
  }
  model_.implicit_->horizon_values[horizon] = value;
}

} // namespace velta
