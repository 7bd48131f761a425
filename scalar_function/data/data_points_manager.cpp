/*
 * Keeps value points, each with a position, a double value and a weight, in a ConstraintStore
 * whose messages are tagged "DataPointsManager" and "value points". Each public method forwards to
 * the store with its own name as the operation, so errors name the public call. It also computes
 * the mean value and the largest weight over all points.
 */
#include <velta/implicit/scalar_function/data/data_points_manager.h>

#include <algorithm>

#include <velta/basic/brevan_exception.h>

namespace velta {

template <index_t dimension>
DataPointsManager<dimension>::DataPointsManager()
    : store_({"DataPointsManager", "value points", "velta_implicit_value", "velta_implicit_weight"},
             0.) {}
template <index_t dimension>
DataPointsManager<dimension>::~DataPointsManager() = default;

template <index_t dimension>
index_t DataPointsManager<dimension>::add_data_point(const Point<dimension>& position, double value,
                                                     double weight) {
  return store_.add("add_data_point", position, value, weight);
}

template <index_t dimension>
void DataPointsManager<dimension>::remove_data_point(index_t id) {
  store_.remove("remove_data_point", id);
}

template <index_t dimension>
void DataPointsManager<dimension>::change_data_point_value(index_t id, double value) {
  store_.change_value("change_data_point_value", id, value);
}

template <index_t dimension>
void DataPointsManager<dimension>::change_data_point_weight(index_t id, double weight) {
  store_.change_weight("change_data_point_weight", id, weight);
}

template <index_t dimension>
index_t DataPointsManager<dimension>::nb_data_points() const {
  return store_.size();
}

template <index_t dimension>
const Point<dimension>& DataPointsManager<dimension>::data_point_position(index_t id) const {
  return store_.position("data_point_position", id);
}

template <index_t dimension>
double DataPointsManager<dimension>::data_point_value(index_t id) const {
  return store_.value("data_point_value", id);
}

template <index_t dimension>
double DataPointsManager<dimension>::data_point_weight(index_t id) const {
  return store_.weight("data_point_weight", id);
}

template <index_t dimension>
const PointSet<dimension>& DataPointsManager<dimension>::data_points() const {
  return store_.points();
}

template <index_t dimension>
double DataPointsManager<dimension>::data_points_mean_value() const {
  const auto nb_points = store_.size();
  // An empty store throws here instead of dividing by zero.
  if (nb_points == 0) {
    throw BrevanException(
        "Cannot compute mean value of the value points: no value points are present.");
  }
  double sum = 0.;
  for (index_t id = 0; id < nb_points; ++id) {
    sum += store_.values().value(id);
  }
  // Plain unweighted mean: values 1, 2 and 6 give 9 / 3 = 3, whatever their weights.
  return sum / nb_points;
}

template <index_t dimension>
double DataPointsManager<dimension>::data_points_max_weight() const {
  // Starts at 0, so no points give 0. Stored weights are never negative, so this floor never hides
  // a larger weight: weights 0.5 and 2 give 2.
  double max_weight = 0.;
  for (index_t id = 0; id < store_.size(); ++id) {
    max_weight = std::max(max_weight, store_.weights().value(id));
  }
  return max_weight;
}

template class DataPointsManager<2>;
template class DataPointsManager<3>;

} // namespace velta
