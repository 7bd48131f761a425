/*
 * Implements the store behind each kind of constraint. Constraints are points of a point set,
 * their ids are vertex indices, and their values and weights live in two vertex attributes named
 * by the ConstraintKind. Every call takes the public caller's operation name, so errors are tagged
 * "[manager::operation]". Finiteness, weight sign and id range are checked before the point set or
 * attributes are touched. Explicit instantiations cover scalar and vector values in 2D and 3D.
 */
#include <velta/implicit/scalar_function/data/constraint_store.h>

#include <cmath>
#include <string>
#include <vector>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/strings.h>

namespace velta::internal {
namespace {

bool is_finite(double value) { return std::isfinite(value); }

template <index_t dimension>
bool is_finite(const Point<dimension>& point) {
  // Checks each axis in turn: for example, the point (1, NaN) fails at axis 1.
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (!std::isfinite(point.value(axis))) return false;
  }
  return true;
}

// Text forms of a value for error messages: a double is converted with concatenate, a point uses
// its own string.
std::string value_text(double value) { return concatenate(value); }

template <index_t dimension>
std::string value_text(const Point<dimension>& value) {
  return value.string();
}

} // namespace

template <index_t dimension, typename Value>
ConstraintStore<dimension, Value>::ConstraintStore(const ConstraintKind& kind,
                                                   const Value& default_value)
    : kind_(kind), points_(PointSet<dimension>::create()) {
  // Values are transferred with the points but neither assigned nor interpolated.
  const AttributeProperties properties{false, false, true};
  auto& attributes = points_->vertex_attribute_manager();
  // Values default to default_value for vertices that have none set; the named attributes are
  // found if they already exist.
  values_ = attributes.template find_or_create_attribute<VariableAttribute, Value>(
      kind.value_attribute, default_value, properties);
  // Weights default to 0.
  weights_ = attributes.template find_or_create_attribute<VariableAttribute, double>(
      kind.weight_attribute, 0., properties);
}

template <index_t dimension, typename Value>
ConstraintStore<dimension, Value>::ConstraintStore(ConstraintStore&&) noexcept = default;
template <index_t dimension, typename Value>
ConstraintStore<dimension, Value>&
ConstraintStore<dimension, Value>::operator=(ConstraintStore&&) noexcept = default;
template <index_t dimension, typename Value>
ConstraintStore<dimension, Value>::~ConstraintStore() = default;

template <index_t dimension, typename Value>
index_t ConstraintStore<dimension, Value>::add(std::string_view operation,
                                               const Point<dimension>& position, const Value& value,
                                               double weight) {
  // Position, value and weight are checked together so one message shows all three. A NaN weight
  // is caught here; check_not_negative alone would pass it, since NaN < 0 is false.
  if (!is_finite(position) || !is_finite(value) || !is_finite(weight)) {
    throw BrevanDataException("[", kind_.manager, "::", operation, "] Position ", position.string(),
                              ", value ", value_text(value), " and weight ", weight,
                              " must all be finite numbers.");
  }
  check_not_negative(operation, weight);
  // create_point returns the new vertex id, which then indexes both attributes and is returned as
  // the constraint id.
  const auto id = PointSetBuilder<dimension>::create(*points_)->create_point(position);
  values_->set_value(id, value);
  weights_->set_value(id, weight);
  return id;
}

template <index_t dimension, typename Value>
void ConstraintStore<dimension, Value>::remove(std::string_view operation, index_t id) {
  check_id(operation, id);
  // The deletion mask has one entry per vertex, with only the removed id set.
  std::vector<bool> to_delete(points_->nb_vertices(), false);
  to_delete[id] = true;
  PointSetBuilder<dimension>::create(*points_)->delete_vertices(to_delete);
}

template <index_t dimension, typename Value>
void ConstraintStore<dimension, Value>::change_value(std::string_view operation, index_t id,
                                                     const Value& value) {
  check_id(operation, id);
  // Only the value changes; position and weight stay as they were.
  if (!is_finite(value)) {
    throw BrevanDataException("[", kind_.manager, "::", operation, "] Value ", value_text(value),
                              " must be finite.");
  }
  values_->set_value(id, value);
}

template <index_t dimension, typename Value>
void ConstraintStore<dimension, Value>::change_weight(std::string_view operation, index_t id,
                                                      double weight) {
  check_id(operation, id);
  // Finiteness comes before the sign test for the same NaN reason as in add.
  if (!is_finite(weight)) {
    throw BrevanDataException("[", kind_.manager, "::", operation, "] Weight ", weight,
                              " must be finite.");
  }
  check_not_negative(operation, weight);
  weights_->set_value(id, weight);
}

template <index_t dimension, typename Value>
index_t ConstraintStore<dimension, Value>::size() const {
  return points_->nb_vertices();
}

template <index_t dimension, typename Value>
const Point<dimension>& ConstraintStore<dimension, Value>::position(std::string_view operation,
                                                                    index_t id) const {
  // Each accessor checks the id first, then returns a reference into the point set or attribute.
  check_id(operation, id);
  return points_->point(id);
}

template <index_t dimension, typename Value>
const Value& ConstraintStore<dimension, Value>::value(std::string_view operation,
                                                      index_t id) const {
  check_id(operation, id);
  return values_->value(id);
}

template <index_t dimension, typename Value>
double ConstraintStore<dimension, Value>::weight(std::string_view operation, index_t id) const {
  check_id(operation, id);
  return weights_->value(id);
}

template <index_t dimension, typename Value>
const PointSet<dimension>& ConstraintStore<dimension, Value>::points() const {
  return *points_;
}

template <index_t dimension, typename Value>
const VariableAttribute<Value>& ConstraintStore<dimension, Value>::values() const {
  return *values_;
}

template <index_t dimension, typename Value>
const VariableAttribute<double>& ConstraintStore<dimension, Value>::weights() const {
  return *weights_;
}

// The equations are solved in the least-squares sense: a negative weight would count as its
// opposite, so it is refused rather than taken for what it is not.
template <index_t dimension, typename Value>
void ConstraintStore<dimension, Value>::check_not_negative(std::string_view operation,
                                                           double weight) const {
  // Exactly 0 passes; for example, -0.5 throws with the kind's description in the message.
  if (weight < 0.) {
    throw BrevanDataException("[", kind_.manager, "::", operation, "] Weight ", weight, " of the ",
                              kind_.description,
                              " is negative: weights are zero (the constraint is ignored) or "
                              "more.");
  }
}

template <index_t dimension, typename Value>
void ConstraintStore<dimension, Value>::check_id(std::string_view operation, index_t id) const {
  // An empty store rejects every id: with size 0, even id 0 throws.
  if (id >= size()) {
    throw BrevanDataException("[", kind_.manager, "::", operation, "] Id ", id,
                              " is out of range: there are ", size(), " ", kind_.description, ".");
  }
}

// Scalar stores serve the value points; the vector instantiations use Vector<2> and Vector<3>
// values.
template class ConstraintStore<2, double>;
template class ConstraintStore<3, double>;
template class ConstraintStore<2, Vector<2>>;
template class ConstraintStore<3, Vector<3>>;

} // namespace velta::internal
