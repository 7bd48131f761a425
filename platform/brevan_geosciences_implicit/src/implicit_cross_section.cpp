/*
 * Extends a CrossSection with a private Implicit part: a 2D horizons stack and a map from horizon
 * uuid to isovalue. Per-vertex values are not kept here but in each surface mesh, read and written
 * through the vertex_values helpers under IMPLICIT_VALUE_ATTRIBUTE_NAME.
 * ImplicitCrossSectionBuilder is a friend and is the only writer of the stack, the isovalues and
 * the vertex values. Any change to the stack, the map or the attribute name has to be matched in
 * ImplicitStructuralModel, the 3D twin.
 */
#include <velta/geosciences/implicit_cross_section.h>

#include <absl/container/flat_hash_map.h>

#include "vertex_values.h"

namespace velta {

// A horizon absent from horizon_values has no isovalue, which is distinct from having one of any
// value.
struct ImplicitCrossSection::Implicit {
  HorizonsStack<2> stack;
  absl::flat_hash_map<uuid, double> horizon_values;
};

ImplicitCrossSection::ImplicitCrossSection() : implicit_(std::make_unique<Implicit>()) {}
// Takes the section over with an empty stack and no horizon isovalues.
ImplicitCrossSection::ImplicitCrossSection(CrossSection&& model)
    : CrossSection(std::move(model)), implicit_(std::make_unique<Implicit>()) {}
ImplicitCrossSection::~ImplicitCrossSection() = default;
ImplicitCrossSection::ImplicitCrossSection(ImplicitCrossSection&&) noexcept = default;
ImplicitCrossSection& ImplicitCrossSection::operator=(ImplicitCrossSection&&) noexcept = default;

// The stack is cloned through its own clone, while the isovalue map is copied by value. Its keys
// still match because CrossSection::clone is used for the copy.
ImplicitCrossSection ImplicitCrossSection::clone() const {
  ImplicitCrossSection copy(CrossSection::clone());
  copy.implicit_->stack = implicit_->stack.clone();
  copy.implicit_->horizon_values = implicit_->horizon_values;
  return copy;
}

const HorizonsStack<2>& ImplicitCrossSection::horizons_stack() const { return implicit_->stack; }

// A vertex that was never written reads as internal::no_value. Vertex checking is left to
// read_vertex_value.
double ImplicitCrossSection::implicit_value(const Surface2D& surface, index_t vertex) const {
  return internal::read_vertex_value<double>(surface.get_mesh(), vertex,
                                             IMPLICIT_VALUE_ATTRIBUTE_NAME, internal::no_value,
                                             "ImplicitCrossSection::implicit_value");
}

// Returns nullopt rather than a sentinel, so every double, NaN included, can be stored as an
// isovalue.
std::optional<double> ImplicitCrossSection::horizon_implicit_value(const Horizon2D& horizon) const {
  const auto found = implicit_->horizon_values.find(horizon.id());
  if (found == implicit_->horizon_values.end()) return std::nullopt;
  return found->second;
}

ImplicitCrossSectionBuilder::ImplicitCrossSectionBuilder(ImplicitCrossSection& section)
    : CrossSectionBuilder(section), section_(section) {}
ImplicitCrossSectionBuilder::~ImplicitCrossSectionBuilder() = default;

// Replaces the whole stack. Nothing checks that its horizons match the section's horizons.
void ImplicitCrossSectionBuilder::set_horizons_stack(HorizonsStack<2>&& stack) {
  section_.implicit_->stack = std::move(stack);
}

// The surface uuid is checked here so that an unknown surface gets a section-level message before
// any mesh is touched.
void ImplicitCrossSectionBuilder::set_implicit_value(const uuid& surface, index_t vertex,
                                                     double value) {
  if (!section_.has_surface(surface)) {
    throw BrevanDataException("[ImplicitCrossSectionBuilder::set_implicit_value] No surface "
                              "with uuid ",
                              surface.string(), " in the section.");
  }
  internal::write_vertex_value<double>(section_.surface(surface).get_mesh(), vertex,
                                       ImplicitCrossSection::IMPLICIT_VALUE_ATTRIBUTE_NAME,
                                       internal::no_value, value,
                                       "ImplicitCrossSectionBuilder::set_implicit_value");
}

// The horizon must be one of the section's horizons, not one of the stack's. Setting it again
// overwrites the earlier value.
void ImplicitCrossSectionBuilder::set_horizon_implicit_value(const uuid& horizon, double value) {
  if (!section_.has_horizon(horizon)) {
    throw BrevanDataException("[ImplicitCrossSectionBuilder::set_horizon_implicit_value] No "
                              "horizon with uuid ",
                              horizon.string(), " in the model.");
  }
  section_.implicit_->horizon_values[horizon] = value;
}

} // namespace velta
