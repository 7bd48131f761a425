#pragma once

#include <velta/implicit/scalar_function/data/constraint_store.h>

namespace velta {

/// Value points: positions where the scalar function must take a given value,
/// each with a weight. Ids are dense, 0 to n - 1 in order of addition; removing a
/// point renumbers the later ones down by one. Values and weights are stored as the
/// vertex attributes "velta_implicit_value" and "velta_implicit_weight" of
/// `data_points()`.
template <index_t dimension>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT DataPointsManager {
public:
  DataPointsManager();
  DataPointsManager(DataPointsManager&& other) noexcept = default;
  DataPointsManager& operator=(DataPointsManager&& other) noexcept = default;
  virtual ~DataPointsManager();

  /// Adds a value point and returns its id. Position, value and weight must be
  /// finite (BrevanDataException otherwise); the weight's sign is not checked.
  index_t add_data_point(const Point<dimension>& position, double value, double weight);
  /// Removes the point; later ids move down by one. Throws BrevanDataException for an unknown id.
  void remove_data_point(index_t id);
  /// Overwrites the value (finite) of an existing point.
  void change_data_point_value(index_t id, double value);
  /// Overwrites the weight (finite) of an existing point.
  void change_data_point_weight(index_t id, double weight);

  index_t nb_data_points() const;
  const Point<dimension>& data_point_position(index_t id) const;
  virtual double data_point_value(index_t id) const;
  double data_point_weight(index_t id) const;
  /// The points, carrying the value and weight attributes.
  const PointSet<dimension>& data_points() const;

  /// Mean of the values; BrevanException when there is no value point.
  double data_points_mean_value() const;
  /// Largest weight, never below 0 (0 for an empty manager).
  double data_points_max_weight() const;

private:
  internal::ConstraintStore<dimension, double> store_;
};

} // namespace velta
