#pragma once

#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/mesh/point_set.h>

namespace velta {
namespace internal {

inline bool is_finite(double value) { return std::isfinite(value); }

template <index_t dimension>
bool is_finite(const Point<dimension>& point) {
  for (index_t axis = 0; axis < dimension; ++axis) {
    if (!std::isfinite(point.value(axis))) return false;
  }
  return true;
}

/// Names under which a kind of constraint is reported in messages and stored.
struct ConstraintKind {
  std::string_view manager;     // class name in error tags
  std::string_view description; // plural noun in messages
  std::string_view value_attribute;
  std::string_view weight_attribute;
};

/// One kind of constraint kept as a point set whose vertex ids are the constraint
/// ids, with a value attribute and a weight attribute. Shared by the three managers.
template <index_t dimension, typename Value>
class ConstraintStore {
public:
  ConstraintStore(const ConstraintKind& kind, Value default_value)
      : kind_(kind), points_(PointSet<dimension>::create()) {
    // Values are transferred with the points but neither assigned nor interpolated.
    const AttributeProperties properties{false, false, true};
    auto& attributes = points_->vertex_attribute_manager();
    values_ = attributes.template find_or_create_attribute<VariableAttribute, Value>(
        kind.value_attribute, default_value, properties);
    weights_ = attributes.template find_or_create_attribute<VariableAttribute, double>(
        kind.weight_attribute, 0., properties);
  }

  index_t add(std::string_view operation, const Point<dimension>& position, const Value& value,
              double weight) {
    if (!is_finite(position) || !is_finite(value) || !is_finite(weight)) {
      throw BrevanDataException("[", kind_.manager, "::", operation, "] Position ",
                                position.string(), ", value ", value_text(value), " and weight ",
                                weight, " must all be finite numbers.");
    }
    check_not_negative(operation, weight);
    const auto id = PointSetBuilder<dimension>::create(*points_)->create_point(position);
    values_->set_value(id, value);
    weights_->set_value(id, weight);
    return id;
  }

  void remove(std::string_view operation, index_t id) {
    check_id(operation, id);
    std::vector<bool> to_delete(points_->nb_vertices(), false);
    to_delete[id] = true;
    PointSetBuilder<dimension>::create(*points_)->delete_vertices(to_delete);
  }

  void change_value(std::string_view operation, index_t id, const Value& value) {
    check_id(operation, id);
    if (!is_finite(value)) {
      throw BrevanDataException("[", kind_.manager, "::", operation, "] Value ", value_text(value),
                                " must be finite.");
    }
    values_->set_value(id, value);
  }

  void change_weight(std::string_view operation, index_t id, double weight) {
    check_id(operation, id);
    if (!is_finite(weight)) {
      throw BrevanDataException("[", kind_.manager, "::", operation, "] Weight ", weight,
                                " must be finite.");
    }
    check_not_negative(operation, weight);
    weights_->set_value(id, weight);
  }

  index_t size() const { return points_->nb_vertices(); }

  const Point<dimension>& position(std::string_view operation, index_t id) const {
    check_id(operation, id);
    return points_->point(id);
  }
  const Value& value(std::string_view operation, index_t id) const {
    check_id(operation, id);
    return values_->value(id);
  }
  double weight(std::string_view operation, index_t id) const {
    check_id(operation, id);
    return weights_->value(id);
  }

  const PointSet<dimension>& points() const { return *points_; }
  const VariableAttribute<Value>& values() const { return *values_; }
  const VariableAttribute<double>& weights() const { return *weights_; }

private:
  // The equations are solved in the least-squares sense: a negative weight would count as
  // its opposite, so it is refused rather than taken for what it is not.
  void check_not_negative(std::string_view operation, double weight) const {
    if (weight < 0.) {
      throw BrevanDataException("[", kind_.manager, "::", operation, "] Weight ", weight,
                                " of the ", kind_.description,
                                " is negative: weights are zero (the constraint is ignored) or "
                                "more.");
    }
  }

  void check_id(std::string_view operation, index_t id) const {
    if (id >= size()) {
      throw BrevanDataException("[", kind_.manager, "::", operation, "] Id ", id,
                                " is out of range: there are ", size(), " ", kind_.description,
                                ".");
    }
  }

  static std::string value_text(double value) { return concatenate(value); }
  static std::string value_text(const Point<dimension>& value) { return value.string(); }

  ConstraintKind kind_;
  std::unique_ptr<PointSet<dimension>> points_;
  std::shared_ptr<VariableAttribute<Value>> values_;
  std::shared_ptr<VariableAttribute<double>> weights_;
};

} // namespace internal
} // namespace velta
