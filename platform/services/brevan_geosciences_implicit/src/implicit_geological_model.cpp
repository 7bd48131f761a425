/*
 * Adds a horizons stack, horizon isovalues and per-vertex implicit values to a structural model
 * (3D) or a cross-section (2D). The stack and the isovalues, keyed by horizon uuid, sit in a
 * heap-held Values record. The vertex values are written into the region meshes as a double
 * attribute, so they follow the meshes. The builder, a friend, edits Values directly and resolves
 * region uuids to blocks or surfaces before it writes to the meshes.
 */
#include <velta/geosciences_implicit/implicit_geological_model.h>

#include <absl/container/flat_hash_map.h>

#include "vertex_values.h"

namespace velta {
namespace {

// The public classes of each dimension, as messages name them.
template <index_t dimension>
constexpr internal::ModelNames names =
    dimension == 3
        ? internal::ModelNames{"ImplicitStructuralModel", "ImplicitStructuralModelBuilder"}
        : internal::ModelNames{"ImplicitCrossSection", "ImplicitCrossSectionBuilder"};

// Tags errors with the builder's public class name and the failing function.
template <index_t dimension>
internal::Operation in_builder(std::string_view function) {
  return {names<dimension>.builder, function};
}

} // namespace

// Holds only the stack and the isovalues; the vertex values are kept in the meshes.
template <index_t dimension>
struct ImplicitGeologicalModel<dimension>::Values {
  HorizonsStack<dimension> stack;
  absl::flat_hash_map<uuid, double> horizon_values;
};

template <index_t dimension>
ImplicitGeologicalModel<dimension>::ImplicitGeologicalModel()
    : values_(std::make_unique<Values>()) {}
// Takes over the geology; the new Values start with an empty stack and no isovalues.
template <index_t dimension>
ImplicitGeologicalModel<dimension>::ImplicitGeologicalModel(Geological&& model)
    : Geological(std::move(model)), values_(std::make_unique<Values>()) {}
template <index_t dimension>
ImplicitGeologicalModel<dimension>::~ImplicitGeologicalModel() = default;
template <index_t dimension>
ImplicitGeologicalModel<dimension>::ImplicitGeologicalModel(ImplicitGeologicalModel&&) noexcept =
    default;
template <index_t dimension>
ImplicitGeologicalModel<dimension>&
ImplicitGeologicalModel<dimension>::operator=(ImplicitGeologicalModel&&) noexcept = default;

// The stack is cloned because its unique_ptr makes it non-copyable; the isovalue map is copied as
// it is. Vertex values come along only through Geological::clone, since they live in the meshes.
template <index_t dimension>
ImplicitGeologicalModel<dimension> ImplicitGeologicalModel<dimension>::clone() const {
  ImplicitGeologicalModel copy(Geological::clone());
  copy.values_->stack = values_->stack.clone();
  copy.values_->horizon_values = values_->horizon_values;
  return copy;
}

template <index_t dimension>
const HorizonsStack<dimension>& ImplicitGeologicalModel<dimension>::horizons_stack() const {
  return values_->stack;
}

// Reads the mesh attribute through read_vertex_value with internal::no_value, naming the model
// class in errors.
template <index_t dimension>
double ImplicitGeologicalModel<dimension>::implicit_value(const RegionComponent& region,
                                                          index_t vertex) const {
  return internal::read_vertex_value<double>(region.get_mesh(), vertex,
                                             IMPLICIT_VALUE_ATTRIBUTE_NAME, internal::no_value,
                                             {names<dimension>.model, "implicit_value"});
}

// Looks up only the uuid in the isovalue map; returns nothing when no value was set.
template <index_t dimension>
std::optional<double> ImplicitGeologicalModel<dimension>::horizon_implicit_value(
    const Horizon<dimension>& horizon) const {
  const auto found = values_->horizon_values.find(horizon.id());
  if (found == values_->horizon_values.end()) return std::nullopt;
  return found->second;
}

// The base builder edits the same model; model_ reaches Values, which the base builder cannot.
template <index_t dimension>
ImplicitGeologicalModelBuilder<dimension>::ImplicitGeologicalModelBuilder(
    ImplicitGeologicalModel<dimension>& model)
    : GeologicalBuilder(model), model_(model) {}
template <index_t dimension>
ImplicitGeologicalModelBuilder<dimension>::~ImplicitGeologicalModelBuilder() = default;

// Replaces the whole stack; the isovalues are kept, even for horizons the new stack lacks.
template <index_t dimension>
void ImplicitGeologicalModelBuilder<dimension>::set_horizons_stack(
    HorizonsStack<dimension>&& stack) {
  model_.values_->stack = std::move(stack);
}

// if constexpr compiles only the lookup of this dimension. An unknown uuid throws with that
// dimension's region kind and model noun. Checking the vertex is left to write_vertex_value.
template <index_t dimension>
void ImplicitGeologicalModelBuilder<dimension>::set_implicit_value(const uuid& region,
                                                                   index_t vertex, double value) {
  const auto operation = in_builder<dimension>("set_implicit_value");
  const typename ImplicitGeologicalModel<dimension>::RegionComponent* component = nullptr;
  if constexpr (dimension == 3) {
    if (model_.has_block(region)) component = &model_.block(region);
  } else {
    if (model_.has_surface(region)) component = &model_.surface(region);
  }
  if (component == nullptr) {
    throw internal::data_error(operation, "No ", internal::region_kind<dimension>, " with uuid ",
                               region.string(), " in the ", internal::model_noun<dimension>, ".");
  }
  internal::write_vertex_value<double>(
      component->get_mesh(), vertex,
      ImplicitGeologicalModel<dimension>::IMPLICIT_VALUE_ATTRIBUTE_NAME, internal::no_value, value,
      operation);
}

// Checks the model's horizons, not the stack's, and overwrites any earlier value; any double is
// accepted.
template <index_t dimension>
void ImplicitGeologicalModelBuilder<dimension>::set_horizon_implicit_value(const uuid& horizon,
                                                                           double value) {
  if (!model_.has_horizon(horizon)) {
    throw internal::data_error(in_builder<dimension>("set_horizon_implicit_value"),
                               "No horizon with uuid ", horizon.string(), " in the model.");
  }
  model_.values_->horizon_values[horizon] = value;
}

// Explicit instantiations, since the templates are defined only in this file.
template class ImplicitGeologicalModel<2>;
template class ImplicitGeologicalModel<3>;
template class ImplicitGeologicalModelBuilder<2>;
template class ImplicitGeologicalModelBuilder<3>;

} // namespace velta
