/*
 * Keeps gradient constraints, each a position, a gradient vector and a weight, for 2D and 3D
 * grids. Every public call is forwarded to one shared store together with the operation's name,
 * which the store can use to label its messages. Ids returned by adding are the ones later calls
 * take.
 */
#include <velta/implicit/scalar_function/data/gradient_data_manager.h>

namespace velta {

// The store gets its labels and attribute names, plus a default-constructed vector as the value
// type's starting value.
template <index_t dimension>
GradientDataManager<dimension>::GradientDataManager()
    : store_({"GradientDataManager", "gradient data", "velta_gradient_value",
              "velta_gradient _weight"},
             Vector<dimension>{}) {}
template <index_t dimension>
GradientDataManager<dimension>::~GradientDataManager() = default;

template <index_t dimension>
index_t GradientDataManager<dimension>::add_gradient_data(const Point<dimension>& position,
                                                          const Vector<dimension>& gradient,
                                                          double weight) {
  // The id comes from the store. It stays valid for the value, weight and position accessors below
  // until that datum is removed.
  return store_.add("add_gradient_data", position, gradient, weight);
}

template <index_t dimension>
void GradientDataManager<dimension>::remove_gradient_data(index_t id) {
  store_.remove("remove_gradient_data", id);
}

template <index_t dimension>
void GradientDataManager<dimension>::change_gradient_data_value(index_t id,
                                                                const Vector<dimension>& gradient) {
  store_.change_value("change_gradient_data_value", id, gradient);
}

template <index_t dimension>
void GradientDataManager<dimension>::change_gradient_data_weight(index_t id, double weight) {
  store_.change_weight("change_gradient_data_weight", id, weight);
}

template <index_t dimension>
index_t GradientDataManager<dimension>::nb_gradient_data() const {
  // Counts the data the store holds now, so it changes with every add and remove.
  return store_.size();
}

template <index_t dimension>
const Point<dimension>& GradientDataManager<dimension>::gradient_data_position(index_t id) const {
  return store_.position("gradient_data_position", id);
}

template <index_t dimension>
const Vector<dimension>& GradientDataManager<dimension>::gradient_data_value(index_t id) const {
  return store_.value("gradient_data_value", id);
}

template <index_t dimension>
double GradientDataManager<dimension>::gradient_data_weight(index_t id) const {
  return store_.weight("gradient_data_weight", id);
}

template <index_t dimension>
const PointSet<dimension>& GradientDataManager<dimension>::gradient_data_points() const {
  return store_.points();
}

// Only 2D and 3D are instantiated, so any other dimension fails to link.
template class GradientDataManager<2>;
template class GradientDataManager<3>;

} // namespace velta
