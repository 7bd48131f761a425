#pragma once

#include <memory>
#include <string_view>

#include <velta/basic/attribute.h>
#include <velta/geometry/point.h>
#include <velta/implicit/scalar_function/velta_implicit_scalar_function_export.h>
#include <velta/mesh/point_set.h>

namespace velta::internal {

/// Names under which a kind of constraint is reported in messages and stored; the strings
/// must outlive the store (literals).
struct ConstraintKind {
  std::string_view manager;     // class name in error tags
  std::string_view description; // plural noun in messages
  std::string_view value_attribute;
  std::string_view weight_attribute;
};

/// One kind of constraint kept as a point set whose vertex ids are the constraint ids, with
/// a value attribute (`Value`: double or Vector<dimension>) and a weight attribute, both
/// created with the store. The storage of the value points, gradient data and tangential
/// data managers.
///
/// Every operation names the caller's operation for its messages: bad input throws
/// BrevanDataException "[<manager>::<operation>] ..." and changes nothing. Positions, values
/// and weights must be finite, weights not negative, ids below size().
template <index_t dimension, typename Value>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT ConstraintStore {
public:
  ConstraintStore(const ConstraintKind& kind, const Value& default_value);
  ConstraintStore(ConstraintStore&& other) noexcept;
  ConstraintStore& operator=(ConstraintStore&& other) noexcept;
  ConstraintStore(const ConstraintStore&) = delete;
  ConstraintStore& operator=(const ConstraintStore&) = delete;
  ~ConstraintStore();

  /// Adds a constraint and returns its id, the next one.
  index_t add(std::string_view operation, const Point<dimension>& position, const Value& value,
              double weight);
  /// Removes a constraint; later ids move down by one.
  void remove(std::string_view operation, index_t id);
  void change_value(std::string_view operation, index_t id, const Value& value);
  void change_weight(std::string_view operation, index_t id, double weight);

  index_t size() const;
  const Point<dimension>& position(std::string_view operation, index_t id) const;
  const Value& value(std::string_view operation, index_t id) const;
  double weight(std::string_view operation, index_t id) const;

  /// The points, carrying the value and weight attributes.
  const PointSet<dimension>& points() const;
  const VariableAttribute<Value>& values() const;
  const VariableAttribute<double>& weights() const;

private:
  void check_not_negative(std::string_view operation, double weight) const;
  void check_id(std::string_view operation, index_t id) const;

  ConstraintKind kind_;
  std::unique_ptr<PointSet<dimension>> points_;
  std::shared_ptr<VariableAttribute<Value>> values_;
  std::shared_ptr<VariableAttribute<double>> weights_;
};

} // namespace velta::internal
